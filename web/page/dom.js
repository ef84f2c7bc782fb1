// What every part of the page uses to show things. Everything read from a file or a link
// reaches the document as text (textContent), never as markup.
'use strict';

const $ = (id) => document.getElementById(id);

// Speed: one formatter for every number shown; toLocaleString builds one a call, which took
// a tenth of a redraw for the axis labels alone.
const grouped = new Intl.NumberFormat('en').format;

// The message line above the recording: `kind` is '', 'note' or 'error'. A message stays only
// while its cause holds: `cause` names what said it, so that what ends the cause takes it back
// (unsay), and a cause that lasts only until the user's next action is over at it (acted).
function say(text, kind, cause) {
  const box = $('message');
  box.textContent = text;
  box.className = kind || '';
  box.dataset.cause = cause || '';
}

// Clears the message if `cause` said it.
function unsay(cause) {
  if ($('message').dataset.cause === cause) say('');
}

// What Go to said is about where it went, and what follow mode said of a file read again is
// about its reading: the next action (a view moved, a find, a selection, a piece saved, a key
// or a press on the panels) ends it.
const UNTIL_NEXT_ACTION = ['goto', 'follow'];
function acted() {
  if (UNTIL_NEXT_ACTION.includes($('message').dataset.cause)) say('');
}

if (typeof module !== 'undefined') module.exports = { $, grouped, say, unsay, acted };
