// The find bar: the runs of a condition on one channel over the whole recording or within a
// range of it (the selection, the view, or two addresses), found by the core's event sink in
// the worker; the next and previous one in view, and every one marked on a row under the panels.
'use strict';

// The condition as sampledump-find names it: "above 100", "outside -20:20".
function conditionText(q) {
  return q.condition === 'outside' ? `outside ${q.low}:${q.high}` : `${q.condition} ${q.threshold}`;
}

// The worker's query from the scripting interface's ({channel, above | below | outside: [lo,
// hi] or 'lo:hi', hysteresis, min_samples, from, to}, from and to addresses), unchecked: the
// core checks it as sampledump-find checks its options, and says what is wrong.
function parseQuery(q) {
  const given = (v) => v !== undefined && v !== null;
  const whole = (v) => (given(v) && String(v).trim() !== '' ? Number(v) : NaN);
  // Which parts were given, for the core's check: 1 channel, 2 above, 4 below, 8 outside.
  const parts = (given(q.channel) ? 1 : 0) | (given(q.above) ? 2 : 0) | (given(q.below) ? 4 : 0) |
    (given(q.outside) ? 8 : 0);
  const address = (v) => (given(v) ? String(v).trim() : '');
  const query = { parts, channel: whole(q.channel), hysteresis: given(q.hysteresis) ? whole(q.hysteresis) : 0,
    least: given(q.min_samples) ? whole(q.min_samples) : 1, from: address(q.from), to: address(q.to) };
  if (given(q.outside)) {
    const [low, high] = Array.isArray(q.outside) ? q.outside : String(q.outside).split(':');
    Object.assign(query, { condition: 'outside', low: whole(low), high: whole(high) });
  } else {
    const condition = given(q.above) ? 'above' : 'below';
    Object.assign(query, { condition, threshold: whole(q[condition]) });
  }
  return query;
}

// The range the bar finds within, {from, to} as addresses ('' for none), or null with the reason
// on the page: the whole recording, the selection, the view, or the range fields' addresses.
function formRange(page) {
  const within = $('find-in').value;
  if (within === 'selection') {
    if (!page.selection) return findSays(page, 'Find: there is no selection to find within: Alt+drag across the panels to make one.');
    return { from: String(page.selection.from), to: String(page.selection.to) };
  }
  if (within === 'view') return { from: String(page.view.from), to: String(page.view.to) };
  if (within === 'range') return { from: $('find-from').value, to: $('find-to').value };
  return { from: '', to: '' };
}

// The query the bar's fields give, or null with the reason on the page.
function formQuery(page) {
  const value = $('find-value').value.trim();
  const condition = $('find-condition').value;
  const range = formRange(page);
  if (!range) return null;
  return { channel: $('find-channel').value, [condition]: value, hysteresis: $('find-hysteresis').value || 0,
    min_samples: $('find-least').value || 1, ...range };
}

// The find worker (finder.js): started once a recording is shown, so that a find does not wait
// for its core to compile, or by the find that needs it; ended by a cancel.
function startFinder(page) {
  if (!page.finder) page.finder = makeRpc(WORKER_SOURCE, (p) => showFindProgress(page, p), FINDER_NAME);
  return page.finder;
}

function askFinder(page, request) {
  return startFinder(page)(request);
}

// A find under way: how far it has read, and the control that cancels it.
function showFindProgress(page, p) {
  if (!page.finding) return;
  const percent = p.size ? Math.floor((100 * p.bytes) / p.size) : 0;
  $('find-count').textContent = `finding… ${percent}%`;
  $('find-count').title = $('find-count').textContent; // whole, where a narrow window cuts it
}

function showFinding(page, on) {
  page.finding = on;
  $('find-cancel').hidden = !on;
  if (on) $('find-count').textContent = 'finding…';
}

// Ends the find worker, and with it a find under way and the events it held.
function stopFinder(page) {
  if (page.finder) page.finder.stop();
  page.finder = null;
  showFinding(page, false);
}

// Cancels the find under way, if any, ending the find worker; true when there was one. The
// find's promise resolves to null.
function cancelFind(page) {
  if (!page.finding) return false;
  stopFinder(page);
  $('find-count').textContent = 'find cancelled';
  return true;
}

// Finds the runs of a query; resolves to what was found ({query, count, note, range, current,
// event}, `event` the current one's {from, to, peak}: the events themselves stay in the find
// worker), or null with the reason on the page, or null when it was cancelled.
async function runFind(page, q) {
  if (!page.samples) return null;
  acted();
  const query = parseQuery(q);
  // A find under way, and the events of the last one, give way to this one.
  if (page.finding) cancelFind(page);
  showFinding(page, true);
  const asked = { kind: FIND_REQUEST.find, file: page.file, name: page.summary.path, query };
  const answer = await askFinder(page, asked);
  if (answer.cancelled) return null;
  showFinding(page, false);
  if (answer.error) return findSays(page, `Find: ${answer.error}`);
  unsay('find'); // the last find's error, if it failed, holds no more
  if (answer.found.note) say(`Find: ${answer.found.note}`, 'note', 'find');
  page.found = { query, ...answer.found, current: -1, event: null };
  page.list.first = 0;
  showFindCount(page);
  drawEventMarks(page);
  page.plots.forEach((u) => u.redraw(false)); // no event shaded
  await showEventList(page);
  return page.found;
}

function findSays(page, text) {
  page.found = null;
  $('find-count').textContent = '';
  drawEventMarks(page);
  page.plots.forEach((u) => u.redraw(false));
  showEventList(page);
  say(text, 'error', 'find');
  return null;
}

function showFindCount(page) {
  const f = page.found;
  const n = grouped(f.count);
  if (f.current < 0 || !f.event) {
    const within = f.range ? ` in ${grouped(f.range.from)}–${grouped(f.range.to)}` : '';
    $('find-count').textContent = `${n} event${f.count === 1 ? '' : 's'}${within}`;
    $('find-count').title = $('find-count').textContent;
    return;
  }
  const e = f.event;
  $('find-count').textContent = `event ${grouped(f.current + 1)} of ${n}: ${grouped(e.from)}–${grouped(e.to)}, ` +
    `peak ${e.peak}`;
  $('find-count').title = $('find-count').textContent; // whole, where a narrow window cuts it
}

// The most events the scripting find() gives as objects at once; foundEvents gives the rest,
// a page at a time.
const FIND_PAGE_EVENTS = 100000;

// Events [first, first + count) of the find `found` as sampledump-find --json writes them,
// keys and values, with the page's name as their path; fewer past the last.
async function eventObjects(page, found, first, count) {
  if (page.found !== found) return [];
  const p = await askFinder(page, { kind: FIND_REQUEST.page, first, count, times: true });
  if (p.cancelled || p.error) return [];
  const q = found.query;
  return p.from.map((from, k) => ({
    path: page.summary.path, channel: q.channel, condition: conditionText(q),
    from_sample: from, to_sample: p.to[k], samples: p.to[k] - from + 1,
    from_time: p.times[k].from, to_time: p.times[k].to, peak: p.peak[k], peak_sample: p.peakSample[k],
  }));
}

// The index of the first event that starts at sample `at` or after it, from the find worker.
async function firstFrom(page, at) {
  return (await askFinder(page, { kind: FIND_REQUEST.from, at })).k;
}

// The event after the current one, or the one before for `step` -1. With none current, the
// first that starts in view or after it, or the last that starts in view or before it: from
// the whole recording, the first event or the last.
async function stepIndex(page, step) {
  const f = page.found;
  if (f.current >= 0) return f.current + step;
  return step > 0 ? firstFrom(page, page.view.from) : (await firstFrom(page, page.view.to + 1)) - 1;
}

// Goes to the next (step 1) or previous (step -1) event (showEvent). Resolves to its index, or
// -1 when there is none that way.
async function findStep(page, step) {
  const f = page.found;
  if (!f || !f.count) return -1;
  const k = await stepIndex(page, step);
  if (page.found !== f || k < 0 || k >= f.count) return -1;
  return showEvent(page, k);
}

// Makes event `k` the current one and moves the view to it: the view keeps its width about it,
// or widens to hold it whole. Resolves to k.
async function showEvent(page, k) {
  const f = page.found;
  acted();
  const p = await askFinder(page, { kind: FIND_REQUEST.page, first: k, count: 1 });
  if (page.found !== f || !p.from || !p.from.length) return -1;
  f.current = k;
  f.event = { from: p.from[0], to: p.to[0], peak: p.peak[0] };
  showFindCount(page);
  remember(page, 'jump');
  const e = f.event;
  const span = page.view.to - page.view.from + 1;
  const length = e.to - e.from + 1;
  const pad = Math.ceil(length / 4);
  await showView(page, length < span ? centreOn(page, (e.from + e.to) / 2) : setView(page, e.from - pad, e.to + pad));
  drawEventMarks(page);
  page.plots.forEach((u) => u.redraw(false)); // its shade, should the view not have moved
  await showEventList(page);
  return k;
}

if (typeof module !== 'undefined')
  module.exports = { startFinder, stopFinder, parseQuery, conditionText, runFind, cancelFind, eventObjects, findStep, FIND_PAGE_EVENTS };
