// The page's WebAssembly core under Node, against the native sampledump on the same files:
// every sample count, chosen lines, the channels' statistics, the envelope's columns and the
// decoding again from checkpoints, whatever the sizes of the pieces the bytes arrive in.
//
//   node core_test.mjs VIEW_CORE_JS DECODER_JS SAMPLEDUMP GENERATOR DEMO_RECORDING INFO
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
  skipIf,
  checker,
  chosenSamples,
  generate,
  infoJson,
  lineStats,
  recording,
  temporaryFolder,
  toolLines,
  writeRecording,
} from './support.mjs';

const [coreJs, decoderJs, sampledump, generator, demo, info] = process.argv.slice(2);
skipIf(process.env.SAMPLEDUMP_WEB_MISSING);
const require = createRequire(import.meta.url);
const makeViewCore = require(coreJs);
const { makeDecoder } = require(decoderJs);
const t = checker();
const folder = temporaryFolder();
const decoder = makeDecoder(await makeViewCore());

// Feeds a file's bytes in pieces of the given sizes, in turn; returns the summary.
function load(bytes, pieces, name = 'file', limits = undefined) {
  decoder.start(limits);
  for (let at = 0, i = 0; at < bytes.length; i++) {
    const size = pieces[i % pieces.length];
    decoder.feed(bytes.subarray(at, at + size));
    at += size;
  }
  decoder.pause();
  return decoder.summary(name);
}

const readFrom = (bytes) => async (offset, length) => bytes.subarray(offset, offset + length);

// The recording's summary against sampledump-info's, and its samples and statistics, chosen
// lines, and envelope columns against sampledump's.
async function compareWithTool(path, what, limits = undefined) {
  const bytes = readFileSync(path);
  const lines = toolLines(sampledump, path);
  const summary = load(bytes, [65536, 7, 4093, 1, 1 << 20], path, limits);
  t.equal(summary, infoJson(info, path), `${what}: the summary is sampledump-info's`);
  t.equal(summary.samples, lines.length, `${what}: samples`);
  t.equal(summary.timed_samples, lines.filter((l) => !l.startsWith('::')).length, `${what}: timed samples`);
  t.equal(summary.bytes, bytes.length, `${what}: bytes`);
  if (lines.length) {
    const stats = lineStats(lines, 0, lines.length - 1);
    t.equal(
      summary.channels.map((c) => [c.min, c.max]),
      stats.map((s) => [s.min, s.max]),
      `${what}: channels' minimum and maximum`,
    );
    t.check(summary.channels.every((c, i) => Math.abs(c.mean - stats[i].sum / lines.length) <= 5e-7),
      `${what}: channels' means ${summary.channels.map((c) => c.mean)}`);
  }
  const read = readFrom(bytes);
  for (const n of chosenSamples(lines.length))
    t.equal(await decoder.line(n + 1, read), lines[n], `${what}: line of sample ${n + 1}`);

  // Columns of the whole recording and of a stretch, from the envelope or decoded again:
  // each column's minimum, maximum and mean are those of its samples.
  const last = lines.length;
  for (const [from, to, width] of [[1, last, 997], [last >> 2, (last >> 2) + 150000, 640], [1000, 3000, 400], [5000, 5300, 1000]]) {
    if (to > last) continue;
    const columns = await decoder.view(from, to, width, read);
    t.check(columns.first.length > 0 && columns.first.length <= width, `${what}: ${columns.first.length} columns for width ${width}`);
    let bad = 0;
    for (let j = 0; j < columns.first.length; j += 7) {
      const s = lineStats(lines, columns.first[j] - 1, columns.last[j] - 1);
      const count = columns.last[j] - columns.first[j] + 1;
      for (let c = 0; c < 3; c++)
        if (columns.min[c][j] !== s[c].min || columns.max[c][j] !== s[c].max ||
            Math.abs(columns.mean[c][j] - s[c].sum / count) > 1e-3)
          bad++;
    }
    t.equal(bad, 0, `${what}: ${columns.mode} columns over [${from}, ${to}] that differ from the tool's samples`);
    t.check(columns.first[0] <= from + 64 && columns.last[columns.last.length - 1] >= to - 64,
      `${what}: columns over [${from}, ${to}] span [${columns.first[0]}, ${columns.last.at(-1)}]`);
  }
  return summary;
}

// Every profile, the demo, and a recording whose end cuts a record of each kind.
await compareWithTool(demo, 'demo');
for (const profile of ['mix', 'timed', 'random', 'realistic', 'noisy'])
  await compareWithTool(generate(generator, folder, profile, '3M'), profile);
// With small limits the finest envelope level folds into coarser ones, and the checkpoints
// thin out, many times over: memory stays bounded and every value is still the tool's.
await compareWithTool(generate(generator, folder, 'mix', '3M'), 'mix, folded', { finestBlocks: 1000, checkpoints: 20 });

const cutCases = [
  ['A', 'A', [0x41, 0x0c, 0x05, 0x09, 0x00, 0x00]],
  ['a', 'a', [0x61, 0xfc]],
  ['C', 'C', [0x43, 0x05]],
  ['G', 'G', [0x47, 1, 2, 3]],
  ['R', 'R', [0x52, 1]],
];
for (const [name, tag, cut] of cutCases) {
  const path = writeRecording(folder, `cut-${name}.km01`,
    recording([0x43, 0x01, 0xfe, 0x00], [0x41, 0x0c, 0x05, 0x09, 0, 0, 0x80, 0, 0xfc, 0x02, 0x7f], [0x61, 1, 2, 3], cut));
  const summary = await compareWithTool(path, `cut ${name}`);
  t.equal(summary.cut_record, { tag, offset: 4 + 4 + 11 + 4 }, `cut ${name}: cut record`);
}

// A time resolves to the first timed sample at or after it, for times of timed samples and
// times between them, in a recording whose clock only moves forward within its one day: the
// core's resolver, from the checkpoint before the time.
{
  const path = generate(generator, folder, 'timed', '3M');
  const lines = toolLines(sampledump, path);
  const summary = load(readFileSync(path), [1 << 20]);
  const read = readFrom(readFileSync(path));
  t.equal([summary.days, summary.anomalies.step_backs], [1, 0], 'timed: one day, no step back');
  const units = (text) => {
    const [h, m, rest] = text.split(':');
    const [sec, frac] = rest.split('.');
    return ((Number(h) * 60 + Number(m)) * 60 + Number(sec)) * 10000 + Number(frac);
  };
  const two = (n) => String(n).padStart(2, '0');
  const address = (u) => `1/${two(Math.floor(u / 36e6))}:${two(Math.floor(u / 6e5) % 60)}:` +
    `${two(Math.floor(u / 1e4) % 60)}.${String(u % 1e4).padStart(4, '0')}`;
  const times = lines.map((l) => units(l.split('\t')[0]));
  for (const k of [0, 1, 127, 128, 129, 5000, 100000, lines.length - 1]) {
    for (const target of [times[k], times[k] - 1]) {
      const expected = times.findIndex((v) => v >= target) + 1;
      const range = await decoder.locate(address(target), '', read);
      t.equal(range, { from: expected, to: lines.length, note: null }, `time ${address(target)} near sample ${k + 1}`);
    }
  }
  const past = await decoder.locate(address(times.at(-1) + 1), '', read);
  t.check(/is past the last timed sample/.test(past.error), `a time after the last: ${past.error}`);
}

// Pieces of any size give the same summary; a piece boundary inside the header too.
{
  const bytes = readFileSync(generate(generator, folder, 'mix', '3M'));
  const whole = JSON.stringify(load(bytes, [bytes.length]));
  for (const pieces of [[1], [3, 1, 4096], [23, 22, 24]]) {
    const part = bytes.subarray(0, 200000);
    const expected = JSON.stringify(load(part, [part.length]));
    t.equal(JSON.stringify(load(part, pieces)), expected, `pieces ${pieces}: the same summary`);
  }
  t.check(whole.includes('"cut_record":null'), 'a whole generated file ends at a record boundary');
}

// Not a recording: short, wrong, lower case. Only the header decides; a header alone is empty.
for (const [name, bytes, header] of [
  ['empty', Buffer.alloc(0), -1],
  ['short', Buffer.from('KM0'), -1],
  ['lower case', Buffer.from('km01xxxx'), -1],
  ['header alone', Buffer.from('KM01'), 1],
]) {
  const summary = load(bytes, [1]);
  t.equal([decoder.header(), summary.samples], [header, 0], `${name}: header and samples`);
}

// A file that grows: its records fed as they come give the summary of the whole file, and the
// cut record that a pause leaves is read again once the rest of it comes.
{
  const bytes = readFileSync(generate(generator, folder, 'mix', '3M'));
  const whole = JSON.stringify(load(bytes, [bytes.length], 'grown'));
  decoder.start();
  for (let at = 0; at < bytes.length; at += 99991) {
    decoder.feed(bytes.subarray(at, at + 99991));
    decoder.pause();
  }
  t.equal(JSON.stringify(decoder.summary('grown')), whole, 'fed and paused piece by piece: the same summary');
}

t.finish();
