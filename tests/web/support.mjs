// What the web tests and the benchmark share: Debian's chromium, skipping when a program is
// missing, recordings made by the generator or spelled out in bytes, and the tool's own lines
// to compare with.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';

// Debian's chromium, or the one CHROMIUM names.
export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// Starts chromium headless through playwright-core's `chromium`. The network is not needed
// and may be closed: chromium is kept from reaching for it.
export function launchChromium(chromium) {
  return chromium.launch({
    executablePath: chromiumPath,
    // Without the background-networking flags chromium reaches for the network; --no-sandbox
    // only for root, whom chromium refuses to run without it.
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-quic',
      '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
}

// Ends the test as skipped (77), or failed under SAMPLEDUMP_REQUIRE_OPTIONAL=1, with the message
// the other tests print, when `missing` is a message.
export function skipIf(missing) {
  if (!missing) return;
  console.log(missing);
  if (process.env.SAMPLEDUMP_REQUIRE_OPTIONAL === '1') {
    console.log('FAIL: SAMPLEDUMP_REQUIRE_OPTIONAL=1, so a missing program fails the test');
    process.exit(1);
  }
  process.exit(77);
}

// Chromium driven by playwright-core from `nodeModules`, closed when the process ends; the test
// is skipped, with the package to install, when the page was not built or a program is missing.
export async function startChromium(nodeModules) {
  skipIf(process.env.SAMPLEDUMP_WEB_MISSING);
  skipIf(!existsSync(chromiumPath) && 'SKIPPED: chromium not found; install the Debian package chromium');
  skipIf(!existsSync(join(nodeModules, 'playwright-core')) &&
    'SKIPPED: playwright-core not found; run npm ci --prefix web (Debian package npm)');
  const { chromium } = await import(pathToFileURL(join(nodeModules, 'playwright-core', 'index.mjs')));
  const browser = await launchChromium(chromium);
  process.on('exit', () => browser.close());
  return browser;
}

// Opens the recording at `path` in `tab` as a person would, through the file picker; resolves
// once it has been read, to what loaded() gives.
export async function chooseFile(tab, path) {
  await tab.setInputFiles('#file', path);
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, basename(path));
  return tab.evaluate(() => window.sampledumpView.loaded());
}

// Runs `act` on `tab` and takes the download it starts: its name and where it was saved.
export async function downloadOf(tab, act) {
  const [download] = await Promise.all([tab.waitForEvent('download'), act()]);
  return { name: download.suggestedFilename(), path: await download.path() };
}

// A new tab of `browser` (made with playwright's page `options`) at `url`, once the page's
// scripting interface is there. Script errors on the page, and dialogs when `failOnDialog`,
// are failures of the checker `t`.
export async function openPage(browser, url, t, { failOnDialog = false, ...options } = {}) {
  const tab = await browser.newPage(options);
  tab.on('pageerror', (e) => t.check(false, `script error on the page: ${e.message}`));
  if (failOnDialog) {
    tab.on('dialog', (d) => {
      t.check(false, `a dialog opened: ${d.message()}`);
      d.dismiss();
    });
  }
  await tab.goto(url);
  await tab.waitForFunction(() => window.sampledumpView !== undefined);
  return tab;
}

// A temporary folder, removed when the process ends.
export function temporaryFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'sampledump-web-'));
  process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Writes a recording of `profile` and `size` with the generator; returns its path.
export function generate(generator, folder, profile, size, seed = 1) {
  const path = join(folder, `${profile}-${size}-${seed}.km01`);
  if (!existsSync(path))
    execFileSync(generator, ['--profile', profile, '--size', size, '--seed', String(seed), path]);
  return path;
}

// Writes `bytes` to a file; returns its path.
export function writeRecording(folder, name, bytes) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}

// The lines sampledump prints for a file, each with its line end.
export function toolLines(sampledump, path) {
  const text = execFileSync(sampledump, [path], { maxBuffer: 1 << 30, encoding: 'latin1' });
  const lines = text.split('\n');
  lines.pop();
  return lines.map((line) => line + '\n');
}

// What sampledump-info --json says of a file, parsed.
export function infoJson(info, path) {
  return JSON.parse(execFileSync(info, ['--json', path], { encoding: 'utf8' }));
}

// Why sampledump-info could not read a file, as it says after its own name, the file named
// by its base name as the page knows it; null when it read the file.
export function infoFailure(info, path) {
  const run = spawnSync(info, [path], { encoding: 'utf8' });
  if (run.status === 0) return null;
  return run.stderr.trim().replace(/^sampledump-info: /, '').replace(path, basename(path));
}

// Per channel, the minimum, maximum and sum of the values of lines [first, last].
export function lineStats(lines, first, last) {
  const stats = [0, 1, 2].map(() => ({ min: Infinity, max: -Infinity, sum: 0 }));
  for (let i = first; i <= last; i++) {
    const fields = lines[i].split('\t');
    for (let c = 0; c < 3; c++) {
      const v = Number(fields[c + 1]);
      const s = stats[c];
      if (v < s.min) s.min = v;
      if (v > s.max) s.max = v;
      s.sum += v;
    }
  }
  return stats;
}

// Samples worth checking in a recording of `count`: the ends, around the first checkpoints
// and envelope blocks, and a few spread between.
export function chosenSamples(count) {
  const wanted = [0, 1, 63, 64, 65, 4095, 4096, 4097, 8191, 8192, count >> 1, count - 2, count - 1];
  for (let i = 1; i < 8; i++) wanted.push(Math.floor((count * i) / 8) + i);
  return [...new Set(wanted.filter((n) => n >= 0 && n < count))].sort((a, b) => a - b);
}

// A recording spelled out: the header and then the given records.
export function recording(...records) {
  return Buffer.concat([Buffer.from('KM01', 'latin1'), ...records.map((r) => Buffer.from(r))]);
}

// Collects failures without stopping, and ends the process with their count.
export function checker() {
  let failures = 0;
  return {
    check(ok, what) {
      if (!ok) {
        failures++;
        console.log(`FAIL: ${what}`);
      }
      return ok;
    },
    equal(actual, expected, what) {
      const a = JSON.stringify(actual);
      const e = JSON.stringify(expected);
      return this.check(a === e, `${what}: got ${a}, expected ${e}`);
    },
    finish() {
      console.log(failures ? `${failures} failed` : 'all passed');
      process.exit(failures ? 1 : 0);
    },
  };
}
