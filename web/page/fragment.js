// The view in the URL's fragment, #from=A&to=B: a link opens a recording at the view it shows.
// A and B are addresses, as every program takes them, resolved by the core; the page writes the
// view it shows as sample numbers.
'use strict';

// The fragment follows the view once it has rested for FRAGMENT_DELAY_MS: a step of a zoom or
// a pan costs no history call, which took a millisecond of each redraw, and a fast run of
// steps cannot reach the browser's limit on how often a page may change its address.
const FRAGMENT_DELAY_MS = 150;

function writeFragment(page) {
  clearTimeout(page.fragmentTimer);
  page.fragmentTimer = setTimeout(() => {
    const fragment = `#from=${page.view.from}&to=${page.view.to}`;
    if (location.hash !== fragment) history.replaceState(null, '', fragment);
  }, FRAGMENT_DELAY_MS);
}

// A note after the message already on the page.
function addNote(text) {
  say([$('message').textContent, text].filter(Boolean).join(' '), 'note');
}

// The addresses a fragment asks for, {from, to} ('' for none), or null with a note when it
// asks for anything else.
function readFragment(page) {
  const hash = location.hash;
  if (hash === '' || hash === '#') return null;
  const match = /^#(?:from=([^&]*))?(?:&?to=([^&]*))?$/.exec(hash);
  let wanted = null;
  try {
    if (match && (match[1] || match[2]))
      wanted = { from: decodeURIComponent(match[1] || ''), to: decodeURIComponent(match[2] || '') };
  } catch (e) {
    wanted = null; // an escape that is no character
  }
  if (!wanted) {
    page.linkNote = 'The link\u2019s view was ignored: it must read #from=A&to=B with addresses.';
    say(page.linkNote, 'note');
  }
  return wanted;
}

// The samples a link's addresses give, {from, to}; null, with a note that says why, when they
// give none.
async function linkedRange(page, wanted) {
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
  if (!range) return;
  remember(page, 'jump');
  await showView(page, setView(page, range.from, range.to));
}

if (typeof module !== 'undefined')
  module.exports = { writeFragment, readFragment, linkedRange, fragmentChanged };
