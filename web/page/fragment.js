// The view in the URL's fragment, #from=A&to=B, and the cursors, &a=X&b=Y: a link opens a
// recording at the view it shows, with its cursors. A, B, X and Y are addresses, as every
// program takes them, resolved by the core; the page writes them as sample numbers.
'use strict';

// The fragment follows the view once it has rested for FRAGMENT_DELAY_MS: a step of a zoom or
// a pan costs no history call, which took a millisecond of each redraw, and a fast run of
// steps cannot reach the browser's limit on how often a page may change its address.
const FRAGMENT_DELAY_MS = 150;

function writeFragment(page) {
  clearTimeout(page.fragmentTimer);
  page.fragmentTimer = setTimeout(() => {
    const [a, b] = page.cursors.at;
    const fragment = `#from=${page.view.from}&to=${page.view.to}` + (a !== null ? `&a=${a}` : '') +
      (b !== null ? `&b=${b}` : '');
    if (location.hash !== fragment) history.replaceState(null, '', fragment);
  }, FRAGMENT_DELAY_MS);
}

// A note after the message already on the page.
function addNote(text) {
  say([$('message').textContent, text].filter(Boolean).join(' '), 'note');
}

// The parts a fragment may have: the view's ends and the cursors.
const FRAGMENT_PARTS = ['from', 'to', 'a', 'b'];

// The addresses a fragment asks for, {from, to, a, b} ('' for none), or null with a note when
// it asks for anything else.
function readFragment(page) {
  const hash = location.hash;
  if (hash === '' || hash === '#') return null;
  let wanted = { from: '', to: '', a: '', b: '' };
  try {
    for (const part of hash.slice(1).split('&')) {
      const [name, value, more] = part.split('=');
      if (!FRAGMENT_PARTS.includes(name) || value === undefined || more !== undefined || wanted[name]) throw part;
      wanted[name] = decodeURIComponent(value);
    }
    if (!wanted.from && !wanted.to && !wanted.a && !wanted.b) throw hash;
  } catch (e) {
    wanted = null; // a part of no such name, twice, or an escape that is no character
  }
  if (!wanted) {
    page.linkNote = 'The link\u2019s view was ignored: it must read #from=A&to=B, and a=X&b=Y for the cursors, with addresses.';
    say(page.linkNote, 'note');
  }
  return wanted;
}

// The samples a link's addresses give, {from, to}; null, with a note that says why, when they
// give none or the link gives only cursors.
async function linkedRange(page, wanted) {
  if (!wanted.from && !wanted.to) return null;
  const answer = await page.ask({ kind: REQUEST.locate, from: wanted.from, to: wanted.to });
  if (answer.error) {
    addNote(`The link\u2019s view was ignored: ${answer.error}`);
    return null;
  }
  if (answer.note) addNote(answer.note);
  return { from: answer.from, to: answer.to };
}

// The fragment changed: its view is shown now, or once a recording is.
async function fragmentChanged(page) {
  const wanted = readFragment(page);
  if (!wanted || !page.samples) {
    page.linkedView = wanted;
    return;
  }
  const range = await linkedRange(page, wanted);
  if (range) {
    remember(page, 'jump');
    await showView(page, setView(page, range.from, range.to));
  }
  await linkedCursors(page, wanted);
}

if (typeof module !== 'undefined')
  module.exports = { writeFragment, readFragment, linkedRange, fragmentChanged };
