// The list of the events found, beside the panels: a page of them at a time, as many as its
// height holds, each a click from the view; the current one marked in the list and shaded in
// the panels.
'use strict';

const EVENT_ROW_PX = 20; // view.css gives each row this height

function listShown(page) {
  return page.found !== null && page.found.count > 0 && !page.list.closed;
}

// The height the panels are given (panels.js), which uPlot takes on only at its next commit.
function panelsHeight() {
  return panelHeights().reduce((sum, h) => sum + h, 0);
}

// How many rows the list holds beside panels `height` pixels high: what it takes besides its
// rows, and a row once there is one, are measured as they stand.
function listPageSize(height) {
  const box = $('events');
  const rows = $('events-rows');
  const besides = box.offsetHeight + parseFloat(getComputedStyle(box).marginTop) - rows.offsetHeight;
  const row = rows.firstElementChild ? rows.firstElementChild.getBoundingClientRect().height : EVENT_ROW_PX;
  return Math.max(3, Math.floor((height - besides) / row));
}

// The page that holds event `k` (the page shown for none), its first index a multiple of the
// page's size.
function pageStart(list, f) {
  let first = list.first;
  if (f.current >= 0 && (f.current < first || f.current >= first + list.size)) first = f.current;
  first = Math.max(0, Math.min(first, f.count - 1));
  return first - (first % list.size);
}

// Shows or hides the list as the last find and the user ask, fits its page to the panels'
// height and fills it; the panels are fitted again when it came or went.
async function showEventList(page) {
  const box = $('events');
  const shown = listShown(page);
  const changed = box.hidden === shown;
  box.hidden = !shown;
  $('find-list').setAttribute('aria-pressed', String(shown));
  $('find-list').disabled = page.found === null || page.found.count === 0;
  if (changed) resize(page);
  if (!shown) return;
  const list = page.list;
  const f = page.found;
  const height = panelsHeight();
  list.size = listPageSize(height);
  list.first = pageStart(list, f);
  await fillEventPage(page);
  // Rows of another height than was thought: the page is fitted again.
  const fits = listPageSize(height);
  if (fits === list.size || page.found !== f) return;
  list.size = fits;
  list.first = pageStart(list, f);
  await fillEventPage(page);
}

// The rows of the page from list.first: each event's first sample, length, peak and the time
// of its first sample, as sampledump-find writes them.
async function fillEventPage(page) {
  const f = page.found;
  const list = page.list;
  const first = list.first;
  const count = Math.min(list.size, f.count - first);
  // The page shown already: only the current event's mark moves.
  const rows = $('events-rows');
  if (list.shown && list.shown.found === f && list.shown.first === first && list.shown.count === count) {
    for (const row of rows.children) {
      if (Number(row.dataset.k) === f.current) row.setAttribute('aria-current', 'true');
      else row.removeAttribute('aria-current');
    }
    return;
  }
  const p = await askFinder(page, { kind: FIND_REQUEST.page, first, count, times: true });
  if (page.found !== f || list.first !== first || !p.from) return; // a newer find or page came meanwhile
  list.shown = { found: f, first, count };
  rows.replaceChildren();
  for (let i = 0; i < p.from.length; i++) {
    const k = first + i;
    const row = document.createElement('tr');
    row.dataset.k = String(k);
    if (k === f.current) row.setAttribute('aria-current', 'true');
    // The first sample is a button, for the keyboard; a click anywhere on the row does as much.
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = grouped(p.from[i]);
    button.title = `Show event ${grouped(k + 1)}`;
    const start = document.createElement('td');
    start.append(button);
    row.append(start);
    for (const text of [grouped(p.to[i] - p.from[i] + 1), String(p.peak[i]), p.times[i].from || '–'])
      row.insertCell().textContent = text;
    row.addEventListener('click', () => showEvent(page, k));
    rows.append(row);
  }
  const last = first + p.from.length;
  $('events-range').textContent = `${grouped(first + 1)}–${grouped(last)} of ${grouped(f.count)}`;
  $('events-previous').disabled = first === 0;
  $('events-next').disabled = last >= f.count;
}

// The panels changed their height: the list's page is fitted to it again, if it must be.
function fitEventList(page) {
  if (listShown(page) && listPageSize(panelsHeight()) !== page.list.size) showEventList(page);
}

// Turns the list's page by `step` pages.
function turnEventPage(page, step) {
  if (!listShown(page)) return;
  const list = page.list;
  const first = list.first + step * list.size;
  if (first < 0 || first >= page.found.count) return;
  list.first = first;
  fillEventPage(page);
}

// Shows or hides the list; it stays as it was left for the next find.
function toggleEventList(page) {
  if (!page.found || !page.found.count) return;
  page.list.closed = !page.list.closed;
  showEventList(page);
}

// Shades the current event on a panel, four pixels wide at least, so that a run of one sample
// in a wide view is seen.
function eventShadePlugin(page) {
  const shade = (u) => {
    const f = page.found;
    if (!f || f.current < 0 || !f.event) return;
    const ratio = window.devicePixelRatio || 1;
    let left = u.valToPos(f.event.from - 0.5, 'x', true);
    let right = u.valToPos(f.event.to + 0.5, 'x', true);
    if (right - left < 4 * ratio) {
      const middle = (left + right) / 2;
      left = middle - 2 * ratio;
      right = middle + 2 * ratio;
    }
    left = Math.max(u.bbox.left, left);
    right = Math.min(u.bbox.left + u.bbox.width, right);
    if (right <= left) return;
    u.ctx.save();
    u.ctx.fillStyle = colours.eventShade;
    u.ctx.fillRect(left, u.bbox.top, right - left, u.bbox.height);
    u.ctx.restore();
  };
  return { hooks: { draw: [shade] } };
}

function wireEventList(page) {
  $('find-list').addEventListener('click', () => toggleEventList(page));
  $('events-close').addEventListener('click', () => toggleEventList(page));
  $('events-previous').addEventListener('click', () => turnEventPage(page, -1));
  $('events-next').addEventListener('click', () => turnEventPage(page, 1));
}

if (typeof module !== 'undefined')
  module.exports = { showEventList, fitEventList, turnEventPage, toggleEventList, eventShadePlugin, wireEventList };
