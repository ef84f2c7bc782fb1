// The two measurement cursors, A and B, each on one sample: placed by a click on the panels or
// by a key at the sample under the pointer. For each, its sample, its time with its day and its
// values; between them the samples, the time and each channel's change, B less A. They are kept
// in the URL's fragment with the view.
'use strict';

const CURSOR_NAMES = ['A', 'B'];

// Sample `n` (fractions allowed) inside the recording, or null.
function cursorSample(page, n) {
  if (n === null || n === undefined || !Number.isFinite(Number(n))) return null;
  return Math.max(1, Math.min(page.samples, Math.round(Number(n))));
}

// Places cursor `k` (0 A, 1 B) on sample `n`, or takes it away for null, and shows the figures;
// resolves to them (cursorFigures), or null with no recording shown.
function placeCursor(page, k, n) {
  if (!page.samples) return Promise.resolve(null);
  page.cursors.at[k] = cursorSample(page, n);
  page.cursors.last = k;
  page.plots.forEach((u) => u.redraw(false));
  writeFragment(page);
  return showCursors(page);
}

// Both cursors at once, [a, b], null for none.
function placeCursors(page, a, b) {
  if (!page.samples) return Promise.resolve(null);
  page.cursors.at = [cursorSample(page, a), cursorSample(page, b)];
  page.plots.forEach((u) => u.redraw(false));
  writeFragment(page);
  return showCursors(page);
}

function clearCursors(page) {
  return placeCursors(page, null, null);
}

// The sample a key places a cursor on: the one under the pointer; with the pointer off the
// panels, A a third into the view and B two thirds.
function keyedCursorSample(page, k) {
  if (page.pointer !== null && inView(page, page.pointer)) return page.pointer;
  const { from, to } = page.view;
  return from + ((to - from) * (k + 1)) / 3;
}

// A click on the panels: the first places A, the next B, and later ones move the cursor nearer
// the click. The two clicks of a double-click place nothing: the second puts back the cursors
// as they were before the first.
function clickCursor(page, e, n) {
  const c = page.cursors;
  if (e.detail >= 2) {
    if (c.beforeClick) placeCursors(page, ...c.beforeClick);
    return;
  }
  c.beforeClick = [...c.at];
  const [a, b] = c.at;
  const k = a === null ? 0 : b === null ? 1 : Math.abs(n - a) <= Math.abs(n - b) ? 0 : 1;
  placeCursor(page, k, n);
}

// Moves the cursor placed last by one column of the view (a sample, zoomed in to samples).
function nudgeCursor(page, step) {
  const k = page.cursors.last;
  const n = page.cursors.at[k];
  if (n === null) return;
  const column = Math.max(1, Math.round((page.view.to - page.view.from + 1) / columnCount(page)));
  placeCursor(page, k, n + step * column);
}

// The figures of the cursors from the worker's answer: {a, b, delta}, each cursor {n, time,
// values, line} or null, and with both delta {samples, seconds, values}, B less A: seconds the
// time from the first timed sample from one cursor to the other to the last (the cursors' own
// times when both are timed), null where none is timed.
function cursorFigures(at, answer) {
  const one = (n, s) => (n === null || !s ? null : { n, time: s.time, values: s.values, line: s.line });
  const a = one(at[0], answer.a);
  const b = one(at[1], answer.b);
  let delta = null;
  if (a && b) {
    const sign = b.n < a.n ? -1 : 1;
    const seconds = answer.between.elapsed_seconds;
    delta = { samples: b.n - a.n, seconds: seconds === null ? null : sign * seconds || 0,
      values: b.values.map((v, c) => v - a.values[c]) };
  }
  return { a, b, delta };
}

// Asks for the cursors' samples and shows their figures; only the latest placing is shown.
async function showCursors(page) {
  const c = page.cursors;
  const at = [...c.at];
  const asked = ++c.asked;
  const answer = at[0] === null && at[1] === null ? { a: null, b: null }
    : await page.ask({ kind: REQUEST.cursors, a: at[0], b: at[1] });
  if (asked !== c.asked) return c.figures;
  if (answer.error) {
    say(`Cursors: ${answer.error}`, 'error', 'cursors');
    return null;
  }
  unsay('cursors');
  c.figures = cursorFigures(at, answer);
  showCursorFigures(c.figures);
  return c.figures;
}

// The cursors' box under the panels: a row each, and the row between them.
function showCursorFigures(f) {
  const box = $('cursors');
  const rows = $('cursor-rows');
  rows.replaceChildren();
  box.hidden = !f || (!f.a && !f.b);
  if (box.hidden) return;
  // Seconds as the programs write them, every digit; samples and values grouped.
  const signed = (v, text = grouped) => (v > 0 ? `+${text(v)}` : text(v).replace('-', '\u2212'));
  const cells = (name, s) => [name, s ? grouped(s.n) : '–', s ? s.time || 'untimed' : '–',
    ...(s ? s.values.map(String) : ['–', '–', '–'])];
  rows.append(figureRow(cells('A', f.a)), figureRow(cells('B', f.b)));
  if (f.delta) {
    const d = f.delta;
    const row = figureRow(['B − A', signed(d.samples), d.seconds === null ? 'no times' : `${signed(d.seconds, String)} s`,
      ...d.values.map((v) => signed(v))]);
    row.className = 'delta';
    row.title = 'The time from the first timed sample between the cursors to the last';
    rows.append(row);
  }
}

// Draws each cursor in view as a line across a panel, named at the foot of the top one.
function cursorsPlugin(page, named) {
  const mark = (u) => {
    const ratio = window.devicePixelRatio || 1;
    page.cursors.at.forEach((n, k) => {
      if (n === null || !inView(page, n)) return;
      const x = Math.round(u.valToPos(n, 'x', true)) + 0.5;
      const g = u.ctx;
      g.save();
      g.strokeStyle = colours.cursor[k];
      g.lineWidth = Math.max(1, Math.round(ratio));
      g.beginPath();
      g.moveTo(x, u.bbox.top);
      g.lineTo(x, u.bbox.top + u.bbox.height);
      g.stroke();
      if (named) {
        g.font = `bold ${Math.round(11 * ratio)}px system-ui, sans-serif`;
        g.textBaseline = 'top';
        g.textAlign = 'left';
        const w = g.measureText(CURSOR_NAMES[k]).width + 6 * ratio;
        const left = Math.min(x + 2 * ratio, u.bbox.left + u.bbox.width - w);
        g.fillStyle = colours.cursor[k];
        // At the foot of the panel: the clock's faults are named at its top.
        const top = u.bbox.top + u.bbox.height - 16 * ratio;
        g.fillRect(left, top, w, 14 * ratio);
        g.fillStyle = colours.cursorText;
        g.fillText(CURSOR_NAMES[k], left + 3 * ratio, top + 1.5 * ratio);
      }
      g.restore();
    });
  };
  return { hooks: { draw: [mark] } };
}

// The cursors a link gives, as addresses ({a, b}, '' for none): placed once a recording is
// shown; an address that gives no sample is ignored with a note.
async function linkedCursors(page, wanted) {
  const at = [null, null];
  for (const [k, text] of [wanted.a, wanted.b].entries()) {
    if (!text) continue;
    const answer = await page.ask({ kind: REQUEST.locate, from: text, to: '' });
    if (answer.error) addNote(`The link\u2019s cursor ${CURSOR_NAMES[k]} was ignored: ${answer.error}`);
    else at[k] = answer.from;
  }
  if (at[0] !== null || at[1] !== null) await placeCursors(page, ...at);
}

function wireCursors(page) {
  $('cursors-clear').addEventListener('click', () => clearCursors(page));
}

if (typeof module !== 'undefined')
  module.exports = { placeCursor, placeCursors, clearCursors, clickCursor, nudgeCursor, keyedCursorSample,
    cursorFigures, cursorsPlugin, linkedCursors, wireCursors };
