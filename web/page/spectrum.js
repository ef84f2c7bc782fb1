// The Spectrum panel: Welch's estimate of the selection's samples, or else the view's, as
// sampledump-spectrum makes it (the core's spectrum/welch.h in the worker, fft.js its
// transform), log power against frequency for each channel, the strongest peaks marked, a
// readout of the frequency and power under the pointer, the rate it was made at, the window and
// segment from two menus; and behind a toggle a spectrogram strip of the view. Made again when
// the selection or the view changes; the worker makes it a slice at a time beside its queue,
// so zooming and panning do not wait for it.
'use strict';

// The worker's job slots: the panel's estimate, the strip's, the script's.
const SPECTRUM_SLOT = { panel: 0, strip: 1, script: 2 };
const SPECTRUM_PEAKS = 5;
const STRIP_ROWS = 64;
const STRIP_BAND = 24; // pixels a channel
const PLOT_HEIGHT = 200;

function spectrumState() {
  return { shown: false, plot: null, result: null, asked: 0, stripAsked: 0, strip: null };
}

// What the panel asks of the worker for samples [from, to].
function spectrumRequest(slot, range, options) {
  return {
    kind: REQUEST.spectrum,
    slot,
    from: range.from,
    to: range.to,
    channel: options.channel ?? -1,
    segment: options.segment ?? 4096,
    overlap: options.overlap ?? 0.5,
    window: options.window ?? 'hann',
    peaks: SPECTRUM_PEAKS,
    strip: options.strip || null,
  };
}

function menuOptions() {
  return { segment: Number($('spectrum-segment').value), window: $('spectrum-window').value };
}

// Powers as the log axis draws them: none where there is no power.
function loggable(psd) {
  return Array.from(psd, (p) => (p > 0 ? p : null));
}

function peakText(result) {
  return result.peaks.map((list, c) => `channel ${result.channels === 1 ? result.channel : c}: ` +
    list.map((p) => `${formatHz(p.frequency)} (${p.power.toPrecision(3)})`).join(', ')).join('  ·  ');
}

function formatHz(hz) {
  return `${Number(hz.toPrecision(5))} Hz`;
}

// Marks the strongest peaks of each channel: a triangle over each, in the channel's colour.
function peakPlugin(page) {
  return {
    hooks: {
      draw: (u) => {
        const result = page.spectrum.result;
        if (!result) return;
        const ctx = u.ctx;
        ctx.save();
        result.peaks.forEach((list, c) => {
          ctx.fillStyle = colours.channel[result.channels === 1 ? result.channel : c];
          for (const p of list) {
            const x = u.valToPos(p.frequency, 'x', true);
            const y = u.valToPos(p.power, 'y', true);
            ctx.beginPath();
            ctx.moveTo(x, y - 4);
            ctx.lineTo(x - 5, y - 13);
            ctx.lineTo(x + 5, y - 13);
            ctx.fill();
          }
        });
        ctx.restore();
      },
    },
  };
}

function spectrumReadout(page, u) {
  const result = page.spectrum.result;
  const k = u.cursor.idx;
  if (!result || k === null || k === undefined) return;
  const powers = result.psd.map((p, c) => `channel ${result.channels === 1 ? result.channel : c} ${p[k].toPrecision(4)}`);
  $('spectrum-readout').textContent = `${formatHz(result.frequencies[k])}: ${powers.join('  ')} (units²/Hz)`;
}

function makeSpectrumPlot(page) {
  const box = $('spectrum-plot');
  const series = [{ label: 'Hz' }];
  for (let c = 0; c < 3; c++)
    series.push({ label: `channel ${c}`, stroke: () => colours.channel[c], width: 1, points: { show: false } });
  const axis = () => ({ stroke: () => colours.axis, grid: { stroke: () => colours.grid, width: 1 }, ticks: { stroke: () => colours.grid } });
  return new uPlot({
    width: Math.max(200, box.clientWidth),
    height: PLOT_HEIGHT,
    legend: { show: false },
    cursor: { y: false, points: { show: false } },
    scales: { x: { time: false }, y: { distr: 3 } },
    axes: [{ ...axis(), label: 'frequency (Hz)' }, { ...axis(), label: 'power (units²/Hz)', size: 70 }],
    series,
    plugins: [peakPlugin(page)],
    hooks: { setCursor: [(u) => spectrumReadout(page, u)] },
  }, [[], [], [], []], box);
}

function showSpectrum(page, result, range) {
  const s = page.spectrum;
  if (result.refused || result.error) {
    s.result = null;
    $('spectrum-status').textContent = result.refused || result.error;
    $('spectrum').classList.add('refused');
    return;
  }
  $('spectrum').classList.remove('refused');
  s.result = result;
  const data = [Array.from(result.frequencies)];
  for (let c = 0; c < 3; c++) data.push(result.channels === 1 && c !== result.channel ? [] : loggable(result.psd[result.channels === 1 ? 0 : c]));
  if (!s.plot) s.plot = makeSpectrumPlot(page);
  s.plot.setData(data);
  $('spectrum-range').textContent = `of samples ${grouped(range.from)} to ${grouped(range.to)}` +
    (page.selection ? ' (the selection)' : ' (the view)');
  $('spectrum-rate').textContent = `at ${Number(result.rate.toPrecision(6))} samples a second, ` +
    `${grouped(result.segments)} segments in ${grouped(result.stretches)} stretch${result.stretches === 1 ? '' : 'es'}`;
  $('spectrum-status').textContent = '';
  $('spectrum-peaks').textContent = `peaks: ${peakText(result)}`;
}

// Makes the panel's estimate again, for the selection or else the view; an estimate asked
// before is dropped by the worker once this one is asked.
async function followSpectrum(page) {
  const s = page.spectrum;
  if (!s.shown || !page.samples) return;
  const range = page.selection ? { ...page.selection } : { from: page.view.from, to: page.view.to };
  const mine = ++s.asked;
  $('spectrum').setAttribute('aria-busy', 'true');
  const answer = await page.ask(spectrumRequest(SPECTRUM_SLOT.panel, range, menuOptions()));
  if (mine !== s.asked || answer.superseded) return;
  $('spectrum').removeAttribute('aria-busy');
  showSpectrum(page, answer, range);
  s.shownRange = range;
  if ($('spectrum-strip').checked) followStrip(page);
}

// The strip: log power over the view's time and frequency, one band a channel, low
// frequencies at the bottom, its colours from the weakest percent to the strongest.
async function followStrip(page) {
  const s = page.spectrum;
  const canvas = $('spectrum-strip-canvas');
  canvas.hidden = false;
  const width = Math.max(100, $('spectrum-plot').clientWidth);
  const range = { from: page.view.from, to: page.view.to };
  const mine = ++s.stripAsked;
  const answer = await page.ask(spectrumRequest(SPECTRUM_SLOT.strip, range, { ...menuOptions(), strip: { width, rows: STRIP_ROWS } }));
  if (mine !== s.stripAsked || answer.superseded) return;
  if (answer.refused || answer.error) {
    s.strip = null;
    canvas.hidden = true;
    $('spectrum-status').textContent = `Spectrogram: ${answer.refused || answer.error}`;
    return;
  }
  s.strip = answer.strip;
  drawStrip(canvas, answer.strip, answer.channels, width);
}

function drawStrip(canvas, strip, channels, width) {
  canvas.width = width;
  canvas.height = STRIP_BAND * channels;
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(width, canvas.height);
  const logs = Array.from(strip.power, (p) => (p > 0 ? Math.log10(p) : -Infinity));
  const finite = logs.filter(Number.isFinite).sort((a, b) => a - b);
  // The weakest and the strongest percent are drawn as the ends of the colours, so that the
  // few bins at the lowest frequencies leave the rest its shades.
  const low = finite[Math.floor(finite.length * 0.01)] ?? 0;
  const high = finite[Math.floor(finite.length * 0.99)] ?? 1;
  for (let x = 0; x < width; x++) {
    const column = Math.min(strip.columns - 1, Math.floor((x * strip.columns) / width));
    for (let c = 0; c < channels; c++)
      for (let y = 0; y < STRIP_BAND; y++) {
        const row = Math.floor(((STRIP_BAND - 1 - y) * strip.rows) / STRIP_BAND);
        const v = logs[(column * channels + c) * strip.rows + row];
        const t = Number.isFinite(v) ? Math.max(0, Math.min(1, (v - low) / (high - low || 1))) : 0;
        const at = ((c * STRIP_BAND + y) * width + x) * 4;
        // Dark blue through red to yellow.
        image.data[at] = Math.round(255 * Math.min(1, 2 * t));
        image.data[at + 1] = Math.round(255 * Math.max(0, 2 * t - 1));
        image.data[at + 2] = Math.round(120 * (1 - t));
        image.data[at + 3] = 255;
      }
  }
  ctx.putImageData(image, 0, 0);
  ctx.font = '11px sans-serif';
  ctx.fillStyle = '#fff';
  for (let c = 0; c < channels; c++) ctx.fillText(`channel ${c}`, 4, c * STRIP_BAND + 13);
}

function toggleSpectrum(page, shown) {
  const s = page.spectrum;
  s.shown = shown === undefined ? !s.shown : Boolean(shown);
  $('spectrum').hidden = !s.shown;
  $('spectrum-toggle').setAttribute('aria-pressed', String(s.shown));
  if (s.shown) return followSpectrum(page);
  return Promise.resolve();
}

// The script's estimate of samples [from, to] (the selection or else the view without them):
// {from, to, rate, segments, stretches, frequencies, psd (one array a channel), peaks}, or
// {error} with the reason.
async function scriptSpectrum(page, options) {
  if (!page.samples) return { error: 'no recording is open' };
  const base = page.selection || page.view;
  const range = { from: Number(options.from ?? base.from), to: Number(options.to ?? base.to) };
  const answer = await page.ask(spectrumRequest(SPECTRUM_SLOT.script, range, options));
  if (answer.refused || answer.error) return { error: answer.refused || answer.error };
  return {
    from: answer.from,
    to: answer.to,
    rate: answer.rate,
    segments: answer.segments,
    stretches: answer.stretches,
    frequencies: Array.from(answer.frequencies),
    psd: answer.psd.map((p) => Array.from(p)),
    peaks: answer.peaks,
    spectrumMs: answer.spectrumMs,
  };
}

function wireSpectrum(page) {
  page.spectrum = spectrumState();
  $('spectrum-toggle').addEventListener('click', () => toggleSpectrum(page));
  $('spectrum-close').addEventListener('click', () => toggleSpectrum(page, false));
  for (const id of ['spectrum-window', 'spectrum-segment']) $(id).addEventListener('change', () => followSpectrum(page));
  $('spectrum-strip').addEventListener('change', () => {
    if ($('spectrum-strip').checked) followStrip(page);
    else $('spectrum-strip-canvas').hidden = true;
  });
  // The panel's width follows the window's and what else stands beside the panels.
  new ResizeObserver(() => {
    const plot = page.spectrum.plot;
    const width = Math.max(200, $('spectrum-plot').clientWidth);
    if (plot && !$('spectrum').hidden && plot.width !== width) plot.setSize({ width, height: PLOT_HEIGHT });
  }).observe($('spectrum'));
}

// The selection or the view changed: the panel follows, when it is shown.
function panelsFollow(page) {
  if (!page.spectrum || !page.spectrum.shown) return;
  const range = page.selection || page.view;
  const last = page.spectrum.shownRange;
  if (last && last.from === range.from && last.to === range.to && !$('spectrum-strip').checked) return;
  followSpectrum(page);
}

if (typeof module !== 'undefined')
  module.exports = { spectrumRequest, toggleSpectrum, scriptSpectrum, wireSpectrum, panelsFollow };
