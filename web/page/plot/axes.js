// The panels' x axes: sample numbers on each panel, and under the bottom one the time of the
// timed samples.
'use strict';

function sampleLabel(v) {
  return Number.isInteger(v) ? grouped(v) : '';
}

// The time axis's labels: the anchors, none closer than a label's width to the one before.
function axisLabels(u, columns) {
  const labels = [];
  let last = -Infinity;
  for (const a of columns.anchors) {
    const at = u.valToPos(a.sample, 'x');
    if (at - last < 130) continue;
    last = at;
    labels.push({ x: a.sample, label: `${a.time}\nday ${a.day}` });
  }
  return labels;
}

// The axes of the panel of `channel`; the bottom one shows both x axes.
function panelAxes(page, channel, bottom) {
  const axes = [
    { show: bottom, label: bottom ? 'sample' : undefined, space: 110, values: (u, v) => v.map(sampleLabel) },
    { label: `channel ${channel}`, size: 60 },
  ];
  if (bottom) {
    axes.splice(1, 0, {
      scale: 'x',
      side: 2,
      size: 50,
      label: 'time of the timed samples',
      splits: (u) => (page.columns ? axisLabels(u, page.columns).map((a) => a.x) : []),
      values: (u) => (page.columns ? axisLabels(u, page.columns).map((a) => a.label) : []),
      grid: { show: false },
    });
  }
  return axes;
}

if (typeof module !== 'undefined') module.exports = { sampleLabel, axisLabels, panelAxes };
