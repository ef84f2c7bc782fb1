// The list of keys and gestures, over the page: `?` or the toolbar's button opens it, Escape
// or its button closes it. Its lines are the gesture registry's (gestures.js).
'use strict';

// Fills the list from the registry, once: a table for each of its parts.
function fillHelp() {
  const holder = $('keys-list');
  if (holder.childElementCount) return;
  for (const [title, lines] of gestureLines()) {
    const table = document.createElement('table');
    table.createCaption().textContent = title;
    for (const [shown, does] of lines) {
      const row = table.insertRow();
      const key = document.createElement('th');
      key.textContent = shown;
      row.append(key);
      row.insertCell().textContent = does;
    }
    holder.append(table);
  }
}

function showHelp() {
  const dialog = $('keys');
  if (dialog.open) return;
  fillHelp();
  dialog.showModal();
}

// Closes the list; false when it was not open.
function hideHelp() {
  const dialog = $('keys');
  if (!dialog.open) return false;
  dialog.close();
  return true;
}

function wireHelp() {
  $('help').addEventListener('click', showHelp);
  $('keys-close').addEventListener('click', hideHelp);
  // A click on the backdrop, outside the list's box, closes it too.
  $('keys').addEventListener('click', (e) => {
    if (e.target === $('keys')) hideHelp();
  });
}

if (typeof module !== 'undefined') module.exports = { showHelp, hideHelp, wireHelp };
