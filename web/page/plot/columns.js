// The columns plugin: draws each column of the envelope or of a stretch decoded again as a
// band from its minimum to its maximum, its extremes as lines in the channel's colour, and its
// mean, in uPlot's drawSeries hook, in the colours of the theme shown (theme.js).
'use strict';

// Columns (envelope and stretch) are drawn by drawColumns, not as uPlot paths.
const columnsDrawn = (columns) => columns !== null && columns.mode !== 'samples';

// Each column in whole canvas pixels: column k of the core's is the plotting area's device
// pixel k (one a pixel, index/pixel_grid.h); should the area have changed width since they were
// asked for, each is spread over its share. The rows of its maximum (top) and minimum (bottom,
// exclusive), and of its mean.
function columnPixels(u, columns) {
  const [, mins, maxs, means] = u.data;
  const plotLeft = u.bbox.left;
  const n = columns.first.length;
  const scale = columns.pixels ? u.bbox.width / columns.pixels : 1;
  const out = { left: [], right: [], top: [], bottom: [], means: [] };
  for (let i = 0; i < n; i++) {
    const left = plotLeft + Math.round(i * scale);
    const right = Math.max(left + 1, plotLeft + Math.round((i + 1) * scale));
    const top = Math.floor(u.valToPos(maxs[i], 'y', true));
    out.left.push(left);
    out.right.push(right);
    out.top.push(top);
    out.bottom.push(Math.max(top + 1, Math.ceil(u.valToPos(mins[i], 'y', true))));
    out.means.push(Math.round(u.valToPos(means[i], 'y', true) - 0.5));
  }
  return out;
}

// Fills whole-pixel rectangles with fillRect, clipped to the plotting area's rows: as paths,
// even of rectangles, the canvas rasterised them so slowly (about 13 ms a step for three
// panels) that a redraw missed its frame.
function filler(u) {
  const plotTop = u.bbox.top;
  const plotBottom = plotTop + u.bbox.height;
  return (left, top, right, bottom) => {
    top = Math.max(plotTop, top);
    bottom = Math.min(plotBottom, bottom);
    if (bottom > top) u.ctx.fillRect(left, top, right - left, bottom - top);
  };
}

// The bands. Neighbouring samples are joined in the recording, so a band reaches halfway to a
// neighbour it does not overlap: a wave about as long as a column then draws as one solid band
// instead of the stripes of separate columns.
function drawBands(p, fill) {
  const n = p.left.length;
  for (let i = 0; i < n; i++) {
    let top = p.top[i];
    let bottom = p.bottom[i];
    for (const j of [i - 1, i + 1]) {
      if (j < 0 || j >= n) continue;
      if (p.bottom[j] <= top) top = Math.min(top, Math.floor((p.bottom[j] + p.top[i]) / 2));
      if (p.top[j] >= bottom) bottom = Math.max(bottom, Math.ceil((p.top[j] + p.bottom[i]) / 2));
    }
    fill(p.left[i], top, p.right[i], bottom);
  }
}

// A line through one row a column (`rows`), `line` pixels thick, as a polyline through the
// columns' middles would fall on the pixels: across each column at its row, and at each edge
// up or down halfway to the neighbour's row. A one-sample spike among flat columns so stands
// as a line of its own colour, as tall as the spike.
function drawTrace(p, rows, line, fill) {
  const n = p.left.length;
  for (let i = 0; i < n; i++) {
    const row = rows[i];
    const before = Math.round((row + rows[i > 0 ? i - 1 : i]) / 2);
    const after = Math.round((row + rows[i < n - 1 ? i + 1 : i]) / 2);
    const left = p.left[i];
    const right = p.right[i];
    if (right - left <= line) {
      fill(left, Math.min(row, before, after), right, Math.max(row, before, after) + line);
      continue;
    }
    fill(left, row, right, row + line);
    if (before !== row) fill(left, Math.min(row, before), left + line, Math.max(row, before) + line);
    if (after !== row) fill(right - line, Math.min(row, after), right, Math.max(row, after) + line);
  }
}

// The band of each column and its extremes, drawn after uPlot's own series 2; the means,
// joined as the extremes are, after series 3.
function drawColumns(u, seriesIdx, channel, columns) {
  if (!columnsDrawn(columns) || (seriesIdx !== 2 && seriesIdx !== 3)) return;
  const pixels = columnPixels(u, columns);
  const fill = filler(u);
  const line = Math.max(1, Math.round(window.devicePixelRatio || 1));
  if (seriesIdx === 3) {
    u.ctx.fillStyle = colours.mean[channel];
    drawTrace(pixels, pixels.means, line, fill);
    return;
  }
  u.ctx.fillStyle = colours.band[channel];
  drawBands(pixels, fill);
  u.ctx.fillStyle = colours.channel[channel];
  drawTrace(pixels, pixels.top, line, fill);
  drawTrace(pixels, pixels.bottom.map((b) => b - line), line, fill);
}
// The plugin for the panel of `channel`, drawing the page's columns of the moment.
function columnsPlugin(page, channel) {
  return { hooks: { drawSeries: [(u, seriesIdx) => drawColumns(u, seriesIdx, channel, page.columns)] } };
}

if (typeof module !== 'undefined')
  module.exports = { columnsDrawn, drawColumns, columnsPlugin };
