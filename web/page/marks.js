// The row under the panels where every event found is marked: one mark per pixel column at
// most, the current event's in its own colour.
'use strict';

const MARK_HEIGHT = 10;
// The row's pixels under the panels, kept whether or not there are marks, so the panels stay.
const MARKS_ROW = MARK_HEIGHT + 2;

// Draws the row: the columns that hold an event's start come from the find worker, which keeps
// the events; an answer for a view or a find no longer shown is dropped.
function drawEventMarks(page) {
  const canvas = $('find-marks');
  const found = page.found;
  const shown = found !== null && page.plots.length > 0;
  canvas.style.visibility = shown ? 'visible' : 'hidden';
  if (!shown) return;
  const panels = $('panels').getBoundingClientRect();
  const over = page.plots[0].over.getBoundingClientRect();
  const width = Math.max(1, Math.round(over.width));
  const left = Math.round(over.left - panels.left);
  const view = { ...page.view };
  const asked = (page.marksAsked = (page.marksAsked || 0) + 1);
  askFinder(page, { kind: FIND_REQUEST.marks, from: view.from, to: view.to, width }).then(({ marks }) => {
    if (!marks || asked !== page.marksAsked || page.found !== found) return;
    canvas.width = Math.round(panels.width);
    canvas.style.width = `${canvas.width}px`; // as wide as the panels, the list of events beside them
    canvas.height = MARK_HEIGHT;
    const g = canvas.getContext('2d');
    g.fillStyle = colours.mark;
    for (let x = 0; x < width; x++) if (marks[x]) g.fillRect(left + x, 0, 1, MARK_HEIGHT);
    const e = found.current >= 0 ? found.event : null;
    if (e && e.to >= view.from && e.from <= view.to) {
      const span = view.to - view.from + 1;
      g.fillStyle = colours.current;
      g.fillRect(left + Math.floor(((Math.max(e.from, view.from) - view.from) * width) / span) - 1, 0, 3, MARK_HEIGHT);
    }
    canvas.dataset.drawn = String(asked); // for the tests: which request the row shows
  });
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
  $('find-cancel').addEventListener('click', () => cancelFind(page));
  // In the find bar's fields too, whose keys are otherwise their own, Escape cancels a find.
  $('find').addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && page.finding) {
      e.preventDefault();
      e.stopPropagation();
      cancelFind(page);
    }
  });
  $('find-next').addEventListener('click', () => findStep(page, 1));
  $('find-previous').addEventListener('click', () => findStep(page, -1));
}

if (typeof module !== 'undefined') module.exports = { drawEventMarks, wireFind };
