// The worker's side of the page's Export CSV and Spectrum panels: each reads its range of the
// file again from the index's checkpoint before it, through the core (panel_exports.cpp), in
// slices of a few milliseconds. Their requests do not wait in the worker's queue: between two
// slices the worker answers the views, lines and figures the page asks for meanwhile, so
// zooming and panning go on while a spectrum or an export is made. Built after decoder.js and
// fft.js's FFT, before handlers.js, which takes PANEL_HANDLERS in.
'use strict';

// A slice's length, and the rows one call of the core takes.
const SLICE_MS = 8;
const STEP_ROWS = 4096;
// The most rows the page exports; past them it points to the program.
const EXPORT_MOST_ROWS = 20000000;

// Hands the thread back for what is waiting, without the clamp of a timer: a message to itself.
const yielding = { channel: null, waiting: [] };
function yieldThread() {
  if (!yielding.channel) {
    yielding.channel = new MessageChannel();
    yielding.channel.port1.onmessage = () => yielding.waiting.shift()();
  }
  return new Promise((resolve) => {
    yielding.waiting.push(resolve);
    yielding.channel.port2.postMessage(0);
  });
}

// The page's transform for the core's estimate (spectrum/transform.h): fft.js's real transform
// of the n floats at `inPointer`, its first n / 2 + 1 bins written as pairs of floats at
// `outPointer`.
function panelTransform(core) {
  const made = new Map();
  return (n, inPointer, outPointer) => {
    let fft = made.get(n);
    if (!fft) made.set(n, (fft = { fft: new FFT(n), out: new Float64Array(2 * n) }));
    const data = new Float32Array(core.HEAPU8.buffer, inPointer, n);
    fft.fft.realTransform(fft.out, data);
    new Float32Array(core.HEAPU8.buffer, outPointer, n + 2).set(fft.out.subarray(0, n + 2));
  };
}

const panels = {
  core: null,
  exportRun: 0, // bumped by each export and each cancel, so the one under way stops
  spectrumRun: [0, 0, 0], // per job slot: bumped by each spectrum, so the one before stops
};

function startPanels(core) {
  panels.core = core;
  core.transform = panelTransform(core);
}

// Runs `step` (the core reading through readSync) until it returns other than 0, a slice at a
// time, yielding between slices; `current` says whether the run is still wanted, `between`
// runs after each slice. Resolves to the last step's status, or null when no longer wanted.
async function runSlices(step, current, between) {
  for (;;) {
    const sliceEnd = performance.now() + SLICE_MS;
    let status = 0;
    withFileReader({ core: panels.core }, readSync, () => {
      while (status === 0 && performance.now() < sliceEnd) status = step();
    });
    if (between) between();
    if (status !== 0) return status;
    await yieldThread();
    if (!current()) return null;
  }
}

const STEP_FAILURES = { '-1': 'the file could not be read', '-2': 'the file ended before the range did' };

// The range [from, to] of a request, within the recording; null when it holds no sample.
function panelRange(request) {
  const from = Math.max(1, Math.round(request.from));
  const to = Math.min(decoder.samples(), Math.round(request.to));
  return to < from ? null : { from, to };
}

// Samples [from, to] as sampledump-export --from FROM --to TO writes them as CSV:
// {from, to, blob} | {cancelled} | {refused} | {error}, and meanwhile {kind: EXPORT_PROGRESS,
// rows, of} about every 50 ms.
async function exportCsv(request) {
  const core = panels.core;
  const mine = ++panels.exportRun;
  const range = panelRange(request);
  if (!range) return { refused: 'there are no samples to export' };
  const rows = range.to - range.from + 1;
  if (rows > EXPORT_MOST_ROWS)
    return { refused: `${rows} rows are more than the page exports (${EXPORT_MOST_ROWS}); ` +
      `sampledump-export --from ${range.from} --to ${range.to} -o FILE.csv ${recording.name} writes them` };
  core._view_export_start(range.from, range.to);
  const parts = [];
  let reported = 0;
  const take = () => {
    const size = core._view_export_text_size();
    if (size) parts.push(core.HEAPU8.slice(core._view_export_text(), core._view_export_text() + size));
    core._view_export_taken();
    const now = performance.now();
    if (now - reported > 50) {
      reported = now;
      const done = Math.max(0, core._view_export_decoded() - range.from + 1);
      postMessage({ kind: EXPORT_PROGRESS, rows: done, of: rows });
    }
  };
  const status = await runSlices(() => core._view_export_step(STEP_ROWS), () => mine === panels.exportRun, take);
  if (status === null) return { cancelled: true };
  if (status < 0) return { error: `${recording.name}: ${STEP_FAILURES[status]}` };
  return { ...range, blob: new Blob(parts, { type: 'text/csv' }) };
}

async function exportCancel() {
  panels.exportRun++;
  return {};
}

// The spectrum's result in job `slot` as plain arrays: the estimate per channel, its bins'
// frequencies, the `peaks` strongest peaks per channel, and with a strip its columns.
function spectrumResult(slot, request, range, peaks, strip) {
  const core = panels.core;
  const bins = core._view_spectrum_bins(slot);
  const channels = core._view_spectrum_channels(slot);
  const copy = (pointer, count) => new Float64Array(core.HEAPU8.buffer, pointer, count).slice();
  const frequencies = copy(core._view_spectrum_frequencies(slot), bins);
  const all = copy(core._view_spectrum_psd(slot), bins * channels);
  const psd = [];
  const strongest = [];
  for (let c = 0; c < channels; c++) {
    psd.push(all.slice(c * bins, (c + 1) * bins));
    const at = copy(core._view_spectrum_peaks(slot, c, peaks), core._view_spectrum_peak_count(slot));
    strongest.push(Array.from(at, (k) => ({ bin: k, frequency: frequencies[k], power: psd[c][k] })));
  }
  const result = {
    ...range,
    channel: core._view_spectrum_channels(slot) === 1 ? request.channel : -1,
    rate: core._view_spectrum_rate(slot),
    segments: core._view_spectrum_segments(slot),
    stretches: core._view_spectrum_stretches(slot),
    channels,
    frequencies,
    psd,
    peaks: strongest,
  };
  if (strip) {
    const columns = core._view_strip_columns(slot);
    const rows = core._view_strip_rows(slot);
    const first = new Float64Array(columns);
    const last = new Float64Array(columns);
    for (let k = 0; k < columns; k++) {
      first[k] = core._view_strip_first(slot, k);
      last[k] = core._view_strip_last(slot, k);
    }
    result.strip = { columns, rows, first, last, power: copy(core._view_strip_power(slot), columns * rows * channels) };
  }
  return result;
}

// Welch's estimate of samples [from, to] (spectrum/welch.h) in job `slot` (0 the panel's, 1 the
// strip's, 2 the script's): {slot, from, to, channel (-1 for all), segment, overlap, window,
// peaks, strip: {width, rows} | null} -> the result of spectrumResult, {superseded}, {refused}
// with the core's reason, or {error}.
async function spectrum(request) {
  const core = panels.core;
  const slot = request.slot;
  const mine = ++panels.spectrumRun[slot];
  const range = panelRange(request);
  if (!range) return { refused: 'there are no samples in the range' };
  const strip = request.strip || { width: 0, rows: 0 };
  const started = performance.now();
  const refused = withCoreString({ core }, request.window, (window) => core._view_spectrum_start(slot, range.from,
    range.to, request.channel, request.segment, request.overlap, window, strip.width, strip.rows));
  if (refused) return { refused: coreText({ core }, core._view_spectrum_message(slot)) };
  const status = await runSlices(() => core._view_spectrum_step(slot, STEP_ROWS),
    () => mine === panels.spectrumRun[slot]);
  if (status === null) return { superseded: true };
  if (status < 0) return { error: `${recording.name}: ${STEP_FAILURES[status]}` };
  if (core._view_spectrum_status(slot) !== 0) return { refused: coreText({ core }, core._view_spectrum_message(slot)) };
  const result = spectrumResult(slot, request, range, request.peaks || 5, request.strip);
  result.spectrumMs = performance.now() - started;
  return result;
}

const PANEL_HANDLERS = {
  [REQUEST.exportCsv]: exportCsv,
  [REQUEST.exportCancel]: exportCancel,
  [REQUEST.spectrum]: spectrum,
};

// The requests that run at once, beside the queue.
const STEPPED = new Set([REQUEST.exportCsv, REQUEST.exportCancel, REQUEST.spectrum]);

if (typeof module !== 'undefined') module.exports = { PANEL_HANDLERS, STEPPED, startPanels };
