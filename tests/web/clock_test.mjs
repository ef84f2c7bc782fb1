// The page's clock in Debian's headless chromium, on the realistic profile's recording, against
// sampledump's lines and sampledump-info: the time axis across the first gap of the clock, Go
// to by addresses from the whole view and from a zoom, with its messages, and a link by
// addresses.
//
//   node clock_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR
import { pathToFileURL } from 'node:url';
import { checker, generate, openPage, startChromium, temporaryFolder, toolLines } from './support.mjs';

const [page, nodeModules, sampledump, generator] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const pageUrl = pathToFileURL(page).href;
const open = (url = pageUrl) => openPage(browser, url, t, { viewport: { width: 1300, height: 900 } });

// Opens a recording with the page's file picker; resolves to its summary once it is read.
async function choose(tab, file) {
  await tab.evaluate(() => { document.querySelector('#file').value = ''; });
  await tab.setInputFiles('#file', file);
  await tab.waitForFunction(() => document.querySelector('#progress').hidden && window.sampledumpView.summary() !== null);
  return tab.evaluate(() => window.sampledumpView.loaded());
}

const tab = await open();

// The time axis across the realistic recording's first gap, against the tool's lines: each
// label a round time that the clock shows between the timed samples around its place, the gap
// marked where it lies with sampledump-info's length, and the axis named not proportional.
{
  const path = generate(generator, folder, 'realistic', '2M');
  const lines = toolLines(sampledump, path);
  const summary = await choose(tab, path);
  const gap = summary.anomalies.events.find((e) => e.kind === 'gap');
  const seconds = (text) => text.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
  const timeOf = (n) => (lines[n - 1].startsWith('::') ? null : seconds(lines[n - 1].split('\t')[0]));
  const timedNear = (n, step) => { while (timeOf(n) === null) n += step; return n; };
  for (const [from, to] of [[gap.sample - 6000, gap.sample + 6000], [gap.sample - 60000, gap.sample + 60000]]) {
    const what = `axis over ${from}..${to}`;
    await tab.evaluate(([from, to]) => window.sampledumpView.setView(from, to), [from, to]);
    const axis = (await tab.evaluate(() => window.sampledumpView.drawn())).axis;
    t.equal(axis.faults, [[gap.sample - 0.5, true, `gap ${gap.step_seconds} s`, true, false, 0]], `${what}: the gap marked`);
    t.check(/^time of day on day 2 \(not proportional to time: 1 gap, marked\)$/.test(axis.name), `${what}: ${axis.name}`);
    t.check(axis.ticks.length >= 4, `${what}: ${axis.ticks.length} labels`);
    const wrong = axis.ticks.filter(([x, label]) => {
      const before = timedNear(Math.floor(x), -1);
      const after = timedNear(Math.ceil(x), 1);
      const time = seconds(label.length === 5 ? `${label}:00` : label);
      return !/^\d\d:\d\d(:\d\d)?$/.test(label) || time % 5 !== 0 || time < timeOf(before) || time > timeOf(after);
    });
    t.equal(wrong, [], `${what}: labels not at a round time between the timed samples around them`);
  }

  // Go to from the whole view: a window of 10,000 samples about a start in the gap, which the
  // page names; from there the zoom stays, and each Go to clears the message of the one before.
  const api = (call, ...args) => tab.evaluate(([call, args]) => window.sampledumpView[call](...args), [call, args]);
  await api('showAll');
  t.equal(await api('goTo', '2/00:10'), gap.sample, 'go to in the gap: the first timed sample after it');
  t.equal(await api('view'), { from: gap.sample - 5000, to: gap.sample + 4999 }, 'go to from the whole view: 10,000 samples');
  t.check(/^Go to: 2\/00:10 lies in a gap of the clock/.test(await api('message')), 'go to in the gap: said');
  t.equal(await api('goTo', '3/00:10'), null, 'go to past the end');
  t.check(/is past the last timed sample/.test(await api('message')), 'go to past the end: the resolver\'s message');
  // Each timed sample's seconds on the time line, days counted in as sampledump-info counts them.
  const places = [];
  for (let n = 1, day = 0, before = null; n <= lines.length; n++) {
    const time = timeOf(n);
    if (time === null) continue;
    if (before !== null && before - time > 43200) day++;
    places.push([n, day * 86400 + time]);
    before = time;
  }
  const firstAt = (seconds) => places.find(([, place]) => place >= places[0][1] + seconds)[0];
  const firstLater = (seconds) => places.find(([, place]) => place > places[0][1] + seconds)[0];
  t.equal(await api('goTo', '+600'), firstAt(600), 'go to by seconds elapsed');
  const kept = await api('view');
  t.equal([kept.to - kept.from, await api('message')], [9999, ''], 'go to from a zoom: the zoom kept, the message cleared');
  const linked = await open(`${pageUrl}#from=2/00:10&to=%2B1500`);
  await choose(linked, path);
  t.equal(await linked.evaluate(() => window.sampledumpView.view()), { from: gap.sample, to: firstLater(1500) - 1 },
    'a link by addresses');
  await linked.close();
}
await browser.close();
t.finish();
