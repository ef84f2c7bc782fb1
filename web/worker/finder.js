// The find worker: the page's worker source started a second time, under the name FINDER_NAME,
// to find the runs of a condition with the core's event sink apart from the worker that draws,
// so that no view waits behind a find; the page cancels a find by ending this worker. It keeps
// the events of its last find, compact, in the core, and answers for pages of them, their
// marks in a view and where one starts (FIND_REQUEST). A find takes the file's pieces as the
// reader worker reads them (pieces.js), the reading of the next beside the finding in the last,
// and posts its progress as it goes; the times of events found again read it synchronously, a
// large piece at a time.
'use strict';

// Bytes read from the file at once to find times again: the core asks for its stream's blocks out
// of them, where a read a block at a time took most of the time.
const FIND_READ_BYTES = 32 << 20;
const FIND_PROGRESS_MS = 100;

// The file of the last find and the piece of it last read; the times of a window of its events.
const finding = { file: null, offset: 0, bytes: new Uint8Array(0), times: null };

// Events' times are found again by reading the file up to the last of them (decoder.foundPage):
// for a few events, those of the TIMES_WINDOW about them are found at once and kept, so that
// the pages of the list after and before cost no reading.
const TIMES_WINDOW = 8192;
function timesOf(first, count) {
  const kept = finding.times;
  if (kept && kept.first <= first && first + count <= kept.first + kept.list.length)
    return kept.list.slice(first - kept.first, first - kept.first + count);
  const from = count < TIMES_WINDOW ? Math.max(0, first - TIMES_WINDOW / 4) : first;
  const list = decoder.foundPage(from, Math.max(count, TIMES_WINDOW), findRead).times;
  finding.bytes = new Uint8Array(0);
  finding.times = { first: from, list };
  return list.slice(first - from, first - from + count);
}

// At most `length` bytes of the file from `offset`, fewer only at its end; null when it could
// not be read.
function findRead(offset, length) {
  const file = finding.file;
  if (offset >= file.size) return new Uint8Array(0);
  const end = finding.offset + finding.bytes.length;
  if (offset < finding.offset || (offset + length > end && end < file.size)) {
    try {
      const last = Math.min(file.size, offset + Math.max(length, FIND_READ_BYTES));
      finding.bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(offset, last)));
    } catch (e) {
      return null;
    }
    finding.offset = offset;
  }
  const at = offset - finding.offset;
  return finding.bytes.subarray(at, Math.min(finding.bytes.length, at + length));
}

// The pieces of `file` as the reader worker reads them, with the find's progress posted.
function countedPieces(file) {
  const pieces = readPieces(file);
  let read = 0;
  let reported = performance.now();
  return {
    async next() {
      const piece = await pieces.next();
      if (piece === null) return null;
      read += piece.length;
      const now = performance.now();
      if (now - reported > FIND_PROGRESS_MS) {
        reported = now;
        postMessage({ kind: PROGRESS, bytes: read, size: file.size });
      }
      return piece;
    },
    cancel: () => pieces.cancel(),
  };
}

const FIND_HANDLERS = Object.freeze({
  // {file, name, query}: the runs of a condition -> {found: {count, note, range}} | {error}
  async [FIND_REQUEST.find](request) {
    finding.file = request.file;
    finding.bytes = new Uint8Array(0);
    finding.times = null;
    const found = await decoder.find(request.query, countedPieces(request.file));
    if (found.refused) return { error: found.refused };
    if (found.error) return { error: `${request.name}: ${found.error}` };
    return { found };
  },
  // {first, count, times}: events [first, first + count) of the last find, with times ->
  // {first, from, to, peak, peakSample, times?}
  [FIND_REQUEST.page](request) {
    const page = decoder.foundPage(request.first, request.count, null);
    if (request.times) page.times = timesOf(request.first, page.from.length);
    return page;
  },
  // {at}: the index of the first event that starts at sample `at` or after it -> {k}
  [FIND_REQUEST.from]: (request) => ({ k: decoder.foundFrom(request.at) }),
  // {from, to, width}: the columns of a view that hold an event's start -> {marks}
  [FIND_REQUEST.marks]: (request) => ({ marks: decoder.foundMarks(request.from, request.to, request.width) }),
});

// Requests are answered one at a time, in order: a find holds the ones after it.
let findQueue = Promise.resolve();
function answerFinder(event) {
  const request = event.data;
  findQueue = findQueue.then(async () => {
    let answer;
    try {
      await ready;
      answer = await FIND_HANDLERS[request.kind](request);
    } catch (e) {
      answer = { error: String(e && e.message ? e.message : e) };
    }
    answer.id = request.id;
    answer.kind = request.kind;
    postMessage(answer, transferList(request.kind, answer));
  });
}

if (typeof module !== 'undefined') module.exports = { answerFinder };
