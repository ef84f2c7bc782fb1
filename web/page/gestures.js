// The keys, wheel, drags and clicks that move the view, each an entry of one registry: a new
// control adds an entry here instead of editing a handler, and the list of keys and gestures
// (`?`, help.js) is made from the same entries, so it cannot tell of a key that does nothing.
'use strict';

// What takes typing or arrow keys of its own: a key pressed there is left to it.
const FIELDS = 'input, select, textarea, [contenteditable]';

// Keys, pressed anywhere but in a field and without Ctrl, Alt or Meta. `run` returns what the
// store's view maths return, and the view is drawn when it changed; `any` marks a key that
// acts with no recording shown. `shown` and `does` are the key's line in the list.
const KEYS = [
  { keys: ['ArrowLeft'], shown: '←', back: 'pan', does: 'pan back a quarter of the view (Shift: a hundredth)',
    run: (page, e) => pan(page, e.shiftKey ? -0.01 : -0.25) },
  { keys: ['ArrowRight'], shown: '→', back: 'pan', does: 'pan on a quarter of the view (Shift: a hundredth)',
    run: (page, e) => pan(page, e.shiftKey ? 0.01 : 0.25) },
  { keys: ['ArrowUp', '+', '='], shown: '↑  +', back: 'zoom', does: 'zoom in, to half the width', run: (page) => zoom(page, 0.5) },
  { keys: ['ArrowDown', '-'], shown: '↓  −', back: 'zoom', does: 'zoom out, to twice the width', run: (page) => zoom(page, 2) },
  { keys: ['Home'], shown: 'Home', back: 'jump', does: 'the whole recording', run: (page) => showAll(page) },
  { keys: ['End'], shown: 'End', back: 'jump', does: 'the end of the recording, as wide a view',
    run: (page) => setView(page, page.samples - (page.view.to - page.view.from), page.samples) },
  { keys: ['Backspace'], shown: 'Backspace', does: 'back to the view before the last zoom or jump', run: (page) => back(page) },
  // The next and the previous event found; the view moves on its own.
  { keys: ['n'], shown: 'n', does: 'the next event found', run: (page) => (findStep(page, 1), false) },
  { keys: ['N'], shown: 'Shift+N', does: 'the previous event found', run: (page) => (findStep(page, -1), false) },
  { keys: ['l'], shown: 'l', does: 'show or hide the list of the events found', run: (page) => (toggleEventList(page), false) },
  { keys: ['PageDown'], shown: 'PgDn', does: 'the next page of the list of events', run: (page) => (turnEventPage(page, 1), false) },
  { keys: ['PageUp'], shown: 'PgUp', does: 'the previous page of the list of events', run: (page) => (turnEventPage(page, -1), false) },
  // The cursors: on the sample under the pointer, or with the pointer off the panels a third
  // and two thirds into the view.
  { keys: ['a'], shown: 'a', does: 'cursor A on the sample under the pointer', run: (page) => cursorKey(page, 0) },
  { keys: ['b'], shown: 'b', does: 'cursor B on the sample under the pointer', run: (page) => cursorKey(page, 1) },
  { keys: ['['], shown: '[', does: 'the cursor placed last back by a column (a sample, zoomed in)',
    run: (page) => (nudgeCursor(page, -1), false) },
  { keys: [']'], shown: ']', does: 'the cursor placed last on by a column', run: (page) => (nudgeCursor(page, 1), false) },
  { keys: ['c'], shown: 'c', does: 'take the cursors away', run: (page) => (clearCursors(page), false) },
  { keys: ['Escape'], shown: 'Esc', any: true,
    does: 'cancel the find under way; else close this list or the summary; else let the selection go, else the cursors (the view stays)',
    run: (page) => (closeOrDeselect(page), false) },
  { keys: ['o'], shown: 'o', any: true, does: 'open a recording', run: () => ($('file').click(), false) },
  { keys: ['t'], shown: 't', any: true, does: 'the dark theme or the light', run: (page) => (toggleTheme(page), false) },
  { keys: ['?'], shown: '?', any: true, does: 'this list of keys and gestures', run: () => (showHelp(), false) },
];

// The wheel over the panels, and a trackpad's two-finger scroll and pinch, which the browser
// sends as wheel events: the first entry whose `when` holds takes the event, with its deltas
// in pixels.
const WHEEL = [
  // A pinch comes as the wheel with Ctrl, in small steps.
  { shown: 'Ctrl+wheel, pinch', back: 'zoom', does: 'zoom about the pointer', when: (e) => e.ctrlKey,
    run: (page, e, d) => wheelZoom(page, d.y * PINCH_RATE, wheelAt(page, e)) },
  // Chromium turns Shift+wheel into a horizontal scroll, other browsers do not.
  { shown: 'Shift+wheel, sideways scroll', back: 'pan', does: 'pan, as far as the wheel turned',
    when: (e, d) => e.shiftKey || Math.abs(d.x) > Math.abs(d.y),
    run: (page, e, d) => wheelPan(page, Math.abs(d.x) >= Math.abs(d.y) ? d.x : d.y) },
  { shown: 'Wheel, scroll up or down', back: 'zoom', does: 'zoom about the pointer, as far as the wheel turned',
    when: () => true, run: (page, e, d) => wheelZoom(page, d.y * WHEEL_RATE, wheelAt(page, e)) },
];

// Drags on the panels: the first entry whose `when` holds takes the press. One that has
// `press` takes it before uPlot sees it, which would start a selection; one that has `select`
// lets uPlot draw the selection and gets its range of samples when the button is let go.
const DRAGS = [
  { name: 'pan', shown: 'Shift+drag', back: 'pan', does: 'pan', when: (page, e) => e.shiftKey && page.samples > 0, press: panDrag },
  // Alt- or Ctrl-drag selects a range and measures it.
  { name: 'measure', shown: 'Alt+drag, Ctrl+drag', does: 'select a range and measure it (Save piece then saves it)',
    when: (page, e) => (e.altKey || e.ctrlKey) && page.samples > 0, select: measure },
  { name: 'zoom', shown: 'Drag', back: 'jump', does: 'zoom to the range dragged across', when: () => true,
    select: (page, a, b) => showView(page, setView(page, a, b)) },
];

// Clicks on the panels: `uplot` marks one that takes the place of uPlot's own handling, bound
// by the name uPlot binds it under; the others are the page's listeners, taken when `when` holds.
const CLICKS = [
  // A click that did not drag, with no modifier.
  { event: 'click', shown: 'Click', does: 'cursor A, then B; later clicks move the nearer one',
    when: (page, e) => page.samples > 0 && !(e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) && page.press !== null &&
      Math.abs(e.clientX - page.press.x) < 3 && Math.abs(e.clientY - page.press.y) < 3,
    run: (page, e) => clickCursor(page, e, wheelAt(page, e)) },
  { event: 'dblclick', uplot: true, shown: 'Double-click', back: 'jump', does: 'the whole recording',
    run: (page) => showView(page, showAll(page)) },
];

// A key's cursor placed: the view does not move.
function cursorKey(page, k) {
  placeCursor(page, k, keyedCursorSample(page, k));
  return false;
}

// The list of keys and gestures: its parts, [title, lines], each line [shown, does], in the
// registry's order.
function gestureLines() {
  const lines = (entries) => entries.map((g) => [g.shown, g.does]);
  return [['Keys', lines(KEYS)], ['Wheel, trackpad and mouse', lines([...WHEEL, ...DRAGS, ...CLICKS])]];
}

// Pixels of a wheel's delta in each `deltaMode`: pixels, lines, pages.
const LINE_PIXELS = 16;
const PAGE_PIXELS = 800;
// The zoom a pixel of the wheel makes: a mouse wheel's notch, 100 pixels in Chromium, zooms by
// 1.25; a trackpad's small steps zoom as little as they scroll. A pinch's steps are smaller.
const WHEEL_RATE = Math.log(1.25) / 100;
const PINCH_RATE = 4 * WHEEL_RATE;
// One event zooms by 4 at most, however far a wheel that sends pages turned.
const WHEEL_MOST = Math.log(4);

// The deltas of a wheel event in pixels.
function wheelPixels(e) {
  const unit = e.deltaMode === 1 ? LINE_PIXELS : e.deltaMode === 2 ? PAGE_PIXELS : 1;
  return { x: e.deltaX * unit, y: e.deltaY * unit };
}

// The sample under the pointer.
function wheelAt(page, e) {
  const u = page.plots[0];
  return u.posToVal(e.clientX - u.over.getBoundingClientRect().left, 'x');
}

// Wheel steps too small to move the view by a sample, as a trackpad's are deep in a zoom, add
// up until they do; what the view could not follow is kept for the next step, unless that goes
// the other way, is of the other kind or finds the view moved by something else. `apply` sets the view for the amount so far and
// returns how much of it the view followed.
function wheelStep(page, kind, amount, apply) {
  const rest = page.wheelRest;
  if (rest.kind !== kind || rest.sign !== Math.sign(amount) || rest.view !== page.view) {
    rest.kind = kind;
    rest.sign = Math.sign(amount);
    rest.amount = 0;
  }
  rest.amount += amount;
  const used = apply(rest.amount);
  rest.amount -= used;
  rest.view = page.view; // a view set since by anything else starts again too
  return used !== 0;
}

// Zooms by e^`amount` (above 0: out), by 4 at most in one event, about sample `at`.
function wheelZoom(page, amount, at) {
  return wheelStep(page, 'zoom', amount, (sum) => {
    const before = page.view.to - page.view.from;
    if (!zoom(page, Math.exp(Math.max(-WHEEL_MOST, Math.min(WHEEL_MOST, sum))), at)) return 0;
    return Math.log((page.view.to - page.view.from) / before);
  });
}

// Pans by `pixels` of the plotting area (above 0: on), by whole samples.
function wheelPan(page, pixels) {
  const { from, to } = page.view;
  const perPixel = (to - from + 1) / page.plots[0].over.clientWidth;
  return wheelStep(page, 'pan', pixels, (sum) => {
    const shift = Math.trunc(sum * perPixel);
    if (shift === 0 || !setView(page, from + shift, to + shift)) return 0;
    return (page.view.from - from) / perPixel;
  });
}

// Moves the view with the pointer, as far as it has moved from where it was pressed.
function panDrag(page, e) {
  const startX = e.clientX;
  const start = page.view;
  const perPixel = (start.to - start.from) / page.plots[0].over.clientWidth;
  const move = (m) => {
    const shift = Math.round((startX - m.clientX) * perPixel);
    showView(page, setView(page, start.from + shift, start.to + shift));
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

function pressed(page, e) {
  acted();
  page.press = { x: e.clientX, y: e.clientY };
  const drag = DRAGS.find((d) => d.when(page, e));
  page.drag = drag || null;
  if (drag && drag.back && page.samples) remember(page, drag.back);
  if (!drag || !drag.press) return;
  e.stopPropagation();
  e.preventDefault();
  drag.press(page, e);
}

// uPlot's selection, ended: handed to the drag that took the press, and cleared.
function selected(page, u) {
  if (u.select.width < 3 || !page.drag || !page.drag.select) return;
  const a = u.posToVal(u.select.left, 'x');
  const b = u.posToVal(u.select.left + u.select.width, 'x');
  u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  page.drag.select(page, a, b);
}

function gesturesPlugin(page) {
  return { hooks: { setSelect: [(u) => selected(page, u)] } };
}

// uPlot's cursor bindings for the clicks of the registry.
function clickBindings(page) {
  const bind = {};
  for (const c of CLICKS) if (c.uplot) bind[c.event] = () => () => (remember(page, c.back), c.run(page), null);
  return bind;
}

// Escape: a find under way is cancelled first; then what is open closes (the list of keys, the
// summary); else the selection goes, else the cursors. The view is never changed.
function closeOrDeselect(page) {
  if (page.finding) return cancelFind(page);
  if (hideHelp()) return;
  const about = $('about');
  if (about.open) {
    about.open = false;
    return;
  }
  if (page.selection) clearSelection(page);
  else if (page.cursors.at[0] !== null || page.cursors.at[1] !== null) clearCursors(page);
}

function keyed(page, e) {
  if (e.ctrlKey || e.altKey || e.metaKey || (e.target.closest && e.target.closest(FIELDS))) return;
  const entry = KEYS.find((k) => k.keys.includes(e.key));
  if (!entry || (!entry.any && !page.samples)) return;
  // Over the list of keys, only Escape acts: it closes the list.
  if ($('keys').open && e.key !== 'Escape') return;
  e.preventDefault();
  acted();
  if (entry.back) remember(page, entry.back);
  showView(page, entry.run(page, e));
}

function wheeled(page, e) {
  if (!page.samples) return;
  e.preventDefault();
  const d = wheelPixels(e);
  const entry = WHEEL.find((w) => w.when(e, d));
  remember(page, entry.back);
  showView(page, entry.run(page, e, d));
}

function wireGestures(page) {
  const panels = $('panels');
  panels.addEventListener('wheel', (e) => wheeled(page, e), { passive: false });
  panels.addEventListener('mousedown', (e) => pressed(page, e), true);
  document.addEventListener('keydown', (e) => keyed(page, e));
  for (const c of CLICKS) {
    if (c.uplot) continue;
    panels.addEventListener(c.event, (e) => {
      if (e.target.closest('.u-over') && c.when(page, e)) c.run(page, e);
    });
  }
}

if (typeof module !== 'undefined')
  module.exports = { KEYS, WHEEL, DRAGS, CLICKS, gestureLines, gesturesPlugin, clickBindings, wireGestures };
