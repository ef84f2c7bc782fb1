// A find on the page against sampledump-find on a recording of twenty million events, in
// Debian's headless chromium: the count and pages of events; a view asked for while a find
// reads, drawn within 50 ms; a find cancelled by its button and by Escape; and the reading of a
// file: the status counting as it reads, and follow mode on a file that shrinks and on one that
// is replaced.
//
//   node find_test.mjs PAGE NODE_MODULES GENERATOR FIND INFO
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, generate, infoJson, openPage, startChromium, temporaryFolder } from './support.mjs';

const [page, nodeModules, generator, find, info] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
// Untimed samples of random values, one in 16 timed: channel 0 above -1 starts a run at about
// every fourth sample, 20,380,548 of them in 345 MiB.
const many = generate(generator, folder, 'noisy', '345M');
const QUERY = { channel: 0, above: -1 };
const FIND_ARGS = ['--channel', '0', '--above', '-1', '--json'];

const tab = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width: 1280, height: 720 } });
const api = (name, ...args) => tab.evaluate(([name, args]) => window.sampledumpView[name](...args), [name, args]);

// The first `count` events sampledump-find writes, read as they come.
function toolHead(path, count) {
  return new Promise((resolve) => {
    const child = spawn(find, [...FIND_ARGS, path]);
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const lines = text.split('\n');
      if (lines.length > count) {
        child.kill();
        resolve(lines.slice(0, count).map((l) => JSON.parse(l)));
      }
    });
  });
}

// sampledump-find's events within samples [from, to], as the page's events name their path.
const toolRange = (path, from, to) => execFileSync(find, [...FIND_ARGS, '--from', String(from), '--to', String(to), path],
  { encoding: 'utf8' }).trim().split('\n').map((l) => ({ ...JSON.parse(l), path: basename(path) }));

// The status while a file is read: the texts it showed, the views drawn before the reading ended.
await tab.evaluate(() => {
  window.seen = { status: [], drawn: [] };
  new MutationObserver(() => {
    window.seen.status.push(document.querySelector('#status').textContent);
    const d = window.sampledumpView.drawn();
    if (document.body.classList.contains('loading') && d && d.to) window.seen.drawn.push(d.to);
  }).observe(document.querySelector('#status'), { childList: true, characterData: true, subtree: true });
});
await tab.setInputFiles('#file', many);
await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(many));
const summary = await api('summary');
{
  const seen = await tab.evaluate(() => window.seen);
  const counts = seen.status.map((s) => /^([\d,]+) bytes, ([\d,]+) samples$/.exec(s)).filter(Boolean)
    .map((m) => Number(m[2].replace(/,/g, '')));
  t.check(counts.some((n) => n > 0 && n < summary.samples) && counts.every((n, k) => !k || n >= counts[k - 1]),
    `reading: the status counts the samples as they are read: ${counts.join(' ')}`);
  t.check(seen.drawn.some((to) => to > 1 && to < summary.samples),
    `reading: the panels drawn before the whole file is read: up to ${seen.drawn.join(' ')}`);
}

// Counts and pages against sampledump-find: the first events, and pages at the middle and the end.
{
  const events = await tab.evaluate(async (q) => {
    const found = await window.sampledumpView.find(q);
    return { count: found.count, length: found.length, head: found.slice(0, 200) };
  }, QUERY);
  const runs = JSON.parse(execFileSync(find, [...FIND_ARGS, '--count', many], { encoding: 'utf8' })).runs;
  t.check(runs > 20e6, `many: sampledump-find finds ${runs} events`);
  t.equal([events.count, events.length], [runs, 100000], 'many: the count, and the first 100,000 events given');
  const head = (await toolHead(many, 200)).map((e) => ({ ...e, path: basename(many) }));
  t.equal(events.head, head, 'many: the first events as sampledump-find writes them');
  for (const first of [Math.floor(runs / 2), runs - 40]) {
    const mine = await api('foundEvents', first, 60);
    t.equal(mine.length, Math.min(60, runs - first), `many: the page from event ${first}, cut at the last`);
    t.equal(mine, toolRange(many, mine[0].from_sample, mine.at(-1).to_sample),
      `many: the page from event ${first} as sampledump-find writes those samples' events`);
  }
  t.equal(await tab.textContent('#find-count'), `${runs.toLocaleString('en')} events`, 'many: the count shown');
  t.check(/^1–\d+ of [\d,]+$/.test(await tab.textContent('#events-range')), 'many: the list shows its first page');
  t.equal(await api('findStep', 1), 0, 'many: n from the whole view goes to event 1');
}

// Starts a find with the find bar and waits for it to say how far it has read.
async function startFind() {
  await tab.selectOption('#find-channel', '0');
  await tab.selectOption('#find-condition', 'above');
  await tab.fill('#find-value', '-1');
  await tab.click('#find button:not([type])');
  await tab.waitForFunction(() => /^finding… \d+%$/.test(document.querySelector('#find-count').textContent));
}

// A view asked for while a find reads is drawn at once: timed to its draw, the find still reading.
{
  await startFind();
  const view = await tab.evaluate(async () => {
    const v = window.sampledumpView;
    const started = performance.now();
    await v.setView(123456, 234567);
    return { ms: performance.now() - started, drawn: [v.drawn().from, v.drawn().to],
      finding: /^finding/.test(document.querySelector('#find-count').textContent) };
  });
  t.check(view.finding, 'during a find: the find still under way when the view was drawn');
  t.equal(view.drawn, [123456, 234567], 'during a find: the view asked for is drawn');
  t.check(view.ms <= 50, `during a find: the view drawn in ${view.ms.toFixed(1)} ms (at most 50)`);
  await tab.waitForFunction(() => /events$/.test(document.querySelector('#find-count').textContent));
}

// A find cancelled by its button and by Escape, then one that completes.
for (const [how, cancel] of [
  ['the button', () => tab.click('#find-cancel')],
  ['Escape', async () => { await tab.focus('#find-value'); await tab.keyboard.press('Escape'); }],
]) {
  await startFind();
  await cancel();
  await tab.waitForFunction(() => document.querySelector('#find-count').textContent === 'find cancelled');
  t.check(await tab.isHidden('#find-cancel'), `cancel by ${how}: its button goes`);
  const found = await tab.evaluate(async () => {
    const v = window.sampledumpView;
    const events = v.find({ channel: 0, above: 100 });
    await new Promise((r) => requestAnimationFrame(r));
    if (!v.cancelFind()) return null;
    const next = await v.find({ channel: 0, above: 126 });
    return { cancelled: await events, count: next.count, length: next.length };
  });
  t.check(found && found.cancelled === null, `cancel by ${how}: a find cancelled from a script gives null`);
  const runs = JSON.parse(execFileSync(find, ['--channel', '0', '--above', '126', '--count', '--json', many],
    { encoding: 'utf8' })).runs;
  t.equal(found && [found.count, found.length], [runs, Math.min(runs, 100000)], `cancel by ${how}: the next find completes`);
}

// With no find under way there is nothing to cancel, and the last find's events stay.
t.equal(await api('cancelFind'), false, 'cancel with no find under way: none');
t.equal((await api('foundEvents', 0, 3)).length, 3, 'cancel with no find under way: the last find\'s events stay');

// Follow mode on a file that shrinks, and on one replaced by another of the same size, each
// then followed as it grows.
{
  const first = readFileSync(generate(generator, folder, 'realistic', '2M'));
  const other = readFileSync(generate(generator, folder, 'realistic', '2M', 2));
  const MIB = 1 << 20;
  const ADDED = 4096;
  await tab.evaluate((bytes) => {
    window.followed = new Blob([new Uint8Array(bytes)]);
    return window.sampledumpView.follow({ getFile: async () => window.followed }, 'followed.km01');
  }, [...first]);
  for (const [what, bytes, said] of [
    ['shrinks', first.subarray(0, MIB), /^followed\.km01 shrank from 2,097,152 to 1,048,576 bytes: read again/],
    ['is replaced', other.subarray(0, MIB + ADDED), /^followed\.km01 was replaced by another file: read again/],
  ]) {
    const before = await api('summary');
    await tab.evaluate((b) => { window.followed = new Blob([new Uint8Array(b)]); }, [...bytes]);
    await tab.waitForFunction((b) => JSON.stringify(window.sampledumpView.summary()) !== b && /read again/.test(
      window.sampledumpView.message()), JSON.stringify(before));
    const message = await api('message');
    t.check(said.test(message), `follow: a file that ${what} is said: ${message}`);
    const path = join(folder, `followed-${bytes.length}.km01`);
    writeFileSync(path, bytes);
    t.equal(await api('summary'), { ...infoJson(info, path), path: 'followed.km01' },
      `follow: a file that ${what} is read again`);
    const added = other.subarray(bytes.length, bytes.length + ADDED);
    await tab.evaluate((b) => { window.followed = new Blob([window.followed, new Uint8Array(b)]); }, [...added]);
    await tab.waitForFunction((n) => window.sampledumpView.summary().bytes > n, bytes.length);
    t.equal((await api('summary')).bytes, bytes.length + ADDED, `follow: after a file that ${what}, what is added is read`);
  }
  await api('stopFollowing');
}

t.finish();
