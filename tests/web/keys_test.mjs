// The page's keys and gestures in Debian's headless chromium, each against the view it must
// give: the open control reached with Tab and opening the chooser, a table of keys, keys left
// to the fields that take them, Escape that closes, then deselects and never zooms, and the
// list of keys and gestures.
//
//   node keys_test.mjs PAGE NODE_MODULES GENERATOR
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, generate, openPage, startChromium, temporaryFolder } from './support.mjs';

const [page, nodeModules, generator] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const path = generate(generator, folder, 'realistic', '2M');

const tab = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width: 1280, height: 720 } });
const api = (name, ...args) => tab.evaluate(([name, args]) => window.sampledumpView[name](...args), [name, args]);
const view = () => api('view');
const setView = (from, to) => api('setView', from, to);

// The open control: the first stop of Tab, with a visible focus ring; Enter on it opens the
// file chooser, and the file chosen there is opened.
{
  await tab.keyboard.press('Tab');
  const focused = await tab.evaluate(() => ({ id: document.activeElement.id,
    ring: getComputedStyle(document.activeElement).outlineStyle }));
  t.equal(focused, { id: 'open', ring: 'solid' }, 'Tab: the open control first, with a focus ring');
  const [chooser] = await Promise.all([tab.waitForEvent('filechooser', { timeout: 5000 }), tab.keyboard.press('Enter')]);
  await chooser.setFiles(path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  await api('loaded');
}
const samples = (await api('summary')).samples;

// A key that leaves the view alone, then one that moves it: the view is the second one's alone.
// The second key's change is waited for, so the first one's would have been seen by then.
async function thenRight(press, what) {
  await setView(200001, 300000);
  await press();
  await tab.evaluate(() => document.activeElement && document.activeElement.blur());
  await tab.keyboard.press('ArrowRight');
  await tab.waitForFunction(() => window.sampledumpView.view().from !== 200001);
  t.equal(await view(), { from: 225001, to: 325000 }, `${what}: the view moved by → alone`);
}

// Keys against the view they give from samples 200,001 to 300,000, within a sample.
const KEY_CASES = [
  ['ArrowLeft', [175001, 275000]],
  ['Shift+ArrowLeft', [199001, 299000]],
  ['ArrowRight', [225001, 325000]],
  ['Shift+ArrowRight', [201001, 301000]],
  ['ArrowUp', [225001, 275000]],
  ['+', [225001, 275000]],
  ['ArrowDown', [150001, 350000]],
  ['-', [150001, 350000]],
  ['Home', [1, samples]],
];
for (const [key, [from, to]] of KEY_CASES) {
  await setView(200001, 300000);
  await tab.keyboard.press(key);
  await tab.waitForFunction(() => window.sampledumpView.view().from !== 200001 || window.sampledumpView.view().to !== 300000);
  const got = await view();
  t.check(Math.abs(got.from - from) <= 1 && Math.abs(got.to - to) <= 1, `${key}: ${JSON.stringify(got)}, expected ${from}..${to}`);
}

// Keys in a field or a menu are its own: the menu's ↓ picks the next channel, the field takes
// the characters typed, and neither moves the view.
await thenRight(async () => {
  await tab.focus('#find-channel');
  await tab.keyboard.press('ArrowDown');
  t.equal(await tab.inputValue('#find-channel'), '1', 'menu: ↓ picks the next channel');
}, 'menu');
await thenRight(async () => {
  await tab.focus('#goto-text');
  await tab.keyboard.type('n-+');
  t.equal(await tab.inputValue('#goto-text'), 'n-+', 'field: the keys typed are its text');
  await tab.fill('#goto-text', '');
}, 'field');
// Ctrl with a key is the browser's, not the view's.
await thenRight(() => tab.keyboard.press('Control+-'), 'Ctrl+−');

// Escape: what is open closes first, then the selection goes; the view stays at every step.
{
  await setView(200001, 300000);
  await api('stats', 240000, 260000);
  await tab.click('#about summary');
  await tab.waitForFunction(() => document.querySelector('#about').open);
  await tab.keyboard.press('?');
  await tab.waitForFunction(() => document.querySelector('#keys').open);
  const steps = [];
  for (const _ of [1, 2, 3]) {
    const before = await tab.evaluate(() => [document.querySelector('#keys').open, document.querySelector('#about').open,
      !document.querySelector('#selection').hidden]);
    await tab.keyboard.press('Escape');
    await tab.waitForFunction((before) => JSON.stringify([document.querySelector('#keys').open,
      document.querySelector('#about').open, !document.querySelector('#selection').hidden]) !== JSON.stringify(before), before);
    steps.push(await tab.evaluate(() => ({ keys: document.querySelector('#keys').open,
      summary: document.querySelector('#about').open, selection: !document.querySelector('#selection').hidden,
      view: window.sampledumpView.view() })));
  }
  const at = { from: 200001, to: 300000 };
  t.equal(steps, [
    { keys: false, summary: true, selection: true, view: at },
    { keys: false, summary: false, selection: true, view: at },
    { keys: false, summary: false, selection: false, view: at },
  ], 'Escape: the list closes, then the summary, then the selection goes, the view kept');
  // With nothing open or selected it does nothing at all.
  await thenRight(() => tab.keyboard.press('Escape'), 'Escape with nothing to close');
}

// The list of keys and gestures: `?` and the toolbar's button open it, over the page, with a
// line for every key the table above pressed; over it the view's keys do nothing.
{
  await tab.click('#help');
  await tab.waitForFunction(() => document.querySelector('#keys').open);
  const list = await tab.evaluate(() => {
    const box = document.querySelector('#keys').getBoundingClientRect();
    return { keys: [...document.querySelectorAll('#keys-list th')].map((th) => th.textContent),
      inside: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth };
  });
  const wanted = ['←', '→', '↑  +', '↓  −', 'Home', 'n', 'Shift+N', 'Esc', '?', 'Wheel', 'Drag', 'Double-click'];
  t.equal(wanted.filter((k) => !list.keys.some((shown) => shown.startsWith(k))), [], `the list: keys missing from ${list.keys}`);
  t.check(list.inside, 'the list: inside the window');
  await setView(200001, 300000);
  await tab.keyboard.press('ArrowRight');
  await tab.click('#keys-close');
  await tab.waitForFunction(() => !document.querySelector('#keys').open);
  t.equal(await view(), { from: 200001, to: 300000 }, 'the list open: → did not move the view');
}

await browser.close();
t.finish();
