// The page's picture in Debian's headless chromium, against sampledump's lines and
// sampledump-info: on the realistic profile each column is a device pixel's and its band the
// minimum and maximum of exactly that pixel's samples, at one and two device pixels a CSS
// pixel, from the pyramid and from samples decoded again; the faulty profile's clock faults
// counted as sampledump-info counts them, and shaded where they lie; whole ticks on the
// channels' axes; and at the deepest zoom the time of the timed sample nearest the view.
//
//   node picture_test.mjs PAGE NODE_MODULES SAMPLEDUMP GENERATOR INFO
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { checker, generate, infoJson, openPage, startChromium, temporaryFolder } from './support.mjs';

const [page, nodeModules, sampledump, generator, info] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const pageUrl = pathToFileURL(page).href;

async function choose(tab, file) {
  await tab.evaluate(() => { document.querySelector('#file').value = ''; });
  await tab.setInputFiles('#file', file);
  await tab.waitForFunction(() => document.querySelector('#progress').hidden && window.sampledumpView.summary() !== null);
  return tab.evaluate(() => window.sampledumpView.loaded());
}

const api = (tab, call, ...args) => tab.evaluate(([call, args]) => window.sampledumpView[call](...args), [call, args]);

// The three channels' values of every line sampledump prints for a file.
function toolValues(path) {
  const text = execFileSync(sampledump, [path], { maxBuffer: 1 << 30, encoding: 'latin1' });
  const values = [[], [], []];
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    const fields = text.slice(at, end).split('\t');
    for (let c = 0; c < 3; c++) values[c].push(Number(fields[c + 1]));
    at = end + 1;
  }
  return values.map((v) => Int16Array.from(v));
}

// Each pixel's minimum and maximum of a view of samples [from, to] on `pixels` device pixels,
// each sample the pixel its middle falls in, the view's edges half a sample out.
function pixelBands(values, from, to, pixels) {
  const n = to - from + 1;
  const bands = [];
  for (let p = 0; p < pixels; p++) bands.push([0, 1, 2].map(() => [Infinity, -Infinity]));
  for (let s = from; s <= to; s++) {
    const p = Math.floor(((s - from + 0.5) * pixels) / n);
    for (let c = 0; c < 3; c++) {
      const v = values[c][s - 1];
      const band = bands[p][c];
      if (v < band[0]) band[0] = v;
      if (v > band[1]) band[1] = v;
    }
  }
  return bands;
}

// The realistic profile's wave, about 80 s long, at 4 to 10 pixels a cycle in the whole view:
// each column the band of its pixel's samples, at one and two device pixels a CSS pixel, on a
// recording whose samples' values the index keeps (3 million samples).
{
  const path = generate(generator, folder, 'realistic', '12M');
  const values = toolValues(path);
  const total = values[0].length;
  for (const scale of [1, 2]) {
    const tab = await openPage(browser, pageUrl, t, { viewport: { width: 1280, height: 720 }, deviceScaleFactor: scale });
    await choose(tab, path);
    // From the pyramid, the whole and a mid zoom; decoded again, one sample a column and with
    // columns wider than a sample: the view's ends inside blocks, each pixel exactly its samples.
    const views = [[1, total, 'envelope'], [123457, 2400077, 'envelope'], [1000001, 1020000, 'stretch'],
      [1500037, 1600091, 'stretch']];
    for (const [from, to, mode] of views) {
      const what = `at ${scale} device pixels a CSS pixel, samples ${from} to ${to}`;
      await api(tab, 'setView', from, to);
      const drawn = await tab.evaluate(() => {
        const d = window.sampledumpView.drawn();
        return { mode: d.mode, count: d.first.length, pixels: d.pixels, min: d.min.map((a) => [...a]), max: d.max.map((a) => [...a]) };
      });
      const width = await tab.evaluate(() => document.querySelector('#panels .u-over').getBoundingClientRect().width);
      t.equal(drawn.mode, mode, `${what}: drawn from`);
      t.equal(drawn.pixels, Math.round(width * scale), `${what}: a column a device pixel`);
      t.equal(drawn.count, drawn.pixels, `${what}: columns`);
      const bands = pixelBands(values, from, to, drawn.pixels);
      const wrong = [];
      for (let p = 0; p < drawn.pixels && wrong.length < 5; p++)
        for (let c = 0; c < 3; c++)
          if (drawn.min[c][p] !== bands[p][c][0] || drawn.max[c][p] !== bands[p][c][1])
            wrong.push(`pixel ${p} channel ${c}: ${drawn.min[c][p]}..${drawn.max[c][p]}, its samples ${bands[p][c]}`);
      t.equal(wrong, [], `${what}: bands not those of their pixel's samples`);
    }
    await tab.close();
  }
}

// The faulty profile's clock: every step back counted in the axis's name as sampledump-info
// counts them, too many to mark one by one, so shaded where they lie, in a strip whose columns
// are those holding any; zoomed in to a few, each marked.
{
  const path = generate(generator, folder, 'faulty', '4M');
  const expected = infoJson(info, path).anomalies;
  const tab = await openPage(browser, pageUrl, t, { viewport: { width: 1280, height: 720 } });
  await choose(tab, path);
  const axis = () => tab.evaluate(() => window.sampledumpView.drawn().axis);
  const whole = await axis();
  t.equal(whole.name.match(/\((.*)\)/)?.[1], `not proportional to time: ${expected.step_backs} steps back, shaded where they lie`,
    'the faulty profile whole: the axis\'s name');
  t.equal(whole.faults, [], 'the faulty profile whole: no fault marked one by one');
  const columns = await tab.evaluate(() => window.sampledumpView.drawn().first.length);
  t.check(whole.density.length > columns * 0.9 && whole.density.every(([k, tint]) => k >= 0 && k < columns && tint > 0 && tint <= 1),
    `the faulty profile whole: ${whole.density.length} of ${columns} columns shaded`);
  // A view holding a few faults, by sampledump-info's count of them.
  const events = execFileSync(info, ['--json', '--from', '100001', '--to', '100040', path], { encoding: 'utf8' });
  const few = JSON.parse(events).anomalies;
  await api(tab, 'setView', 100001, 100040);
  const zoomed = await axis();
  t.equal(zoomed.faults.length, few.step_backs + few.gaps, 'samples 100001 to 100040: the faults marked');
  t.equal(zoomed.density, [], 'samples 100001 to 100040: no strip');
  t.check(zoomed.name.includes(`${few.step_backs} step`), `samples 100001 to 100040: ${zoomed.name}`);
  await tab.close();
}

// The deepest zoom: with no timed sample among the 20 in view, the axis counts samples from the
// timed sample nearest the view, and names it with its time as the tool prints it.
{
  const path = generate(generator, folder, 'realistic', '20M');
  const tab = await openPage(browser, pageUrl, t, { viewport: { width: 1280, height: 720 } });
  await choose(tab, path);
  const lines = execFileSync(sampledump, [path], { maxBuffer: 1 << 30, encoding: 'latin1' }).split('\n');
  const timed = (n) => !lines[n - 1].startsWith('::');
  for (const [from, to] of [[1000011, 1000030], [1000033, 1000052], [1000001, 1000050]]) {
    let nearest = null;
    for (let d = 0; nearest === null; d++)
      nearest = [from - d, to + d, ...Array.from({ length: to - from + 1 }, (_, k) => from + k)]
        .filter((n) => timed(n) && (d > 0 || (n >= from && n <= to))).sort((a, b) => a - b)[0] ?? null;
    const what = `samples ${from} to ${to}`;
    await api(tab, 'setView', from, to);
    const axis = (await tab.evaluate(() => window.sampledumpView.drawn())).axis;
    const time = (await api(tab, 'sample', nearest)).time;
    t.check(time.endsWith(lines[nearest - 1].split('\t')[0]), `${what}: the time of sample ${nearest}, ${time}`);
    t.equal(axis.name, `samples from sample ${nearest}, timed at ${time}`, `${what}: the axis's name`);
    t.check(axis.ticks.length >= 4, `${what}: ${axis.ticks.length} labels`);
    t.equal(axis.ticks.filter(([x, label]) => Number(label) !== x - nearest), [], `${what}: labels not the samples from ${nearest}`);
  }
  await tab.close();
}

t.finish();
