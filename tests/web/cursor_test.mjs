// The two cursors in Debian's headless chromium, against the programs on the same recordings:
// each cursor's line, values and time with its day (sampledump's line, sampledump-info --from N
// --to N's first time), and between them the samples, the time and each channel's change
// (sampledump-info --from A --to B --json's samples and elapsed seconds); placed by clicks and
// by keys, kept through a double-click, in the fragment so that a reload keeps them, and taken
// away by Escape.
//
//   node cursor_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR INFO CLOCK_RECORDING
import { execFileSync } from 'node:child_process';
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, generate, openPage, startChromium, temporaryFolder, toolLines } from './support.mjs';

const [page, nodeModules, sampledump, generator, info, clock] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const pageUrl = pathToFileURL(page).href;

const infoOf = (path, from, to) =>
  JSON.parse(execFileSync(info, ['--from', String(from), '--to', String(to), '--json', path], { encoding: 'utf8' }));

async function choose(tab, path) {
  await tab.setInputFiles('#file', path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  return tab.evaluate(() => window.sampledumpView.loaded());
}

// What the cursors on samples a and b must show on the recording at `path`, from the programs.
function expectedFigures(path, lines, a, b) {
  const one = (n) => ({ n, time: infoOf(path, n, n).first_time, values: lines[n - 1].split('\t').slice(1, 4).map(Number),
    line: lines[n - 1] });
  const between = infoOf(path, Math.min(a, b), Math.max(a, b));
  const A = one(a);
  const B = one(b);
  const seconds = between.elapsed_seconds === null ? null : (b < a ? -1 : 1) * between.elapsed_seconds || 0;
  t.equal(between.samples, Math.abs(b - a) + 1, `${basename(path)} ${a}..${b}: sampledump-info's samples`);
  return { a: A, b: B, delta: { samples: b - a, seconds, values: B.values.map((v, c) => v - A.values[c]) } };
}

// Cursors [a, b] placed through the scripting interface against the programs, and the box's
// rows showing them.
async function checkCursors(tab, path, lines, a, b) {
  const what = `${basename(path)} cursors ${a}, ${b}`;
  const expected = expectedFigures(path, lines, a, b);
  t.equal(await tab.evaluate(([a, b]) => window.sampledumpView.setCursors(a, b), [a, b]), expected, what);
  const rows = await tab.$$eval('#cursor-rows tr', (trs) => trs.map((tr) => tr.textContent));
  t.check(rows.length === 3 && rows[0].includes(expected.a.time ?? 'untimed') &&
    rows[1].includes(expected.b.time ?? 'untimed') && rows[2].includes(Math.abs(b - a).toLocaleString('en')),
  `${what}: the box's rows ${JSON.stringify(rows)}`);
}

// Across midnight with gaps and steps back of the clock, every sample timed, and few timed.
const tab = await openPage(browser, pageUrl, t, { viewport: { width: 1280, height: 720 } });
for (const [path, pairs] of [
  [clock, (n) => [[1, n], [5, 40], [40, 5], [12, 12], [n - 10, n - 1]]],
  [generate(generator, folder, 'timed', '1M'), (n) => [[1, 2], [4097, n >> 1], [n, 1]]],
  [generate(generator, folder, 'realistic', '2M'), (n) => [[1000, 1700], [3, n - 3], [n >> 1, (n >> 1) + 1]]],
]) {
  const lines = toolLines(sampledump, path);
  await choose(tab, path);
  for (const [a, b] of pairs(lines.length)) await checkCursors(tab, path, lines, a, b);
}

// By the mouse and the keys, on the realistic recording shown last: a click places A, the next
// B, the next moves the nearer; a double-click shows the whole recording and leaves the cursors
// as they were; `a` and `b` place a cursor under the pointer, `]` moves the last one on.
{
  const cursorsAre = (a, b) => tab.waitForFunction(([a, b]) => {
    const c = window.sampledumpView.cursors();
    return c !== null && (c.a && c.a.n) === a && (c.b && c.b.n) === b;
  }, [a, b]);
  await tab.evaluate(() => window.sampledumpView.setCursors(null, null));
  await tab.evaluate(() => window.sampledumpView.setView(2001, 2100));
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  // A quarter of a sample past each fraction, so that no point falls on the edge of two samples.
  const x = (fraction) => box.x + box.width * (fraction + 0.0025);
  // The sample under a point of the plotting area, whose ends lie half a sample out from the
  // view's first and last samples' middles.
  const sampleAt = async (fraction) => tab.evaluate((px) => {
    const u = document.querySelector('#panels .u-over').getBoundingClientRect();
    const v = window.sampledumpView.view();
    return Math.round(v.from - 0.5 + ((px - u.left) / u.width) * (v.to - v.from + 1));
  }, x(fraction));
  const s = [await sampleAt(0.2), await sampleAt(0.7), await sampleAt(0.6)];
  await tab.mouse.click(x(0.2), box.y + 30);
  await cursorsAre(s[0], null);
  await tab.mouse.click(x(0.7), box.y + 30);
  await cursorsAre(s[0], s[1]);
  await tab.mouse.click(x(0.6), box.y + 30);
  await cursorsAre(s[0], s[2]);
  const before = await tab.evaluate(() => window.sampledumpView.view());
  await tab.mouse.dblclick(x(0.4), box.y + 30);
  await tab.waitForFunction((b) => window.sampledumpView.view().to !== b.to, before);
  await cursorsAre(s[0], s[2]);
  t.equal(await tab.evaluate(() => window.sampledumpView.cursors().delta.samples), s[2] - s[0], 'after a double-click: B − A');
  await tab.evaluate(() => window.sampledumpView.setView(2001, 2100));
  await tab.mouse.move(x(0.3), box.y + 30);
  const under = await sampleAt(0.3);
  await tab.keyboard.press('b');
  await cursorsAre(s[0], under);
  await tab.keyboard.press(']');
  await cursorsAre(s[0], under + 1);
  await tab.mouse.move(x(0.9), box.y + 30);
  await tab.keyboard.press('a');
  await cursorsAre(await sampleAt(0.9), under + 1);
  // With the pointer off the panels, a key places its cursor a third into the view (A) or two
  // thirds (B).
  await tab.mouse.move(5, 5);
  await tab.keyboard.press('b');
  await cursorsAre(await sampleAt(0.9), 2001 + 66);
  // The keys are in the list of keys and gestures.
  await tab.click('#help');
  const listed = await tab.textContent('#keys-list');
  t.check(/cursor A/.test(listed) && /cursor B/.test(listed) && /Click/.test(listed), 'the cursors\' keys are listed');
  await tab.keyboard.press('Escape');
  await tab.waitForFunction(() => !document.querySelector('#keys').open);
}

// A link keeps the view and the cursors: the page reloaded from its own fragment shows both.
{
  const placed = await tab.evaluate(() => window.sampledumpView.setCursors(1234, 5678));
  await tab.waitForFunction(() => /&a=1234&b=5678$/.test(location.hash));
  const url = tab.url();
  const view = await tab.evaluate(() => window.sampledumpView.view());
  await tab.reload();
  await tab.waitForFunction(() => window.sampledumpView !== undefined);
  await choose(tab, generate(generator, folder, 'realistic', '2M'));
  await tab.waitForFunction(() => window.sampledumpView.cursors() !== null);
  t.equal(await tab.evaluate(() => [window.sampledumpView.view(), window.sampledumpView.cursors()]), [view, placed],
    `reloaded from ${new URL(url).hash}: the view and the cursors`);
  // Escape with no selection takes the cursors away, and the fragment forgets them.
  await tab.keyboard.press('Escape');
  await tab.waitForFunction(() => !/&a=/.test(location.hash) && document.querySelector('#cursors').hidden);
  t.equal(await tab.evaluate(() => window.sampledumpView.view()), view, 'Escape: the view stays');
}

t.finish();
