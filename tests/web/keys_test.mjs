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
// file chooser, and the file chosen there is opened. Playwright catches choosers once the
// browser has its request to, which the listener sends without waiting for an answer: one
// round trip to the page after it, on the same connection, comes back only once the browser
// has taken the request, so the keys come after it.
{
  const choosers = [];
  tab.on('filechooser', (c) => choosers.push(c));
  await tab.evaluate(() => 0);
  await tab.keyboard.press('Tab');
  const focused = await tab.evaluate(() => ({ id: document.activeElement.id,
    ring: getComputedStyle(document.activeElement).outlineStyle }));
  t.equal(focused, { id: 'open', ring: 'solid' }, 'Tab: the open control first, with a focus ring');
  const [chooser] = await Promise.all([tab.waitForEvent('filechooser', { timeout: 5000 }), tab.keyboard.press('Enter')]);
  await chooser.setFiles(path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  await api('loaded');
  // The key o opens it too, from anywhere but a field.
  await tab.evaluate(() => document.activeElement.blur());
  const [again] = await Promise.all([tab.waitForEvent('filechooser', { timeout: 5000 }), tab.keyboard.press('o')]);
  t.check(again !== undefined, 'o: the file chooser');
}

async function choose(file) {
  await tab.evaluate(() => { document.querySelector('#file').value = ''; }); // the same file again is a change
  await tab.setInputFiles('#file', file);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(file));
  return api('loaded');
}
const samples = (await api('summary')).samples;

// Every control shown is reached with Tab, and shows it has the focus.
{
  const controls = await tab.evaluate(() => [...document.querySelectorAll('button, input, select, summary')]
    .filter((e) => e.getClientRects().length > 0 && !e.disabled).map((e) => e.id || e.textContent.trim()));
  await tab.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = new Map();
  for (let i = 0; i < controls.length + 3; i++) {
    await tab.keyboard.press('Tab');
    const [name, ring] = await tab.evaluate(() => [document.activeElement.id || document.activeElement.textContent.trim(),
      getComputedStyle(document.activeElement).outlineStyle]);
    reached.set(name, ring);
  }
  t.equal(controls.filter((c) => reached.get(c) !== 'solid'), [], `Tab: controls not reached, or without a focus ring, of ${controls.length}`);
  await tab.evaluate(() => document.activeElement.blur());
}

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

// The wheel and a trackpad, as wheel events over the first panel at a fraction `x` of its
// width, from samples 200,001 to 300,000: a zoom by 1.25 for every 100 pixels of deltaY (a
// mouse wheel's notch), lines of 16 pixels and pages of 800, about the sample under the
// pointer; a pan as far as deltaX, or deltaY with Shift, moved; a pinch (Ctrl) 4 times as
// fast. Each row: what, the events ({x, y, mode, shift, ctrl}), and the zoom factor and the
// pan in pixels they must give.
const notch = (pixels) => 1.25 ** (pixels / 100);
const WHEEL_CASES = [
  ['a notch down: out', [{ y: 100 }], notch(100), 0],
  ['a notch up at a quarter: in about the pointer', [{ y: -100, x: 0.25 }], notch(-100), 0],
  ['twenty trackpad steps of 2 pixels', Array(20).fill({ y: 2 }), notch(40), 0],
  ['three lines', [{ y: 3, mode: 1 }], notch(48), 0],
  ['a quarter page', [{ y: 0.25, mode: 2 }], notch(200), 0],
  ['sideways 120 pixels: a pan on', [{ dx: 120, y: 0 }], 1, 120],
  ['sideways, diagonally: a pan', [{ dx: -90, y: 30 }], 1, -90],
  ['Shift+wheel: a pan', [{ y: 120, shift: true }], 1, 120],
  ['a pinch out at three quarters', Array(5).fill({ y: -3, ctrl: true, x: 0.75 }), notch(-60), 0],
];
async function wheelOver(events) {
  return tab.evaluate((events) => {
    const over = document.querySelector('#panels .u-over');
    const box = over.getBoundingClientRect();
    let prevented = 0;
    for (const e of events) {
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: box.left + (e.x ?? 0.5) * box.width,
        clientY: box.top + box.height / 2, deltaX: e.dx ?? 0, deltaY: e.y, deltaMode: e.mode ?? 0,
        shiftKey: Boolean(e.shift), ctrlKey: Boolean(e.ctrl) });
      over.dispatchEvent(event);
      if (event.defaultPrevented) prevented++;
    }
    return { view: window.sampledumpView.view(), prevented, width: box.width };
  }, events);
}
for (const [what, events, factor, pixels] of WHEEL_CASES) {
  await setView(200001, 300000);
  const { view: got, prevented, width } = await wheelOver(events);
  const x = events[0].x ?? 0.5;
  const span = 99999;
  const at = 200001 + x * span; // the sample under the pointer stays there
  const shift = (pixels * (span + 1)) / width;
  const expected = { from: at - x * span * factor + shift, to: at + (1 - x) * span * factor + shift };
  const near = Math.abs(got.from - expected.from) <= 2 + span * 1e-4 && Math.abs(got.to - expected.to) <= 2 + span * 1e-4;
  t.check(near && prevented === events.length,
    `wheel, ${what}: ${JSON.stringify(got)}, expected ${Math.round(expected.from)}..${Math.round(expected.to)}; page's own scroll or zoom prevented ${prevented} of ${events.length}`);
}
// Deep in a zoom, a trackpad's steps each less than a sample add up: 40 steps of 3 pixels over
// 100 samples pan by 120 pixels' worth, and zoom as far as one step of 120 pixels would.
{
  await setView(1001, 1100);
  const { view: panned, width } = await wheelOver(Array(40).fill({ dx: 3, y: 0 }));
  const shift = Math.round((120 * 100) / width);
  t.check(Math.abs(panned.from - (1001 + shift)) <= 1 && panned.to - panned.from === 99,
    `wheel, small steps deep in a zoom: a pan to ${JSON.stringify(panned)}, expected from ${1001 + shift}`);
  await setView(1001, 1100);
  const { view: zoomed } = await wheelOver(Array(40).fill({ y: 3 }));
  const wide = zoomed.to - zoomed.from;
  t.check(Math.abs(wide - 99 * notch(120)) <= 2, `wheel, small steps deep in a zoom: ${wide + 1} samples wide, expected ${Math.round(99 * notch(120)) + 1}`);
}
// A wheel turned by the mouse itself, as the browser sends it.
{
  await setView(200001, 300000);
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await tab.mouse.wheel(0, 100);
  await tab.waitForFunction(() => window.sampledumpView.view().from !== 200001);
  const got = await view();
  t.check(Math.abs(got.to - got.from - 99999 * 1.25) <= 3, `the mouse's wheel, a notch: ${JSON.stringify(got)}`);
}

// End, and Backspace back to the view before the last zoom or jump: a run of zoom steps is
// one, a pan none. Each row: the keys from samples 200,001 to 300,000, each waited for by
// the change it makes, and the view they end at.
const BACK_CASES = [
  [['End'], [samples - 99999, samples]],
  [['End', 'Backspace'], [200001, 300000]],
  [['ArrowUp', 'ArrowUp', 'ArrowRight', 'Backspace'], [200001, 300000]],
  [['ArrowUp', 'Home', 'Backspace'], [225001, 275000]],
  [['ArrowUp', 'Home', 'Backspace', 'Backspace'], [200001, 300000]],
];
for (const [keys, [from, to]] of BACK_CASES) {
  await setView(200001, 300000);
  for (const key of keys) {
    const before = await view();
    await tab.keyboard.press(key);
    await tab.waitForFunction((b) => JSON.stringify(window.sampledumpView.view()) !== b, JSON.stringify(before));
  }
  t.equal(await view(), { from, to }, `${keys.join(', ')}: the view`);
}
// Back past the first view remembered does nothing.
await tab.evaluate(() => window.sampledumpView.open(new Uint8Array(0)));
await choose(path);
await thenRight(() => tab.keyboard.press('Backspace'), 'Backspace with nothing to go back to');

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
  // The selection group's ✕ lets a selection go as Escape does, and is off without one.
  await setView(200001, 300000);
  await api('stats', 240000, 260000);
  await tab.click('#deselect');
  await tab.waitForFunction(() => document.querySelector('#selection').hidden);
  t.equal([await view(), await tab.isDisabled('#deselect')], [{ from: 200001, to: 300000 }, true],
    '✕: the selection gone, the view kept, the button off');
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
