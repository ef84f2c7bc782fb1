// The decoding worker's side of the reader worker (reader.js, whose source the page's build
// puts in READER_SOURCE). A second worker reads the file as a stream and hands its pieces over
// while this one decodes: here, decoding a piece held up the reading of the next, and the two
// took as long as both together. It reads ahead by at most READ_AHEAD pieces, so memory stays
// bounded.
'use strict';

const READ_AHEAD = 4;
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

if (typeof module !== 'undefined') module.exports = { readPieces };
