// The decoding worker's answers to the page's requests (protocol.js), over one record of the
// recording being shown. decoder.js decodes; pieces.js reads the file.
'use strict';

// The decoder (decoder.js), once the WebAssembly core is ready: a global of the worker's, where
// the benchmark reads the core's memory.
let decoder = null;

const recording = {
  file: null, // the Blob being shown; replaced by a longer one when a followed file grows
  name: '',
  fed: 0, // bytes of `file` handed to the decoder
  generation: 0, // bumped by each open, so a superseded main pass stops
};

// The bytes [offset, offset + length) of the current file; fewer at its end.
async function read(offset, length) {
  const file = recording.file;
  const end = Math.min(file.size, offset + length);
  if (offset >= end) return new Uint8Array(0);
  return new Uint8Array(await file.slice(offset, end).arrayBuffer());
}

function summary() {
  return decoder.summary(recording.name);
}

// What the page is told when the file turns out to be no recording.
function notRecording() {
  return { error: `${recording.name}: ${decoder.failure('notRecording')}` };
}

// Ms of decoding after which the page's requests waiting for the worker are let in.
const YIELD_MS = 200;

// Feeds `blob` from byte `from` on; reports progress about every 50 ms. Returns 'read',
// 'short' (the reading ended early), 'not a recording' or 'superseded'.
async function feedFrom(blob, from, mine) {
  const pieces = readPieces(blob.slice(from));
  let reported = performance.now();
  let yielded = reported;
  for (;;) {
    const piece = await pieces.next();
    if (mine !== recording.generation) {
      pieces.cancel();
      return 'superseded';
    }
    if (piece === null) break;
    recording.fed += piece.length;
    if (decoder.feed(piece) < 0) {
      pieces.cancel();
      return 'not a recording';
    }
    const now = performance.now();
    if (now - reported > 50) {
      reported = now;
      postMessage({ kind: PROGRESS, bytes: recording.fed, samples: decoder.samples() });
    }
    // Views wait while pieces come faster than they are decoded: the page's requests are let
    // in between every so often, so the panels fill in as the file is read.
    if (now - yielded > YIELD_MS) {
      await new Promise((r) => setTimeout(r, 0));
      yielded = performance.now();
    }
  }
  // Reading that ends short of the file's size has failed, as when the file changed or was
  // removed after it was chosen.
  return recording.fed < blob.size ? 'short' : 'read';
}

// Decodes the file from byte `offset` to its end; the answer when that did not go through (a
// read that failed, no recording, a newer request that took over), else null.
async function decodeFrom(offset, mine) {
  let outcome;
  try {
    outcome = await feedFrom(recording.file, offset, mine);
  } catch (e) {
    outcome = 'short';
  }
  if (outcome === 'superseded') return { superseded: true };
  if (outcome === 'short') return { error: `${recording.name}: ${decoder.failure('changed')}` };
  decoder.pause();
  if (decoder.header() < 0) return notRecording();
  return null;
}

async function open(request) {
  const mine = ++recording.generation;
  recording.file = request.file;
  recording.name = request.name;
  recording.fed = 0;
  decoder.start();
  const started = performance.now();
  const failed = await decodeFrom(0, mine);
  if (failed) return failed;
  return { summary: summary(), decodeMs: performance.now() - started };
}

// A followed file has grown: decode only what was added.
async function grow(request) {
  if (decoder.header() < 0 || request.file.size <= recording.fed) return { summary: summary(), grown: false };
  const mine = recording.generation;
  recording.file = request.file;
  const failed = await decodeFrom(recording.fed, mine);
  if (failed) return failed;
  return { summary: summary(), grown: true };
}

async function view(request) {
  const from = Math.max(1, request.from);
  const to = Math.min(decoder.samples(), request.to);
  if (to < from) return { empty: true };
  const started = performance.now();
  const columns = await decoder.view(from, to, request.width, read);
  if (request.axis) columns.axis = decoder.axis(from, to, request.axis);
  columns.from = from;
  columns.to = to;
  columns.decodeMs = performance.now() - started;
  return columns;
}

async function line(request) {
  return { n: request.n, line: await decoder.readout(request.n, read) };
}

async function sample(request) {
  return { n: request.n, sample: await decoder.sample(request.n, read) };
}

async function locate(request) {
  return decoder.locate(request.from, request.to, read);
}

// The bytes [offset, offset + length) of the current file, read at once: the cut in the core
// reads as it goes. Workers may read a Blob synchronously.
function readSync(offset, length) {
  const file = recording.file;
  const end = Math.min(file.size, offset + length);
  if (offset >= end) return new Uint8Array(0);
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(offset, end)));
}

// Samples [from, to] as a recording of their own: {blob} or {error}.
async function save(request) {
  const from = Math.max(1, Math.round(request.from));
  const to = Math.min(decoder.samples(), Math.round(request.to));
  if (to < from) return { error: 'there are no samples to save' };
  const piece = decoder.save(from, to, readSync);
  if (piece.error) return { error: `${recording.name}: ${piece.error}` };
  return { from, to, blob: new Blob(piece.parts, { type: 'application/octet-stream' }) };
}

async function selection(request) {
  return { figures: await decoder.selection(request.from, request.to, recording.name, read) };
}

// The two cursors' samples, `a` and `b` (null for one not placed), and with both the figures of
// the samples between them: {a, b, between}, each sample {line, time, values} and `between`
// the selection's figures of [min, max], or null.
async function cursors(request) {
  const at = (n) => (n ? decoder.sample(n, read) : null);
  const a = await at(request.a);
  const b = await at(request.b);
  const between = a && b ? await decoder.selection(Math.min(request.a, request.b), Math.max(request.a, request.b),
    recording.name, read) : null;
  return { a, b, between };
}

// A failure's text by its key, in the words of the programs: {text}.
async function failure(request) {
  return { text: decoder.failure(request.key) };
}

const HANDLERS = Object.freeze({
  [REQUEST.open]: open,
  [REQUEST.grow]: grow,
  [REQUEST.view]: view,
  [REQUEST.line]: line,
  [REQUEST.sample]: sample,
  [REQUEST.locate]: locate,
  [REQUEST.save]: save,
  [REQUEST.selection]: selection,
  [REQUEST.cursors]: cursors,
  [REQUEST.failure]: failure,
  ...PANEL_HANDLERS,
});

if (typeof module !== 'undefined') module.exports = { HANDLERS };
