// The decoder's JavaScript side: feeds bytes to the WebAssembly core and reads its results.
// Runs in the page's worker and under Node (the tests): it reads no file itself; a stretch
// asks `read(offset, length)` for bytes, which resolves to at most `length` bytes, fewer only
// at the end of the data.
'use strict';

// Bytes handed to the core at a time: its buffer for a piece stays this small.
const PIECE_BYTES = 1 << 20;
// Slot 0 holds the stretch on screen, slot 1 the one a single sample was read from.
const VIEW_SLOT = 0;
const LINE_SLOT = 1;
const SELECTION_SLOT = 2;

// The decoder: the core, and per slot the samples {from, to} its stretch holds.
function decoderRecord(core) {
  return { core, cached: [null, null, null], bytesPerSample: 8 };
}

function coreText(d, pointer) {
  return d.core.UTF8ToString(pointer);
}

function withCoreString(d, value, use) {
  const core = d.core;
  const size = core.lengthBytesUTF8(value) + 1;
  const pointer = core._malloc(size);
  core.stringToUTF8(value, pointer, size);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// The columns the core left in its buffers, copied out.
function copyColumns(d, mode) {
  const core = d.core;
  const count = core._view_column_count();
  const copy = (Type, pointer, length) => new Type(core.HEAPU8.buffer, pointer, length).slice();
  const result = {
    mode,
    first: copy(Float64Array, core._view_column_first(), count),
    last: copy(Float64Array, core._view_column_last(), count),
    min: [],
    max: [],
    mean: [],
    timed: copy(Uint8Array, core._view_column_timed(), count),
  };
  for (let c = 0; c < 3; c++) {
    result.min.push(copy(Int16Array, core._view_column_min(c), count));
    result.max.push(copy(Int16Array, core._view_column_max(c), count));
    result.mean.push(copy(Float32Array, core._view_column_mean(c), count));
  }
  return result;
}

// Decodes samples [from, to] into `slot` from the checkpoint before `from`.
async function decodeStretch(d, slot, from, to, read) {
  const core = d.core;
  d.cached[slot] = null;
  const offset = core._stretch_start(slot, from, to);
  let length = Math.max(65536, Math.ceil((to - from + 8192) * d.bytesPerSample * 1.25));
  for (;;) {
    const bytes = await read(offset, length);
    const atEnd = bytes.length < length;
    const room = core._stretch_room(bytes.length);
    core.HEAPU8.set(bytes, room);
    if (core._stretch_decode(slot, bytes.length, atEnd ? 1 : 0) || atEnd) break;
    length *= 2;
  }
  d.cached[slot] = { from: core._stretch_from(slot), to: core._stretch_to(slot) };
}

function holds(d, slot, from, to) {
  const c = d.cached[slot];
  return c !== null && c.from <= from && to <= c.to;
}

// Decodes more of the recording; returns -1 once it is known to be no recording.
function feedCore(d, bytes) {
  const core = d.core;
  let header = 0;
  for (let at = 0; at < bytes.length && header >= 0; at += PIECE_BYTES) {
    const piece = bytes.subarray(at, Math.min(bytes.length, at + PIECE_BYTES));
    const pointer = core._view_room(piece.length); // may grow the memory: HEAPU8 anew
    core.HEAPU8.set(piece, pointer);
    header = core._view_feed(piece.length);
  }
  return header;
}

// The data ends here for now.
function pauseCore(d) {
  const core = d.core;
  core._view_pause();
  d.cached.fill(null);
  const samples = core._view_samples();
  if (samples > 0) d.bytesPerSample = Math.max(1, core._view_bytes() / samples);
}

// Columns over samples [from, to] (numbered from 1): from the envelope when its blocks fit a
// column, else from a stretch decoded again around them.
async function viewColumns(d, from, to, width, read) {
  const core = d.core;
  if (core._view_columns(from, to, width)) return copyColumns(d, 'envelope');
  const mode = to - from + 1 <= width ? 'samples' : 'stretch';
  if (holds(d, VIEW_SLOT, from, to) && core._stretch_view(VIEW_SLOT, from, to, width))
    return copyColumns(d, mode);
  // Half a span either side too, to pan and zoom out into: at most 65536 columns over two
  // spans keep one sample a column for any view up to 32768 samples, and columns fine
  // enough for any view up to as many pixels wide.
  const span = to - from + 1;
  const last = core._view_samples();
  const margin = Math.ceil(span / 2);
  await decodeStretch(d, VIEW_SLOT, Math.max(1, from - margin), Math.min(last, to + margin), read);
  core._stretch_view(VIEW_SLOT, from, to, width);
  return copyColumns(d, mode);
}

// Bytes read at a time while a range is resolved: the core decodes what it holds whole.
const LOCATE_BYTES = 4 << 20;

// Resolves the addresses `from` and `to` ('' for none) on the recording, by the core's resolver
// (index/locate.h), reading the bytes it asks for: {from, to, note} sample numbers, note null
// or what a person should know of the range, or {error} with the resolver's message.
async function locateRange(d, from, to, read) {
  const core = d.core;
  let done = withCoreString(d, from, (a) => withCoreString(d, to, (b) => core._view_locate_start(a, b)));
  while (!done) {
    const least = core._view_locate_least();
    const bytes = await read(core._view_locate_offset(), Math.max(least, LOCATE_BYTES));
    if (bytes.length < least) return { error: 'read error: the file could not be read to where the range ends' };
    const room = core._view_locate_room(bytes.length); // may grow the memory: HEAPU8 anew
    core.HEAPU8.set(bytes, room);
    done = core._view_locate_decode(bytes.length);
  }
  return JSON.parse(coreText(d, core._view_locate_result()));
}

// The slot whose stretch holds sample `n` (numbered from 1) one to a column, after decoding the
// samples around it when neither does; -1 past the end.
async function slotOf(d, n, read) {
  const core = d.core;
  if (!(n >= 1 && n <= core._view_samples())) return -1;
  if (holds(d, VIEW_SLOT, n, n) && core._stretch_sample_row(VIEW_SLOT, n)) return VIEW_SLOT;
  // The samples around it too: the cursor moves on to its neighbours next.
  if (!holds(d, LINE_SLOT, n, n))
    await decodeStretch(d, LINE_SLOT, Math.max(1, n - 4096), Math.min(core._view_samples(), n + 4096), read);
  return core._stretch_sample_row(LINE_SLOT, n) ? LINE_SLOT : -1;
}

// The line the tool prints for sample `n`, or with `dated` the readout's, its time with its day;
// null past the end.
async function sampleLine(d, n, read, dated = false) {
  const slot = await slotOf(d, n, read);
  if (slot < 0) return null;
  return coreText(d, dated ? d.core._stretch_sample_readout(slot, n) : d.core._stretch_sample_line(slot, n));
}

// Sample `n` as the core decoded it: {line, time, values}, its time with its day
// ("D/HH:MM:SS.ffff") or null when untimed; null past the end.
async function sampleAt(d, n, read) {
  const core = d.core;
  const slot = await slotOf(d, n, read);
  if (slot < 0) return null;
  const at = core._stretch_sample_row(slot, n);
  const row = new DataView(core.HEAPU8.buffer, at, 12);
  const values = [6, 8, 10].map((at) => row.getInt16(at, true));
  const time = row.getUint8(0) ? coreText(d, core._stretch_sample_time(slot, n)) : null;
  return { line: coreText(d, core._stretch_sample_line(slot, n)), time, values };
}

// The time axis under the last columns, over samples [from, to] (the core's time/time_axis.h):
// {name, ticks: [[x, label]...], faults: [[x, gap, label]...]}. `room` is the axis's width in
// pixels, a label character's width and the pixels between two labels.
function timeAxis(d, from, to, room) {
  const pointer = d.core._view_axis(from, to, room.width, room.charPixels, room.labelGap);
  return JSON.parse(coreText(d, pointer));
}

// Runs `run` with the core reading the file through `readSync(offset, length)`, which returns
// at most `length` bytes of the file from `offset`, fewer only at its end: the core asks for a
// stream block at a time.
function withFileReader(d, readSync, run) {
  const core = d.core;
  core.readSync = (offset, pointer, capacity) => {
    const bytes = readSync(offset, capacity);
    if (bytes === null) return -1;
    core.HEAPU8.set(bytes, pointer);
    return bytes.length;
  };
  try {
    return run();
  } finally {
    core.readSync = core.writePiece = null;
  }
}

// Samples [from, to] as a recording of their own, made by the core's cut (cut.h) from the
// checkpoint before `from` on: its bytes as a list of pieces, or {error}.
function savePiece(d, from, to, readSync) {
  const core = d.core;
  const parts = [];
  core.writePiece = (pointer, size) => {
    parts.push(core.HEAPU8.slice(pointer, pointer + size));
    return 0;
  };
  const status = withFileReader(d, readSync, () => core._view_save(from, to));
  const errors = [null, 'the file could not be read', 'the piece could not be written',
    'the file no longer holds these samples'];
  return status === 0 ? { parts } : { error: errors[status] };
}

// The runs of a condition in the whole file (the core's events.h), or within the range between
// the addresses `q.from` and `q.to` ('' or none for the first and the last sample), `query`
// {parts, channel, condition ('above', 'below' or 'outside'), threshold, low, high,
// hysteresis, least, from, to}, found in the file's pieces as `pieces` reads them (next()
// resolves to the next piece or null at the end, and throws when the reading fails; cancel()
// ends it): {count, note, range}, the range's note (null for none) and its samples ({from,
// to}, null for the whole recording), {refused} with the core's reason, or {error}. The events
// stay in the core, compact; foundPage, foundFrom and foundMarks read them.
async function findEvents(d, q, pieces) {
  const core = d.core;
  const started = withCoreString(d, q.from || '', (from) => withCoreString(d, q.to || '', (to) =>
    core._view_find_start(q.parts, q.channel, q.threshold ?? 0, q.low ?? 0, q.high ?? 0, q.hysteresis, q.least,
      from, to)));
  if (started === -2) return { refused: coreText(d, core._view_find_refusal()) };
  let readAll = true;
  try {
    let wanted = true;
    for (let piece = await pieces.next(); piece !== null && wanted; piece = wanted ? await pieces.next() : null) {
      for (let at = 0; at < piece.length && wanted; at += PIECE_BYTES) {
        const part = piece.subarray(at, Math.min(piece.length, at + PIECE_BYTES));
        const room = core._view_find_room(part.length); // may grow the memory: HEAPU8 anew
        core.HEAPU8.set(part, room);
        wanted = core._view_find_feed(part.length) === 1;
      }
    }
    if (!wanted) pieces.cancel();
  } catch (e) {
    readAll = false;
  }
  const count = core._view_find_finish(readAll ? 1 : 0);
  if (count === -3) return { error: coreText(d, core._view_find_refusal()) };
  if (count < 0) return { error: 'the file could not be read to its end' };
  return {
    count,
    note: coreText(d, core._view_find_note()) || null,
    range: core._view_find_range_from() ? { from: core._view_find_range_from(), to: core._view_find_range_to() } : null,
  };
}

// Events [first, first + count) of the last find: {from, to, peak, peakSample}, an array each,
// and with `readSync` their times, {from, to} each as sampledump-find writes them or null, found
// again by reading the file up to the last of them.
function foundPage(d, first, count, readSync) {
  const core = d.core;
  const n = Math.max(0, Math.min(count, core._view_found_count() - first));
  const at = core._view_found_page(first, n); // may grow the memory: HEAPU8 anew
  const numbers = new Float64Array(core.HEAPU8.buffer, at, 4 * n).slice();
  const page = { first, from: [], to: [], peak: [], peakSample: [] };
  for (let i = 0; i < n; i++) {
    page.from.push(numbers[4 * i]);
    page.to.push(numbers[4 * i + 1]);
    page.peak.push(numbers[4 * i + 2]);
    page.peakSample.push(numbers[4 * i + 3]);
  }
  if (!readSync) return page;
  const timed = withFileReader(d, readSync, () => core._view_found_times(first, n));
  const time = (k, end) => (k < timed ? coreText(d, core._view_found_time(k, end)) || null : null);
  page.times = page.from.map((_, k) => ({ from: time(k, 0), to: time(k, 1) }));
  return page;
}

// Which of `width` columns over samples [from, to] hold an event's start: a byte each.
function foundMarks(d, from, to, width) {
  const at = d.core._view_found_marks(from, to, width); // may grow the memory: HEAPU8 anew
  return new Uint8Array(d.core.HEAPU8.buffer, at, width).slice();
}

// The figures of samples [from, to], exact (the core's index/selection.h): sampledump-info
// --from --to --json's keys but for the clock's anomalies, which are not gathered.
async function selectionFigures(d, from, to, path, read) {
  const core = d.core;
  const edges = core._view_selection_start(from, to);
  for (let k = 0; k < edges; k++) {
    await decodeStretch(d, SELECTION_SLOT, core._view_selection_edge_from(k), core._view_selection_edge_to(k), read);
    if (!core._view_selection_take(k)) throw new Error('the selection\'s ends could not be decoded one sample a column');
  }
  const last = core._view_selection_finish();
  if (last) {
    await decodeStretch(d, SELECTION_SLOT, last, last, read);
    core._view_selection_take_last();
  }
  const figures = JSON.parse(withCoreString(d, path, (pointer) => coreText(d, core._view_selection_json(pointer))));
  delete figures.anomalies;
  return figures;
}

function makeDecoder(core) {
  const d = decoderRecord(core);
  return {
    // Starts a new recording; `limits` ({finestBlocks, checkpoints}) only for the tests.
    start(limits) {
      if (limits) core._view_start_limited(limits.finestBlocks, limits.checkpoints);
      else core._view_start();
      d.cached.fill(null);
    },
    // Starts the index of a range of a recording instead, its pyramid a part whose blocks lie
    // where the whole's do (recording_index.h): {offset, before, samples, offsets}, the range's
    // first record start, the samples before it, the recording's samples and the offsets in
    // force there. Its bytes are fed from `offset` on.
    startPart(p) {
      const o = p.offsets || [0, 0, 0];
      core._view_start_part(p.offset, p.before, p.samples, o[0], o[1], o[2]);
      d.cached.fill(null);
    },
    feed: (bytes) => feedCore(d, bytes),
    pause: () => pauseCore(d),
    header: () => core._view_header(),
    // Bytes of WebAssembly memory: all the decoder keeps of a recording lies in it.
    memoryBytes: () => core.HEAPU8.length,
    samples: () => core._view_samples(),
    summary: (path) => JSON.parse(withCoreString(d, path, (pointer) => coreText(d, core._view_summary(pointer)))),
    view: (from, to, width, read) => viewColumns(d, from, to, width, read),
    locate: (from, to, read) => locateRange(d, from, to, read),
    line: (n, read) => sampleLine(d, n, read),
    readout: (n, read) => sampleLine(d, n, read, true),
    sample: (n, read) => sampleAt(d, n, read),
    axis: (from, to, room) => timeAxis(d, from, to, room),
    selection: (from, to, path, read) => selectionFigures(d, from, to, path, read),
    save: (from, to, readSync) => savePiece(d, from, to, readSync),
    find: (query, pieces) => findEvents(d, query, pieces),
    foundPage: (first, count, readSync) => foundPage(d, first, count, readSync),
    // The index of the first event found that starts at sample `at` or after it.
    foundFrom: (at) => core._view_found_first_from(at),
    foundMarks: (from, to, width) => foundMarks(d, from, to, width),
    // The text of a failure of the family's one table by its key ('notRecording', 'changed').
    failure: (key) => withCoreString(d, key, (pointer) => coreText(d, core._view_failure_text(pointer))),
  };
}

if (typeof module !== 'undefined') module.exports = { makeDecoder };
