// The decoding worker's side of the reader workers (reader.js, whose source the page's build
// puts in READER_SOURCE). Reader workers read the file while this one decodes: here, decoding a
// piece held up the reading of the next, and the two took as long as both together. A browser
// reads a file's ranges side by side faster than one stream of it (docs/performance.md), so
// several readers take a stripe each in turn, and the decoder takes the stripes in the file's
// order: the same bytes in the same order as one reader's stream. Each reads ahead by at most
// READ_AHEAD stripes, or the one reader by STREAM_AHEAD of its stream's pieces, so memory stays
// bounded.
'use strict';

const READ_AHEAD = 1;
const STREAM_AHEAD = 4;
// The stripes' size, and how many readers (0: readerCount's choice); the tests and the benchmark
// set them through the worker, so that stripes end inside records, or to compare.
const READING = { stripeBytes: 4 << 20, readers: 0 };
const MOST_READERS = 4;
const readerWorkers = [];
let readId = 0;
let activeRead = null; // the reading under way, which a new one replaces

// Readers for a file of `size` bytes: one for every two cores, at most MOST_READERS and one a
// stripe; a single one streams the file.
function readerCount(size) {
  const wanted = READING.readers || Math.min(MOST_READERS, Math.floor((navigator.hardwareConcurrency || 1) / 2));
  return Math.max(1, Math.min(wanted, Math.ceil(size / READING.stripeBytes)));
}

function readerWorker(k) {
  while (readerWorkers.length <= k)
    readerWorkers.push(new Worker(URL.createObjectURL(new Blob([READER_SOURCE], { type: 'text/javascript' }))));
  return readerWorkers[k];
}

// The pieces of `blob` in order: next() resolves to the next piece, or null at its end, and
// throws when the reading fails.
function readPieces(blob) {
  const count = readerCount(blob.size);
  const id = ++readId;
  const queues = [];
  const state = { ended: [], failed: false, wake: null, cancel: null };
  if (activeRead) {
    activeRead.cancel(); // a reader this reading does not take stops too
    activeRead.ended.fill(true); // its next() sees that it has been replaced
    if (activeRead.wake) activeRead.wake();
  }
  activeRead = state;
  for (let k = 0; k < count; k++) {
    queues.push([]);
    state.ended.push(false);
    const worker = readerWorker(k);
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.id !== id) return;
      if (m.piece) queues[k].push(m.piece);
      else if (m.done) state.ended[k] = true;
      else state.failed = true;
      if (state.wake) state.wake();
    };
    worker.postMessage({ id, blob, credit: count > 1 ? READ_AHEAD : STREAM_AHEAD, stripe: READING.stripeBytes, index: k, readers: count });
  }
  state.cancel = () => {
    for (let k = 0; k < count; k++) readerWorkers[k].postMessage({ id, cancel: true });
  };
  let stripe = 0; // the next stripe to hand on, read by reader stripe % count
  return {
    async next() {
      const k = stripe % count;
      const queue = queues[k];
      while (!queue.length && !state.ended[k] && !state.failed) await new Promise((r) => (state.wake = r));
      state.wake = null;
      if (activeRead !== state) return null;
      if (queue.length) {
        readerWorkers[k].postMessage({ id, credit: 1 });
        stripe++;
        return queue.shift();
      }
      if (state.failed) throw new Error('read failed');
      return null; // the reader of the next stripe has none: the file ends
    },
    cancel: state.cancel,
  };
}

if (typeof module !== 'undefined') module.exports = { readPieces };
