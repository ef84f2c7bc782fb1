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
// Most samples a stretch holds: beyond the view it is decoded with room to pan either way.
const STRETCH_SAMPLES_MAX = 2000000;

function makeDecoder(core) {
  const cached = [null, null]; // per slot: {from, to, complete}
  let bytesPerSample = 8;

  function text(pointer) {
    return core.UTF8ToString(pointer);
  }

  function withString(value, use) {
    const size = core.lengthBytesUTF8(value) + 1;
    const pointer = core._malloc(size);
    core.stringToUTF8(value, pointer, size);
    try {
      return use(pointer);
    } finally {
      core._free(pointer);
    }
  }

  // Hands `bytes` to the core in pieces through `room` and `feed`, until `stop` holds for
  // what feed returned; returns that.
  function handOver(bytes, room, feed, stop) {
    let result = 0;
    for (let at = 0; at < bytes.length; at += PIECE_BYTES) {
      const piece = bytes.subarray(at, Math.min(bytes.length, at + PIECE_BYTES));
      const pointer = room(piece.length); // may grow the memory, which replaces HEAPU8
      core.HEAPU8.set(piece, pointer);
      result = feed(piece.length);
      if (stop(result)) return result;
    }
    return result;
  }

  // The columns the core left in its buffers, copied out.
  function columns(mode) {
    const count = core._view_column_count();
    const copy = (Type, pointer, length) =>
      new Type(core.HEAPU8.buffer, pointer, length).slice();
    const result = {
      mode,
      first: copy(Float64Array, core._view_column_first(), count),
      last: copy(Float64Array, core._view_column_last(), count),
      min: [],
      max: [],
      mean: [],
      timed: copy(Uint8Array, core._view_column_timed(), core._view_timed_columns()),
      anchors: [],
    };
    for (let c = 0; c < 3; c++) {
      result.min.push(copy(Int16Array, core._view_column_min(c), count));
      result.max.push(copy(Int16Array, core._view_column_max(c), count));
      result.mean.push(copy(Float32Array, core._view_column_mean(c), count));
    }
    for (const line of text(core._view_anchors()).split('\n')) {
      if (!line) continue;
      const [sample, day, time] = line.split(' ');
      result.anchors.push({ sample: Number(sample), day: Number(day), time });
    }
    return result;
  }

  // Decodes samples [from, to] into `slot` from the checkpoint before `from`.
  async function decodeStretch(slot, from, to, read) {
    cached[slot] = null;
    let offset = core._stretch_start(slot, from, to);
    let length = Math.max(65536, Math.ceil((to - from + 4096) * bytesPerSample * 1.25));
    let complete = false;
    for (;;) {
      const bytes = await read(offset, length);
      const done = handOver(
        bytes,
        (size) => core._stretch_room(slot, size),
        (size) => core._stretch_feed(slot, size),
        (done) => done !== 0,
      );
      if (done) {
        complete = true;
        break;
      }
      if (bytes.length < length) {
        core._stretch_end(slot);
        break;
      }
      offset += bytes.length;
      length *= 2;
    }
    const first = core._stretch_first(slot);
    cached[slot] = { from: first, to: first + core._stretch_count(slot) - 1, complete };
  }

  function holds(slot, from, to) {
    const c = cached[slot];
    return c !== null && c.from <= from && to <= c.to;
  }

  return {
    // Starts a new recording; `limits` ({finestBlocks, checkpoints}) only for the tests.
    start(limits) {
      if (limits) core._view_start_limited(limits.finestBlocks, limits.checkpoints);
      else core._view_start();
      cached[VIEW_SLOT] = cached[LINE_SLOT] = null;
    },

    // Decodes more of the recording; returns -1 once it is known to be no recording.
    feed(bytes) {
      return handOver(
        bytes,
        (size) => core._view_room(size),
        (size) => core._view_feed(size),
        (header) => header < 0,
      );
    },

    // The data ends here for now.
    pause() {
      core._view_pause();
      cached[VIEW_SLOT] = cached[LINE_SLOT] = null;
      const samples = core._view_samples();
      if (samples > 0) bytesPerSample = Math.max(1, this.summary('').bytes / samples);
    },

    header() {
      return core._view_header();
    },

    // Bytes of WebAssembly memory: all the decoder keeps of a recording lies in it.
    memoryBytes() {
      return core.HEAPU8.length;
    },

    samples() {
      return core._view_samples();
    },

    summary(path) {
      return JSON.parse(withString(path, (pointer) => text(core._view_summary(pointer))));
    },

    // Columns over samples [from, to] (counted from 0): from the envelope when its blocks fit
    // a column, else from the samples decoded again.
    async view(from, to, width, read) {
      if (core._view_columns(from, to, width)) return columns('envelope');
      if (!holds(VIEW_SLOT, from, to)) {
        const span = to - from + 1;
        const margin = Math.max(0, Math.min(span, Math.floor((STRETCH_SAMPLES_MAX - span) / 2)));
        const last = core._view_samples() - 1;
        await decodeStretch(VIEW_SLOT, Math.max(0, from - margin), Math.min(last, to + margin), read);
      }
      core._stretch_view(VIEW_SLOT, from, to, width);
      return columns(to - from + 1 <= width ? 'samples' : 'stretch');
    },

    // The line the tool prints for sample `n` (counted from 0), or null past the end.
    async line(n, read) {
      if (!(n >= 0 && n < core._view_samples())) return null;
      const slot = holds(VIEW_SLOT, n, n) ? VIEW_SLOT : LINE_SLOT;
      // The samples around it too: the cursor moves on to its neighbours next.
      const last = core._view_samples() - 1;
      if (!holds(slot, n, n))
        await decodeStretch(slot, Math.max(0, n - 4096), Math.min(last, n + 4096), read);
      const line = text(core._stretch_line(slot, n));
      return line === '' ? null : line;
    },
  };
}

if (typeof module !== 'undefined') module.exports = { makeDecoder };
