// The line of the sample under the cursor, as the tool prints it, its time with its day.
'use strict';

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
      // A recording forgotten meanwhile (another opened, or a failed opening) shows no line.
      if (page.samples && answer.line !== null && answer.line !== undefined)
        $('readout').textContent = `sample ${grouped(n)}\t${answer.line.replace(/\n$/, '')}`;
    }
    state.busy = false;
  })();
}

function readoutPlugin(page) {
  return {
    hooks: {
      setCursor: [(u) => { if (u.cursor.left >= 0 && u.cursor.event) readout(page, u.posToVal(u.cursor.left, 'x')); }],
    },
  };
}

if (typeof module !== 'undefined') module.exports = { readout, readoutPlugin };
