// The page's state, in one record, and the view maths: which samples the view shows after a
// jump, a zoom or a pan, kept inside the recording. Samples are numbered from 1 everywhere, as
// the plot and the overview number them. Nothing here needs a browser.
'use strict';

const SHORTEST_VIEW = 8; // samples: deeper than this a zoom step does nothing

function makeState() {
  return {
    summary: null, // the summary of the recording shown, once read
    samples: 0,
    fileSize: 0, // bytes of the file being read, for its progress
    view: { from: 1, to: 1 },
    loaded: Promise.resolve(null),
    follow: null, // {handle, timer, busy} while following a file
    ask: null, // sends a request to the worker (rpc.js)
    plots: [], // the three uPlot panels
    columns: null, // what is drawn: the worker's last columns
    drawing: null, // the draw under way
    drawAgain: false,
    readout: { busy: false, next: null, shown: null }, // the sample under the cursor still to show, and shown
    fragmentTimer: null,
    linkNote: '', // why the link's view was ignored, until a recording is shown
    linkedView: null, // the addresses the link asks for, until a recording is shown
    drag: null, // the drag (gestures.js) that took the last press on the panels
    wheelRest: { kind: '', sign: 0, amount: 0, view: null }, // wheel steps that have not yet moved the view (gestures.js)
    back: [], // the views to go back to, the latest last (remember)
    backRun: null, // the kind of the last step remembered
    selection: null, // {from, to}: the samples selected, measured and saved
    found: null, // the last find (find.js), whose events the find worker keeps
    finder: null, // sends a request to the find worker (rpc.js), once started
    finding: false, // a find is under way
    file: null, // the Blob of the recording shown, which a find reads
    // The list of the events found (events.js): closed by the user, the index of the first
    // event on its page, and how many a page holds.
    list: { closed: false, first: 0, size: 10 },
    // The two cursors (cursors.js): their samples, null for none; the one placed last; the
    // count of placings asked for, so that only the latest is shown; its figures; and the
    // cursors before the last click, which a double-click puts back.
    cursors: { at: [null, null], last: 0, asked: 0, figures: null, beforeClick: null },
    press: null, // {x, y}: where the last press on the panels was, to tell a click from a drag
    pointer: null, // the sample under the pointer, null with the pointer off the panels
  };
}

// Shows samples [a, b] (fractions allowed: from the mouse), at least SHORTEST_VIEW wide about
// their middle, moved whole inside the recording. False, and nothing set, with no samples.
function setView(state, a, b) {
  const samples = state.samples;
  if (!samples) return false;
  let from = Math.round(Math.min(a, b));
  let to = Math.round(Math.max(a, b));
  if (to - from + 1 < SHORTEST_VIEW) {
    const mid = (from + to) / 2;
    from = Math.round(mid - SHORTEST_VIEW / 2);
    to = from + SHORTEST_VIEW - 1;
  }
  const span = to - from;
  if (from < 1) (from = 1), (to = Math.min(samples, 1 + span));
  if (to > samples) (to = samples), (from = Math.max(1, samples - span));
  state.view = { from, to };
  return true;
}

function showAll(state) {
  return setView(state, 1, state.samples);
}

// Zooms by `factor` (below 1: in) about sample `at`, the middle if none.
function zoom(state, factor, at) {
  const { from, to } = state.view;
  const span = to - from;
  const centre = at === undefined ? (from + to) / 2 : at;
  const left = (centre - from) / (span || 1);
  const next = Math.max(SHORTEST_VIEW - 1, span * factor);
  return setView(state, centre - left * next, centre + (1 - left) * next);
}

// Moves the view by `fraction` of its width (below 0: back), by one sample at least.
function pan(state, fraction) {
  const { from, to } = state.view;
  const step = Math.sign(fraction) * Math.max(1, Math.round((to - from) * Math.abs(fraction)));
  return setView(state, from + step, to + step);
}

// Back: the view is remembered before a jump (`kind` 'jump': the whole recording, a drag, a
// Go to, an event) and before a run of zoom steps ('zoom', one for the run, however many steps
// it takes), not before a pan ('pan'), which ends a run.
const BACK_MOST = 100;
function remember(state, kind) {
  const run = state.backRun;
  state.backRun = kind;
  if (kind === 'pan' || (kind === 'zoom' && run === 'zoom')) return;
  const last = state.back[state.back.length - 1];
  const v = state.view;
  if (last && last.from === v.from && last.to === v.to) return;
  state.back.push(v);
  if (state.back.length > BACK_MOST) state.back.shift();
}

// Goes back to the last view remembered that is not the one shown.
function back(state) {
  state.backRun = null;
  for (let v = state.back.pop(); v; v = state.back.pop())
    if (v.from !== state.view.from || v.to !== state.view.to) return setView(state, v.from, v.to);
  return false;
}

// Shows sample `n` in the middle of a view as wide as the present one.
function centreOn(state, n) {
  const { from, to } = state.view;
  const span = Math.max(SHORTEST_VIEW, to - from);
  return setView(state, n - span / 2, n + span / 2);
}

if (typeof module !== 'undefined')
  module.exports = { SHORTEST_VIEW, makeState, setView, showAll, zoom, pan, centreOn, remember, back };
