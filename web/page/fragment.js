// The view in the URL's fragment, #from=N&to=M: a link opens a recording at the view it shows.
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

// The view a fragment asks for, or null with a note when it asks for anything else.
function readFragment(page) {
  const hash = location.hash;
  if (hash === '' || hash === '#') return null;
  const match = /^#from=([0-9]{1,15})&to=([0-9]{1,15})$/.exec(hash);
  if (!match) {
    page.linkNote = 'The link\u2019s view was ignored: it must read #from=N&to=M with sample numbers.';
    say(page.linkNote, 'note');
    return null;
  }
  return { from: Number(match[1]), to: Number(match[2]) };
}

// The fragment changed: its view is shown now, or once a recording is.
function fragmentChanged(page) {
  const wanted = readFragment(page);
  if (wanted && page.samples) showView(page, setView(page, wanted.from, wanted.to));
  else page.linkedView = wanted;
}

if (typeof module !== 'undefined') module.exports = { writeFragment, readFragment, fragmentChanged };
