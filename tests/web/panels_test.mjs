// The page's Export CSV and Spectrum panels in Debian's headless chromium, against the
// programs on the same recordings: the exported file byte for byte what sampledump-export
// --from --to writes, for a selection, for the view, on the clock fixture (midnight, a gap, a
// step back) and with untimed rows first; a cancelled export leaves nothing; a range past the
// page's bound is refused with the program's command. The spectrum equals sampledump-spectrum
// --json's on generated tones, to 1e-4 relative on every bin above 1e-6 of the peak, its
// strongest peak in the tone's bin; the panel follows a selection, and a setView is answered
// while a spectrum is made.
//
//   node panels_test.mjs PAGE NODE_MODULES EXPORT SPECTRUM GENERATOR FIXTURES
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  checker,
  chooseFile,
  downloadOf,
  generate,
  openPage,
  startChromium,
  temporaryFolder,
  writeRecording,
} from './support.mjs';

const [page, nodeModules, exporter, spectrumProgram, generator, fixtures] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();
const tab = await openPage(browser, pathToFileURL(page).href, t,
  { viewport: { width: 1280, height: 720 }, acceptDownloads: true });

const choose = (path) => chooseFile(tab, path);
// The download `act` starts: its name and its bytes.
async function downloaded(act) {
  const file = await downloadOf(tab, act);
  return { name: file.name, bytes: readFileSync(file.path) };
}

// The page's export of [from, to] (through `act`, the script's call without it) against the
// program's file for the same range.
async function checkExport(path, from, to, act) {
  const what = `export ${basename(path)} ${from}..${to}`;
  const expected = execFileSync(exporter, ['--from', String(from), '--to', String(to), '-o', '-', path],
    { maxBuffer: 1 << 30 });
  const file = await downloaded(act || (() => tab.evaluate(([a, b]) => window.sampledumpView.exportCsv(a, b), [from, to])));
  t.equal(file.name, `${basename(path, '.km01')}-${from}-${to}.csv`, `${what}: the name`);
  const at = [...expected].findIndex((b, i) => b !== file.bytes[i]);
  t.check(file.bytes.equals(expected), `${what}: ${file.bytes.length} bytes, expected ${expected.length}; ` +
    `first differing at ${at}: ${JSON.stringify(file.bytes.subarray(Math.max(0, at - 40), at + 40).toString())} ` +
    `against ${JSON.stringify(expected.subarray(Math.max(0, at - 40), at + 40).toString())}`);
}

// --- Export CSV ---
for (const name of ['clock.km01', 'untimed_start.km01']) {
  const path = join(fixtures, name);
  const { samples } = await choose(path);
  await checkExport(path, 1, samples);
  await checkExport(path, 3, samples - 4);
}
// Across midnight, the gap and the step back of the clock fixture, by a selection and by the view.
const clock = join(fixtures, 'clock.km01');
await choose(clock);
await tab.evaluate(() => window.sampledumpView.stats(20, 90));
await checkExport(clock, 20, 90, () => tab.click('#export'));
await tab.click('#deselect');
await tab.evaluate(() => window.sampledumpView.setView(11, 77));
await checkExport(clock, 11, 77, () => tab.click('#export'));

// Deep in a recording that holds many checkpoints: the clock and the days come from the one
// before the range; and a million rows, in pieces.
const mix = generate(generator, folder, 'realistic', '16M');
const mixSamples = (await choose(mix)).samples;
await checkExport(mix, 700001, 760000);
await checkExport(mix, mixSamples - 1000000, mixSamples);

// A cancelled export downloads nothing and says nothing; the next one goes through.
{
  let downloads = 0;
  tab.on('download', () => downloads++);
  const before = await tab.evaluate(() => window.sampledumpView.message());
  const cancelled = tab.evaluate((n) => window.sampledumpView.exportCsv(1, n), mixSamples);
  await tab.waitForSelector('#export-cancel:not([hidden])');
  await tab.click('#export-cancel');
  t.equal(await cancelled, null, 'a cancelled export resolves to null');
  t.equal(downloads, 0, 'a cancelled export downloads nothing');
  t.equal(await tab.evaluate(() => window.sampledumpView.message()), before, 'a cancelled export says nothing');
  t.check(await tab.isHidden('#export-progress'), 'the progress is hidden once cancelled');
}

// Past the page's bound: refused, pointing to the program.
{
  const big = join(folder, 'big.km01');
  execFileSync(generator, ['--profile', 'noisy', '--size', '100M', '-o', big]);
  const { samples } = await choose(big);
  t.check(samples > 20000000, `the big recording holds ${samples} samples`);
  t.equal(await tab.evaluate(() => window.sampledumpView.exportCsv()), null, 'past the bound: no file');
  const message = await tab.evaluate(() => window.sampledumpView.message());
  t.check(message.startsWith(`Export CSV: ${samples} rows are more than the page exports (20000000); `) &&
    message.includes(`sampledump-export --from 1 --to ${samples} -o FILE.csv big.km01`), `past the bound: ${message}`);
}

// --- Spectrum ---
// Tones at 200 samples a second, one a channel on a bin of every segment below, with noise
// from a fixed generator and an offset change (a C record) every 3000 samples; every 8th
// sample timed, from 10:00 on; with `gapAt`, a gap of 300 s in the clock before that sample.
function toneRecording(count, gapAt) {
  const tones = [12.5, 31.25, 75];
  let seed = 12345;
  const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) * 12;
  const records = [Buffer.from('KM01', 'latin1')];
  for (let i = 0; i < count; i++) {
    if (i % 3000 === 0) records.push(Buffer.from([0x43, (i / 3000) & 7, 256 - ((i / 3000) & 3), 5]));
    const values = tones.map((f) => Math.max(-100, Math.min(100, Math.round(40 * Math.sin((2 * Math.PI * f * i) / 200) + noise()))));
    const body = Buffer.from(Int8Array.from(values).buffer);
    const timed = i % 8 === 0 || i === gapAt;
    if (!timed) {
      records.push(Buffer.concat([Buffer.from('a'), body]));
      continue;
    }
    const units = 10 * 3600 * 10000 + i * 50 + (gapAt !== undefined && i >= gapAt ? 300 * 10000 : 0);
    const seconds = Math.floor(units / 10000);
    const tick = Math.floor(((units % 10000) * 65537 + 9999) / 10000);
    const clockBytes = Buffer.alloc(7);
    clockBytes[0] = Math.floor(seconds / 3600);
    clockBytes[1] = Math.floor(seconds / 60) % 60;
    clockBytes[2] = seconds % 60;
    clockBytes.writeUInt32BE(tick, 3);
    records.push(Buffer.concat([Buffer.from('A'), clockBytes, body]));
  }
  return Buffer.concat(records);
}

// The page's spectrum (the script's call with `options`) against the program's --json.
async function checkSpectrum(path, options, args) {
  const what = `spectrum ${basename(path)} ${args.join(' ')}`;
  const expected = JSON.parse(execFileSync(spectrumProgram, [...args, '--json', path], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  const got = await tab.evaluate((o) => window.sampledumpView.spectrum(o), options);
  if (!t.check(!got.error, `${what}: ${got.error}`)) return;
  t.equal([got.from, got.to, got.segments, got.stretches], [expected.from, expected.to, expected.segments, expected.stretches],
    `${what}: range, segments, stretches`);
  t.check(Math.abs(got.rate - expected.rate) <= 1e-12 * expected.rate, `${what}: rate ${got.rate}, expected ${expected.rate}`);
  t.check(got.frequencies.every((f, k) => Math.abs(f - expected.frequencies[k]) <= 1e-12 * (1 + f)), `${what}: frequencies`);
  expected.channels.forEach((c, k) => {
    const psd = got.psd[k];
    const peak = Math.max(...c.psd);
    const worst = c.psd.reduce((w, p, b) => (p > 1e-6 * peak ? Math.max(w, Math.abs(psd[b] - p) / p) : w), 0);
    t.check(psd.length === c.psd.length && worst <= 1e-4, `${what}: channel ${c.channel}: worst relative difference ${worst}`);
    t.check(got.peaks[k][0].bin === c.psd.indexOf(peak) && Math.abs(got.peaks[k][0].frequency - c.peaks[0].frequency) < 1e-9,
      `${what}: channel ${c.channel}: strongest peak at ${got.peaks[k][0].frequency} Hz, expected ${c.peaks[0].frequency} Hz`);
  });
}

const steady = writeRecording(folder, 'tones.km01', toneRecording(30000));
const gapped = writeRecording(folder, 'gapped.km01', toneRecording(24000, 11001));
await choose(steady);
await checkSpectrum(steady, {}, []);
for (const window of ['hann', 'hamming', 'blackman', 'flattop', 'boxcar'])
  await checkSpectrum(steady, { segment: 512, window, from: 1001, to: 25000 }, ['--segment', '512', '--window', window, '--from', '1001', '--to', '25000']);
await checkSpectrum(steady, { segment: 256, overlap: 0.75, channel: 1 }, ['--segment', '256', '--overlap', '0.75', '--channel', '1']);
await choose(gapped);
await checkSpectrum(gapped, { segment: 1024 }, ['--segment', '1024']);
t.equal(await tab.evaluate(() => window.sampledumpView.spectrum({ segment: 16384, from: 1, to: 11001 })),
  { error: 'the segment of 16384 samples is longer than the range\'s longest stretch of 11001 samples (a gap or a step back of the clock ends a stretch)' },
  'a segment longer than the longest stretch');
t.check((await tab.evaluate(() => window.sampledumpView.spectrum({ segment: 300 }))).error.startsWith('the page\'s transform takes a segment of a power of two'),
  'a segment that is no power of two');

// The panel follows a selection; a setView asked while a spectrum is made is answered before it.
const long = generate(generator, folder, 'realistic', '64M');
const { samples: longSamples } = await choose(long);
await tab.evaluate(() => window.sampledumpView.showSpectrum(true));
await tab.waitForFunction(() => window.sampledumpView.spectrumShown() !== null);
const order = await tab.evaluate(async (n) => {
  const view = window.sampledumpView;
  const done = [];
  const spectrum = view.spectrum({ from: 1, to: n, segment: 4096 }).then(() => done.push('spectrum'));
  await view.setView(1000, 50000);
  done.push('view');
  await spectrum;
  return done;
}, longSamples);
t.equal(order, ['view', 'spectrum'], 'a setView is drawn while the whole recording\'s spectrum is made');
await tab.evaluate(() => window.sampledumpView.stats(2001, 40000));
await tab.waitForFunction(() => window.sampledumpView.spectrumShown()?.from === 2001);
const shown = await tab.evaluate(() => window.sampledumpView.spectrumShown());
t.equal([shown.from, shown.to], [2001, 40000], 'the panel shows the selection\'s spectrum');
t.check((await tab.textContent('#spectrum-range')).includes('(the selection)'), 'the panel says it shows the selection');

t.finish();
