// Builds the self-contained page: the template with uPlot's script and style, the page's own
// script and style, and the worker's source (the reader worker's source, the WebAssembly
// core's glue with the module inlined, fft.js, then the worker's files) put in place of its
// markers.
// No bundler: the files of each list are joined in its order, the page's inside one function
// so that only window.sampledumpView is seen from outside.
//
//   node build_page.mjs CORE_JS OUTPUT_HTML
import { readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

// Each list in the order its files are joined: what a file uses when it is loaded comes
// before it; what its functions call when they run may come anywhere in the list.
const READER = ['worker/protocol.js', 'worker/reader.js'];
const WORKER = ['worker/protocol.js', 'worker/decoder.js', 'worker/pieces.js', 'worker/panels.js',
  'worker/handlers.js', 'worker/finder.js', 'worker/worker.js'];
const PAGE = ['worker/protocol.js', 'page/dom.js', 'page/theme.js', 'page/store.js', 'page/rpc.js',
  'page/plot/columns.js', 'page/plot/paths.js', 'page/plot/axes.js', 'page/plot/faults.js', 'page/panels.js',
  'page/fragment.js', 'page/summary.js', 'page/readout.js', 'page/open.js', 'page/goto.js',
  'page/save.js', 'page/export.js', 'page/spectrum.js', 'page/measure.js', 'page/cursors.js', 'page/find.js', 'page/events.js', 'page/marks.js', 'page/gestures.js', 'page/help.js', 'page/api.js', 'page/main.js'];

const here = dirname(fileURLToPath(import.meta.url));
const [coreJs, output] = process.argv.slice(2);
if (!coreJs || !output) {
  console.error('usage: node build_page.mjs CORE_JS OUTPUT_HTML');
  process.exit(2);
}

function fail(message) {
  console.error(`build_page: ${message}`);
  process.exit(1);
}

const read = (path) => readFileSync(path, 'utf8');
const readAll = (list) => list.map((file) => read(join(here, file))).join('\n');
const uplot = join(here, 'node_modules', 'uplot', 'dist');

// A file under page/ or worker/ that no list names would be left out of the page unseen.
function checkListed() {
  const listed = new Set([...READER, ...WORKER, ...PAGE]);
  const walk = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? walk(join(dir, entry.name)) : [join(dir, entry.name)]);
  for (const path of [...walk(join(here, 'page')), ...walk(join(here, 'worker'))]) {
    const file = relative(here, path).split('\\').join('/');
    if (file.endsWith('.js') && !listed.has(file)) fail(`${file} is in no list of build_page.mjs`);
  }
}

// Text that goes inside a <script> or <style> element must not close it early.
function inline(text, what) {
  if (/<\/(script|style)/i.test(text) || text.includes('<!--'))
    fail(`${what} holds text that would end its element early`);
  return text;
}

// A JSON string is a JavaScript string literal; with every '<' escaped it cannot end the
// script element it stands in.
const literal = (text) => JSON.stringify(text).replace(/</g, '\\u003c');

checkListed();
// fft.js (MIT), the spectrum's transform in the worker, is a CommonJS module: its FFT is taken
// from the exports of a module of its own.
const fft = `const FFT = (() => {\nconst module = { exports: {} };\n${read(join(here, 'node_modules', 'fft.js', 'lib', 'fft.js'))}\nreturn module.exports;\n})();`;
const workerSource = [`const READER_SOURCE = ${literal(readAll(READER))};`, read(coreJs), fft, readAll(WORKER)].join('\n');
const pageSource = `(function () {\n'use strict';\n${readAll(PAGE)}\n})();`;

const parts = {
  '/*@uplot-css@*/': inline(read(join(uplot, 'uPlot.min.css')), 'uPlot.min.css'),
  '/*@view-css@*/': inline(read(join(here, 'view.css')), 'view.css'),
  '/*@uplot-js@*/': inline(read(join(uplot, 'uPlot.iife.min.js')), 'uPlot.iife.min.js'),
  '/*@worker-source@*/': literal(workerSource),
  '/*@page-js@*/': inline(pageSource, 'the page\u2019s script'),
};

let page = read(join(here, 'sampledump-view.html'));
for (const [marker, text] of Object.entries(parts)) {
  const at = page.indexOf(marker);
  if (at < 0) fail(`the template has no ${marker}`);
  page = page.slice(0, at) + text + page.slice(at + marker.length);
}
// Written beside the page and renamed, so a failed build leaves no half page behind.
writeFileSync(`${output}.tmp`, page);
renameSync(`${output}.tmp`, output);
