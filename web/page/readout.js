// The line of the sample under the cursor, as the tool prints it, its time with its day: always
// a sample in view, or nothing.
'use strict';

const inView = (page, n) => n >= page.view.from && n <= page.view.to;

// Shows the line of sample `n`, or nothing for null.
function showReadout(page, n, line) {
  page.readout.shown = n;
  $('readout').textContent = n === null ? ' ' : `sample ${grouped(n)}\t${line.replace(/\n$/, '')}`;
}

// The view moved: a sample it no longer holds is not shown.
function keepReadoutInView(page) {
  if (page.readout.shown !== null && !inView(page, page.readout.shown)) showReadout(page, null);
}

// Shows the line of the sample nearest `x`. While the worker is asked for one line, only the
// last sample the cursor reached is asked for next.
function readout(page, x) {
  const n = Math.round(x);
  if (!(n >= 1 && n <= page.samples)) return;
  const state = page.readout;
  state.next = n;
  if (state.busy) return;
  state.busy = true;
  (async () => {
    while (state.next !== null) {
      const n = state.next;
      state.next = null;
      const answer = await page.ask({ kind: REQUEST.line, n });
      // A recording forgotten meanwhile (another opened, or a failed opening), or a view
      // moved off the sample, shows no line.
      if (page.samples && answer.line !== null && answer.line !== undefined && inView(page, n))
        showReadout(page, n, answer.line);
    }
    state.busy = false;
  })();
}

function readoutPlugin(page) {
  return {
    hooks: {
      setCursor: [(u) => {
        const over = u.cursor.left >= 0;
        page.pointer = over ? Math.round(u.posToVal(u.cursor.left, 'x')) : null;
        if (over && u.cursor.event) readout(page, u.posToVal(u.cursor.left, 'x'));
      }],
    },
  };
}

if (typeof module !== 'undefined') module.exports = { readout, showReadout, keepReadoutInView, readoutPlugin };
