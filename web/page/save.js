// Save piece: the samples of the selection, or else of the view, as a recording of their
// own, cut by the core in the worker and handed to the browser as a download. Nothing leaves
// the machine.
'use strict';

// The name a piece is saved under: the recording's name without its .km01, then its first and
// last sample.
function pieceName(name, from, to) {
  const stem = String(name).replace(/\.km01$/i, '') || 'recording';
  return `${stem}-${from}-${to}.km01`;
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the blob's address by the time the click's task has run.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Saves samples [from, to] (the selection's or the view's when not given); resolves to the
// file's name, or null with the reason on the page.
async function saveRange(page, from, to) {
  if (!page.samples) return null;
  acted();
  const range = from === undefined ? page.selection || page.view : { from, to };
  const answer = await page.ask({ kind: REQUEST.save, from: Number(range.from), to: Number(range.to) });
  if (answer.error) {
    say(`Save piece: ${answer.error}`, 'error', 'save');
    return null;
  }
  unsay('save');
  const name = pieceName(page.summary.path, answer.from, answer.to);
  download(answer.blob, name);
  return name;
}

function wireSave(page) {
  $('save').addEventListener('click', () => saveRange(page));
  $('deselect').addEventListener('click', () => clearSelection(page));
}

if (typeof module !== 'undefined') module.exports = { pieceName, saveRange, wireSave };
