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

// A second worker reads the file as a stream and hands its pieces over, while this one
// decodes: here, decoding a piece held up the reading of the next, and the two took as long
// as both together. It reads ahead by at most READ_AHEAD pieces, so memory stays bounded.
const READ_AHEAD = 4;
const READER_SOURCE = `
let job = null;
onmessage = (event) => {
  const m = event.data;
  if (m.blob) {
    if (job) job.cancelled = true;
    job = { id: m.id, credit: m.credit, wake: null, cancelled: false };
    read(job, m.blob);
  } else if (job && m.id === job.id) {
    if (m.cancel) job.cancelled = true;
    else job.credit += m.credit;
    if (job.wake) job.wake();
  }
};
async function read(job, blob) {
  try {
    const reader = blob.stream().getReader();
    for (;;) {
      while (job.credit <= 0 && !job.cancelled) await new Promise((r) => (job.wake = r));
      if (job.cancelled) return reader.cancel();
      const { done, value } = await reader.read();
      if (done) return postMessage({ id: job.id, done: true });
      job.credit--;
      postMessage({ id: job.id, piece: value }, [value.buffer]);
    }
  } catch (e) {
    postMessage({ id: job.id, failed: true });
  }
}`;
let readerWorker = null;
let readId = 0;
let activeRead = null; // the reading under way, which a new one replaces

// The pieces of `blob` in order: next() resolves to the next piece, or null at its end, and
// throws when the reading fails.
function readPieces(blob) {
  if (!readerWorker)
    readerWorker = new Worker(URL.createObjectURL(new Blob([READER_SOURCE], { type: 'text/javascript' })));
  const id = ++readId;
  const queue = [];
  const state = { ended: false, failed: false, wake: null };
  if (activeRead) {
    activeRead.ended = true; // its reader sees that it has been replaced
    if (activeRead.wake) activeRead.wake();
  }
  activeRead = state;
  readerWorker.onmessage = (event) => {
    const m = event.data;
    if (m.id !== id) return;
    if (m.piece) queue.push(m.piece);
    else if (m.done) state.ended = true;
    else state.failed = true;
    if (state.wake) state.wake();
  };
  readerWorker.postMessage({ id, blob, credit: READ_AHEAD });
  return {
    async next() {
      while (!queue.length && !state.ended && !state.failed) await new Promise((r) => (state.wake = r));
      state.wake = null;
      if (activeRead !== state) return null;
      if (queue.length) {
        readerWorker.postMessage({ id, credit: 1 });
        return queue.shift();
      }
      if (state.failed) throw new Error('read failed');
      return null;
    },
    cancel() {
      readerWorker.postMessage({ id, cancel: true });
    },
  };
}

// Feeds `blob` from byte `from` on; reports progress about every 50 ms. Returns 'read',
// 'short' (the reading ended early), 'not a recording' or 'superseded'.
async function feedFrom(blob, from, mine) {
  const pieces = readPieces(blob.slice(from));
  let reported = performance.now();
  for (;;) {
    const piece = await pieces.next();
    if (mine !== generation) {
      pieces.cancel();
      return 'superseded';
    }
    if (piece === null) break;
    fed += piece.length;
    if (decoder.feed(piece) < 0) {
      pieces.cancel();
      return 'not a recording';
    }
    const now = performance.now();
    if (now - reported > 50) {
      reported = now;
      postMessage({ kind: 'progress', bytes: fed, samples: decoder.samples() });
    }
  }
  // Reading that ends short of the file's size has failed, as when the file changed or was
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
  const failed = await decodeFrom(0, mine);
  if (failed) return failed;
  return { summary: summary(), decodeMs: performance.now() - started };
}

// Decodes the file from byte `offset` to its end; the answer when that did not go through (a
// read that failed, no recording, a newer request that took over), else null.
async function decodeFrom(offset, mine) {
  let outcome;
  try {
    outcome = await feedFrom(file, offset, mine);
  } catch (e) {
    outcome = 'short';
  }
  if (outcome === 'superseded') return { superseded: true };
  if (outcome === 'short') return { error: `Error reading [${name}]` };
  decoder.pause();
  if (decoder.header() < 0) return notRecording();
  return null;
}

// A followed file has grown: decode only what was added.
async function grow(request) {
  await ready;
  if (decoder.header() < 0 || request.file.size <= fed) return { summary: summary(), grown: false };
  const mine = generation;
  file = request.file;
  const failed = await decodeFrom(fed, mine);
  if (failed) return failed;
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
