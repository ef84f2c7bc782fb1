// The panels' axes: each channel's values on the left; under the bottom panel the sample
// numbers and the clock, whose labels, their places and the axis's name come from the core
// (time/time_axis.h). Their sizes are fixed, so that the bottom panel, taller by its x axes
// alone, has a plotting area as tall as the others.
'use strict';

const AXIS_FONT = '12px system-ui, sans-serif';
const TITLE_FONT = 'bold 12px system-ui, sans-serif';
const X_AXIS_SIZE = 28; // ticks, gap and one line of labels
const X_TITLE_SIZE = 18;
// Pixels the bottom panel's two x axes take, with their titles.
const X_AXES_HEIGHT = 2 * (X_AXIS_SIZE + X_TITLE_SIZE);
const LABEL_GAP = 28; // pixels at least between two time labels, as sampledump-plot keeps them

let measurer = null;
function textWidth(text) {
  if (!measurer) {
    measurer = document.createElement('canvas').getContext('2d');
    measurer.font = AXIS_FONT;
  }
  return measurer.measureText(text).width;
}

// The x, in CSS pixels of the panel's canvas, of the sample `v`.
const canvasX = (u, v) => u.bbox.left / (window.devicePixelRatio || 1) + u.valToPos(v, 'x');

// A label centred at `x` that would stand out of the canvas is left out, not cut.
const fitsAt = (u, x, width) => x - width / 2 >= 0 && x + width / 2 <= u.width;

function sampleLabels(u, splits) {
  return splits.map((v) => {
    const text = Number.isInteger(v) ? grouped(v) : '';
    return text && fitsAt(u, canvasX(u, v), textWidth(text)) ? text : '';
  });
}

// The room the core gives the time axis's labels on the bottom panel: its plotting area's width,
// a digit's width and the pixels between two labels, in CSS pixels.
function axisRoom(page) {
  const u = page.plots[2];
  return { width: u.bbox.width / (window.devicePixelRatio || 1), charPixels: textWidth('0'), labelGap: LABEL_GAP };
}

// The time axis's labels that stand whole in the canvas.
function axisLabels(u, columns) {
  if (!columns || !columns.axis) return [];
  return columns.axis.ticks.filter(([x, label]) => fitsAt(u, canvasX(u, x), textWidth(label)))
    .map(([x, label]) => ({ x, label }));
}

// Steps between ticks on an axis of whole numbers (the channels' values, the sample numbers):
// whole steps alone, so that no tick stands between two values.
const WHOLE_STEPS = [];
for (let ten = 1; ten <= 1e15; ten *= 10) WHOLE_STEPS.push(ten, 2 * ten, 5 * ten);

const axisName = (page) => (page.columns && page.columns.axis ? page.columns.axis.name : 'time');

// Every axis's colours, the theme's (theme.js) when it is drawn. uPlot takes an axis's grid and
// ticks whole in place of its own, so they are spelled out as uPlot has them but for the colour.
const allSplits = (u, splits) => splits;
const themed = {
  stroke: () => colours.axis,
  grid: { show: true, width: 2, filter: allSplits, stroke: () => colours.grid },
  ticks: { show: true, width: 2, size: 10, filter: allSplits, stroke: () => colours.ticks },
};
const xAxis = { ...themed, font: AXIS_FONT, labelFont: TITLE_FONT, size: X_AXIS_SIZE, labelSize: X_TITLE_SIZE,
  ticks: { ...themed.ticks, size: 6 }, gap: 4 };

// The axes of the panel of `channel`; the bottom one shows both x axes.
function panelAxes(page, channel, bottom) {
  const axes = [
    { ...xAxis, show: bottom, label: 'sample', space: 110, incrs: WHOLE_STEPS, values: sampleLabels },
    { ...themed, label: `channel ${channel}`, size: 60, font: AXIS_FONT, labelFont: TITLE_FONT, incrs: WHOLE_STEPS },
  ];
  if (bottom) {
    axes.splice(1, 0, {
      ...xAxis,
      scale: 'x',
      side: 2,
      label: () => axisName(page),
      splits: (u) => axisLabels(u, page.columns).map((a) => a.x),
      values: (u) => axisLabels(u, page.columns).map((a) => a.label),
      grid: { show: false },
    });
  }
  return axes;
}

if (typeof module !== 'undefined') module.exports = { X_AXES_HEIGHT, axisRoom, axisLabels, panelAxes };
