// Export CSV: the samples of the selection, or else of the view, as sampledump-export --from
// FROM --to TO writes them, made by the core's formatter in the worker (worker/panels.js) a
// slice at a time, with its progress shown and a button that cancels it, then downloaded as a
// piece is saved (save.js). Nothing leaves the machine.
'use strict';

// The name an export is saved under: the recording's name without its .km01, then its first
// and last sample.
function exportName(name, from, to) {
  const stem = String(name).replace(/\.km01$/i, '') || 'recording';
  return `${stem}-${from}-${to}.csv`;
}

function showExportProgress(p) {
  const bar = $('export-progress');
  bar.hidden = false;
  bar.max = p.of;
  bar.value = p.rows;
  $('export-status').textContent = `${grouped(p.rows)} of ${grouped(p.of)} rows`;
}

function endExportProgress() {
  $('export-progress').hidden = true;
  $('export-status').textContent = '';
  $('export-cancel').hidden = true;
  $('export').disabled = false;
}

// Exports samples [from, to] (the selection's or the view's when not given); resolves to the
// file's name, or null with the reason on the page (or none, when it was cancelled).
async function exportRange(page, from, to) {
  if (!page.samples) return null;
  acted();
  const range = from === undefined ? page.selection || page.view : { from, to };
  $('export').disabled = true;
  $('export-cancel').hidden = false;
  const answer = await page.ask({ kind: REQUEST.exportCsv, from: Number(range.from), to: Number(range.to) });
  endExportProgress();
  if (answer.cancelled) return null;
  if (answer.error || answer.refused) {
    say(`Export CSV: ${answer.error || answer.refused}`, 'error', 'export');
    return null;
  }
  unsay('export');
  const name = exportName(page.summary.path, answer.from, answer.to);
  download(answer.blob, name);
  return name;
}

function cancelExport(page) {
  return page.ask({ kind: REQUEST.exportCancel });
}

function wireExport(page) {
  page.ask.listen(EXPORT_PROGRESS, showExportProgress);
  $('export').addEventListener('click', () => exportRange(page));
  $('export-cancel').addEventListener('click', () => cancelExport(page));
}

if (typeof module !== 'undefined') module.exports = { exportName, exportRange, cancelExport, wireExport };
