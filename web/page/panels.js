// The three uPlot panels, one a channel, sharing one x axis of sample numbers: making them,
// fitting them to the window, and drawing the columns the worker answers for the view.
'use strict';

// Pixels above and below each plotting area, where its highest and lowest values' labels
// stand whole, apart from the next panel's; under the bottom panel's x axes, a few.
const PANEL_PADDING = 10;
const BOTTOM_PADDING = 4;
const SHORTEST_PLOT = 50; // pixels of plotting area, however small the window

// The panels' heights, [top, middle, bottom], that fill the window between what stands above
// them and what below (the row of events, a selection's and the cursors' figures), the three plotting areas of
// one height.
function panelHeights() {
  const holder = $('panels');
  const figures = $('figures');
  const below = MARKS_ROW + (figures.hidden ? 0 : figures.offsetHeight + 2);
  const others = 2 * (2 * PANEL_PADDING) + PANEL_PADDING + BOTTOM_PADDING + X_AXES_HEIGHT + below;
  const free = window.innerHeight - (holder.getBoundingClientRect().top + window.scrollY) - others - 2;
  const plot = Math.max(SHORTEST_PLOT, Math.floor(free / 3));
  const panel = plot + 2 * PANEL_PADDING;
  return [panel, panel, plot + PANEL_PADDING + BOTTOM_PADDING + X_AXES_HEIGHT];
}

// Band (minimum to maximum) and mean series are drawn by the columns plugin and meanPaths;
// the last series marks the timed samples.
function panelSeries(page, c) {
  return [
    {},
    { stroke: () => colours.band[c], width: 1, points: { show: false }, paths: () => null },
    { stroke: () => colours.band[c], fill: () => colours.band[c], width: 1, points: { show: false }, paths: () => null },
    {
      stroke: () => colours.channel[c],
      width: 1.5,
      fill: () => colours.channel[c],
      paths: meanPaths(page),
      // Each sample as a dot where there are at least 4 pixels a sample.
      points: {
        show: (u) => page.columns !== null && page.columns.mode === 'samples' &&
          page.columns.first.length * 4 <= u.bbox.width / (window.devicePixelRatio || 1),
        size: 4,
      },
    },
    {
      stroke: () => colours.timed.stroke,
      paths: () => null,
      points: { show: true, size: 9, stroke: () => colours.timed.stroke, fill: () => colours.timed.fill, width: 1.5 },
    },
  ];
}

function panelOptions(page, c, width, height) {
  const bottom = c === 2;
  return {
    width,
    height,
    legend: { show: false },
    pxAlign: 0,
    // The same padding left and right in every panel keeps their x axes aligned.
    padding: [PANEL_PADDING, 20, bottom ? BOTTOM_PADDING : PANEL_PADDING, 0],
    scales: { x: { time: false, auto: false }, y: { auto: true } },
    series: panelSeries(page, c),
    axes: panelAxes(page, c, bottom),
    cursor: {
      sync: { key: 'sampledump-view' },
      drag: { x: true, y: false, setScale: false },
      bind: clickBindings(page),
      points: { show: false },
      y: false,
    },
    plugins: [columnsPlugin(page, c), faultsPlugin(page, c === 0), gesturesPlugin(page), readoutPlugin(page),
      selectionPlugin(page), eventShadePlugin(page), cursorsPlugin(page, c === 0)],
  };
}

function makePanels(page) {
  const holder = $('panels');
  const width = holder.clientWidth;
  const heights = panelHeights();
  for (let c = 0; c < 3; c++) page.plots.push(new uPlot(panelOptions(page, c, width, heights[c]), [[], [], [], [], []], holder));
  // What stands above the panels or below them grows or shrinks (the toolbar wraps, a message
  // takes two lines, a selection's figures come or go): the panels are fitted again.
  // The list of events or the spectrum beside them comes, goes or widens: the panels take the
  // rest of the width.
  const sizes = new Map();
  const watcher = new ResizeObserver((entries) => {
    let changed = false;
    for (const e of entries) {
      const size = e.target.hidden ? '0' : ['events', 'spectrum'].includes(e.target.id) ? `${e.contentRect.width}` : `${e.contentRect.height}`;
      if (sizes.get(e.target) !== size) changed = true;
      sizes.set(e.target, size);
    }
    if (changed) resize(page);
  });
  for (const id of ['toolbar', 'top', 'message', 'where', 'figures', 'events', 'spectrum']) watcher.observe($(id));
}

// Fits the panels to the window below what stands above them.
function resizePanels(page) {
  const holder = $('panels');
  const heights = panelHeights();
  page.plots.forEach((u, c) => u.setSize({ width: holder.clientWidth, height: heights[c] }));
}

function resize(page) {
  resizePanels(page);
  fitEventList(page);
  if (page.samples) draw(page);
}

// No recording's picture: the panels are emptied and hidden until the next is drawn.
function clearPanels(page) {
  page.columns = null;
  page.plots.forEach((u) => u.setData([[], [], [], [], []]));
  document.body.classList.remove('shown');
}

// How many columns the worker is asked for across the plotting area: one a device pixel, each
// holding that pixel's samples (index/pixel_grid.h), so that no column stands across two pixels
// and none holds more samples than its neighbours but for a block's rounding.
function columnCount(page) {
  return Math.max(1, page.plots[0].bbox.width);
}

// Each column's middle, the x of all three panels.
function columnMiddles(columns) {
  const n = columns.first.length;
  const x = new Float64Array(n);
  for (let i = 0; i < n; i++) x[i] = (columns.first[i] + columns.last[i]) / 2;
  return x;
}

function seriesData(columns, x, channel) {
  const n = columns.first.length;
  const timed = new Array(n).fill(null);
  if (columns.mode === 'samples')
    for (let i = 0; i < n; i++) if (columns.timed[i]) timed[i] = columns.mean[channel][i];
  return [x, columns.min[channel], columns.max[channel], columns.mean[channel], timed];
}

// Draws the view the store was just given (`changed`, as the store's view maths return it),
// and keeps it in the URL's fragment unless `quietly`.
function showView(page, changed, quietly) {
  if (!changed) return Promise.resolve();
  if (!quietly) {
    acted();
    writeFragment(page);
  }
  return draw(page);
}

// Puts the columns the worker answered for `asked` in the panels.
function drawColumnsOf(page, asked, columns, pixels) {
  columns.pixels = pixels;
  page.columns = columns;
  const x = columnMiddles(columns);
  // Each sample half a sample either side of its middle, as the core lays the view on pixels.
  const edge = 0.5;
  page.plots.forEach((u, c) => {
    u.batch(() => {
      u.setData(seriesData(columns, x, c), false);
      u.setScale('x', { min: asked.from - edge, max: asked.to + edge });
    });
  });
  document.body.classList.add('shown');
  keepReadoutInView(page);
  drawEventMarks(page);
  panelsFollow(page);
  $('range').textContent = `samples ${grouped(asked.from)} to ${grouped(asked.to)}` +
    (columns.mode === 'samples' ? ', each sample drawn' : columns.mode === 'stretch' ? ', decoded again' : '');
}

// Asks the worker for the columns of the view and draws them; a request made while one is
// under way is merged into one more draw after it.
function draw(page) {
  if (page.drawing) {
    page.drawAgain = true;
    return page.drawing;
  }
  page.drawing = (async () => {
    do {
      page.drawAgain = false;
      // The width left to the panels changed (the window, the list of events beside them) and
      // the observers have not yet told: they are fitted before they are drawn.
      if (page.plots[0].width !== $('panels').clientWidth) resizePanels(page);
      const asked = page.view;
      const pixels = columnCount(page);
      const columns = await page.ask({ kind: REQUEST.view, from: asked.from, to: asked.to, width: pixels,
        axis: axisRoom(page) });
      if (columns.error || columns.empty) continue;
      drawColumnsOf(page, asked, columns, pixels);
    } while (page.drawAgain);
    page.drawing = null;
  })();
  return page.drawing;
}

if (typeof module !== 'undefined') module.exports = { makePanels, resize, resizePanels, clearPanels, showView, draw };
