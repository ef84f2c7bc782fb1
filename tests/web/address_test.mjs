// The table of addresses (tests/data/addresses.tsv), which every program's test reads, through
// the page's scripting interface in Debian's headless chromium: each recording of the table
// opened, and each row's addresses resolved by window.sampledumpView.locate, which gives the
// samples, or the resolver's message, that the table says.
//
//   node address_test.mjs PAGE NODE_MODULES TABLE
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { checker, openPage, startChromium } from './support.mjs';

const [page, nodeModules, table] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const rows = readFileSync(table, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'))
  .map((line) => line.split('\t'));
t.check(rows.length > 30 && rows.every((r) => r.length === 6), `the table: ${rows.length} rows of six fields`);

const tab = await openPage(browser, pathToFileURL(page).href, t);

for (const recording of new Set(rows.map((r) => r[0]))) {
  await tab.setInputFiles('#file', join(dirname(table), 'addresses', recording));
  await tab.waitForFunction((name) => window.sampledumpView.summary()?.path === name, recording);
  for (const [, start, end, from, to, says] of rows.filter((r) => r[0] === recording)) {
    const what = `${recording} from '${start}' to '${end}'`;
    const got = await tab.evaluate(([a, b]) => window.sampledumpView.locate(a, b),
      [start === '-' ? null : start, end === '-' ? null : end]);
    const said = from === 'error' ? got.error : got.note;
    if (from === 'error') t.check(typeof got.error === 'string', `${what}: an error (${JSON.stringify(got)})`);
    else t.equal([got.from, got.to], [Number(from), Number(to)], `${what}: the samples`);
    if (says === '-') t.equal(said, undefined, `${what}: nothing said`);
    else t.check(typeof said === 'string' && said.includes(says), `${what}: says '${says}': ${said}`);
  }
}

await browser.close();
t.finish();
