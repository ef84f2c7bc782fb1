// sampledump-view.html in Debian's headless chromium, opened from file://, driven through its
// scripting interface and with the mouse and keys: summaries and values against sampledump's
// lines, a lone spike in the pixels, zoom and pan down to single samples, messages, hostile
// names and links, and a file that grows while it is followed.
//
//   node page_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR DEMO_RECORDING INFO
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  checker,
  chosenSamples,
  generate,
  infoFailure,
  infoJson,
  openPage,
  recording,
  startChromium,
  temporaryFolder,
  toolLines,
  writeRecording,
} from './support.mjs';

const [page, nodeModules, sampledump, generator, demo, info] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const pageUrl = pathToFileURL(page).href;

// A fresh page at `url`; script errors and dialogs count as failures.
const open = (url = pageUrl) =>
  openPage(browser, url, t, { viewport: { width: 1300, height: 900 }, failOnDialog: true });

// Chooses a file in the page's file picker, as a person would; resolves when it has been read.
async function choose(tab, file) {
  await tab.evaluate(() => {
    window.chosen = false;
    const input = document.querySelector('#file');
    input.value = ''; // choosing the same file again is a change too
    input.addEventListener('change', () => { window.chosen = true; }, { once: true });
  });
  await tab.setInputFiles('#file', file);
  await tab.waitForFunction(() => window.chosen);
  return tab.evaluate(() => window.sampledumpView.loaded());
}

const sample = (tab, n) => tab.evaluate((n) => window.sampledumpView.sample(n), n);

// The time sampledump-info prints for sample `n` of a recording, with its day; null untimed.
const infoTime = (path, n) => JSON.parse(execFileSync(info,
  ['--json', '--from', String(n), '--to', String(n), path], { encoding: 'utf8' })).first_time;

// The recording's summary and chosen samples against sampledump's lines.
async function compareWithTool(tab, path, what) {
  const lines = toolLines(sampledump, path);
  const summary = await choose(tab, path);
  if (!t.check(summary !== null, `${what}: opened`)) return null;
  const expected = infoJson(info, path);
  expected.path = basename(path); // a page knows a file by its name alone
  t.equal(summary, expected, `${what}: the summary is sampledump-info's`);
  t.equal([summary.samples, summary.timed_samples, summary.bytes],
    [lines.length, lines.filter((l) => !l.startsWith('::')).length, readFileSync(path).length],
    `${what}: samples, timed samples and bytes`);
  for (const n of chosenSamples(lines.length)) {
    const s = await sample(tab, n + 1);
    const [time, ...values] = lines[n].replace('\n', '').split('\t');
    t.equal(s && [s.line, s.time, s.values], [lines[n], infoTime(path, n + 1), values.map(Number)],
      `${what}: sample ${n + 1}`);
    t.check(time === '::' || (s?.time ?? '').endsWith(`/${time}`), `${what}: sample ${n + 1}'s time is its line's`);
  }
  t.equal(await sample(tab, lines.length + 1), null, `${what}: no sample past the last`);
  return { summary, lines };
}

const tab = await open();

// The demo and every profile, a few MB each; a recording that ends inside an A record.
await compareWithTool(tab, demo, 'demo');
{
  const lines = toolLines(sampledump, demo);
  const first = lines.findIndex((l) => !l.startsWith('::'));
  const time = lines[first].split('\t')[0];
  t.equal(await tab.evaluate((time) => window.sampledumpView.goTo(time), time), first + 1,
    'go to the time of the first timed sample');
  t.check((await tab.evaluate(() => window.sampledumpView.view())).from <= first + 1, 'go to: in view');
  t.equal(await tab.evaluate(() => window.sampledumpView.goTo('noon')), null, 'go to: no address');
  const said = await tab.evaluate(() => window.sampledumpView.message());
  t.check(said.startsWith('Go to: \'noon\': ') && said.includes('[D/]HH:MM[:SS[.f]]'), `go to: the grammar: ${said}`);
}
for (const profile of ['mix', 'timed', 'random', 'realistic', 'noisy'])
  await compareWithTool(tab, generate(generator, folder, profile, '2M'), profile);
{
  const path = writeRecording(folder, 'cut.km01',
    recording([0x43, 1, 0xfe, 0], [0x61, 1, 2, 3], [0x41, 0x0c, 0x05, 0x09, 0, 0, 0x80]));
  const result = await compareWithTool(tab, path, 'cut');
  t.equal(result.summary.cut_record, { tag: 'A', offset: 12 }, 'cut: the cut record');
  const message = await tab.evaluate(() => window.sampledumpView.message());
  t.check(/ends inside its last record, tagged A, at byte 12/.test(message), `cut: the page says so: ${message}`);
}

// Files that are no recording, as sampledump-info says of them: text, and bytes too few for
// a header.
for (const [name, bytes] of [['notes.txt', 'these are notes, not samples\n'], ['short.km01', 'KM0'], ['empty.km01', '']]) {
  const path = writeRecording(folder, name, Buffer.from(bytes, 'latin1'));
  t.equal(await choose(tab, path), null, `${name}: no summary`);
  t.equal(await tab.evaluate(() => window.sampledumpView.message()), `${name}: not a recording: no KM01 header`,
    `${name}: the message`);
  t.equal(infoFailure(info, path), `${name}: not a recording: no KM01 header`, `${name}: sampledump-info's reason`);
}

// A file that cannot be read any more, changed after it was chosen: a read error, with its
// name.
{
  const path = writeRecording(folder, 'vanishing.km01', readFileSync(demo));
  await tab.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'spare';
    document.body.append(input);
  });
  await tab.setInputFiles('#spare', path);
  t.equal(await tab.evaluate(() => document.querySelector('#spare').files[0].size), readFileSync(demo).length,
    'unreadable: chosen');
  await new Promise((resolve) => setTimeout(resolve, 1100)); // a later modification time
  writeRecording(folder, 'vanishing.km01', Buffer.from('KM01'));
  t.equal(await tab.evaluate(() => window.sampledumpView.open(document.querySelector('#spare').files[0])),
    null, 'unreadable: no summary');
  const message = await tab.evaluate(() => window.sampledumpView.message());
  t.check(message.startsWith('vanishing.km01: read error: '), `unreadable: the message: ${message}`);
}

// A single spike among three million flat samples shows at the whole-file view, in pixels.
{
  const flat = Buffer.alloc(3000000 * 4);
  for (let i = 0; i < flat.length; i += 4) flat[i] = 0x61;
  flat[1777777 * 4 + 1] = 100;
  const path = writeRecording(folder, 'spike.km01', recording([0x43, 0, 0, 0], flat));
  await choose(tab, path);
  const view = await tab.evaluate(() => window.sampledumpView.view());
  t.equal(view, { from: 1, to: 3000000 }, 'spike: the whole recording is in view');
  // The highest pixel of the first panel's canvas in the channel's own blue, opaque: the
  // spike's line, drawn as the plot draws it, not only the band's light colour.
  const found = await tab.evaluate(() => {
    const canvas = document.querySelectorAll('#panels canvas')[0];
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const [r, g, b] = [0x1f, 0x5f, 0xa8];
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        if (pixels[i + 3] === 255 && Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 12)
          return { height, top: y };
      }
    return { height, top: height };
  });
  // The flat samples lie at the bottom of the plot; the spike reaches its top.
  t.check(found.top < found.height * 0.2, `spike: drawn in the channel's colour up to row ${found.top} of ${found.height}`);
  const s = await sample(tab, 1777778);
  t.equal(s.values, [100, 0, 0], 'spike: its values');
}

// Zoom with the keys and the wheel down to single samples, pan, and read them.
{
  const path = generate(generator, folder, 'mix', '2M');
  const lines = toolLines(sampledump, path);
  await choose(tab, path);
  await tab.evaluate(() => window.sampledumpView.setView(123456, 123456 + 40000));
  for (let i = 0; i < 12; i++) await tab.keyboard.press('ArrowUp');
  await tab.waitForTimeout(300);
  await tab.evaluate(() => window.sampledumpView.setView(...Object.values(window.sampledumpView.view())));
  let drawn = await tab.evaluate(() => window.sampledumpView.drawn());
  let view = await tab.evaluate(() => window.sampledumpView.view());
  t.check(drawn.mode === 'samples', `keys: zoomed in to single samples (${drawn.mode}, ${view.from}..${view.to})`);
  // Each drawn sample is the tool's value.
  const drawnValues = () => tab.evaluate(() => {
    const d = window.sampledumpView.drawn();
    return Array.from(d.first, (f, i) => [f, d.min[0][i], d.min[1][i], d.min[2][i], d.timed[i]]);
  });
  const checkDrawn = async (what) => {
    let bad = 0;
    for (const [n, v0, v1, v2, timed] of await drawnValues()) {
      const f = lines[n - 1].split('\t');
      if (Number(f[1]) !== v0 || Number(f[2]) !== v1 || Number(f[3]) !== v2 || (f[0] !== '::') !== (timed === 1)) bad++;
    }
    t.equal(bad, 0, `${what}: drawn samples that differ from the tool's lines`);
  };
  await checkDrawn('zoomed in');
  const before = view;
  await tab.keyboard.press('ArrowRight');
  await tab.evaluate(() => window.sampledumpView.setView(...Object.values(window.sampledumpView.view())));
  view = await tab.evaluate(() => window.sampledumpView.view());
  t.check(view.from > before.from && view.to - view.from === before.to - before.from,
    `keys: panned right from ${before.from} to ${view.from}`);
  await checkDrawn('panned');
  // The wheel zooms out about the cursor; a double-click shows everything.
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await tab.mouse.wheel(0, 300);
  await tab.waitForTimeout(300);
  const wider = await tab.evaluate(() => window.sampledumpView.view());
  t.check(wider.to - wider.from > view.to - view.from, `wheel: zoomed out to ${wider.from}..${wider.to}`);
  await tab.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
  await tab.waitForTimeout(300);
  t.equal(await tab.evaluate(() => window.sampledumpView.view()), { from: 1, to: lines.length },
    'double-click: everything');
  // Dragging a range zooms to it.
  await tab.mouse.move(box.x + box.width * 0.25, box.y + 20);
  await tab.mouse.down();
  await tab.mouse.move(box.x + box.width * 0.5, box.y + 20, { steps: 5 });
  await tab.mouse.up();
  await tab.waitForTimeout(300);
  const dragged = await tab.evaluate(() => window.sampledumpView.view());
  t.check(Math.abs(dragged.from - lines.length * 0.25) < lines.length * 0.02 &&
    Math.abs(dragged.to - lines.length * 0.5) < lines.length * 0.02, `drag: zoomed to ${dragged.from}..${dragged.to}`);
  // The readout under the cursor is the tool's line, its time with its day.
  await tab.evaluate(() => window.sampledumpView.setView(1000, 1100));
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await tab.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('sample'));
  const readout = await tab.textContent('#readout');
  const n = Number(/^sample ([0-9,]+)/.exec(readout)[1].replace(/,/g, ''));
  const dated = lines[n - 1].replace('\n', '').replace(/^[^\t:]+:[^\t]+/, () => infoTime(path, n));
  t.equal(readout, `sample ${n.toLocaleString('en')}\t${dated}`, 'readout: the tool\'s line, dated');
  // The view is in the fragment, and a link with it opens that view.
  // The fragment follows the view once it rests.
  await tab.waitForFunction(() => location.hash === '#from=1000&to=1100', null, { timeout: 2000 }).catch(() => {});
  t.equal(new URL(tab.url()).hash, '#from=1000&to=1100', 'fragment: the view');
  const shared = await open(`${pageUrl}#from=5000&to=5100`);
  await choose(shared, path);
  t.equal(await shared.evaluate(() => window.sampledumpView.view()), { from: 5000, to: 5100 },
    'fragment: a shared view opens');
  await shared.close();
}

// A file name that is markup, and a hostile link: text on the page, nothing run.
{
  const hostile = await open(`${pageUrl}#from=1&to=2<img src=x onerror=window.ran=1>`);
  const name = '<img src=x onerror="window.ran=1">.km01';
  await hostile.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer: readFileSync(demo) });
  await hostile.waitForFunction(() => window.sampledumpView.summary() !== null);
  const seen = await hostile.evaluate(() => ({
    name: document.querySelector('#file-name').textContent,
    images: document.querySelectorAll('img').length,
    ran: window.ran === 1,
    message: window.sampledumpView.message(),
    view: window.sampledumpView.view(),
    path: window.sampledumpView.summary().path,
  }));
  t.equal([seen.name, seen.path, seen.images, seen.ran], [name, name, 0, false],
    'hostile name: shown as text, no element made, nothing run');
  t.check(/ignored/.test(seen.message) && seen.view.from === 1 && seen.view.to === 70,
    `hostile link: ignored with a note (${seen.message}), the whole recording shown`);
  await hostile.close();
}

// Follow: records appended to a growing file are drawn within a second.
{
  const first = recording([0x43, 0, 0, 0], ...Array.from({ length: 1000 }, (_, i) => [0x61, i % 50, 0, 0]));
  const more = Buffer.from(Array.from({ length: 500 }, () => [0x61, 0, 77, 0]).flat());
  // The first half of the next A record ends the file for now: it is not a sample yet.
  const timed = [0x41, 10, 11, 12, 0, 0, 0x80, 0, 5, 6, 7];
  await tab.evaluate((bytes) => {
    window.growing = new Uint8Array(bytes);
    window.sampledumpView.follow({ getFile: async () => new File([window.growing], 'growing.km01') });
  }, [...first]);
  await tab.waitForFunction(() => window.sampledumpView.summary()?.samples === 1000);
  const started = Date.now();
  await tab.evaluate((bytes) => {
    const next = new Uint8Array(window.growing.length + bytes.length);
    next.set(window.growing);
    next.set(bytes, window.growing.length);
    window.growing = next;
  }, [...more, ...timed.slice(0, 5)]);
  await tab.waitForFunction(() => window.sampledumpView.summary().samples === 1501, null, { timeout: 5000 });
  const waited = Date.now() - started;
  t.check(waited < 1500, `follow: grown samples shown after ${waited} ms`);
  const drawn = await tab.evaluate(() => ({ view: window.sampledumpView.view(), cut: window.sampledumpView.summary().cut_record }));
  t.equal(drawn.view.to, 1501, 'follow: the view keeps to the end');
  t.equal(drawn.cut, { tag: 'A', offset: 4 + 4 + 1500 * 4 }, 'follow: the half-written record is cut for now');
  t.equal((await sample(tab, 1500)).values, [0, 77, 0], 'follow: an appended sample');
  // The rest of the A record arrives: it is read whole, no longer cut.
  await tab.evaluate((bytes) => {
    const next = new Uint8Array(window.growing.length + bytes.length);
    next.set(window.growing);
    next.set(bytes, window.growing.length);
    window.growing = next;
  }, timed.slice(5));
  await tab.waitForFunction(() => window.sampledumpView.summary().cut_record === null, null, { timeout: 5000 });
  t.equal((await sample(tab, 1501)).line, '10:11:12.4999\t5\t6\t7\n', 'follow: the completed record');
  await tab.evaluate(() => window.sampledumpView.stopFollowing());
}

await browser.close();
t.finish();
