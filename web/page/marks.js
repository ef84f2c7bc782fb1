// The row under the panels where every event found is marked: one mark per pixel column at
// most, the current event's in its own colour.
'use strict';

const MARK_HEIGHT = 10;
// The row's pixels under the panels, kept whether or not there are marks, so the panels stay.
const MARKS_ROW = MARK_HEIGHT + 2;

// The columns of the row's `width` pixels over the view that hold the start of an event.
function markedColumns(found, view, width) {
  const columns = new Uint8Array(width);
  const span = view.to - view.from + 1;
  for (let k = 0; k < found.count; k++) {
    if (found.to[k] < view.from || found.from[k] > view.to) continue;
    const at = Math.max(found.from[k], view.from);
    columns[Math.min(width - 1, Math.floor(((at - view.from) * width) / span))] = 1;
  }
  return columns;
}

function drawEventMarks(page) {
  const canvas = $('find-marks');
  const found = page.found;
  const shown = found !== null && page.plots.length > 0;
  canvas.style.visibility = shown ? 'visible' : 'hidden';
  if (!shown) return;
  const panels = $('panels').getBoundingClientRect();
  const over = page.plots[0].over.getBoundingClientRect();
  const width = Math.max(1, Math.round(over.width));
  canvas.width = Math.round(panels.width);
  canvas.style.width = `${canvas.width}px`; // as wide as the panels, the list of events beside them
  canvas.height = MARK_HEIGHT;
  const left = Math.round(over.left - panels.left);
  const g = canvas.getContext('2d');
  g.fillStyle = colours.mark;
  const columns = markedColumns(found, page.view, width);
  for (let x = 0; x < width; x++) if (columns[x]) g.fillRect(left + x, 0, 1, MARK_HEIGHT);
  const k = found.current;
  if (k >= 0 && found.to[k] >= page.view.from && found.from[k] <= page.view.to) {
    const span = page.view.to - page.view.from + 1;
    g.fillStyle = colours.current;
    g.fillRect(left + Math.floor(((Math.max(found.from[k], page.view.from) - page.view.from) * width) / span) - 1, 0, 3, MARK_HEIGHT);
  }
}

function wireFind(page) {
  $('find').addEventListener('submit', (e) => {
    e.preventDefault();
    const query = formQuery(page);
    if (query) runFind(page, query);
  });
  // The range fields stand in the toolbar only while the find is within a range of addresses.
  $('find-in').addEventListener('change', () => {
    $('find-range').hidden = $('find-in').value !== 'range';
    if (!$('find-range').hidden) $('find-from').focus();
  });
  $('find-next').addEventListener('click', () => findStep(page, 1));
  $('find-previous').addEventListener('click', () => findStep(page, -1));
}

if (typeof module !== 'undefined') module.exports = { markedColumns, drawEventMarks, wireFind };
