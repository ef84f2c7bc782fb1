// The clock's faults on the panels, as the core's time axis (time/time_axis.h) lays them out:
// where they are few, each gap and step back in view as a line between its timed sample and the
// sample before, across every panel, and its length at the top of the first panel ("gap
// 300.25 s", "back 1.75 s") in the row and on the side the core gives it, where it lets it
// stand; where they are many, a strip at the top of the first panel that shades each column
// holding any, as deep as the core's tint, in the colour of the kind most of them are.
'use strict';

const FAULT_FONT_PX = 11;
const FAULT_ROW_PX = FAULT_FONT_PX + 5; // a row of labels, box and all
const DENSITY_STRIP_PX = 8;

// The label of a fault whose line stands at canvas x `x`, in its row, beside the line on the
// side the core chose, on a box that hides the bands and any line behind it.
function faultLabel(u, x, fault, colour) {
  const [, , label, , left, row] = fault;
  const ctx = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const pad = 3 * ratio;
  const wide = ctx.measureText(label).width;
  const at = left ? x - pad - wide : x + pad;
  const top = u.bbox.top + row * FAULT_ROW_PX * ratio;
  ctx.fillStyle = colours.labelBox;
  ctx.fillRect(at - pad, top, wide + 2 * pad, (FAULT_FONT_PX + 4) * ratio);
  ctx.fillStyle = colour;
  ctx.fillText(label, at, top + 2 * ratio);
}

// The strip of the faults shaded where they lie: column k of the view is the plotting area's
// device pixel k (plot/columns.js).
function drawDensity(u, columns) {
  const ctx = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const scale = columns.pixels ? u.bbox.width / columns.pixels : 1;
  ctx.save();
  for (const [k, tint, gap] of columns.axis.density) {
    ctx.globalAlpha = tint;
    ctx.fillStyle = gap ? colours.fault.gap : colours.fault.back;
    const left = u.bbox.left + Math.round(k * scale);
    ctx.fillRect(left, u.bbox.top, Math.max(1, Math.round((k + 1) * scale) - Math.round(k * scale)),
      DENSITY_STRIP_PX * ratio);
  }
  ctx.restore();
}

// The faults' lines, solid for a gap and dashed for a step back, then with `labelled` the
// lengths the core lets stand over them; or with `labelled` the strip of their density.
function drawFaults(u, columns, labelled) {
  if (!columns || !columns.axis) return;
  if (labelled && columns.axis.density && columns.axis.density.length) drawDensity(u, columns);
  if (!columns.axis.faults.length) return;
  const ctx = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const { left, top, width, height } = u.bbox;
  ctx.save();
  ctx.lineWidth = Math.max(1, Math.round(ratio));
  ctx.font = `${FAULT_FONT_PX * ratio}px system-ui, sans-serif`;
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  const shown = [];
  for (const fault of columns.axis.faults) {
    const [at, gap, , stands] = fault;
    const x = Math.round(u.valToPos(at, 'x', true)) + 0.5;
    if (x < left || x > left + width) continue;
    const colour = gap ? colours.fault.gap : colours.fault.back;
    ctx.strokeStyle = colour;
    ctx.setLineDash(gap ? [] : [4 * ratio, 3 * ratio]);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    if (labelled && stands) shown.push([x, fault, colour]);
  }
  ctx.setLineDash([]);
  for (const [x, fault, colour] of shown) faultLabel(u, x, fault, colour);
  ctx.restore();
}

function faultsPlugin(page, labelled) {
  return { hooks: { draw: [(u) => drawFaults(u, page.columns, labelled)] } };
}

if (typeof module !== 'undefined') module.exports = { drawFaults, faultsPlugin };
