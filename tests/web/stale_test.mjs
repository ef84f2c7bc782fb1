// What the page says stays only while its cause holds, in Debian's headless chromium: a find's
// error until the next find that succeeds, a Go to's note or error until the next action; the
// readout shows a sample in view or nothing; from the whole recording `n` goes to the first
// event and `N` to the last.
//
//   node stale_test.mjs PAGE NODE_MODULES GENERATOR CLOCK_RECORDING
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, generate, openPage, startChromium, temporaryFolder } from './support.mjs';

const [page, nodeModules, generator, clock] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const realistic = generate(generator, folder, 'realistic', '2M');

const tab = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width: 1280, height: 720 } });
const api = (name, ...args) => tab.evaluate(([name, args]) => window.sampledumpView[name](...args), [name, args]);
const message = () => api('message');

async function choose(path) {
  await tab.setInputFiles('#file', path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  return api('loaded');
}

// Waits for the view to leave `before`.
const viewMoved = (before) => tab.waitForFunction((b) => JSON.stringify(window.sampledumpView.view()) !== b,
  JSON.stringify(before));

// A Go to's note (a time in a gap of the clock) and its error, each then ended by one of the
// next actions, each waited for by its own effect, from a view of samples 30 to 50, which Go to
// keeps the width of.
await choose(clock);
const ACTIONS = [
  ['→', async () => { const v = await api('view'); await tab.keyboard.press('ArrowRight'); await viewMoved(v); }],
  ['the wheel', async () => {
    const v = await api('view');
    const box = await tab.locator('#panels .u-over').first().boundingBox();
    await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await tab.mouse.wheel(0, -200);
    await viewMoved(v);
  }],
  ['Whole recording', async () => { const v = await api('view'); await tab.click('#all'); await viewMoved(v); }],
  ['a find', async () => {
    await tab.fill('#find-value', '0');
    await tab.click('#find button:not([type])');
    await tab.waitForFunction(() => /events?$/.test(document.querySelector('#find-count').textContent));
  }],
  ['a selection', () => api('stats', 2, 9)],
];
for (const [what, act] of ACTIONS) {
  for (const [address, said] of [['2/00:01', /^Go to: .*lies in a gap/], ['noon', /^Go to: 'noon': /]]) {
    await api('setView', 30, 50);
    await tab.evaluate(() => { document.querySelector('#find-count').textContent = ''; });
    await api('goTo', address);
    const before = await message();
    t.check(said.test(before), `go to ${address}: says so: ${before}`);
    await act();
    t.equal(await message(), '', `go to ${address}, then ${what}: nothing said any more`);
  }
}

// A find's error stays while the view moves, and goes with the next find that succeeds.
await choose(realistic);
{
  t.equal(await api('find', { channel: 0, above: 'high' }), null, 'find: a wrong threshold fails');
  const failed = await message();
  t.check(failed.startsWith('Find: '), `find: says why: ${failed}`);
  const v = await api('view');
  await tab.keyboard.press('ArrowUp');
  await viewMoved(v);
  t.equal(await message(), failed, 'find: its error stays while the view moves');
  await tab.selectOption('#find-channel', '1');
  await tab.fill('#find-value', '-20');
  
  await tab.click('#find button:not([type])');
  await tab.waitForFunction(() => /^[\d,]+ events$/.test(document.querySelector('#find-count').textContent));
  t.equal(await message(), '', 'find: its error gone with the next find that succeeds');
}

// From the whole recording, n the first event and N the last; each step keeps the readout to a
// sample in view, or to nothing, once the pointer has left the panels.
{
  const events = await api('find', { channel: 1, above: -20 });
  const count = events.length;
  t.check(count > 100, `find: ${count} events`);
  const steps = [['n', 1], ['N', count]];
  for (const [key, event] of steps) {
    await api('showAll');
    await api('find', { channel: 1, above: -20 }); // none current
    await tab.keyboard.press(key === 'N' ? 'Shift+N' : 'n');
    await tab.waitForFunction((k) => new RegExp(`^event ${k} of`).test(document.querySelector('#find-count').textContent),
      event.toLocaleString('en'));
    const v = await api('view');
    const e = events[event - 1];
    t.check(v.from <= e.from_sample && e.to_sample <= v.to, `${key} from the whole recording: event ${event} in view ${JSON.stringify(v)}`);
  }
  await api('find', { channel: 1, above: -20 }); // none current
  await api('setView', 1, 24); // narrower than the events lie apart
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await tab.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('sample'));
  await tab.mouse.move(box.x + box.width / 2, 5); // off the panels, to the toolbar
  for (let k = 1; k <= 4; k++) {
    await tab.keyboard.press('n');
    await tab.waitForFunction((k) => new RegExp(`^event ${k} of`).test(document.querySelector('#find-count').textContent), String(k));
    await api('setView', ...Object.values(await api('view'))); // drawn
    const { text, view } = await tab.evaluate(() => ({ text: document.querySelector('#readout').textContent,
      view: window.sampledumpView.view() }));
    const shown = /^sample ([\d,]+)/.exec(text);
    const n = shown && Number(shown[1].replace(/,/g, ''));
    t.check(text.trim() === '' || (n >= view.from && n <= view.to),
      `n to event ${k}: the readout shows sample ${n}, out of the view ${view.from}..${view.to}`);
  }
}

await browser.close();
t.finish();
