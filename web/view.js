// sampledump-view: the page. Opens a recording, hands it to the worker, and draws what the
// worker answers in three uPlot panels that share one x axis of sample numbers.
//
// Everything read from a file or a link reaches the document as text (textContent), never as
// markup. Samples are numbered from 1 everywhere, as the plot and the overview number them.
'use strict';

(function () {
  const CHANNEL_COLOURS = ['#1f5fa8', '#b5400d', '#2b7a2b'];
  const BAND_COLOURS = ['rgba(31,95,168,0.45)', 'rgba(181,64,13,0.45)', 'rgba(43,122,43,0.45)'];
  const FOLLOW_INTERVAL_MS = 500;
  const FRAGMENT_DELAY_MS = 150;
  const SHORTEST_VIEW = 8; // samples: deeper than this a zoom step does nothing

  const $ = (id) => document.getElementById(id);
  // Speed: one formatter for every number shown; toLocaleString builds one a call, which took
  // a tenth of a redraw for the axis labels alone.
  const grouped = new Intl.NumberFormat('en').format;

  // --- the worker ---

  const worker = new Worker(
    URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' })),
  );
  let nextId = 1;
  const waiting = new Map();
  worker.onmessage = (event) => {
    const answer = event.data;
    if (answer.kind === 'progress') return showProgress(answer);
    const resolve = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (resolve) resolve(answer);
  };
  function ask(request) {
    request.id = nextId++;
    return new Promise((resolve) => {
      waiting.set(request.id, resolve);
      worker.postMessage(request);
    });
  }

  // --- state ---

  let summary = null; // the summary of the recording shown, once read
  let samples = 0;
  let view = { from: 1, to: 1 };
  let follow = null; // {getFile, timer} while following a file
  let loaded = Promise.resolve(null);

  // --- messages and progress ---

  function say(text, kind) {
    const box = $('message');
    box.textContent = text;
    box.className = kind || '';
  }

  function showProgress(p) {
    if (!currentFileSize) return;
    $('progress').value = Math.min(1, p.bytes / currentFileSize);
    samples = p.samples;
    $('status').textContent = `${grouped(p.bytes)} bytes, ${grouped(p.samples)} samples`;
  }
  let currentFileSize = 0;

  // --- the summary ---

  function showSummary(s) {
    const rows = [
      ['file', s.path],
      ['bytes', grouped(s.bytes)],
      ['samples', `${grouped(s.samples)} (${grouped(s.timed_samples)} timed)`],
      ['records', Object.entries(s.records).map(([tag, n]) => `${tag} ${n}`).join(', ')],
      ['time', s.first_time === null ? 'no timed samples' :
        `${s.first_time} to ${s.last_time}, ${s.days} day${s.days === 1 ? '' : 's'}, ${s.elapsed_seconds} s`],
      ['clock', `${s.anomalies.step_backs} step${s.anomalies.step_backs === 1 ? '' : 's'} back, ${s.anomalies.gaps} gap${s.anomalies.gaps === 1 ? '' : 's'}`],
      ['cut record', s.cut_record === null ? 'none' :
        `the last record, tagged ${s.cut_record.tag}, at byte ${s.cut_record.offset}, is cut short`],
    ];
    s.channels.forEach((c, i) => {
      if (c.min !== null) rows.push([`channel ${i}`, `min ${c.min}, max ${c.max}, mean ${c.mean}`]);
    });
    const table = $('summary');
    table.replaceChildren();
    for (const [key, value] of rows) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      const td = document.createElement('td');
      th.textContent = key;
      td.textContent = value;
      tr.append(th, td);
      table.append(tr);
    }
  }

  // --- the panels ---

  let lastColumns = null;
  const plots = [];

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

  // Columns (envelope and stretch) are drawn by drawColumns, not as uPlot paths.
  const columnsDrawn = () => lastColumns !== null && lastColumns.mode !== 'samples';

  // The band of each column from its minimum to its maximum, and its mean, drawn after uPlot's
  // own series `seriesIdx` (2: the bands, 3: the means). Each column is one rectangle of whole
  // pixels from its first sample's edge to its last's, drawn with fillRect: as paths, even of
  // rectangles, the canvas rasterised them so slowly (about 13 ms a step for three panels) that
  // a redraw missed its frame. Columns that round to the same pixels are merged into one band,
  // since the band's colour is translucent and would darken where two overlapped. A band whose
  // minimum and maximum are equal still gets a pixel, and a mean is a level bar across its
  // column, so no spike is lost.
  function drawColumns(u, seriesIdx, channel) {
    if (!columnsDrawn() || (seriesIdx !== 2 && seriesIdx !== 3)) return;
    const { first, last } = lastColumns;
    const [, mins, maxs, means] = u.data;
    const { left: plotLeft, top: plotTop, width: plotWidth, height: plotHeight } = u.bbox;
    const plotRight = plotLeft + plotWidth;
    const plotBottom = plotTop + plotHeight;
    const bar = Math.max(1, Math.round(1.5 * (window.devicePixelRatio || 1)));
    const ctx = u.ctx;
    const fill = (left, top, right, bottom) => {
      top = Math.max(plotTop, top);
      bottom = Math.min(plotBottom, bottom);
      if (bottom > top) ctx.fillRect(left, top, right - left, bottom - top);
    };
    ctx.fillStyle = seriesIdx === 2 ? BAND_COLOURS[channel] : CHANNEL_COLOURS[channel];
    let band = null; // the band being merged: [left, top, right, bottom]
    for (let i = 0; i < first.length; i++) {
      const left = Math.max(plotLeft, Math.round(u.valToPos(first[i] - 0.5, 'x', true)));
      const right = Math.min(plotRight, Math.max(left + 1, Math.round(u.valToPos(last[i] + 0.5, 'x', true))));
      if (right <= left) continue;
      if (seriesIdx === 3) {
        const top = Math.round(u.valToPos(means[i], 'y', true) - bar / 2);
        fill(left, top, right, top + bar);
        continue;
      }
      const top = Math.floor(u.valToPos(maxs[i], 'y', true));
      const bottom = Math.max(top + 1, Math.ceil(u.valToPos(mins[i], 'y', true)));
      if (band && left < band[2]) {
        band[1] = Math.min(band[1], top);
        band[2] = Math.max(band[2], right);
        band[3] = Math.max(band[3], bottom);
        continue;
      }
      if (band) fill(...band);
      band = [left, top, right, bottom];
    }
    if (band) fill(...band);
  }

  // Single samples, joined; columns are drawn by drawColumns, each mean a level bar across its
  // column: a line joining the columns' means zigzags wherever a column spans more than a wave.
  function meanPath(u, seriesIdx, idx0, idx1) {
    if (columnsDrawn() || !lastColumns) return null;
    const xs = u.data[0];
    const ys = u.data[seriesIdx];
    const path = new Path2D();
    const spacing = idx1 > idx0 ? (u.valToPos(xs[idx1], 'x', true) - u.valToPos(xs[idx0], 'x', true)) / (idx1 - idx0) : Infinity;
    if (spacing >= 4 * (window.devicePixelRatio || 1)) {
      // Few samples: joined sample to sample, as separate segments, since joins cost more
      // than the lines.
      let x0 = u.valToPos(xs[idx0], 'x', true);
      let y0 = u.valToPos(ys[idx0], 'y', true);
      for (let i = idx0 + 1; i <= idx1; i++) {
        const x1 = u.valToPos(xs[i], 'x', true);
        const y1 = u.valToPos(ys[i], 'y', true);
        path.moveTo(x0, y0);
        path.lineTo(x1, y1);
        (x0 = x1), (y0 = y1);
      }
      return { stroke: path, fill: null };
    }
    // Samples a few pixels apart or closer: a stepped trace of whole-pixel rectangles, the
    // level of each sample to the next and the rise between them, which draws many times
    // faster than the same number of lines.
    const line = Math.max(1, Math.round(window.devicePixelRatio || 1));
    let x0 = Math.round(u.valToPos(xs[idx0], 'x', true));
    let y0 = Math.round(u.valToPos(ys[idx0], 'y', true));
    for (let i = idx0 + 1; i <= idx1; i++) {
      const x1 = Math.round(u.valToPos(xs[i], 'x', true));
      const y1 = Math.round(u.valToPos(ys[i], 'y', true));
      path.rect(x0, y0, Math.max(line, x1 - x0), line);
      path.rect(x1, Math.min(y0, y1), line, Math.abs(y1 - y0) + line);
      (x0 = x1), (y0 = y1);
    }
    return { stroke: null, fill: path };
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

  // The bottom panel is taller by its two x axes.
  const AXES_HEIGHT = 100;

  function panelHeight() {
    const holder = $('panels');
    return Math.max(140, Math.floor((window.innerHeight - holder.offsetTop - AXES_HEIGHT - 12) / 3));
  }

  function makePlots() {
    const holder = $('panels');
    const width = holder.clientWidth;
    const height = panelHeight();
    for (let c = 0; c < 3; c++) {
      const bottom = c === 2;
      const opts = {
        width,
        height: height + (bottom ? AXES_HEIGHT : 0),
        legend: { show: false },
        pxAlign: 0,
        // The same padding in every panel keeps their x axes aligned.
        padding: [8, 28, 0, 0],
        scales: { x: { time: false, auto: false }, y: { auto: true } },
        series: [
          {},
          { stroke: BAND_COLOURS[c], width: 1, points: { show: false }, paths: () => null },
          { stroke: BAND_COLOURS[c], fill: BAND_COLOURS[c], width: 1, points: { show: false }, paths: () => null },
          {
            stroke: CHANNEL_COLOURS[c],
            width: 1.5,
            fill: CHANNEL_COLOURS[c],
            paths: meanPath,
            // Each sample as a dot where there are at least 4 pixels a sample.
            points: {
              show: (u) => lastColumns !== null && lastColumns.mode === 'samples' &&
                lastColumns.first.length * 4 <= u.bbox.width / (window.devicePixelRatio || 1),
              size: 4,
            },
          },
          {
            stroke: '#000',
            paths: () => null,
            points: { show: true, size: 9, stroke: '#000', fill: '#f2c200', width: 1.5 },
          },
        ],
        axes: [
          { show: bottom, label: bottom ? 'sample' : undefined, space: 110, values: (u, v) => v.map(sampleLabel) },
          { label: `channel ${c}`, size: 60 },
        ],
        cursor: {
          sync: { key: 'sampledump-view' },
          drag: { x: true, y: false, setScale: false },
          bind: { dblclick: () => () => { showAll(); return null; } },
          points: { show: false },
          y: false,
        },
        hooks: {
          drawSeries: [(u, seriesIdx) => drawColumns(u, seriesIdx, c)],
          setSelect: [(u) => {
            if (u.select.width < 3) return;
            const a = u.posToVal(u.select.left, 'x');
            const b = u.posToVal(u.select.left + u.select.width, 'x');
            u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
            setView(a, b);
          }],
          setCursor: [(u) => { if (u.cursor.left >= 0 && u.cursor.event) readout(u.posToVal(u.cursor.left, 'x')); }],
        },
      };
      if (bottom) {
        opts.axes.splice(1, 0, {
          scale: 'x',
          side: 2,
          size: 50,
          label: 'time of the timed samples',
          splits: (u) => (lastColumns ? axisLabels(u, lastColumns).map((a) => a.x) : []),
          values: (u) => (lastColumns ? axisLabels(u, lastColumns).map((a) => a.label) : []),
          grid: { show: false },
        });
      }
      const data = [[], [], [], [], []];
      plots.push(new uPlot(opts, data, holder));
    }
  }

  function sampleLabel(v) {
    return Number.isInteger(v) ? grouped(v) : '';
  }

  // Fits the panels to the window below what stands above them.
  function resizePlots() {
    const holder = $('panels');
    const height = panelHeight();
    plots.forEach((u, c) => u.setSize({ width: holder.clientWidth, height: height + (c === 2 ? AXES_HEIGHT : 0) }));
  }

  function resize() {
    resizePlots();
    if (samples) draw();
  }

  function plotWidth() {
    return Math.max(100, Math.round(plots[0].bbox.width / (window.devicePixelRatio || 1)));
  }

  // --- the view ---

  let drawing = null; // the draw under way
  let drawAgain = false;

  // Shows samples [a, b] (fractions allowed: from the mouse), kept inside the recording, and
  // keeps it in the URL's fragment unless `quietly`.
  function setView(a, b, quietly) {
    if (!samples) return Promise.resolve();
    let from = Math.round(Math.min(a, b));
    let to = Math.round(Math.max(a, b));
    if (to - from + 1 < SHORTEST_VIEW) {
      const mid = (from + to) / 2;
      from = Math.round(mid - SHORTEST_VIEW / 2);
      to = from + SHORTEST_VIEW - 1;
    }
    const span = to - from;
    if (from < 1) (from = 1), (to = Math.min(samples, 1 + span));
    if (to > samples) (to = samples), (from = Math.max(1, samples - span));
    view = { from, to };
    if (!quietly) writeFragment();
    return draw();
  }

  function showAll() {
    return setView(1, samples);
  }

  // Asks the worker for the columns of the view and draws them; a request made while one is
  // under way is merged into one more draw after it.
  function draw() {
    if (drawing) {
      drawAgain = true;
      return drawing;
    }
    drawing = (async () => {
      do {
        drawAgain = false;
        const asked = view;
        const columns = await ask({ kind: 'view', from: asked.from, to: asked.to, width: plotWidth() });
        if (columns.error || columns.empty) continue;
        lastColumns = columns;
        const x = columnMiddles(columns);
        plots.forEach((u, c) => {
          u.batch(() => {
            u.setData(seriesData(columns, x, c), false);
            u.setScale('x', { min: asked.from - (asked.to > asked.from ? 0 : 0.5), max: asked.to + (asked.to > asked.from ? 0 : 0.5) });
          });
        });
        $('range').textContent = `samples ${grouped(asked.from)} to ${grouped(asked.to)}` +
          (columns.mode === 'samples' ? ', each sample drawn' : columns.mode === 'stretch' ? ', decoded again' : '');
      } while (drawAgain);
      drawing = null;
    })();
    return drawing;
  }

  // Zooms by `factor` (below 1: in) about sample `at`.
  function zoom(factor, at) {
    const span = view.to - view.from;
    const centre = at === undefined ? (view.from + view.to) / 2 : at;
    const left = (centre - view.from) / (span || 1);
    const next = Math.max(SHORTEST_VIEW - 1, span * factor);
    return setView(centre - left * next, centre + (1 - left) * next);
  }

  function pan(fraction) {
    const span = view.to - view.from;
    const step = Math.max(1, Math.round(span * fraction));
    return setView(view.from + step, view.to + step);
  }

  // --- the readout under the cursor ---

  let readoutBusy = false;
  let readoutNext = null;

  function readout(x) {
    const n = Math.round(x);
    if (!(n >= 1 && n <= samples)) return;
    readoutNext = n;
    if (readoutBusy) return;
    readoutBusy = true;
    (async () => {
      while (readoutNext !== null) {
        const n = readoutNext;
        readoutNext = null;
        const answer = await ask({ kind: 'line', n });
        if (answer.line !== null && answer.line !== undefined)
          $('readout').textContent = `sample ${grouped(n)}\t${answer.line.replace(/\n$/, '')}`;
      }
      readoutBusy = false;
    })();
  }

  // --- the URL fragment: #from=N&to=M ---

  // The fragment follows the view once it has rested for FRAGMENT_DELAY_MS: a step of a zoom
  // or a pan costs no history call, which took a millisecond of each redraw, and a fast run of
  // steps cannot reach the browser's limit on how often a page may change its address.
  let fragmentTimer = null;
  function writeFragment() {
    clearTimeout(fragmentTimer);
    fragmentTimer = setTimeout(() => {
      const fragment = `#from=${view.from}&to=${view.to}`;
      if (location.hash !== fragment) history.replaceState(null, '', fragment);
    }, FRAGMENT_DELAY_MS);
  }

  // The view a fragment asks for, or null with a note when it asks for anything else.
  function readFragment() {
    const hash = location.hash;
    if (hash === '' || hash === '#') return null;
    const match = /^#from=([0-9]{1,15})&to=([0-9]{1,15})$/.exec(hash);
    if (!match) {
      linkNote = 'The link\u2019s view was ignored: it must read #from=N&to=M with sample numbers.';
      say(linkNote, 'note');
      return null;
    }
    return { from: Number(match[1]), to: Number(match[2]) };
  }

  // --- go to ---

  // Shows sample `n` in the middle of a view as wide as the present one.
  function centreOn(n) {
    const span = Math.max(SHORTEST_VIEW, view.to - view.from);
    return setView(n - span / 2, n + span / 2);
  }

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

  // Goes to a sample number, or to the first timed sample at or after a time.
  async function goTo(text) {
    const t = String(text).trim();
    if (/^[0-9]{1,15}$/.test(t)) return centreOn(Number(t));
    const target = parseTime(t);
    if (target === null) {
      say('Go to takes a sample number, or a time as HH:MM:SS.ffff, after "day N " for a later day.', 'note');
      return null;
    }
    const answer = await ask({ kind: 'findTime', target });
    if (answer.n === null || answer.n === undefined) {
      say(`No timed sample at or after ${t}.`, 'note');
      return null;
    }
    await centreOn(answer.n);
    return answer.n;
  }

  // --- opening ---

  // Opens a File or Blob (named `name`), or bytes. Resolves to the summary, or null.
  function open(source, name) {
    stopFollowing();
    let blob = source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) blob = new Blob([source]);
    if (!(blob instanceof Blob)) return Promise.reject(new TypeError('open() takes a File, a Blob or bytes'));
    const label = name !== undefined ? String(name) : blob.name !== undefined ? blob.name : 'recording';
    loaded = load(blob, label);
    return loaded;
  }

  async function load(blob, label) {
    summary = null;
    samples = 0;
    currentFileSize = blob.size;
    say('');
    $('file-name').textContent = label;
    $('progress').value = 0;
    $('progress').hidden = false;
    document.body.classList.add('loading');
    const started = performance.now();
    // While the file is read, the whole of what is read so far is drawn once a second: more
    // often would take the processor from the reading and decoding.
    const ticker = setInterval(() => { if (samples > 1 && !drawing) setView(1, samples, true); }, 1000);
    const answer = await ask({ kind: 'open', file: blob, name: label });
    clearInterval(ticker);
    document.body.classList.remove('loading');
    $('progress').hidden = true;
    if (answer.superseded) return null;
    if (answer.error) {
      $('summary').replaceChildren();
      clearPlots();
      say(answer.error, 'error');
      $('status').textContent = '';
      return null;
    }
    summary = answer.summary;
    samples = summary.samples;
    showSummary(summary);
    resizePlots();
    if (summary.cut_record !== null)
      say(`The recording ends inside its last record, tagged ${summary.cut_record.tag}, at byte ${summary.cut_record.offset}; its sample, if it has one, is shown as the tool prints it.`, 'note');
    $('status').textContent = `read and decoded in ${(performance.now() - started).toFixed(0)} ms`;
    // A view from the link the page was opened with applies to the first recording opened.
    const wanted = linkedView;
    linkedView = null;
    if (linkNote) say([linkNote, $('message').textContent].filter(Boolean).join(' '), 'note');
    linkNote = '';
    await (wanted ? setView(wanted.from, wanted.to) : showAll());
    return summary;
  }

  function clearPlots() {
    lastColumns = null;
    plots.forEach((u) => u.setData([[], [], [], [], []]));
  }

  // --- follow ---

  // Follows a file that grows: `handle` is a FileSystemFileHandle, or anything whose getFile()
  // resolves to the file's current contents as a Blob.
  async function startFollowing(handle, name) {
    const first = await handle.getFile();
    const summaryNow = await open(first, name !== undefined ? name : first.name);
    if (!summaryNow) return null;
    follow = { handle, busy: false };
    follow.timer = setInterval(checkGrowth, FOLLOW_INTERVAL_MS);
    $('follow').checked = true;
    return summaryNow;
  }

  function stopFollowing() {
    if (follow) clearInterval(follow.timer);
    follow = null;
    $('follow').checked = false;
  }

  async function checkGrowth() {
    const f = follow;
    if (!f || f.busy) return;
    f.busy = true;
    try {
      const file = await f.handle.getFile();
      if (follow !== f || file.size <= summary.bytes + 0) return;
      const answer = await ask({ kind: 'grow', file });
      if (follow !== f || answer.error || !answer.grown) return;
      const atEnd = view.to >= samples;
      const span = view.to - view.from;
      summary = answer.summary;
      samples = summary.samples;
      showSummary(summary);
      await (atEnd ? setView(samples - span, samples) : draw());
    } catch (e) {
      say(`Error reading [${summary ? summary.path : ''}]`, 'error');
      stopFollowing();
    } finally {
      f.busy = false;
    }
  }

  // --- wiring ---

  function wire() {
    $('file').addEventListener('change', (e) => {
      const file = e.target.files[0];
      if (file) open(file);
    });
    const canFollow = typeof window.showOpenFilePicker === 'function';
    $('follow').disabled = !canFollow;
    $('follow-note').textContent = canFollow ? '' : '(this browser cannot re-read a file it was given)';
    $('follow').addEventListener('change', async (e) => {
      if (!e.target.checked) return stopFollowing();
      e.target.checked = false;
      try {
        const [handle] = await window.showOpenFilePicker();
        await startFollowing(handle);
      } catch (err) {
        /* the picker was closed */
      }
    });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', async (e) => {
      e.preventDefault();
      const item = e.dataTransfer.items && e.dataTransfer.items[0];
      if (item && item.getAsFileSystemHandle && $('follow-drop').checked) {
        const handle = await item.getAsFileSystemHandle();
        if (handle && handle.kind === 'file') return startFollowing(handle);
      }
      const file = e.dataTransfer.files[0];
      if (file) open(file);
    });
    $('goto').addEventListener('submit', (e) => {
      e.preventDefault();
      goTo($('goto-text').value);
    });
    $('all').addEventListener('click', showAll);
    $('panels').addEventListener('wheel', (e) => {
      if (!samples) return;
      e.preventDefault();
      const u = plots[0];
      const rect = u.over.getBoundingClientRect();
      const at = u.posToVal(e.clientX - rect.left, 'x');
      zoom(e.deltaY < 0 ? 0.8 : 1.25, at);
    }, { passive: false });
    // Shift+drag pans: taken before uPlot sees the press, which would start a selection.
    $('panels').addEventListener('mousedown', (e) => {
      if (!e.shiftKey || !samples) return;
      e.stopPropagation();
      e.preventDefault();
      const startX = e.clientX;
      const start = view;
      const perPixel = (start.to - start.from) / plots[0].over.clientWidth;
      const move = (m) => {
        const shift = Math.round((startX - m.clientX) * perPixel);
        setView(start.from + shift, start.to + shift);
      };
      const up = () => {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    }, true);
    document.addEventListener('keydown', (e) => {
      if (!samples || e.target.tagName === 'INPUT') return;
      const keys = {
        ArrowLeft: () => pan(e.shiftKey ? -0.01 : -0.25),
        ArrowRight: () => pan(e.shiftKey ? 0.01 : 0.25),
        ArrowUp: () => zoom(0.5),
        ArrowDown: () => zoom(2),
        '+': () => zoom(0.5),
        '=': () => zoom(0.5),
        '-': () => zoom(2),
        Home: showAll,
        Escape: showAll,
      };
      if (keys[e.key]) {
        e.preventDefault();
        keys[e.key]();
      }
    });
    window.addEventListener('resize', resize);
    window.addEventListener('hashchange', () => {
      const wanted = readFragment();
      if (wanted && samples) setView(wanted.from, wanted.to);
      else linkedView = wanted;
    });
  }

  makePlots();
  wire();
  let linkNote = ''; // why the link's view was ignored, until a recording is shown
  let linkedView = readFragment();

  // --- the scripting interface ---

  window.sampledumpView = Object.freeze({
    // Opens a File, a Blob or bytes (ArrayBuffer or typed array), named `name`; resolves to
    // the summary, or null when it is no recording (the page shows the message).
    open,
    // Opens and follows a growing file: a FileSystemFileHandle or {getFile() -> Blob}.
    follow: startFollowing,
    stopFollowing,
    // The summary of the recording shown, as sampledump-info --json prints it; null if none.
    summary: () => summary,
    // The message on the page, if any.
    message: () => $('message').textContent,
    // The view: the first and last sample drawn, counted from 1.
    view: () => ({ from: view.from, to: view.to }),
    // Shows samples [from, to]; resolves once they are drawn.
    setView: (from, to) => setView(Number(from), Number(to)),
    showAll,
    // The sample `n` (counted from 1): {n, line, values, time}, line as the tool prints it.
    async sample(n) {
      const answer = await ask({ kind: 'line', n: Number(n) });
      if (answer.line === null || answer.line === undefined) return null;
      const fields = answer.line.replace(/\n$/, '').split('\t');
      return {
        n: Number(n),
        line: answer.line,
        time: fields[0] === '::' ? null : fields[0],
        values: fields.slice(1).map(Number),
      };
    },
    // Goes to a sample number or a time ("[day D ]HH:MM:SS[.ffff]"), as the Go to field does;
    // resolves to the sample for a time, or null when there is none.
    goTo,
    // What is drawn: the mode ('envelope', 'stretch' or 'samples') and the columns.
    drawn: () => lastColumns,
    // Resolves when the file last opened has been read.
    loaded: () => loaded,
  });
})();
