// The page's view maths under Node: which samples the view shows after setting it, a zoom, a
// pan or a jump to a sample, kept inside the recording.
//
//   node store_test.mjs STORE_JS
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { checker } from './support.mjs';

const [storeJs] = process.argv.slice(2);
const store = createRequire(import.meta.url)(resolve(storeJs));
const t = checker();

// A state showing samples [from, to] of a recording of `samples`.
function state(samples, from, to) {
  const s = store.makeState();
  s.samples = samples;
  s.view = { from, to };
  return s;
}

// Each case: what it is, the state before, the step, and the view after.
const cases = [
  // Setting a view.
  ['set: as asked', [1000, 1, 1], (s) => store.setView(s, 101, 300), [101, 300]],
  ['set: ends in either order, fractions rounded', [1000, 1, 1], (s) => store.setView(s, 300.4, 100.6), [101, 300]],
  ['set: widened about its middle to the shortest view', [1000, 1, 1], (s) => store.setView(s, 500, 500), [496, 503]],
  ['set: before the start, moved in whole', [1000, 1, 1], (s) => store.setView(s, -50, 49), [1, 100]],
  ['set: past the end, moved in whole', [1000, 1, 1], (s) => store.setView(s, 951, 1050), [901, 1000]],
  ['set: wider than the recording, all of it', [1000, 1, 1], (s) => store.setView(s, -5000, 5000), [1, 1000]],
  ['set: a recording shorter than the shortest view', [5, 1, 1], (s) => store.setView(s, 3, 3), [1, 5]],
  ['all', [1000, 10, 20], (s) => store.showAll(s), [1, 1000]],
  // Zooming.
  ['zoom in about the middle', [10000, 1001, 2001], (s) => store.zoom(s, 0.5), [1251, 1751]],
  ['zoom out about the middle', [10000, 1001, 2001], (s) => store.zoom(s, 2), [501, 2501]],
  ['zoom in about a sample: it stays where it was', [10000, 1001, 2001], (s) => store.zoom(s, 0.5, 1201), [1101, 1601]],
  ['zoom in no deeper than the shortest view', [10000, 1001, 1008], (s) => store.zoom(s, 0.5), [1001, 1008]],
  ['zoom out near the start: moved in whole', [10000, 1, 1001], (s) => store.zoom(s, 2, 1), [1, 2001]],
  ['zoom out past the whole recording', [10000, 1, 8001], (s) => store.zoom(s, 2), [1, 10000]],
  // Panning.
  ['pan right by a quarter', [10000, 1001, 2001], (s) => store.pan(s, 0.25), [1251, 2251]],
  ['pan by a fine step: one sample at least', [10000, 1001, 1021], (s) => store.pan(s, 0.01), [1002, 1022]],
  ['pan left by a quarter', [10000, 1001, 2001], (s) => store.pan(s, -0.25), [751, 1751]],
  ['pan left by a fine step: one sample back at least', [10000, 1001, 1021], (s) => store.pan(s, -0.01), [1000, 1020]],
  ['pan left at the start: it stays, as wide', [10000, 1, 1000], (s) => store.pan(s, -0.25), [1, 1000]],
  ['pan right at the end: it stays, as wide', [10000, 9001, 10000], (s) => store.pan(s, 0.25), [9001, 10000]],
  // Going to a sample.
  ['centre on a sample, as wide', [10000, 1001, 2001], (s) => store.centreOn(s, 5000), [4500, 5500]],
  ['centre on a sample near the end', [10000, 1001, 2001], (s) => store.centreOn(s, 9900), [9000, 10000]],
  ['centre on a sample in a narrow view', [10000, 1001, 1002], (s) => store.centreOn(s, 5000), [4996, 5004]],
];
for (const [what, [samples, from, to], step, [wantFrom, wantTo]] of cases) {
  const s = state(samples, from, to);
  t.check(step(s) === true, `${what}: the view was set`);
  t.equal(s.view, { from: wantFrom, to: wantTo }, what);
}

// With no recording shown, no step sets a view.
const steps = {
  set: (s) => store.setView(s, 1, 100),
  all: store.showAll,
  zoom: (s) => store.zoom(s, 0.5),
  pan: (s) => store.pan(s, 0.25),
  'centre on': (s) => store.centreOn(s, 10),
};
for (const [what, step] of Object.entries(steps)) {
  const s = state(0, 1, 1);
  t.check(step(s) === false, `no samples: ${what} says it set nothing`);
  t.equal(s.view, { from: 1, to: 1 }, `no samples: ${what} keeps the view`);
}

t.finish();
