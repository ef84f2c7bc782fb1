// The keys, drags and wheel that move the view, each an entry of a registry: a new control adds
// an entry here instead of editing a handler.
'use strict';

// Keys pressed anywhere but in a text field, once a recording is shown. `run` returns what the
// store's view maths return, and the view is drawn when it changed.
const KEYS = [
  { keys: ['ArrowLeft'], run: (page, e) => pan(page, e.shiftKey ? -0.01 : -0.25) },
  { keys: ['ArrowRight'], run: (page, e) => pan(page, e.shiftKey ? 0.01 : 0.25) },
  { keys: ['ArrowUp', '+', '='], run: (page) => zoom(page, 0.5) },
  { keys: ['ArrowDown', '-'], run: (page) => zoom(page, 2) },
  // The next and the previous event found; the view moves on its own.
  { keys: ['n'], run: (page) => (findStep(page, 1), false) },
  { keys: ['N'], run: (page) => (findStep(page, -1), false) },
  { keys: ['Home', 'Escape'], run: (page) => (clearSelection(page), showAll(page)) },
];

// Drags on the panels: the first entry whose `when` holds takes the press. One that has
// `press` takes it before uPlot sees it, which would start a selection; one that has `select`
// lets uPlot draw the selection and gets its range of samples when the button is let go.
const DRAGS = [
  { name: 'pan', when: (page, e) => e.shiftKey && page.samples > 0, press: panDrag },
  // Alt- or Ctrl-drag selects a range and measures it.
  { name: 'measure', when: (page, e) => (e.altKey || e.ctrlKey) && page.samples > 0, select: measure },
  { name: 'zoom', when: () => true, select: (page, a, b) => showView(page, setView(page, a, b)) },
];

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

function keyed(page, e) {
  if (!page.samples || e.target.tagName === 'INPUT') return;
  const entry = KEYS.find((k) => k.keys.includes(e.key));
  if (!entry) return;
  e.preventDefault();
  showView(page, entry.run(page, e));
}

// The wheel zooms about the sample under the pointer.
function wheeled(page, e) {
  if (!page.samples) return;
  e.preventDefault();
  const u = page.plots[0];
  const rect = u.over.getBoundingClientRect();
  const at = u.posToVal(e.clientX - rect.left, 'x');
  showView(page, zoom(page, e.deltaY < 0 ? 0.8 : 1.25, at));
}

function wireGestures(page) {
  const panels = $('panels');
  panels.addEventListener('wheel', (e) => wheeled(page, e), { passive: false });
  panels.addEventListener('mousedown', (e) => pressed(page, e), true);
  document.addEventListener('keydown', (e) => keyed(page, e));
}

if (typeof module !== 'undefined') module.exports = { KEYS, DRAGS, gesturesPlugin, wireGestures };
