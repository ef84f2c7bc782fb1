// The screenshots of sampledump-view.html in docs/, taken in Debian's headless chromium driven
// by playwright-core: each recording opened through the file picker as a person opens it, then
// the view, the cursor, the find and the selection that docs/viewer.md describes under each
// picture. docs/make_pictures.sh runs it after writing the recordings.
//
//   node docs/page_pictures.mjs PAGE NODE_MODULES FOLDER OUT
//
// FOLDER holds the recordings (realistic20.km01, realistic20-seed5.km01 and faulty20.km01); the
// pictures go to OUT (view.png, find-selection.png and faulty-view.png). For each it prints what it did, and then, as
// docs/make_pictures.sh does, "NAME shows: [PHRASE]...": what the page showed that every text
// showing the picture says too.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [page, nodeModules, folder, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node docs/page_pictures.mjs PAGE NODE_MODULES FOLDER OUT');
  process.exit(2);
}
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
for (const [path, what] of [[page, 'the page; build it with cmake --workflow --preset web'],
  [chromiumPath, 'chromium; install the Debian package chromium'],
  [join(nodeModules, 'playwright-core'), 'playwright-core; run npm ci --prefix web']]) {
  if (!existsSync(path)) {
    console.error(`page_pictures.mjs: ${path} not found: ${what}`);
    process.exit(1);
  }
}

const { chromium } = await import(pathToFileURL(join(nodeModules, 'playwright-core', 'index.mjs')));
// Headless, kept from the network it does not need; the sandbox is left off only for root,
// whom chromium refuses to run with it.
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// A new tab of `width`×`height` in the light theme, the recording `name` of FOLDER opened
// through the file picker and read whole.
async function opened(name, width, height) {
  const tab = await browser.newPage({ viewport: { width, height }, colorScheme: 'light' });
  tab.on('pageerror', (e) => { throw new Error(`script error on the page: ${e.message}`); });
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForFunction(() => window.sampledumpView !== undefined);
  await tab.setInputFiles('#file', join(folder, name));
  await tab.waitForFunction((n) => window.sampledumpView.summary()?.path === n, name);
  if (!(await tab.evaluate(() => window.sampledumpView.loaded()))) throw new Error(`${name}: not opened`);
  return tab;
}

// Puts the cursor over sample `n` of the first panel and waits for the readout to show it.
async function pointAt(tab, n) {
  const { from, to } = await tab.evaluate(() => window.sampledumpView.view());
  const area = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.mouse.move(area.x + ((n - from + 0.5) / (to - from + 1)) * area.width, area.y + area.height / 2);
  await tab.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('sample '));
  return tab.evaluate(() => document.querySelector('#readout').textContent.replace(/\s+/g, ' '));
}

const grouped = (n) => n.toLocaleString('en-US');
const shows = (name, ...phrases) => console.log(`${name} shows: ${phrases.map((p) => `[${p}]`).join(' ')}`);

// The view and the window of a tab, as the texts give them.
async function where(tab) {
  const { from, to } = await tab.evaluate(() => window.sampledumpView.view());
  const { width, height } = tab.viewportSize();
  return [`samples ${grouped(from)} to ${grouped(to)}`, `${width}×${height}`];
}

// view.png: samples 1,000,000 to 1,100,000 of the 20 MiB realistic recording, the summary
// folded, the line of a sample under the cursor.
{
  const tab = await opened('realistic20.km01', 1280, 800);
  await tab.evaluate(() => window.sampledumpView.setView(1000000, 1100000));
  const readout = await pointAt(tab, 1061955);
  const samples = await tab.evaluate(() => window.sampledumpView.summary().samples);
  await tab.screenshot({ path: join(out, 'view.png') });
  console.log(`view.png: realistic20.km01, ${grouped(samples)} samples; ${readout}`);
  shows('view.png', 'realistic20.km01', ...(await where(tab)), `${(samples / 1e6).toFixed(1)} million`);
  await tab.close();
}

// find-selection.png: the seed 5 recording at the same samples, the runs of channel 2 above
// 75 with a hysteresis of 2 found from the find bar, and the samples across the clock's gap at
// 1,048,577 selected and measured.
{
  const tab = await opened('realistic20-seed5.km01', 1280, 900);
  await tab.selectOption('#find-channel', '2');
  await tab.selectOption('#find-condition', 'above');
  await tab.fill('#find-value', '75');
  await tab.fill('#find-hysteresis', '2');
  await tab.click('#find button:not([type])');
  await tab.waitForFunction(() => /^[\d,]+ events?$/.test(document.querySelector('#find-count').textContent));
  const count = await tab.textContent('#find-count');
  await tab.evaluate(() => window.sampledumpView.setView(1000000, 1100000));
  const figures = await tab.evaluate(() => window.sampledumpView.stats(1034991, 1054974));
  if (!figures) throw new Error('find-selection.png: the selection was not measured');
  const readout = await pointAt(tab, 1054974);
  await tab.screenshot({ path: join(out, 'find-selection.png') });
  console.log(`find-selection.png: realistic20-seed5.km01, channel 2 above 75, hysteresis 2: ${count}; ${readout}`);
  shows('find-selection.png', 'realistic20-seed5.km01', ...(await where(tab)), count.replace(/ events?$/, ''),
    `samples ${grouped(figures.from_sample)} to ${grouped(figures.to_sample)} (${grouped(figures.samples)} samples)`);
  await tab.close();
}
// faulty-view.png: the faulty profile's 20 MiB recording whole, its clock stepping back and
// forth: the steps back counted in the axis's name and shaded where they lie.
{
  const tab = await opened('faulty20.km01', 1280, 800);
  const { name, density } = await tab.evaluate(() => window.sampledumpView.drawn().axis);
  const steps = await tab.evaluate(() => window.sampledumpView.summary().anomalies.step_backs);
  if (!density.length || !name.includes(`${steps} steps back`)) throw new Error(`faulty-view.png: the axis says ${name}`);
  await tab.screenshot({ path: join(out, 'faulty-view.png') });
  console.log(`faulty-view.png: faulty20.km01, ${name}`);
  shows('faulty-view.png', 'faulty20.km01', ...(await where(tab)), `${steps} steps back`);
  await tab.close();
}
await browser.close();
