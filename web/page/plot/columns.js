// The columns plugin: draws each column of the envelope or of a stretch decoded again as a
// band from its minimum to its maximum, and its mean, in uPlot's drawSeries hook.
'use strict';

const CHANNEL_COLOURS = ['#1f5fa8', '#b5400d', '#2b7a2b'];
const BAND_COLOURS = ['rgba(31,95,168,0.45)', 'rgba(181,64,13,0.45)', 'rgba(43,122,43,0.45)'];

// Columns (envelope and stretch) are drawn by drawColumns, not as uPlot paths.
const columnsDrawn = (columns) => columns !== null && columns.mode !== 'samples';

// The band of each column from its minimum to its maximum, and its mean, drawn after uPlot's
// own series `seriesIdx` (2: the bands, 3: the means). Each column is one rectangle of whole
// pixels from its first sample's edge to its last's, drawn with fillRect: as paths, even of
// rectangles, the canvas rasterised them so slowly (about 13 ms a step for three panels) that
// a redraw missed its frame. Columns that round to the same pixels are merged into one band,
// since the band's colour is translucent and would darken where two overlapped. A band whose
// minimum and maximum are equal still gets a pixel, and a mean is a level bar across its
// column, so no spike is lost.
function drawColumns(u, seriesIdx, channel, columns) {
  if (!columnsDrawn(columns) || (seriesIdx !== 2 && seriesIdx !== 3)) return;
  const { first, last } = columns;
  const [, mins, maxs, means] = u.data;
  const { left: plotLeft, top: plotTop, width: plotWidth, height: plotHeight } = u.bbox;
  const plotRight = plotLeft + plotWidth;
  const plotBottom = plotTop + plotHeight;
  const bar = Math.max(1, Math.round(1.5 * (window.devicePixelRatio || 1)));
  const ctx = u.ctx;
  const fill = (left, top, right, bottom) => {
    top = Math.max(plotTop, top);
    bottom = Math.min(plotBottom, bottom);
    if (bottom > top) ctx.fillRect(left, top, right - left, bottom - top);
  };
  ctx.fillStyle = seriesIdx === 2 ? BAND_COLOURS[channel] : CHANNEL_COLOURS[channel];
  let band = null; // the band being merged: [left, top, right, bottom]
  for (let i = 0; i < first.length; i++) {
    const left = Math.max(plotLeft, Math.round(u.valToPos(first[i] - 0.5, 'x', true)));
    const right = Math.min(plotRight, Math.max(left + 1, Math.round(u.valToPos(last[i] + 0.5, 'x', true))));
    if (right <= left) continue;
    if (seriesIdx === 3) {
      const top = Math.round(u.valToPos(means[i], 'y', true) - bar / 2);
      fill(left, top, right, top + bar);
      continue;
    }
    const top = Math.floor(u.valToPos(maxs[i], 'y', true));
    const bottom = Math.max(top + 1, Math.ceil(u.valToPos(mins[i], 'y', true)));
    if (band && left < band[2]) {
      band[1] = Math.min(band[1], top);
      band[2] = Math.max(band[2], right);
      band[3] = Math.max(band[3], bottom);
      continue;
    }
    if (band) fill(...band);
    band = [left, top, right, bottom];
  }
  if (band) fill(...band);
}

// The plugin for the panel of `channel`, drawing the page's columns of the moment.
function columnsPlugin(page, channel) {
  return { hooks: { drawSeries: [(u, seriesIdx) => drawColumns(u, seriesIdx, channel, page.columns)] } };
}

if (typeof module !== 'undefined')
  module.exports = { CHANNEL_COLOURS, BAND_COLOURS, columnsDrawn, drawColumns, columnsPlugin };
