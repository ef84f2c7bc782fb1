// The page's worker: reads the recording as a stream, decodes it with the WebAssembly core and
// answers the page's questions. Built into the page after the core's glue (makeViewCore) and
// decoder.js (makeDecoder). Every request carries an id; the answer carries it back.
'use strict';

let decoder = null;
const ready = makeViewCore().then((core) => {
  decoder = makeDecoder(core);
});

let file = null; // the Blob being shown; replaced by a longer one when a followed file grows
let name = '';
let fed = 0; // bytes of `file` handed to the decoder
let generation = 0; // bumped by each open, so a superseded main pass stops

// The bytes [offset, offset + length) of the current file; fewer at its end.
async function read(offset, length) {
  const end = Math.min(file.size, offset + length);
  if (offset >= end) return new Uint8Array(0);
  return new Uint8Array(await file.slice(offset, end).arrayBuffer());
}

function summary() {
  return decoder.summary(name);
}

// What the page is told when the file turns out to be no recording.
function notRecording() {
  return { error: 'Incorrect input file' };
}

// Feeds `blob` from byte `from` on, as a stream; reports progress about every 50 ms. The next
// piece is asked for before this one is decoded, so the browser reads while the core decodes.
// Returns 'read', 'short' (the stream ended early), 'not a recording' or 'superseded'.
async function feedFrom(blob, from, mine) {
  const reader = blob.slice(from).stream().getReader();
  let reported = performance.now();
  let next = reader.read();
  for (;;) {
    const { done, value } = await next;
    if (mine !== generation) {
      reader.cancel();
      return 'superseded';
    }
    if (done) break;
    next = reader.read();
    fed += value.length;
    if (decoder.feed(value) < 0) {
      reader.cancel();
      return 'not a recording';
    }
    const now = performance.now();
    if (now - reported > 50) {
      reported = now;
      postMessage({ kind: 'progress', bytes: fed, samples: decoder.samples() });
    }
  }
  // A stream that ends short of the file's size has failed to read it, as when the file was
  // removed after it was chosen.
  return fed < blob.size ? 'short' : 'read';
}

async function open(request) {
  await ready;
  const mine = ++generation;
  file = request.file;
  name = request.name;
  fed = 0;
  decoder.start();
  const started = performance.now();
  let outcome;
  try {
    outcome = await feedFrom(file, 0, mine);
  } catch (e) {
    outcome = 'short';
  }
  if (outcome === 'superseded') return { superseded: true };
  if (outcome === 'short') return { error: `Error reading [${name}]` };
  decoder.pause();
  if (decoder.header() < 0) return notRecording();
  return { summary: summary(), decodeMs: performance.now() - started };
}

// A followed file has grown: decode only what was added.
async function grow(request) {
  await ready;
  if (decoder.header() < 0 || request.file.size <= fed) return { summary: summary(), grown: false };
  const mine = generation;
  file = request.file;
  let outcome;
  try {
    outcome = await feedFrom(file, fed, mine);
  } catch (e) {
    outcome = 'short';
  }
  if (outcome === 'superseded') return { superseded: true };
  if (outcome === 'short') return { error: `Error reading [${name}]` };
  decoder.pause();
  if (decoder.header() < 0) return notRecording();
  return { summary: summary(), grown: true };
}

async function view(request) {
  await ready;
  const from = Math.max(1, request.from);
  const to = Math.min(decoder.samples(), request.to);
  if (to < from) return { empty: true };
  const started = performance.now();
  const columns = await decoder.view(from, to, request.width, read);
  columns.from = from;
  columns.to = to;
  columns.decodeMs = performance.now() - started;
  return columns;
}

async function line(request) {
  await ready;
  return { n: request.n, line: await decoder.line(request.n, read) };
}

async function findTime(request) {
  await ready;
  return { n: await decoder.findTime(request.target, read) };
}

const handlers = { open, grow, view, line, findTime };

// Requests run one at a time, in order, except that views and lines may run while the main
// pass is waiting for the file's next bytes.
let queue = Promise.resolve();

onmessage = (event) => {
  const request = event.data;
  const handler = handlers[request.kind];
  if (!handler) return;
  const run = async () => {
    let answer;
    try {
      answer = await handler(request);
    } catch (e) {
      answer = { error: String(e && e.message ? e.message : e) };
    }
    answer.id = request.id;
    answer.kind = request.kind;
    postMessage(answer, transferables(answer));
  };
  if (request.kind === 'open') run();
  else queue = queue.then(run);
};

// The typed arrays of an answer, handed over without a copy.
function transferables(answer) {
  const list = [];
  for (const key of ['first', 'last', 'timed']) if (answer[key]) list.push(answer[key].buffer);
  for (const key of ['min', 'max', 'mean'])
    if (answer[key]) for (const array of answer[key]) list.push(array.buffer);
  return list;
}
