// The clock's faults on the panels: each gap and step back the core found in view (its time
// axis, time/time_axis.h) as a line between its timed sample and the sample before, across
// every panel, and its length at the top of the first panel ("gap 300.25 s", "back 1.75 s")
// where the core lets it stand, as sampledump-plot does: a label that would cover the one
// before is left out.
'use strict';

const FAULT_FONT_PX = 11;

// The label of a fault whose line stands at canvas x `x`: beside the line, on the side it fits,
// on a light box so that it reads over the bands; the box's right edge, or null when it would
// cover the label before, which ends at `after`.
function faultLabel(u, x, label, colour, after) {
  const ctx = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const { left, top, width } = u.bbox;
  const pad = 3 * ratio;
  const wide = ctx.measureText(label).width;
  let at = x + pad;
  if (at + wide + pad > left + width) at = x - pad - wide;
  if (at - pad < Math.max(left, after)) return null;
  ctx.fillStyle = colours.labelBox;
  ctx.fillRect(at - pad, top, wide + 2 * pad, (FAULT_FONT_PX + 4) * ratio);
  ctx.fillStyle = colour;
  ctx.fillText(label, at, top + 2 * ratio);
  return at + wide + pad;
}

// The faults' lines, solid for a gap and dashed for a step back, and with `labelled` the
// lengths the core lets stand. A label is measured too, and left out should it still cover the
// one before.
function drawFaults(u, columns, labelled) {
  if (!columns || !columns.axis || !columns.axis.faults.length) return;
  const ctx = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const { left, top, width, height } = u.bbox;
  ctx.save();
  ctx.lineWidth = Math.max(1, Math.round(ratio));
  ctx.font = `${FAULT_FONT_PX * ratio}px system-ui, sans-serif`;
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  let labelEnd = -Infinity;
  for (const [at, gap, label, stands] of columns.axis.faults) {
    const x = Math.round(u.valToPos(at, 'x', true)) + 0.5;
    if (x < left || x > left + width) continue;
    const colour = gap ? colours.fault.gap : colours.fault.back;
    ctx.strokeStyle = colour;
    ctx.setLineDash(gap ? [] : [4 * ratio, 3 * ratio]);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    if (!labelled || !stands) continue;
    const end = faultLabel(u, x, label, colour, labelEnd);
    if (end !== null) labelEnd = end;
  }
  ctx.restore();
}

function faultsPlugin(page, labelled) {
  return { hooks: { draw: [(u) => drawFaults(u, page.columns, labelled)] } };
}

if (typeof module !== 'undefined') module.exports = { drawFaults, faultsPlugin };
