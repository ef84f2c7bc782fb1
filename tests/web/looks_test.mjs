// How the page looks, in Debian's headless chromium: the empty state's drop zone, which takes a
// dropped recording; a recording with no samples, which says so there; the dark theme from the
// browser's preference, the toolbar's toggle and the key t, remembered; the legend in the colours
// the panels are drawn in, in either theme.
//
//   node looks_test.mjs PAGE NODE_MODULES
import { pathToFileURL } from 'node:url';
import { checker, openPage, recording, startChromium } from './support.mjs';

const [page, nodeModules] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const url = pathToFileURL(page).href;

// A small recording: a wave on each channel, two timed samples.
const wave = recording([0x43, 0, 0, 0], ...Array.from({ length: 3000 }, (_, i) =>
  [0x61, Math.round(40 * Math.sin(i / 50)) & 0xff, Math.round(30 * Math.cos(i / 70)) & 0xff, (i >> 4) & 0x7f]),
[0x41, 0x0c, 0x05, 0x09, 0, 0, 0x80, 0, 5, 6, 7]);

const empty = (tab) => tab.evaluate(() => ({
  shown: getComputedStyle(document.querySelector('#empty')).display !== 'none',
  title: document.querySelector('#empty-title').textContent,
  why: document.querySelector('#empty-why').hidden ? null : document.querySelector('#empty-why').textContent,
}));

// The empty state: a drop zone that says what to do, lit while a file is dragged over it; a
// recording dropped on it is opened.
{
  const tab = await openPage(browser, url, t, { viewport: { width: 1280, height: 720 } });
  t.equal(await empty(tab), { shown: true, title: 'Drop a KM01 recording here', why: null }, 'empty: the drop zone');
  const lit = await tab.evaluate((bytes) => {
    const zone = document.querySelector('#empty');
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'dropped.km01'));
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
    const during = document.body.classList.contains('dragging');
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    return [during, document.body.classList.contains('dragging')];
  }, [...wave]);
  t.equal(lit, [true, false], 'empty: lit while a file is dragged over, not after the drop');
  await tab.waitForFunction(() => window.sampledumpView.summary()?.path === 'dropped.km01');
  await tab.evaluate(() => window.sampledumpView.loaded());
  t.equal((await empty(tab)).shown, false, 'a recording dropped: opened, the drop zone gone');

  // Recordings with no samples: the header alone, and with a record that is no sample.
  for (const [bytes, why] of [[recording(), 'Its 4 bytes are the header alone.'],
    [recording([0x43, 1, 2, 3]), 'Its 8 bytes are the header and records that are no sample (1 C).']]) {
    await tab.evaluate((bytes) => window.sampledumpView.open(new Uint8Array(bytes), 'nothing.km01'), [...bytes]);
    const said = await empty(tab);
    t.equal([said.shown, said.title, said.why && said.why.split(' Another')[0]], [true, 'nothing.km01 holds no samples', why],
      `no samples (${bytes.length} bytes): says so`);
  }
  await tab.close();
}

// The count of each panel's canvas pixels in each of `rgbs` (one a panel), opaque.
const pixelsOf = (tab, rgbs) => tab.evaluate((rgbs) => rgbs.map(([r, g, b], c) => {
  const canvas = document.querySelectorAll('#panels canvas')[c];
  const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let n = 0;
  for (let i = 0; i < px.length; i += 4)
    if (px[i + 3] === 255 && Math.abs(px[i] - r) + Math.abs(px[i + 1] - g) + Math.abs(px[i + 2] - b) < 12) n++;
  return n;
}), rgbs);

// The legend's colour of each channel, and the page's background.
const looks = (tab) => tab.evaluate(() => ({
  theme: document.documentElement.dataset.theme,
  background: getComputedStyle(document.body).backgroundColor,
  legend: [0, 1, 2].map((c) => getComputedStyle(document.querySelector(`#legend .c${c}`), '::before').borderTopColor
    .match(/\d+/g).slice(0, 3).map(Number)),
}));

// Drawn again: the panels' canvases after the next frame.
const frame = (tab) => tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

// The dark theme: the browser's preference, then the toggle and t, remembered over a reload.
{
  const tab = await openPage(browser, url, t, { viewport: { width: 1280, height: 720 }, colorScheme: 'dark' });
  await tab.evaluate((bytes) => window.sampledumpView.open(new Uint8Array(bytes), 'wave.km01'), [...wave]);
  const dark = await looks(tab);
  t.equal([dark.theme, dark.background], ['dark', 'rgb(22, 24, 28)'], 'the browser prefers dark: the dark theme');
  const drawnDark = await pixelsOf(tab, dark.legend);
  t.check(drawnDark.every((n) => n > 50), `dark: each panel drawn in its legend's colour: ${drawnDark} pixels`);

  await tab.click('#theme');
  await tab.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  await frame(tab);
  const light = await looks(tab);
  t.equal(light.background, 'rgb(255, 255, 255)', 'the toggle: the light theme');
  const drawnLight = await pixelsOf(tab, light.legend);
  const leftDark = await pixelsOf(tab, dark.legend);
  t.check(drawnLight.every((n) => n > 50) && leftDark.every((n) => n === 0),
    `light: each panel drawn again in its legend's colour (${drawnLight} pixels), none in the dark one's (${leftDark})`);

  await tab.reload();
  await tab.waitForFunction(() => window.sampledumpView !== undefined);
  t.equal((await looks(tab)).theme, 'light', 'reloaded: the theme picked, over the browser\u2019s');
  await tab.keyboard.press('t');
  await tab.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  await tab.close();
}

await browser.close();
t.finish();
