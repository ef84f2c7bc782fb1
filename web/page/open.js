// Opening a recording (a File, a Blob or bytes, chosen, dropped or handed to the scripting
// interface) and following a file that grows.
'use strict';

const FOLLOW_INTERVAL_MS = 500;
const DRAW_WHILE_READING_MS = 250;

// Opens a File or Blob (named `name`), or bytes. Resolves to the summary, or null.
function open(page, source, name) {
  stopFollowing(page);
  let blob = source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) blob = new Blob([source]);
  if (!(blob instanceof Blob)) return Promise.reject(new TypeError('open() takes a File, a Blob or bytes'));
  const label = name !== undefined ? String(name) : blob.name !== undefined ? blob.name : 'recording';
  page.loaded = load(page, blob, label);
  return page.loaded;
}

// Nothing of the recording shown before stays: its picture, summary, view, range, readout
// and status. `label` names the file being opened, or none.
function forgetRecording(page, label) {
  page.summary = null;
  page.samples = 0;
  page.view = { from: 1, to: 1 };
  page.back = [];
  page.backRun = null;
  clearSelection(page);
  page.cursors.at = [null, null];
  page.cursors.asked++;
  page.cursors.figures = null;
  page.cursors.beforeClick = null;
  showCursorFigures(null);
  stopFinder(page); // its events, and a find under way, were of the recording before
  page.found = null;
  $('find-count').textContent = '';
  showEventList(page);
  clearPanels(page);
  showSummary(null);
  $('range').textContent = '';
  showReadout(page, null);
  $('status').textContent = '';
  $('file-name').textContent = label === undefined ? 'No recording open.' : label;
  $('hint').hidden = label !== undefined;
  showEmpty(null);
}

// What the place of the panels says while they show nothing: where to drop a recording, or,
// for a recording `s` that holds no samples, so.
function showEmpty(s) {
  const none = s !== null && s.samples === 0;
  $('empty-title').textContent = none ? `${s.path} holds no samples` : 'Drop a KM01 recording here';
  $('empty-why').hidden = !none;
  if (!none) return;
  const records = Object.entries(s.records).filter(([, n]) => n > 0).map(([tag, n]) => `${n} ${tag}`);
  $('empty-why').textContent = `Its ${grouped(s.bytes)} bytes are the header` +
    (records.length ? ` and records that are no sample (${records.join(', ')}).` : ' alone.') +
    ' Another recording can be dropped here.';
}

function showLoading(page, blob, label) {
  forgetRecording(page, label);
  page.fileSize = blob.size;
  page.file = blob;
  say('');
  $('progress').value = 0;
  $('progress').hidden = false;
  document.body.classList.add('loading');
}

async function load(page, blob, label) {
  showLoading(page, blob, label);
  const started = performance.now();
  // While the file is read, the whole of what is read so far is drawn four times a second: more
  // often would take the processor from the reading and decoding.
  const ticker = setInterval(() => {
    if (page.samples > 1 && !page.drawing) showView(page, setView(page, 1, page.samples), true);
  }, DRAW_WHILE_READING_MS);
  const answer = await page.ask({ kind: REQUEST.open, file: blob, name: label });
  clearInterval(ticker);
  document.body.classList.remove('loading');
  $('progress').hidden = true;
  if (answer.superseded) return null;
  if (answer.error) {
    await page.drawing; // a picture of what was read so far goes too
    page.fileSize = 0;
    forgetRecording(page);
    say(answer.error, 'error');
    return null;
  }
  showLoaded(page, answer.summary);
  startFinder(page);
  $('status').textContent = `read and decoded in ${(performance.now() - started).toFixed(0)} ms`;
  // A view from the link the page was opened with applies to the first recording opened.
  const wanted = page.linkedView;
  page.linkedView = null;
  if (page.linkNote) say([page.linkNote, $('message').textContent].filter(Boolean).join(' '), 'note');
  page.linkNote = '';
  const linked = wanted ? await linkedRange(page, wanted) : null;
  resizePanels(page); // to what the messages left of the window
  await showView(page, linked ? setView(page, linked.from, linked.to) : showAll(page));
  if (wanted) await linkedCursors(page, wanted);
  return page.summary;
}

function showLoaded(page, summary) {
  page.summary = summary;
  page.samples = summary.samples;
  showSummary(summary);
  showEmpty(summary);
  if (summary.cut_record !== null)
    say(`The recording ends inside its last record, tagged ${summary.cut_record.tag}, at byte ${summary.cut_record.offset}; its sample, if any, shows as the tool prints it.`, 'note');
}

// Follows a file that grows: `handle` is a FileSystemFileHandle, or anything whose getFile()
// resolves to the file's current contents as a Blob.
async function startFollowing(page, handle, name) {
  const first = await handle.getFile();
  const summaryNow = await open(page, first, name !== undefined ? name : first.name);
  if (!summaryNow) return null;
  page.follow = { handle, busy: false, name: summaryNow.path, seen: await fingerprint(first, first.size) };
  page.follow.timer = setInterval(() => checkGrowth(page), FOLLOW_INTERVAL_MS);
  $('follow').checked = true;
  return summaryNow;
}

function stopFollowing(page) {
  if (page.follow) clearInterval(page.follow.timer);
  page.follow = null;
  $('follow').checked = false;
}

// What is kept of a followed file's first `size` bytes to tell that it was replaced: its size
// and the bytes at its start and its end.
const FINGERPRINT_BYTES = 4096;
async function fingerprint(file, size) {
  const bytes = async (from, to) => new Uint8Array(await file.slice(from, to).arrayBuffer());
  return { size, head: await bytes(0, Math.min(size, FINGERPRINT_BYTES)),
    tail: await bytes(Math.max(0, size - FINGERPRINT_BYTES), size) };
}

// How `file` differs from what was read of it: 'shrank', 'replaced' (the bytes read are not
// the ones it now holds) or '' (the same, perhaps with more after them).
async function fileChange(file, seen) {
  if (file.size < seen.size) return 'shrank';
  const now = await fingerprint(file, seen.size);
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  return same(now.head, seen.head) && same(now.tail, seen.tail) ? '' : 'replaced';
}

// A followed file that shrank or was replaced is read again from its start, and the page says
// why until the next action.
async function readAgain(page, f, file, change) {
  const was = f.seen.size;
  const why = change === 'shrank' ? `shrank from ${grouped(was)} to ${grouped(file.size)} bytes`
    : 'was replaced by another file';
  page.loaded = load(page, file, f.name);
  const summaryNow = await page.loaded;
  if (page.follow !== f) return;
  f.seen = await fingerprint(file, file.size);
  say(`${f.name} ${why}: read again from its start.`, 'note', 'follow');
  if (!summaryNow) stopFollowing(page);
}

async function checkGrowth(page) {
  const f = page.follow;
  if (!f || f.busy) return;
  f.busy = true;
  try {
    const file = await f.handle.getFile();
    if (page.follow !== f) return;
    const change = await fileChange(file, f.seen);
    if (page.follow !== f) return;
    if (change) return await readAgain(page, f, file, change);
    if (file.size <= f.seen.size) return;
    const answer = await page.ask({ kind: REQUEST.grow, file });
    if (page.follow !== f || answer.error || !answer.grown) return;
    page.file = file;
    f.seen = await fingerprint(file, file.size);
    const atEnd = page.view.to >= page.samples;
    const span = page.view.to - page.view.from;
    page.summary = answer.summary;
    page.samples = page.summary.samples;
    showSummary(page.summary);
    await (atEnd ? showView(page, setView(page, page.samples - span, page.samples)) : draw(page));
  } catch (e) {
    const { text } = await page.ask({ kind: REQUEST.failure, key: 'changed' });
    say(`${page.summary ? page.summary.path : ''}: ${text}`, 'error');
    stopFollowing(page);
  } finally {
    f.busy = false;
  }
}

// The open button (a button, so that it takes the focus and the keys, which opens the hidden
// file field's chooser), the follow box (which asks for the file with a picker) and a drop on the
// page, followed when the box for dropped files is ticked.
function wireOpening(page) {
  for (const id of ['open', 'open-empty']) $(id).addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', (e) => {
    const file = e.target.files[0];
    if (file) open(page, file);
  });
  const canFollow = typeof window.showOpenFilePicker === 'function';
  for (const id of ['follow', 'follow-drop']) {
    $(id).disabled = !canFollow;
    if (!canFollow) $(`${id}-label`).title = 'This browser cannot re-read a file it was given';
  }
  $('follow').addEventListener('change', async (e) => {
    if (!e.target.checked) return stopFollowing(page);
    e.target.checked = false;
    try {
      const [handle] = await window.showOpenFilePicker();
      await startFollowing(page, handle);
    } catch (err) {
      /* the picker was closed */
    }
  });
  // While a file is dragged over the page, the drop zone shows it takes it.
  const dragging = (on) => document.body.classList.toggle('dragging', on);
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    dragging(true);
  });
  document.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) dragging(false);
  });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    dragging(false);
    const item = e.dataTransfer.items && e.dataTransfer.items[0];
    if (item && item.getAsFileSystemHandle && $('follow-drop').checked) {
      const handle = await item.getAsFileSystemHandle();
      if (handle && handle.kind === 'file') return startFollowing(page, handle);
    }
    const file = e.dataTransfer.files[0];
    if (file) open(page, file);
  });
}

if (typeof module !== 'undefined') module.exports = { wireOpening, open, startFollowing, stopFollowing };
