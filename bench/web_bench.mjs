// Measures sampledump-view.html in Debian's headless chromium and prints medians:
//   - from the file chosen to the whole recording drawn, against the floor (the same browser
//     only reading the file's bytes in a worker, as a stream) and against sampledump > /dev/null;
//   - a redraw after a zoom or a pan step at every zoom level, from the envelope or from
//     samples already decoded, each step started at a frame's beginning, and whether it shows
//     in the very next frame;
//   - a deep zoom that decodes samples again from a checkpoint;
//   - the figures of a selection, exact, over spans from a thousand samples to the whole;
//   - a find over the whole recording, then the next and previous event found;
//   - a find of channel 0 above 100 on every profile against sampledump-find on the same file,
//     and a view asked for while it reads;
//   - the CSV export of a million rows, and the spectrum of a selection of a million samples;
//   - the page's memory (JavaScript heaps of the page and its workers, and their WebAssembly
//     memories) after reading a much larger recording, and after a find of twenty million events;
//   - ('workers') the opening with one reader worker and with four, the find with one, two and
//     four, and where the opening's time goes: the file's byte ranges read side by side in one
//     to eight workers, alone, decoded as they come, and decoded from memory;
//   - ('split') the file's ranges decoded side by side in one, two and four workers, after the
//     first as the whole's index or as parts of it, with each worker's WebAssembly memory.
//
//   node bench/web_bench.mjs [--size 200M] [--memory-size 2G] [--rounds 5] [--build build/web]
//                            [--parts open,find,memory,workers,split]
//
// Needs the web preset's build (cmake --workflow --preset web), chromium and web/node_modules.
// The recordings are written to a temporary folder and deleted at the end.
import { spawnSync } from 'node:child_process';
import { rmSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { generate, launchChromium, temporaryFolder } from '../tests/web/support.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const options = { size: '200M', 'memory-size': '2G', rounds: '5', build: join(root, 'build', 'web'),
  parts: 'open,find,memory' };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in options) || process.argv[i + 1] === undefined) {
    console.error('usage: node bench/web_bench.mjs [--size 200M] [--memory-size 2G] [--rounds 5] [--build DIR] ' +
      '[--parts open,find,memory,workers,split]');
    process.exit(2);
  }
  options[name] = process.argv[i + 1];
}
const rounds = Math.max(5, Number(options.rounds));
const build = resolve(options.build);
const page = pathToFileURL(join(build, 'sampledump-view.html')).href;
const sampledump = join(build, 'sampledump');
const finder = join(build, 'sampledump-find');
// What to measure: the opening, views, selections and steps between events on the realistic
// profile ('open'), the find on every profile ('find'), the memory ('memory').
const parts = new Set(options.parts.split(','));
const generator = join(build, 'sampledump-generate');
const { chromium } = await import(pathToFileURL(join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs')));

const folder = temporaryFolder();

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => `${v.toFixed(1)} ms`;

// The realistic profile: days of slow waves with clock jumps, as recorders write them.
const realistic = (size) => generate(generator, folder, 'realistic', size);

// Seconds `program` takes with `args`, its output thrown away.
function runSeconds(program, args) {
  const started = process.hrtime.bigint();
  const run = spawnSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  if (run.status !== 0) throw new Error(`${program} failed`);
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// Seconds sampledump takes to print the recording to /dev/null.
const toolSeconds = (path) => runSeconds(sampledump, [path]);

const browser = await launchChromium(chromium);

async function newPage() {
  const tab = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  await tab.goto(page);
  await tab.waitForFunction(() => window.sampledumpView !== undefined);
  return tab;
}

// Chooses `path` in the file picker; resolves to ms from the choice to the whole recording drawn.
async function timeOpen(tab, path) {
  await tab.evaluate(() => {
    window.chosenAt = null;
    document.querySelector('#file').value = ''; // choosing the same file again is a change too
    document.querySelector('#file').addEventListener('change', () => { window.chosenAt = performance.now(); },
      { capture: true, once: true });
  });
  await tab.setInputFiles('#file', path);
  return tab.evaluate(async () => {
    for (let waited = 0; window.chosenAt === null; waited++) {
      if (waited > 60000) throw new Error('the file was not taken');
      await new Promise((r) => setTimeout(r, 1));
    }
    await window.sampledumpView.loaded();
    await new Promise((r) => requestAnimationFrame(() => r()));
    return performance.now() - window.chosenAt;
  });
}

// ms a worker takes only to read the chosen file's bytes, as a stream: the floor.
function timeFloor(tab) {
  return tab.evaluate(async () => {
    const file = document.querySelector('#file').files[0];
    const source = `onmessage = async (e) => {
      const reader = e.data.stream().getReader();
      let bytes = 0;
      for (;;) { const { done, value } = await reader.read(); if (done) break; bytes += value.length; }
      postMessage(bytes);
    };`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const started = performance.now();
    const bytes = await new Promise((r) => { worker.onmessage = (e) => r(e.data); worker.postMessage(file); });
    const elapsed = performance.now() - started;
    worker.terminate();
    if (bytes !== file.size) throw new Error('the floor read too few bytes');
    return elapsed;
  });
}

// ms to show samples [from, to]: until the worker has answered and the canvases hold the new
// view (`drawn`: the redraw), and until the next frame begins, after they are on screen (`ms`).
// With `atFrameStart`, the step starts at the beginning of a frame, as a user's does: the
// browser hands the page its wheel, key and pointer input there. A redraw that fits in its
// frame, with the browser's own work on the canvases, then shows in the next frame, one frame
// interval after the step.
function timeView(tab, from, to, atFrameStart = false) {
  return tab.evaluate(async ([from, to, atFrameStart]) => {
    if (atFrameStart) await new Promise((r) => requestAnimationFrame(() => r()));
    const started = performance.now();
    await window.sampledumpView.setView(from, to);
    const drawn = performance.now() - started;
    await new Promise((r) => requestAnimationFrame(() => r()));
    return { ms: performance.now() - started, drawn, mode: window.sampledumpView.drawn().mode };
  }, [from, to, atFrameStart]);
}

// The browser's frame interval with nothing to draw, ms: the median of 60.
function frameInterval(tab) {
  return tab.evaluate(async () => {
    const times = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < 60; i++) {
      const now = await new Promise((r) => requestAnimationFrame(r));
      times.push(now - last);
      last = now;
    }
    times.sort((a, b) => a - b);
    return times[30];
  });
}

if (parts.has('open')) {
// --- speed on the realistic profile ---
const path = realistic(options.size);
const bytes = statSync(path).size;
const tab = await newPage();
const floors = [];
const opens = [];
const tools = [];
for (let r = 0; r < rounds; r++) {
  opens.push(await timeOpen(tab, path));
  floors.push(await timeFloor(tab));
  tools.push(toolSeconds(path) * 1000);
}
const samples = await tab.evaluate(() => window.sampledumpView.summary().samples);
console.log(`recording: ${options.size} realistic profile, ${bytes} bytes, ${samples} samples; medians of ${rounds} rounds`);
console.log(`file chosen to whole recording drawn: ${ms(median(opens))}`);
console.log(`floor, a worker only reading the bytes (file.stream()): ${ms(median(floors))}`);
console.log(`sampledump FILE > /dev/null: ${ms(median(tools))}`);
console.log(`ratio to the floor: ${(median(opens) / median(floors)).toFixed(2)} (target at most 1.2); ` +
  `ratio to sampledump: ${(median(opens) / median(tools)).toFixed(2)}`);

// Zoom steps (an eighth of the span in from each end, and back) and pan steps (a quarter of
// the span) at every level from the whole recording down to 16 samples.
const interval = await frameInterval(tab);
const steps = { envelope: [], stretch: [], samples: [] };
const middle = Math.floor(samples * 0.37);
for (let span = samples; span >= 16; span = Math.floor(span / 2)) {
  const from = Math.max(1, middle - Math.floor(span / 2));
  const to = Math.min(samples, from + span - 1);
  await timeView(tab, from, to); // the first view at a level may decode; the steps below redraw
  const drawn = [];
  const frames = [];
  let mode = '';
  for (let r = 0; r < rounds; r++) {
    const shift = Math.max(1, Math.floor(span / 4)) * (r % 2 ? -1 : 1);
    for (const [a, b] of [[from + Math.floor(span / 8), to - Math.floor(span / 8)], [from, to], [from + shift, to + shift]]) {
      const step = await timeView(tab, a, b, true);
      drawn.push(step.drawn);
      frames.push(step.ms);
    }
    mode = (await tab.evaluate(() => window.sampledumpView.drawn().mode));
  }
  steps[mode].push({
    span,
    drawn: median(drawn),
    worst: Math.max(...drawn),
    frame: median(frames),
    // shown in the frame right after the step's own: within half an interval of the next one
    next: frames.filter((f) => f < 1.5 * interval).length / frames.length,
  });
}
console.log(`frame interval with nothing to draw: ${ms(interval)}`);
for (const [mode, list] of Object.entries(steps)) {
  if (!list.length) continue;
  const most = (key) => list.reduce((a, b) => (b[key] > a[key] ? b : a));
  const fewest = list.reduce((a, b) => (b.next < a.next ? b : a));
  console.log(`redraw after a zoom or pan step, ${mode} (${list.length} levels, spans ${list.at(-1).span}..${list[0].span}): ` +
    `median per level at most ${ms(most('drawn').drawn)} (span ${most('drawn').span}; target 16 ms), ` +
    `slowest single step ${ms(most('worst').worst)} (span ${most('worst').span}); ` +
    `the step's frame begins at median ${ms(most('frame').frame)} at most (span ${most('frame').span}); ` +
    `shown in the very next frame: at least ${(100 * fewest.next).toFixed(0)}% of steps at every level (span ${fewest.span})`);
}

// Deep zooms to places not yet decoded: each decodes from the checkpoint before it.
for (const span of [1000, 20000, 100000]) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    await timeView(tab, 1, samples);
    const at = Math.floor((samples - span) * ((r * 0.19 + 0.07) % 1));
    const result = await timeView(tab, at, at + span - 1);
    times.push(result.ms);
  }
  console.log(`deep zoom decoding ${span} samples again from a checkpoint: ${ms(median(times))} (target 50 ms)`);
}
// Selections of every length, their ends anywhere: sums from the checkpoints, extremes from
// the envelope, the ends decoded again.
{
  const times = [];
  for (const span of [1000, 100000, Math.floor(samples / 2), samples - 2]) {
    for (let r = 0; r < rounds; r++) {
      const at = 1 + Math.floor((samples - span) * ((r * 0.23 + 0.11) % 1));
      times.push(await tab.evaluate(async ([a, b]) => {
        const started = performance.now();
        await window.sampledumpView.stats(a, b);
        return performance.now() - started;
      }, [at, at + span - 1]));
    }
  }
  console.log(`selection figures, spans 1000..${samples - 2}: median ${ms(median(times))}, ` +
    `slowest ${ms(Math.max(...times))} (target 50 ms)`);
}
// A find over the whole recording, then stepping through its events from a view inside it.
{
  const query = { channel: 1, above: -5, hysteresis: 3, min_samples: 20 };
  const found = await tab.evaluate(async (q) => {
    const started = performance.now();
    const events = await window.sampledumpView.find(q);
    return { ms: performance.now() - started, count: events.length };
  }, query);
  await timeView(tab, Math.floor(samples / 5), Math.floor(samples / 5) + 100000);
  const times = [];
  for (let r = 0; r < 4 * rounds; r++) {
    times.push(await tab.evaluate(async (step) => {
      const started = performance.now();
      await window.sampledumpView.findStep(step);
      return performance.now() - started;
    }, r % 3 === 2 ? -1 : 1));
  }
  console.log(`find ${JSON.stringify(query)}: ${found.count} events in ${ms(found.ms)}; next or previous event ` +
    `median ${ms(median(times))}, slowest ${ms(Math.max(...times))} (target 50 ms)`);
}
// The panels, on a million rows or samples anywhere in the recording: the CSV export, made
// and handed to the browser as a file, and the spectrum of a selection (segments of 4096).
{
  const span = 1000000;
  const exports = [];
  const spectra = [];
  for (let r = 0; r < rounds; r++) {
    const at = 1 + Math.floor((samples - span) * ((r * 0.29 + 0.13) % 1));
    exports.push(await tab.evaluate(async ([a, b]) => {
      const started = performance.now();
      await window.sampledumpView.exportCsv(a, b);
      return performance.now() - started;
    }, [at, at + span - 1]));
    spectra.push(await tab.evaluate(async ([a, b]) => {
      const started = performance.now();
      await window.sampledumpView.spectrum({ from: a, to: b, segment: 4096 });
      return performance.now() - started;
    }, [at, at + span - 1]));
  }
  console.log(`export of ${span} rows as CSV: median ${ms(median(exports))}, slowest ${ms(Math.max(...exports))} (target 1000 ms)`);
  console.log(`spectrum of a selection of ${span} samples: median ${ms(median(spectra))}, ` +
    `slowest ${ms(Math.max(...spectra))} (target 150 ms)`);
}
await tab.close();
rmSync(path);

}

// The JavaScript heaps of the page and of each of its workers, and the WebAssembly memory of
// each worker that holds the core, in bytes: {page, workers, wasm, total}.
async function tabMemory(tab) {
  const cdp = await tab.context().newCDPSession(tab);
  const page = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  let wasm = 0;
  for (const worker of tab.workers())
    wasm += await worker.evaluate(() => (typeof decoder !== 'undefined' && decoder ? decoder.memoryBytes() : 0));
  const { targetInfos } = await cdp.send('Target.getTargets');
  let workers = 0;
  let id = 0;
  const answers = new Map();
  cdp.on('Target.receivedMessageFromTarget', (e) => {
    const message = JSON.parse(e.message);
    if (answers.has(message.id)) answers.get(message.id)(message.result);
  });
  for (const target of targetInfos.filter((t) => t.type === 'worker')) {
    const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: false });
    const asked = ++id;
    const heap = new Promise((resolveHeap) => answers.set(asked, resolveHeap));
    await cdp.send('Target.sendMessageToTarget', { sessionId,
      message: JSON.stringify({ id: asked, method: 'Runtime.getHeapUsage' }) });
    workers += (await heap).usedSize;
  }
  await cdp.detach();
  return { page, workers, wasm, total: page + workers + wasm };
}
const mib = (v) => `${(v / 1048576).toFixed(1)} MiB`;

// Finds with the find bar; resolves to ms from the submit to the count shown.
function timeFind(tab, query) {
  return tab.evaluate(async (q) => {
    document.querySelector('#find-channel').value = String(q.channel);
    document.querySelector('#find-condition').value = 'above';
    document.querySelector('#find-value').value = String(q.above);
    document.querySelector('#find-in').value = 'all';
    const count = document.querySelector('#find-count');
    const started = performance.now();
    await new Promise((resolveFound) => {
      const seen = new MutationObserver(() => {
        if (/events?$/.test(count.textContent)) seen.disconnect(), resolveFound();
      });
      seen.observe(count, { childList: true, characterData: true, subtree: true });
      document.querySelector('#find').requestSubmit();
    });
    return performance.now() - started;
  }, query);
}

// Starts a find with the find bar, waits until it says how far it has read, and times a view
// asked for then until it is drawn; resolves to those ms once the find has ended.
function timeViewDuringFind(tab, query, from, to) {
  return tab.evaluate(async ([q, from, to]) => {
    const count = document.querySelector('#find-count');
    const when = (test) => new Promise((resolveSeen) => {
      const seen = new MutationObserver(() => {
        if (test(count.textContent)) seen.disconnect(), resolveSeen();
      });
      seen.observe(count, { childList: true, characterData: true, subtree: true });
    });
    document.querySelector('#find-channel').value = String(q.channel);
    document.querySelector('#find-value').value = String(q.above);
    const reading = when((text) => /^finding… \d+%$/.test(text));
    const found = when((text) => /events?$/.test(text));
    document.querySelector('#find').requestSubmit();
    await reading;
    const started = performance.now();
    await window.sampledumpView.setView(from, to);
    const ms = performance.now() - started;
    await found;
    return ms;
  }, [query, from, to]);
}

// --- a find on every profile, against sampledump-find ---
if (parts.has('find')) {
  const query = { channel: 0, above: 100 };
  const args = ['--channel', '0', '--above', '100', '--count'];
  const tab = await newPage();
  for (const profile of ['mix', 'timed', 'random', 'noisy', 'realistic', 'faulty']) {
    const path = generate(generator, folder, profile, options.size);
    await timeOpen(tab, path);
    const samples = await tab.evaluate(() => window.sampledumpView.summary().samples);
    const pages = [];
    const tools = [];
    const views = [];
    const floors = [];
    for (let r = 0; r < rounds; r++) {
      floors.push(await timeFloor(tab));
      pages.push(await timeFind(tab, query));
      tools.push(runSeconds(finder, [...args, path]) * 1000);
      const at = 1 + Math.floor((samples - 100000) * ((r * 0.19 + 0.07) % 1));
      views.push(await timeViewDuringFind(tab, query, at, at + 99999));
    }
    const count = await tab.textContent('#find-count');
    console.log(`find channel 0 above 100, ${profile} ${options.size} (${count}): page ${ms(median(pages))}, ` +
      `sampledump-find --count ${ms(median(tools))}: ${(median(pages) / median(tools)).toFixed(2)} × (target at most 3; ` +
      `the browser's bare read of the file alone ${ms(median(floors))}, ${(median(floors) / median(tools)).toFixed(2)} ×); ` +
      `a view asked for during the find drawn in median ${ms(median(views))}, slowest ${ms(Math.max(...views))} (target 50 ms)`);
    rmSync(path);
  }
  await tab.close();
}

// --- memory after a large recording, and after a find of twenty million events ---
if (parts.has('memory')) {
  const big = realistic(options['memory-size']);
  const tab = await newPage();
  const opened = await timeOpen(tab, big);
  await timeView(tab, 1000, 3000);
  const m = await tabMemory(tab);
  console.log(`memory after a ${options['memory-size']} recording (${statSync(big).size} bytes, read in ${ms(opened)}): ` +
    `page JS heap ${mib(m.page)}, workers' JS heaps ${mib(m.workers)}, ` +
    `WebAssembly memory ${mib(m.wasm)}; total ${mib(m.total)} (target at most 128 MiB)`);
  await tab.close();
  rmSync(big);
  // Untimed samples of random values: channel 0 above -1 starts a run at about every fourth.
  const many = generate(generator, folder, 'noisy', '345M');
  const manyTab = await newPage();
  await timeOpen(manyTab, many);
  const found = await timeFind(manyTab, { channel: 0, above: -1 });
  const count = await manyTab.textContent('#find-count');
  const after = await tabMemory(manyTab);
  console.log(`memory after a find of ${count} on a 345M noisy recording (found in ${ms(found)}): ` +
    `page JS heap ${mib(after.page)}, workers' JS heaps ${mib(after.workers)}, ` +
    `WebAssembly memory ${mib(after.wasm)}; total ${mib(after.total)} (target under 600 MiB)`);
  await manyTab.close();
  rmSync(many);
}

// --- where the opening's time goes, and what workers side by side could take of it ---
// The page's opening with one reader worker and with four, interleaved; then in each of N
// workers (N = 1, 2, 4, 8, capped by the machine's cores) running the page's
// worker source with the core, a byte range of 1/N of the file: read only, as a stream
// ('read'); read as a stream and fed to the core as it comes ('load'); or read into memory
// first, then fed, the feeding alone timed ('core'). The ranges after the first are decoded
// from the record the chain takes at their first byte, which costs what the true one costs.
// Each figure the median of the rounds; the time from the first range handed out to the last
// range done.
function timeRanges(tab, workers, mode, samples) {
  return tab.evaluate(async ([n, mode, samples]) => {
    const file = document.querySelector('#file').files[0];
    const header = file.slice(0, 4);
    const job = `onmessage = async (e) => {
      await ready;
      if (!e.data.blob) return postMessage({ ready: true });
      const { blob, mode, part } = e.data;
      if (part) decoder.startPart(part);
      else decoder.start();
      const started = performance.now();
      if (mode === 'core') {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const fed = performance.now();
        decoder.feed(bytes);
        decoder.pause();
        return postMessage({ ms: performance.now() - fed, readMs: fed - started });
      }
      const reader = blob.stream().getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (mode !== 'read') decoder.feed(value);
      }
      decoder.pause();
      postMessage({ ms: performance.now() - started, memory: decoder.memoryBytes() });
    };`;
    const url = URL.createObjectURL(new Blob([WORKER_SOURCE, '\n', job], { type: 'text/javascript' }));
    const list = [];
    for (let k = 0; k < n; k++) list.push(new Worker(url, { name: 'bench' }));
    const answer = (w, message) => new Promise((r) => { w.onmessage = (e) => r(e.data); w.postMessage(message); });
    await Promise.all(list.map((w) => answer(w, {})));
    const step = Math.ceil(file.size / n);
    const started = performance.now();
    const each = await Promise.all(list.map((w, k) => {
      const range = file.slice(k * step, Math.min(file.size, (k + 1) * step));
      // A part: its blocks where the whole's lie, the samples before it taken as the file's
      // share, which costs what the true count costs.
      const part = mode === 'part' && k ? { offset: k * step, before: Math.floor((samples * k) / n), samples } : null;
      return answer(w, { blob: k && !part ? new Blob([header, range]) : range, mode, part });
    }));
    const elapsed = performance.now() - started;
    for (const w of list) w.terminate();
    URL.revokeObjectURL(url);
    // The most WebAssembly memory a worker after the first held.
    const later = each.slice(1).map((a) => a.memory || 0);
    return { elapsed, slowest: Math.max(...each.map((a) => a.ms)), memory: each[0].memory || 0, laterMemory: Math.max(0, ...later) };
  }, [workers, mode, samples]);
}

// Sets how many reader workers the workers that hold the core read a file with (0: their own
// choice).
async function setReaders(tab, readers) {
  for (const worker of tab.workers()) // the workers timeRanges ended may still be listed
    await worker.evaluate((n) => typeof READING !== 'undefined' && (READING.readers = n), readers).catch(() => {});
}

if (parts.has('workers')) {
  const path = realistic(options.size);
  const tab = await newPage();
  await timeOpen(tab, path);
  const cores = await tab.evaluate(() => navigator.hardwareConcurrency);
  const counts = [1, 2, 4, 8].filter((n) => n <= Math.max(1, cores));
  const table = {};
  const opens = { 1: [], 4: [] };
  for (let r = 0; r < rounds; r++) {
    for (const readers of [1, 4]) {
      await setReaders(tab, readers);
      opens[readers].push(await timeOpen(tab, path));
    }
    await setReaders(tab, 0);
    for (const n of counts) {
      for (const mode of ['read', 'load', 'core']) {
        const key = `${mode} ${n}`;
        const timed = await timeRanges(tab, n, mode, 0);
        (table[key] ??= []).push(mode === 'core' ? timed.slowest : timed.elapsed);
      }
    }
  }
  console.log(`recording: ${options.size} realistic profile, ${statSync(path).size} bytes; ` +
    `${cores} cores; medians of ${rounds} rounds`);
  console.log(`the page's opening, one worker decoding: with one reader streaming the file ${ms(median(opens[1]))}, ` +
    `with 4 readers a stripe each ${ms(median(opens[4]))}`);
  for (const n of counts) {
    console.log(`${n} worker${n > 1 ? 's' : ''}, a range each: read only ${ms(median(table[`read ${n}`]))}, ` +
      `read and decoded ${ms(median(table[`load ${n}`]))}, the core alone on bytes in memory, the slowest worker's ` +
      `${ms(median(table[`core ${n}`]))}`);
  }
  // The find with its worker's readers: one streaming the file, or 2 or 4 a stripe each; and a
  // view asked for while it reads, whose bytes the browser reads beside theirs.
  const query = { channel: 0, above: 100 };
  for (const profile of ['noisy', 'random', 'realistic', 'faulty']) {
    const file = generate(generator, folder, profile, options.size);
    await timeOpen(tab, file);
    const samples = await tab.evaluate(() => window.sampledumpView.summary().samples);
    await timeFind(tab, query); // the find's worker starts with the first find
    const finds = { 1: [], 2: [], 4: [] };
    const views = { 1: [], 2: [], 4: [] };
    for (let r = 0; r < rounds; r++) {
      for (const readers of [1, 2, 4]) {
        await setReaders(tab, readers);
        finds[readers].push(await timeFind(tab, query));
        // A place of its own for each view, which no view before has decoded.
        const at = 1 + Math.floor((samples - 100000) * ((r * 0.19 + readers * 0.07) % 1));
        views[readers].push(await timeViewDuringFind(tab, query, at, at + 99999));
      }
    }
    await setReaders(tab, 0);
    console.log(`find channel 0 above 100, ${profile} ${options.size}, with 1 / 2 / 4 readers: ` +
      [1, 2, 4].map((n) => ms(median(finds[n]))).join(' / ') + '; a view asked for during it drawn in median ' +
      [1, 2, 4].map((n) => ms(median(views[n]))).join(' / '));
    if (file !== path) rmSync(file);
  }
  await tab.close();
  rmSync(path);
}

// ('split') The opening's decoding split among N workers: each a range of 1/N of the file read
// as a stream ('read', what a first walk of the ranges costs at least), and fed to the core as it
// comes, the ranges after the first as the index of the whole decodes them ('load') or as parts
// of it, their pyramid's blocks kept exact where the whole's lie ('part', recording_index.h),
// against the page's opening with its readers; and the most WebAssembly memory a worker held.
if (parts.has('split')) {
  const path = realistic(options.size);
  const tab = await newPage();
  await timeOpen(tab, path);
  const samples = await tab.evaluate(() => window.sampledumpView.summary().samples);
  const cores = await tab.evaluate(() => navigator.hardwareConcurrency);
  const counts = [1, 2, 4].filter((n) => n <= Math.max(1, cores));
  const table = {};
  const memory = {};
  const opens = [];
  for (let r = 0; r < rounds; r++) {
    opens.push(await timeOpen(tab, path));
    for (const n of counts) {
      for (const mode of ['read', 'load', 'part']) {
        const timed = await timeRanges(tab, n, mode, samples);
        (table[`${mode} ${n}`] ??= []).push(timed.elapsed);
        memory.first = Math.max(memory.first || 0, timed.memory);
        memory[`${mode} ${n}`] = Math.max(memory[`${mode} ${n}`] || 0, timed.laterMemory);
      }
    }
  }
  console.log(`recording: ${options.size} realistic profile, ${statSync(path).size} bytes, ${samples} samples; ` +
    `${cores} cores; medians of ${rounds} rounds; the page's opening ${ms(median(opens))}; ` +
    `WebAssembly memory of the first range's worker at most ${mib(memory.first)}`);
  for (const n of counts) {
    const later = (mode) => (n > 1 ? ` (WebAssembly ${mib(memory[`${mode} ${n}`])} at most a later range's worker)` : '');
    console.log(`${n} worker${n > 1 ? 's' : ''}, a range each: read only ${ms(median(table[`read ${n}`]))}; ` +
      `read and decoded as the index ${ms(median(table[`load ${n}`]))}` +
      `${later('load')}, as parts ${ms(median(table[`part ${n}`]))}${later('part')}`);
  }
  await tab.close();
  rmSync(path);
}

await browser.close();
