// The recording's summary, as a table of text, and the progress of its reading.
'use strict';

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// The table's rows: [key, value] pairs of text.
function summaryRows(s) {
  const rows = [
    ['file', s.path],
    ['bytes', grouped(s.bytes)],
    ['samples', `${grouped(s.samples)} (${grouped(s.timed_samples)} timed)`],
    ['records', Object.entries(s.records).map(([tag, n]) => `${tag} ${n}`).join(', ')],
    ['time', s.first_time === null ? 'no timed samples' :
      `${s.first_time} to ${s.last_time}, ${plural(s.days, 'day')}, ${s.elapsed_seconds} s`],
    ['clock', `${plural(s.anomalies.step_backs, 'step')} back, ${plural(s.anomalies.gaps, 'gap')}`],
    ['cut record', s.cut_record === null ? 'none' :
      `the last record, tagged ${s.cut_record.tag}, at byte ${s.cut_record.offset}, is cut short`],
  ];
  s.channels.forEach((c, i) => {
    if (c.min !== null) rows.push([`channel ${i}`, `min ${c.min}, max ${c.max}, mean ${c.mean}, stddev ${c.stddev}, rms ${c.rms}`]);
  });
  return rows;
}

// The line beside the file's name: samples and time span.
function digest(s) {
  const samples = `${grouped(s.samples)} samples (${grouped(s.timed_samples)} timed)`;
  if (s.first_time === null) return samples;
  return `${samples}, ${s.first_time} to ${s.last_time}, ${plural(s.days, 'day')}`;
}

// Shows the summary `s`, or none.
function showSummary(s) {
  const table = $('summary');
  table.replaceChildren();
  $('digest').textContent = s ? digest(s) : '';
  $('about').classList.toggle('filled', Boolean(s));
  if (!s) return;
  for (const [key, value] of summaryRows(s)) {
    const tr = document.createElement('tr');
    const th = document.createElement('th');
    const td = document.createElement('td');
    th.textContent = key;
    td.textContent = value;
    tr.append(th, td);
    table.append(tr);
  }
}

// What the worker has read so far: {bytes, samples}.
function showProgress(page, p) {
  if (!page.fileSize) return;
  $('progress').value = Math.min(1, p.bytes / page.fileSize);
  page.samples = p.samples;
  $('status').textContent = `${grouped(p.bytes)} bytes, ${grouped(p.samples)} samples`;
}

if (typeof module !== 'undefined') module.exports = { summaryRows, digest, showSummary, showProgress };
