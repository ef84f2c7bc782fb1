// The page's work on a range, in Debian's headless chromium, against the programs on the same
// recording: a piece saved as a recording (its sampledump lines are the original's lines from
// its first sample to its last), the figures of a selection (sampledump-info --from --to
// --json's), and the events of a find (sampledump-find --json's).
//
//   node range_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR INFO FIND
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  checker,
  generate,
  openPage,
  recording,
  startChromium,
  temporaryFolder,
  toolLines,
  writeRecording,
} from './support.mjs';

const [page, nodeModules, sampledump, generator, info, find] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();

const tab = await openPage(browser, pathToFileURL(page).href, t,
  { viewport: { width: 1280, height: 600 }, acceptDownloads: true });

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

// The figures of [from, to] against sampledump-info's for the same range.
async function checkStats(path, from, to) {
  const expected = JSON.parse(execFileSync(info, ['--from', String(from), '--to', String(to), '--json', path], { encoding: 'utf8' }));
  delete expected.anomalies; // the page does not gather the clock's anomalies of a selection
  expected.path = basename(path);
  t.equal(await tab.evaluate(([a, b]) => window.sampledumpView.stats(a, b), [from, to]), expected,
    `stats ${basename(path)} ${from}..${to}`);
  // The caption shows its times as sampledump-info writes them, with their days.
  const caption = await tab.textContent('#selection caption');
  t.check(expected.first_time === null || caption.includes(`from ${expected.first_time} to ${expected.last_time}`),
    `stats ${basename(path)} ${from}..${to}: the caption's times: ${caption}`);
}

// The events of a query against sampledump-find --json's: `query` as the page takes it, `args`
// as the program does.
async function checkFind(path, query, args) {
  const text = execFileSync(find, [...args, '--json', path], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const expected = text.split('\n').filter(Boolean).map((line) => ({ ...JSON.parse(line), path: basename(path) }));
  const events = await tab.evaluate((q) => window.sampledumpView.find(q), query);
  t.check(events !== null && events.length === expected.length &&
    events.every((e, k) => JSON.stringify(e) === JSON.stringify(expected[k])),
  `find ${basename(path)} ${args.join(' ')}: ${events && events.length} events, expected ${expected.length}; ` +
    `first differing: ${events && JSON.stringify(events.find((e, k) => JSON.stringify(e) !== JSON.stringify(expected[k])))}`);
  return expected;
}

const FIND_CASES = [
  [{ channel: 1, above: -20 }, ['--channel', '1', '--above', '-20']],
  [{ channel: 0, below: -60, hysteresis: 4 }, ['--channel', '0', '--below', '-60', '--hysteresis', '4']],
  [{ channel: 2, outside: '-40:0', hysteresis: 2, min_samples: 5 },
    ['--channel', '2', '--outside', '-40:0', '--hysteresis', '2', '--min-samples', '5']],
  [{ channel: 1, above: 1000 }, ['--channel', '1', '--above', '1000']],
];

// Ranges that meet the index's checkpoints and blocks in every way: inside one block, across
// one checkpoint, from the first sample, to the last, long ones with ends of every offset.
function statsRanges(n) {
  const ranges = [[1, 1], [1, n], [2, 127], [100, 300], [4000, 4200], [4097, 8192], [1, 20000], [n - 3, n]];
  for (const [a, b] of [[129, 50000], [4096, n - 1], [777, n - 4097], [n >> 2, (n >> 1) + 63]]) ranges.push([a, b]);
  return ranges.filter(([a, b]) => a >= 1 && b <= n && a <= b);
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
  for (const [from, to] of statsRanges(n)) await checkStats(realistic, from, to);
  // A selection by the mouse is measured and shown, and saved in place of the view.
  // The stats above left a selection shown: the drag's own caption is the one that replaces it.
  const before = await tab.evaluate(() => document.querySelector('#selection').hidden ? null :
    document.querySelector('#selection caption').textContent);
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.keyboard.down('Alt');
  await tab.mouse.move(box.x + box.width * 0.3, box.y + 20);
  await tab.mouse.down();
  await tab.mouse.move(box.x + box.width * 0.6, box.y + 40, { steps: 5 });
  await tab.mouse.up();
  await tab.keyboard.up('Alt');
  await tab.waitForFunction((old) => !document.querySelector('#selection').hidden &&
    document.querySelector('#selection caption').textContent !== old, before);
  const caption = await tab.locator('#selection caption').textContent();
  const [from, to] = caption.match(/samples ([\d,]+) to ([\d,]+)/).slice(1).map((x) => Number(x.replace(/,/g, '')));
  t.check(from > view.from && to < view.to && to > from, `alt-drag selects inside the view: ${caption}`);
  await checkSave(lines, 'realistic', from, to, () => tab.click('#save'));
}
// Finds on every kind of condition, then the next and previous event by keys and buttons.
{
  for (const [query, args] of FIND_CASES) await checkFind(realistic, query, args);
  const expected = await checkFind(realistic, FIND_CASES[0][0], FIND_CASES[0][1]);
  t.check(/^[\d,]+ events$/.test(await tab.locator('#find-count').textContent()), 'find: the count is shown');
  await tab.evaluate(() => window.sampledumpView.showAll());
  await tab.evaluate(() => window.sampledumpView.setView(1, 2000));
  await tab.keyboard.press('n');
  await tab.waitForFunction(() => /^event 1 of/.test(document.querySelector('#find-count').textContent));
  await tab.click('#find-next');
  await tab.waitForFunction(() => /^event 2 of/.test(document.querySelector('#find-count').textContent));
  const view = await tab.evaluate(() => window.sampledumpView.view());
  t.check(view.from <= expected[1].from_sample && expected[1].to_sample <= view.to, `find next: event 2 in view ${JSON.stringify(view)}`);
  await tab.keyboard.press('Shift+N');
  await tab.waitForFunction(() => /^event 1 of/.test(document.querySelector('#find-count').textContent));
  t.equal(await tab.evaluate(() => window.sampledumpView.findStep(-1)), -1, 'find previous: none before the first');
  t.equal(await tab.evaluate(() => window.sampledumpView.find({ channel: 3, above: 1 })), null, 'find: a wrong channel');
}
// The page refuses a query as sampledump-find refuses its options, in the same words, each part
// named as the page's find() names it.
{
  const names = { '--channel': 'channel', '--above': 'above', '--below': 'below', '--outside': 'outside',
    '--hysteresis': 'hysteresis', '--min-samples': 'min_samples' };
  for (const [query, args] of [
    [{ channel: 3, above: 1 }, ['--channel', '3', '--above', '1']],
    [{ channel: 0 }, ['--channel', '0']],
    [{ above: 5 }, ['--above', '5']],
    [{ channel: 0, above: 1, below: 0 }, ['--channel', '0', '--above', '1', '--below', '0']],
    [{ channel: 0, outside: '5:-5' }, ['--channel', '0', '--outside', '5:-5']],
    [{ channel: 0, above: 99999999999 }, ['--channel', '0', '--above', '99999999999']],
    [{ channel: 0, below: 'x' }, ['--channel', '0', '--below', 'x']],
    [{ channel: 0, above: 1.5 }, ['--channel', '0', '--above', '1.5']],
    [{ channel: 0, above: 1, hysteresis: -1 }, ['--channel', '0', '--above', '1', '--hysteresis', '-1']],
    [{ channel: 0, above: 1, min_samples: 0 }, ['--channel', '0', '--above', '1', '--min-samples', '0']],
  ]) {
    const run = spawnSync(find, [...args, realistic], { encoding: 'utf8' });
    const said = run.stderr.split('\n')[0].replace(/^sampledump-find: /, '');
    t.check(run.status === 2 && said !== '', `sampledump-find ${args.join(' ')} refuses: ${run.stderr}`);
    const expected = `Find: ${said.replace(/--[a-z-]+/g, (name) => names[name] ?? name)}`;
    t.equal(await tab.evaluate((q) => window.sampledumpView.find(q), query), null, `find ${JSON.stringify(query)}`);
    t.equal(await tab.evaluate(() => window.sampledumpView.message()), expected, `find ${JSON.stringify(query)}: the message`);
  }
}

// Recordings with few timed samples and with none, where the first and last timed samples of a
// range lie far from its ends.
for (const profile of ['mix', 'random']) {
  const path = generate(generator, folder, profile, '2M');
  const n = toolLines(sampledump, path).length;
  await choose(path);
  for (const [from, to] of statsRanges(n)) await checkStats(path, from, to);
  for (const [query, args] of FIND_CASES) await checkFind(path, query, args);
}
{
  const lines = toolLines(sampledump, small);
  await choose(small);
  for (const [from, to] of [[1, 1], [2, 3], [3, 3], [1, 3]]) {
    await checkSave(lines, 'small', from, to);
    await checkStats(small, from, to);
  }
}

t.finish();
