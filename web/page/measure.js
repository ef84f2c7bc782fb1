// The figures of a selection (a modifier-drag on the panels, or the scripting interface): its
// samples, its duration where it has times, and each channel's minimum, maximum, mean and
// standard deviation, exact, from the worker.
'use strict';

const CHANNEL_NAMES = ['channel 0', 'channel 1', 'channel 2'];

function figureRow(cells, header) {
  const row = document.createElement('tr');
  for (const text of cells) {
    const cell = document.createElement(header ? 'th' : 'td');
    cell.textContent = text;
    row.append(cell);
  }
  return row;
}

// Writes the figures into the selection's box; null empties it.
function showFigures(figures) {
  const box = $('selection');
  box.replaceChildren();
  box.hidden = figures === null;
  $('deselect').disabled = figures === null;
  if (!figures) return;
  const timed = figures.elapsed_seconds === null ? ', no times'
    : `, ${figures.elapsed_seconds} s from ${figures.first_time} to ${figures.last_time}`;
  const caption = document.createElement('caption');
  caption.textContent = `Selection: samples ${grouped(figures.from_sample)} to ${grouped(figures.to_sample)}` +
    ` (${grouped(figures.samples)} samples${timed})`;
  box.append(caption, figureRow(['', 'minimum', 'maximum', 'mean', 'std. deviation'], true));
  figures.channels.forEach((c, k) =>
    box.append(figureRow([CHANNEL_NAMES[k], c.min, c.max, c.mean, c.stddev].map((v) => (v === null ? '–' : String(v))))));
}

// Measures samples [a, b] (fractions allowed: from the mouse) and shows the figures; resolves
// to them, or null with no recording shown.
async function measure(page, a, b) {
  if (!page.samples) return null;
  const from = Math.max(1, Math.round(Math.min(a, b)));
  const to = Math.min(page.samples, Math.round(Math.max(a, b)));
  acted();
  page.selection = { from, to };
  const answer = await page.ask({ kind: REQUEST.selection, from, to });
  if (answer.error) {
    say(`Selection: ${answer.error}`, 'error', 'selection');
    return null;
  }
  unsay('selection');
  panelsFollow(page);
  showFigures(answer.figures);
  page.plots.forEach((u) => u.redraw(false));
  return answer.figures;
}

// The selection is let go: the view is saved again as a whole.
function clearSelection(page) {
  page.selection = null;
  panelsFollow(page);
  showFigures(null);
  page.plots.forEach((u) => u.redraw(false));
}

// Shades the selection on a panel.
function selectionPlugin(page) {
  const shade = (u) => {
    const s = page.selection;
    if (!s) return;
    const left = Math.max(u.bbox.left, u.valToPos(s.from - 0.5, 'x', true));
    const right = Math.min(u.bbox.left + u.bbox.width, u.valToPos(s.to + 0.5, 'x', true));
    if (right <= left) return;
    u.ctx.save();
    u.ctx.fillStyle = colours.selection;
    u.ctx.fillRect(left, u.bbox.top, right - left, u.bbox.height);
    u.ctx.restore();
  };
  return { hooks: { draw: [shade] } };
}

if (typeof module !== 'undefined') module.exports = { measure, clearSelection, showFigures, selectionPlugin };
