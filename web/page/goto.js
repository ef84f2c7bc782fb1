// Go to: an address, as every program takes one (a sample number, [D/]HH:MM[:SS[.f]] or +S),
// resolved by the core; the view moves to the sample it gives.
'use strict';

// Samples about the one gone to when Go to leaves the view of the whole recording.
const GOTO_NEIGHBOURS = 10000;

// Says `text` on the page as Go to's own message, which the next action clears.
function gotoSays(page, text, kind) {
  say(text, kind, 'goto');
}

// Goes to the first sample an address gives: from the view of the whole recording to a window
// of GOTO_NEIGHBOURS samples about it, else keeping the view's width. Resolves to that sample,
// or null with the resolver's message on the page; a start in a gap of the clock says so.
async function goTo(page, text) {
  acted();
  if (!page.samples) return null;
  const answer = await page.ask({ kind: REQUEST.locate, from: String(text).trim(), to: '' });
  if (answer.error) {
    gotoSays(page, `Go to: ${answer.error}`, 'error');
    return null;
  }
  const n = answer.from;
  const whole = page.view.from === 1 && page.view.to === page.samples;
  const half = GOTO_NEIGHBOURS / 2;
  remember(page, 'jump');
  await showView(page, whole ? setView(page, n - half, n + half - 1) : centreOn(page, n));
  if (answer.note) gotoSays(page, `Go to: ${answer.note}`, 'note');
  return n;
}

function wireGoTo(page) {
  $('goto').addEventListener('submit', (e) => {
    e.preventDefault();
    goTo(page, $('goto-text').value);
  });
}

if (typeof module !== 'undefined') module.exports = { GOTO_NEIGHBOURS, goTo, wireGoTo };
