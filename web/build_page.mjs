// Builds the self-contained page: the template with uPlot's script and style, the page's own
// script and style, and the worker's source (the WebAssembly core's glue, with the module
// inlined, then decoder.js and worker.js) put in place of its markers.
//
//   node build_page.mjs CORE_JS OUTPUT_HTML
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [coreJs, output] = process.argv.slice(2);
if (!coreJs || !output) {
  console.error('usage: node build_page.mjs CORE_JS OUTPUT_HTML');
  process.exit(2);
}

const read = (path) => readFileSync(path, 'utf8');
const uplot = join(here, 'node_modules', 'uplot', 'dist');

// Text that goes inside a <script> or <style> element must not close it early.
function inline(text, what) {
  if (/<\/(script|style)/i.test(text) || text.includes('<!--')) {
    console.error(`build_page: ${what} holds text that would end its element early`);
    process.exit(1);
  }
  return text;
}

const workerSource = [read(coreJs), read(join(here, 'decoder.js')), read(join(here, 'worker.js'))].join('\n');
// A JSON string is a JavaScript string literal; with every '<' escaped it cannot end the
// script element it stands in.
const workerLiteral = JSON.stringify(workerSource).replace(/</g, '\\u003c');

const parts = {
  '/*@uplot-css@*/': inline(read(join(uplot, 'uPlot.min.css')), 'uPlot.min.css'),
  '/*@view-css@*/': inline(read(join(here, 'view.css')), 'view.css'),
  '/*@uplot-js@*/': inline(read(join(uplot, 'uPlot.iife.min.js')), 'uPlot.iife.min.js'),
  '/*@worker-source@*/': workerLiteral,
  '/*@view-js@*/': inline(read(join(here, 'view.js')), 'view.js'),
};

let page = read(join(here, 'sampledump-view.html'));
for (const [marker, text] of Object.entries(parts)) {
  const at = page.indexOf(marker);
  if (at < 0) {
    console.error(`build_page: the template has no ${marker}`);
    process.exit(1);
  }
  page = page.slice(0, at) + text + page.slice(at + marker.length);
}
writeFileSync(output, page);
