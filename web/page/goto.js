// Go to: a sample number, or the first timed sample at or after a time.
'use strict';

// A time as "[day D ]HH:MM:SS[.ffff]", in ten-thousandths of a second since 00:00 of day
// 1; null when the text is not one.
function parseTime(text) {
  const m = /^(?:day ([0-9]{1,5}) +)?([0-9]{1,3}):([0-9]{1,3}):([0-9]{1,3})(?:\.([0-9]{1,4}))?$/.exec(text);
  if (!m) return null;
  const day = m[1] === undefined ? 1 : Number(m[1]);
  if (day < 1) return null;
  const fraction = Number((m[5] || '').padEnd(4, '0'));
  return (day - 1) * 864000000 + ((Number(m[2]) * 60 + Number(m[3])) * 60 + Number(m[4])) * 10000 + fraction;
}

// Goes to a sample number, or to the first timed sample at or after a time; resolves to the
// sample for a time, or null when there is none.
async function goTo(page, text) {
  const t = String(text).trim();
  if (/^[0-9]{1,15}$/.test(t)) return showView(page, centreOn(page, Number(t)));
  const target = parseTime(t);
  if (target === null) {
    say('Go to takes a sample number, or a time as HH:MM:SS.ffff, after "day N " for a later day.', 'note');
    return null;
  }
  const answer = await page.ask({ kind: REQUEST.findTime, target });
  if (answer.n === null || answer.n === undefined) {
    say(`No timed sample at or after ${t}.`, 'note');
    return null;
  }
  await showView(page, centreOn(page, answer.n));
  return answer.n;
}

function wireGoTo(page) {
  $('goto').addEventListener('submit', (e) => {
    e.preventDefault();
    goTo(page, $('goto-text').value);
  });
}

if (typeof module !== 'undefined') module.exports = { parseTime, goTo, wireGoTo };
