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
  { keys: ['ArrowLeft'], shown: '←', does: 'pan back a quarter of the view (with Shift, a hundredth)',
    run: (page, e) => pan(page, e.shiftKey ? -0.01 : -0.25) },
  { keys: ['ArrowRight'], shown: '→', does: 'pan on a quarter of the view (with Shift, a hundredth)',
    run: (page, e) => pan(page, e.shiftKey ? 0.01 : 0.25) },
  { keys: ['ArrowUp', '+', '='], shown: '↑  +', does: 'zoom in, to half the width', run: (page) => zoom(page, 0.5) },
  { keys: ['ArrowDown', '-'], shown: '↓  −', does: 'zoom out, to twice the width', run: (page) => zoom(page, 2) },
  { keys: ['Home'], shown: 'Home', does: 'the whole recording', run: (page) => showAll(page) },
  // The next and the previous event found; the view moves on its own.
  { keys: ['n'], shown: 'n', does: 'the next event found', run: (page) => (findStep(page, 1), false) },
  { keys: ['N'], shown: 'Shift+N', does: 'the previous event found', run: (page) => (findStep(page, -1), false) },
  { keys: ['Escape'], shown: 'Esc', any: true, does: 'close this list or the summary; else let the selection go (the view stays)',
    run: (page) => (closeOrDeselect(page), false) },
  { keys: ['o'], shown: 'o', any: true, does: 'open a recording', run: () => ($('file').click(), false) },
  { keys: ['?'], shown: '?', any: true, does: 'this list of keys and gestures', run: () => (showHelp(), false) },
];

// The wheel over the panels: the first entry whose `when` holds takes the event.
const WHEEL = [
  { shown: 'Wheel', does: 'zoom about the pointer', when: () => true,
    run: (page, e) => zoom(page, e.deltaY < 0 ? 0.8 : 1.25, wheelAt(page, e)) },
];

// Drags on the panels: the first entry whose `when` holds takes the press. One that has
// `press` takes it before uPlot sees it, which would start a selection; one that has `select`
// lets uPlot draw the selection and gets its range of samples when the button is let go.
const DRAGS = [
  { name: 'pan', shown: 'Shift+drag', does: 'pan', when: (page, e) => e.shiftKey && page.samples > 0, press: panDrag },
  // Alt- or Ctrl-drag selects a range and measures it.
  { name: 'measure', shown: 'Alt+drag or Ctrl+drag', does: 'select a range and measure it (Save as recording then saves it)',
    when: (page, e) => (e.altKey || e.ctrlKey) && page.samples > 0, select: measure },
  { name: 'zoom', shown: 'Drag', does: 'zoom to the range dragged across', when: () => true,
    select: (page, a, b) => showView(page, setView(page, a, b)) },
];

// Clicks on the panels, by the name uPlot binds them under.
const CLICKS = [
  { event: 'dblclick', shown: 'Double-click', does: 'the whole recording', run: (page) => showView(page, showAll(page)) },
];

// Every line of the list of keys and gestures, [shown, does], in the registry's order.
function gestureLines() {
  return [...KEYS, ...WHEEL, ...DRAGS, ...CLICKS].map((g) => [g.shown, g.does]);
}

// The sample under the pointer.
function wheelAt(page, e) {
  const u = page.plots[0];
  return u.posToVal(e.clientX - u.over.getBoundingClientRect().left, 'x');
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
  const drag = DRAGS.find((d) => d.when(page, e));
  page.drag = drag || null;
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
  for (const c of CLICKS) bind[c.event] = () => () => (c.run(page), null);
  return bind;
}

// Escape: what is open closes first (the list of keys, the summary); else the selection goes.
// The view is never changed.
function closeOrDeselect(page) {
  if (hideHelp()) return;
  const about = $('about');
  if (about.open) {
    about.open = false;
    return;
  }
  if (page.selection) clearSelection(page);
}

function keyed(page, e) {
  if (e.ctrlKey || e.altKey || e.metaKey || (e.target.closest && e.target.closest(FIELDS))) return;
  const entry = KEYS.find((k) => k.keys.includes(e.key));
  if (!entry || (!entry.any && !page.samples)) return;
  // Over the list of keys, only Escape acts: it closes the list.
  if ($('keys').open && e.key !== 'Escape') return;
  e.preventDefault();
  showView(page, entry.run(page, e));
}

function wheeled(page, e) {
  if (!page.samples) return;
  e.preventDefault();
  const entry = WHEEL.find((w) => w.when(e));
  showView(page, entry.run(page, e));
}

function wireGestures(page) {
  const panels = $('panels');
  panels.addEventListener('wheel', (e) => wheeled(page, e), { passive: false });
  panels.addEventListener('mousedown', (e) => pressed(page, e), true);
  document.addEventListener('keydown', (e) => keyed(page, e));
}

if (typeof module !== 'undefined')
  module.exports = { KEYS, WHEEL, DRAGS, CLICKS, gestureLines, gesturesPlugin, clickBindings, wireGestures };
