// What every part of the page uses to show things. Everything read from a file or a link
// reaches the document as text (textContent), never as markup.
'use strict';

const $ = (id) => document.getElementById(id);

// Speed: one formatter for every number shown; toLocaleString builds one a call, which took
// a tenth of a redraw for the axis labels alone.
const grouped = new Intl.NumberFormat('en').format;

// The message line above the recording: `kind` is '', 'note' or 'error'.
function say(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = kind || '';
}

if (typeof module !== 'undefined') module.exports = { $, grouped, say };
