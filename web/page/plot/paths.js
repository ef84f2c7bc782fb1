// The path builder of the means: single samples, joined. Columns are drawn by the columns
// plugin, each mean a level bar across its column: a line joining the columns' means zigzags
// wherever a column spans more than a wave.
'use strict';

// Few samples: joined sample to sample, as separate segments, since joins cost more than the
// lines.
function joinedPath(u, xs, ys, idx0, idx1) {
  const path = new Path2D();
  let x0 = u.valToPos(xs[idx0], 'x', true);
  let y0 = u.valToPos(ys[idx0], 'y', true);
  for (let i = idx0 + 1; i <= idx1; i++) {
    const x1 = u.valToPos(xs[i], 'x', true);
    const y1 = u.valToPos(ys[i], 'y', true);
    path.moveTo(x0, y0);
    path.lineTo(x1, y1);
    (x0 = x1), (y0 = y1);
  }
  return { stroke: path, fill: null };
}

// Samples a few pixels apart or closer: a stepped trace of whole-pixel rectangles, the level
// of each sample to the next and the rise between them, which draws many times faster than the
// same number of lines.
function steppedPath(u, xs, ys, idx0, idx1) {
  const path = new Path2D();
  const line = Math.max(1, Math.round(window.devicePixelRatio || 1));
  let x0 = Math.round(u.valToPos(xs[idx0], 'x', true));
  let y0 = Math.round(u.valToPos(ys[idx0], 'y', true));
  for (let i = idx0 + 1; i <= idx1; i++) {
    const x1 = Math.round(u.valToPos(xs[i], 'x', true));
    const y1 = Math.round(u.valToPos(ys[i], 'y', true));
    path.rect(x0, y0, Math.max(line, x1 - x0), line);
    path.rect(x1, Math.min(y0, y1), line, Math.abs(y1 - y0) + line);
    (x0 = x1), (y0 = y1);
  }
  return { stroke: null, fill: path };
}

// The means' `paths` option for uPlot, over the page's columns of the moment.
function meanPaths(page) {
  return (u, seriesIdx, idx0, idx1) => {
    if (columnsDrawn(page.columns) || !page.columns) return null;
    const xs = u.data[0];
    const ys = u.data[seriesIdx];
    const spacing = idx1 > idx0 ? (u.valToPos(xs[idx1], 'x', true) - u.valToPos(xs[idx0], 'x', true)) / (idx1 - idx0) : Infinity;
    if (spacing >= 4 * (window.devicePixelRatio || 1)) return joinedPath(u, xs, ys, idx0, idx1);
    return steppedPath(u, xs, ys, idx0, idx1);
  };
}

if (typeof module !== 'undefined') module.exports = { meanPaths };
