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
  chooseFile,
  downloadOf,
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

const choose = (path) => chooseFile(tab, path);
const downloaded = (act) => downloadOf(tab, act);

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

// The rows of the list of events shown, each its cells' text.
const listRows = () => tab.$$eval('#events-rows tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
const rowOf = (e) => [e.from_sample, e.samples].map((v) => v.toLocaleString('en')).concat(String(e.peak), e.from_time ?? '–');

// Whether the top panel shades samples [from, to]: a pixel column there holds no pixel left
// bare (the canvas is clear where nothing is drawn), which one at the plotting area's left edge,
// out of the event, does.
const shaded = (from, to) => tab.evaluate(([from, to]) => {
  const panel = document.querySelector('#panels .uplot');
  const canvas = panel.querySelector('canvas');
  const over = panel.querySelector('.u-over').getBoundingClientRect();
  const c = canvas.getBoundingClientRect();
  const v = window.sampledumpView.view();
  const ratio = devicePixelRatio;
  const bare = (x) => {
    const data = canvas.getContext('2d').getImageData(Math.round((over.left - c.left + x) * ratio),
      Math.round((over.top - c.top) * ratio), 1, Math.round(over.height * ratio)).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] === 0) n++;
    return n;
  };
  const middle = ((from + to) / 2 - v.from) / (v.to - v.from) * over.width;
  return { inside: bare(middle), outside: bare(1) };
}, [from, to]);

// The list of a find's events: its pages against sampledump-find's `expected`, turned by its
// buttons and keys; a click on a row shows that event, marked in the list and shaded in the
// panels; `l` hides the list.
async function checkEventList(expected) {
  t.check(await tab.isVisible('#events'), 'events: the list is shown');
  const first = await listRows();
  const size = first.length;
  t.check(size >= 3 && size < expected.length, `events: a page of ${size} rows of ${expected.length}`);
  t.equal(first, expected.slice(0, size).map(rowOf), 'events: the first page');
  await tab.click('#events-next');
  await tab.waitForFunction((n) => document.querySelector('#events-rows tr')?.dataset.k === String(n), size);
  t.equal(await listRows(), expected.slice(size, 2 * size).map(rowOf), 'events: the second page');
  await tab.keyboard.press('PageDown');
  await tab.waitForFunction((n) => document.querySelector('#events-rows tr')?.dataset.k === String(n), 2 * size);
  t.equal(await listRows(), expected.slice(2 * size, 3 * size).map(rowOf), 'events: PgDn, the third page');
  const k = 2 * size + 2;
  const e = expected[k];
  await tab.locator('#events-rows tr').nth(2).click();
  await tab.waitForFunction((n) => document.querySelector('#events-rows tr[aria-current]')?.dataset.k === String(n), k);
  const view = await tab.evaluate(() => window.sampledumpView.view());
  t.check(view.from <= e.from_sample && e.to_sample <= view.to, `events: a click shows event ${k + 1} in ${JSON.stringify(view)}`);
  t.check((await tab.textContent('#find-count')).startsWith(`event ${(k + 1).toLocaleString('en')} of`),
    'events: the count says which event is shown');
  const shade = await shaded(e.from_sample, e.to_sample);
  t.check(shade.inside === 0 && shade.outside > 0, `events: the event shown is shaded in the panels: ${JSON.stringify(shade)}`);
  // A step from the first row of a page turns the list to the page before.
  const marked = (n) => tab.waitForFunction((n) => document.querySelector('#events-rows tr[aria-current]')?.dataset.k === String(n), n);
  await tab.locator('#events-rows tr button').first().press('Enter');
  await marked(2 * size);
  await tab.keyboard.press('Shift+N');
  await marked(2 * size - 1);
  t.equal(await listRows(), expected.slice(size, 2 * size).map(rowOf), 'events: Shift+N from a page\'s first row, the page before');
  await tab.keyboard.press('l');
  await tab.waitForFunction(() => document.querySelector('#events').hidden);
  await tab.keyboard.press('l');
  await tab.waitForFunction(() => !document.querySelector('#events').hidden);
}

// A find within a range against sampledump-find --from --to: the events, and what it says of
// the range, a note or why there is none, in the same words, the file named as the page knows it.
async function checkRangeFind(path, query, args) {
  const what = `find ${basename(path)} ${args.join(' ')}`;
  const run = spawnSync(find, [...args, '--json', path], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const said = run.stderr.split('\n')[0].replace(/^sampledump-find: /, '').replace(path, basename(path));
  const events = await tab.evaluate((q) => window.sampledumpView.find(q), query);
  const message = await tab.evaluate(() => window.sampledumpView.message());
  if (run.status !== 0) {
    t.check(events === null && message === `Find: ${said}`, `${what}: refused: ${message}, expected ${said}`);
    return;
  }
  const expected = run.stdout.split('\n').filter(Boolean).map((line) => ({ ...JSON.parse(line), path: basename(path) }));
  t.equal(events, expected, `${what}: the events`);
  const note = said.replace(`${basename(path)}: note: `, '');
  t.check(said ? message === `Find: ${note}` : !message.startsWith('Find:'), `${what}: the note: ${message}, expected ${said}`);
}

// Ranges by sample numbers, times and seconds, open at either end, one that starts in the
// clock's gap (100 s before the gap's end), and one whose end comes before its start.
function rangeCases(path) {
  const gap = JSON.parse(execFileSync(find, ['--clock', '--json', path], { encoding: 'utf8' }).split('\n')
    .find((line) => line.includes('"gap"')));
  const [day, clock] = gap.time.split('/');
  const [h, m, sec] = clock.split(':').map(Number);
  const before = h * 3600 + m * 60 + Math.floor(sec) - 100;
  const inGap = `${day}/${[before / 3600, (before % 3600) / 60, before % 60].map((v) => String(Math.floor(v)).padStart(2, '0')).join(':')}`;
  return [[5000, 9000], ['2/00:00', '2/00:01'], ['+30', null], [null, 70000], [inGap, null], ['2/00:00', '1/00:01'],
    [gap.sample, gap.sample]];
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
  await checkEventList(expected);
  for (const [from, to] of rangeCases(realistic)) {
    const args = [...(from !== null ? ['--from', String(from)] : []), ...(to !== null ? ['--to', String(to)] : [])];
    for (const [query, condition] of [FIND_CASES[0], FIND_CASES[2]])
      await checkRangeFind(realistic, { ...query, from, to }, [...condition, ...args]);
  }
  // The bar finds within the selection and within the view, and says so; with no selection it
  // says there is none.
  {
    const [from, to] = [20001, 80000];
    await tab.evaluate(([a, b]) => window.sampledumpView.stats(a, b), [from, to]);
    const within = JSON.parse(`[${execFileSync(find, ['--channel', '1', '--above', '-20', '--from', String(from), '--to',
      String(to), '--json', realistic], { encoding: 'utf8' }).trim().split('\n').join(',')}]`);
    await tab.selectOption('#find-channel', '1');
    await tab.selectOption('#find-condition', 'above');
    await tab.fill('#find-value', '-20');
    await tab.selectOption('#find-in', 'selection');
    await tab.click('#find button:not([type])');
    const count = `${within.length.toLocaleString('en')} events in ${from.toLocaleString('en')}–${to.toLocaleString('en')}`;
    await tab.waitForFunction((c) => document.querySelector('#find-count').textContent === c, count);
    await tab.waitForFunction((k) => document.querySelector('#events-rows tr')?.dataset.k === '0' &&
      document.querySelector('#events-rows tr button').textContent === k, within[0].from_sample.toLocaleString('en'));
    const rows = await listRows();
    t.equal(rows, within.slice(0, rows.length).map(rowOf), 'find in the selection: the list\'s first page');
    // Within the view, as it stands.
    const view = await tab.evaluate(() => window.sampledumpView.setView(30001, 60000).then(() => window.sampledumpView.view()));
    const inView = execFileSync(find, ['--channel', '1', '--above', '-20', '--from', String(view.from), '--to',
      String(view.to), '--json', realistic], { encoding: 'utf8' }).trim().split('\n').length;
    await tab.selectOption('#find-in', 'view');
    await tab.click('#find button:not([type])');
    await tab.waitForFunction((c) => document.querySelector('#find-count').textContent === c,
      `${inView.toLocaleString('en')} events in ${view.from.toLocaleString('en')}–${view.to.toLocaleString('en')}`);
    await tab.selectOption('#find-in', 'selection');
    await tab.keyboard.press('Escape');
    await tab.waitForFunction(() => document.querySelector('#selection').hidden);
    await tab.click('#find button:not([type])');
    await tab.waitForFunction(() => /^Find: there is no selection/.test(window.sampledumpView.message()));
    await tab.selectOption('#find-in', 'all');
  }
  t.equal(await tab.evaluate(() => window.sampledumpView.find({ channel: 3, above: 1 })), null, 'find: a wrong channel');
  t.check(!(await tab.isVisible('#events')), 'events: no list after a find that failed');
}
// The page refuses a query as sampledump-find refuses its options, in the same words, each part
// named as the page's find() names it.
{
  const names = { '--channel': 'channel', '--above': 'above', '--below': 'below', '--outside': 'outside',
    '--hysteresis': 'hysteresis', '--min-samples': 'min_samples', '--from': 'from', '--to': 'to' };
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
    [{ channel: 0, above: 1, from: '2/00:0x' }, ['--channel', '0', '--above', '1', '--from', '2/00:0x']],
    [{ channel: 0, above: 1, to: '0' }, ['--channel', '0', '--above', '1', '--to', '0']],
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
