// The file read by several reader workers at once, each a stripe in turn, against one reader,
// in Debian's headless chromium: on every generator profile and the clock fixture, with stripes
// of a few KiB so that their ends fall inside records, the summary, the envelope's columns at
// several zooms and the events of a find are the same.
//
//   node readers_test.mjs PAGE NODE_MODULES GENERATOR CLOCK_FIXTURE
import { copyFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, chooseFile, generate, openPage, startChromium, temporaryFolder } from './support.mjs';

const [page, nodeModules, generator, clock] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const tab = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width: 1280, height: 600 } });

// Sets how the workers that hold the core read a file: the page's worker, and every find's
// worker listed; marks them. Resolves to whether a find's worker not marked before took it.
async function setReading(reading) {
  let fresh = false;
  for (const worker of tab.workers()) {
    const took = await worker.evaluate((r) => {
      if (typeof READING === 'undefined') return false; // a reader worker
      const unmarked = !READING.marked;
      Object.assign(READING, r, { marked: true });
      return unmarked && self.name === FINDER_NAME;
    }, reading).catch(() => false); // a find's worker ended by the open
    fresh ||= took;
  }
  return fresh;
}

// What the page makes of the recording at `path`, read as `settings` say: its summary but for
// the name, the columns of the whole recording and of two zooms, and a find's events. Each open
// starts a find's worker of its own, which is listed a little after it starts.
async function reading(path, settings) {
  await setReading(settings);
  const summary = { ...(await chooseFile(tab, path)) };
  while (!(await setReading(settings))) await new Promise((r) => setTimeout(r, 10));
  delete summary.path;
  const samples = summary.samples;
  const views = [];
  for (const [from, to] of [[1, samples], [Math.ceil(samples / 3), Math.ceil(samples / 2)], [samples >> 1, (samples >> 1) + 300]]) {
    views.push(await tab.evaluate(async ([a, b]) => {
      await window.sampledumpView.setView(a, b);
      const { decodeMs, id, ...drawn } = window.sampledumpView.drawn(); // how long it took, and its request
      return drawn;
    }, [Math.max(1, from), Math.max(1, Math.min(samples, to))]));
  }
  const found = await tab.evaluate(async () => {
    const events = await window.sampledumpView.find({ channel: 0, above: 10, hysteresis: 2 });
    return { count: events.count, events: events.map(({ path, ...e }) => e) };
  });
  return { summary, views, ...found };
}

const one = { readers: 1, stripeBytes: 4 << 20 };
// Stripes of a prime length end at every place in a record in turn; the shortest only on the
// small fixture, as each stripe is a read of its own.
const cases = [[clock, [{ readers: 3, stripeBytes: 4093 }, { readers: 2, stripeBytes: 97 }]],
  ...['mix', 'timed', 'random', 'noisy', 'realistic', 'faulty']
    .map((p) => [generate(generator, folder, p, '600K'), [{ readers: 3, stripeBytes: 4093 }]])];
let found = 0;
for (const [path, settings] of cases) {
  const stem = basename(path);
  const copy = (name) => (copyFileSync(path, join(folder, name)), join(folder, name));
  const expected = await reading(copy(`one-${stem}`), one);
  found += expected.count;
  for (const several of settings) {
    const got = await reading(copy(`several-${several.stripeBytes}-${stem}`), several);
    const what = `${stem}, ${several.readers} readers of ${several.stripeBytes}-byte stripes`;
    t.check(JSON.stringify(got.summary) === JSON.stringify(expected.summary), `${what}: the summary differs`);
    t.check(JSON.stringify(got.views) === JSON.stringify(expected.views), `${what}: the columns drawn differ`);
    t.equal(got.count, expected.count, `${what}: the events found`);
    t.check(JSON.stringify(got.events) === JSON.stringify(expected.events), `${what}: the events differ`);
  }
}
t.check(found > 0, 'the finds found no events: they compare nothing');
t.finish();
