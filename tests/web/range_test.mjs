// The page's work on a range, in Debian's headless chromium, against the programs on the same
// recording: a piece saved as a recording (its sampledump lines are the original's lines from
// its first sample to its last).
//
//   node range_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR
import { existsSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  checker,
  chromiumPath,
  generate,
  launchChromium,
  recording,
  skipIf,
  temporaryFolder,
  toolLines,
  writeRecording,
} from './support.mjs';

const [page, nodeModules, sampledump, generator] = process.argv.slice(2);
skipIf(process.env.SAMPLEDUMP_WEB_MISSING);
skipIf(!existsSync(chromiumPath) && 'SKIPPED: chromium not found; install the Debian package chromium');
skipIf(!existsSync(join(nodeModules, 'playwright-core')) &&
  'SKIPPED: playwright-core not found; run npm ci --prefix web (Debian package npm)');

const { chromium } = await import(pathToFileURL(join(nodeModules, 'playwright-core', 'index.mjs')));
const t = checker();
const folder = temporaryFolder();
const browser = await launchChromium(chromium);
process.on('exit', () => browser.close());

const tab = await browser.newPage({ viewport: { width: 1280, height: 600 }, acceptDownloads: true });
tab.on('pageerror', (e) => t.check(false, `script error on the page: ${e.message}`));
await tab.goto(pathToFileURL(page).href);
await tab.waitForFunction(() => window.sampledumpView !== undefined);

// Opens a recording as a person would, through the file picker.
async function choose(path) {
  await tab.setInputFiles('#file', path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  return tab.evaluate(() => window.sampledumpView.loaded());
}

// Runs `act` on the page and takes the download it starts: its name and where it was saved.
async function downloaded(act) {
  const [download] = await Promise.all([tab.waitForEvent('download'), act()]);
  return { name: download.suggestedFilename(), path: await download.path() };
}

// Saves [from, to] (the view without them) and checks the piece's lines against the original's.
async function checkSave(lines, stem, from, to, act) {
  const what = `save ${stem} ${from}..${to}`;
  const file = await downloaded(act || (() => tab.evaluate(([a, b]) => window.sampledumpView.save(a, b), [from, to])));
  t.equal(file.name, `${stem}-${from}-${to}.km01`, `${what}: the name`);
  const piece = toolLines(sampledump, file.path);
  const expected = lines.slice(from - 1, to);
  t.check(piece.length === expected.length && piece.every((line, i) => line === expected[i]),
    `${what}: ${piece.length} lines, expected ${expected.length}; first differing at ${piece.findIndex((l, i) => l !== expected[i])}`);
}

// A realistic recording whose last record the end of the file cuts short, and a small one with
// offsets before the first sample and an A record cut at the end.
const whole = readFileSync(generate(generator, folder, 'realistic', '2M'));
const realistic = writeRecording(folder, 'realistic.km01', whole.subarray(0, whole.length - 3));
const small = writeRecording(folder, 'small.km01',
  recording([0x43, 1, 0xfe, 0], [0x61, 1, 2, 3], [0x43, 3, 3, 3], [0x61, 4, 5, 6], [0x41, 0x0c, 0x05, 0x09, 0, 0, 0x80]));
{
  const lines = toolLines(sampledump, realistic);
  const n = lines.length;
  await choose(realistic);
  // Pieces from the first sample, across checkpoints, of one sample, and to the cut end.
  for (const [from, to] of [[1, 10], [4000, 9000], [n >> 1, n >> 1], [n - 5000, n], [1, n]])
    await checkSave(lines, 'realistic', from, to);
  await tab.evaluate(([a, b]) => window.sampledumpView.setView(a, b), [20000, 30000]);
  const view = await tab.evaluate(() => window.sampledumpView.view());
  await checkSave(lines, 'realistic', view.from, view.to, () => tab.click('#save'));
}
{
  const lines = toolLines(sampledump, small);
  await choose(small);
  for (const [from, to] of [[1, 1], [2, 3], [3, 3], [1, 3]]) await checkSave(lines, 'small', from, to);
}

t.finish();
