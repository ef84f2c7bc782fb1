// What the page and its workers say to each other: the names of the page's requests, and the
// typed arrays each message hands over without a copy. Built into the page and into both
// workers, so neither side types a name of its own.
'use strict';

// The page's requests. Each carries an id; the worker's answer carries the id and kind back.
const REQUEST = Object.freeze({
  open: 'open', // {file, name}: reads and decodes a recording -> {summary} | {error} | {superseded}
  grow: 'grow', // {file}: decodes what a followed file added -> {summary, grown} | {error}
  // {from, to, width, axis}: the columns of a view, and with axis ({width, charPixels,
  // labelGap}) its time axis -> columns | {empty} | {error}
  view: 'view',
  line: 'line', // {n}: the line the tool prints for sample n, its time with its day -> {n, line}
  sample: 'sample', // {n}: sample n -> {n, sample: {line, time, values} | null}
  // {from, to}: the samples two addresses ('' for none) give -> {from, to, note} | {error}
  locate: 'locate',
  // {from, to}: samples [from, to] as a recording of their own -> {from, to, blob} | {error}
  save: 'save',
  // {from, to}: the figures of samples [from, to] -> {figures}, sampledump-info --from --to
  // --json's keys but for "anomalies"
  selection: 'selection',
  // {a, b}: the cursors' samples (null for none) -> {a, b, between}: each {line, time, values}
  // or null, and with both the selection's figures of the samples from one to the other
  cursors: 'cursors',
  // {key}: the text of a failure of the core's one table ('changed', ...) -> {text}
  failure: 'failure',
  // {from, to}: samples [from, to] as sampledump-export --from --to writes them as CSV, made in
  // steps beside the queue -> {from, to, blob} | {cancelled} | {refused} | {error}
  exportCsv: 'exportCsv',
  exportCancel: 'exportCancel', // {}: stops the export under way, which answers {cancelled}
  // {slot, from, to, channel, segment, overlap, window, peaks, strip}: Welch's estimate of
  // samples [from, to], made in steps beside the queue (worker/panels.js) -> {rate, frequencies,
  // psd, peaks, strip, ...} | {superseded} | {refused} | {error}
  spectrum: 'spectrum',
});

// The find worker's requests (finder.js), the worker's source started under the name
// FINDER_NAME. find: {file, name, query: {parts, channel, condition, threshold, low, high,
// hysteresis, least, from, to}}, the runs of a condition within the range between addresses
// from and to ('' for none), once the core has checked it.
const FINDER_NAME = 'finder';
const FIND_REQUEST = Object.freeze({ find: 'find', page: 'page', from: 'from', marks: 'marks' });

// What a worker posts unasked while it reads: {kind: PROGRESS, bytes, samples}, or from the
// find worker {kind: PROGRESS, bytes, size}.
const PROGRESS = 'progress';
// What the worker posts unasked while it exports: {kind: EXPORT_PROGRESS, rows, of}.
const EXPORT_PROGRESS = 'exportProgress';

// A piece of the file, posted by the reader worker: {id, piece}.
const PIECE = 'piece';

// The fields of a message that hold typed arrays, by the message's kind: `arrays` one array
// each, `perChannel` a list of arrays, one a channel.
const TRANSFERS = Object.freeze({
  [REQUEST.view]: { arrays: ['first', 'last', 'timed'], perChannel: ['min', 'max', 'mean'] },
  [PIECE]: { arrays: ['piece'], perChannel: [] },
  [FIND_REQUEST.marks]: { arrays: ['marks'], perChannel: [] },
});

// The buffers a message of `kind` hands over: the typed arrays it holds.
function transferList(kind, message) {
  const fields = TRANSFERS[kind];
  const list = [];
  if (!fields) return list;
  for (const key of fields.arrays) if (message[key]) list.push(message[key].buffer);
  for (const key of fields.perChannel)
    if (message[key]) for (const array of message[key]) list.push(array.buffer);
  return list;
}

if (typeof module !== 'undefined') {
  module.exports = { REQUEST, FINDER_NAME, FIND_REQUEST, PROGRESS, EXPORT_PROGRESS, PIECE, transferList };
}
