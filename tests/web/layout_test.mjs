// sampledump-view.html's layout and drawing in Debian's headless chromium: at 1280×600 the
// three plotting areas are of one height and lie, with the time axis, in the first screen; at
// every size from 800×600 every control is in the window, which does not scroll sideways;
// every label drawn on a panel's canvas lies inside it, apart from the other panels' labels;
// a noisy wave draws as one solid band at every zoom; a failed opening leaves nothing of the
// recording shown before.
//
//   node layout_test.mjs PAGE NODE_MODULES GENERATOR
import { pathToFileURL } from 'node:url';
import { checker, generate, openPage, startChromium, temporaryFolder, writeRecording } from './support.mjs';

const [page, nodeModules, generator] = process.argv.slice(2);
const browser = await startChromium(nodeModules);
const t = checker();
const folder = temporaryFolder();

// Noisy slow waves across midnights, 2 million samples.
const realistic = generate(generator, folder, 'realistic', '8M');
const notes = writeRecording(folder, 'notes.txt', Buffer.from('these are notes, not samples\n'));

const tab = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width: 1280, height: 600 } });

// Every text drawn on a panel's canvas from now on, with its box in the canvas's pixels, as
// the canvas measures it under the transform it is drawn with.
await tab.evaluate(() => {
  window.texts = [];
  document.querySelectorAll('#panels canvas').forEach((canvas, panel) => {
    const ctx = canvas.getContext('2d');
    const fillText = ctx.fillText;
    ctx.fillText = function (text, x, y) {
      const m = ctx.measureText(text);
      const transform = ctx.getTransform();
      const corners = [[x - m.actualBoundingBoxLeft, y - m.actualBoundingBoxAscent],
        [x + m.actualBoundingBoxRight, y + m.actualBoundingBoxDescent]]
        .flatMap(([a, b]) => [[a, b], [a, y + m.actualBoundingBoxDescent], [x + m.actualBoundingBoxRight, b]])
        .map(([a, b]) => transform.transformPoint(new DOMPoint(a, b)));
      const xs = corners.map((p) => p.x);
      const ys = corners.map((p) => p.y);
      if (String(text).trim())
        window.texts.push({ panel, text: String(text), left: Math.min(...xs), right: Math.max(...xs),
          top: Math.min(...ys), bottom: Math.max(...ys) });
      return fillText.apply(this, arguments);
    };
  });
});

async function choose(path) {
  await tab.evaluate(() => { document.querySelector('#file').value = ''; });
  await tab.setInputFiles('#file', path);
  await tab.waitForFunction(() => document.querySelector('#progress').hidden);
  return tab.evaluate(() => window.sampledumpView.loaded());
}

const hintShown = () => tab.isVisible('#hint');
t.check(await hintShown(), 'before a recording: the hint to open one');
const summary = await choose(realistic);
t.check(summary !== null, 'realistic: opened');
t.check(!(await hintShown()), 'a recording open: no hint to open one');
const samples = summary.samples;

// The plotting areas (uPlot's overlay over each) and each panel's canvas, in CSS pixels.
const geometry = () => tab.evaluate(() => ({
  areas: [...document.querySelectorAll('#panels .u-over')].map((e) => e.getBoundingClientRect().toJSON()),
  canvases: [...document.querySelectorAll('#panels canvas')].map((e) => e.getBoundingClientRect().toJSON()),
  viewport: { width: innerWidth, height: innerHeight },
}));

// At each size the areas are of one height and everything lies in the window.
for (const [width, height] of [[1280, 600], [1600, 1000], [1024, 700]]) {
  await tab.setViewportSize({ width, height });
  // The panels refit to the new window in a frame after the resize: the refit it caused is
  // the change waited for (a refit that never comes fails the checks below).
  await tab.waitForFunction(([w, h]) => [...document.querySelectorAll('#panels canvas')]
    .every((c) => { const r = c.getBoundingClientRect(); return r.right <= w && r.bottom <= h; }),
  [width, height], { timeout: 5000 }).catch(() => {});
  await tab.evaluate(() => window.sampledumpView.showAll());
  const g = await geometry();
  const heights = g.areas.map((a) => a.height);
  t.check(Math.max(...heights) - Math.min(...heights) <= 2 && Math.min(...heights) >= 80,
    `${width}×${height}: the plotting areas are of one height: ${heights}`);
  const outside = g.canvases.filter((c) => c.top < 0 || c.left < 0 || c.bottom > height || c.right > width);
  t.equal(outside.length, 0, `${width}×${height}: the panels and the time axis in the window (${JSON.stringify(g.canvases.at(-1))})`);
}
await tab.setViewportSize({ width: 1280, height: 600 });

// Labels at views that put a long number or a time at an edge: the whole recording, views
// that end at the last sample, one that starts at the first, a stretch decoded again, and
// single samples.
const views = [[1, samples], [samples - 999999, samples], [1, 2000], [1000000, 1100000],
  [samples - 100, samples], [1234567, 1234667]];
for (const [from, to] of views) {
  const drawn = await tab.evaluate(async ([from, to]) => {
    window.texts = [];
    await window.sampledumpView.setView(from, to);
    const canvases = [...document.querySelectorAll('#panels canvas')];
    return { texts: window.texts, sizes: canvases.map((c) => [c.width, c.height]),
      tops: canvases.map((c) => c.getBoundingClientRect().top), ratio: devicePixelRatio };
  }, [from, to]);
  const what = `view ${from}..${to}`;
  const { texts, sizes, tops, ratio } = drawn;
  const outside = texts.filter((b) => b.left < 0 || b.top < 0 || b.right > sizes[b.panel][0] ||
    b.bottom > sizes[b.panel][1]);
  t.equal(outside.map((b) => b.text), [], `${what}: labels cut by their canvas's edge`);
  // Each panel shows its values; the bottom one its sample numbers and times too.
  const perPanel = [0, 1, 2].map((p) => texts.filter((b) => b.panel === p).length);
  t.check(perPanel[0] >= 3 && perPanel[1] >= 3 && perPanel[2] >= 7, `${what}: labels drawn per panel: ${perPanel}`);
  t.check(texts.some((b) => b.panel === 2 && /^(\d+\/)?\d\d:\d\d(:\d\d)?$|^\+[0-9.]+ s$|^[-+]?\d+$/.test(b.text)),
    `${what}: a time label, or samples from the timed sample nearest`);
  // Labels of neighbouring panels, in page pixels, at least 2 pixels apart.
  const onPage = texts.map((b) => ({ ...b, top: tops[b.panel] + b.top / ratio, bottom: tops[b.panel] + b.bottom / ratio }));
  const close = onPage.filter((a) => onPage.some((b) => b.panel === a.panel + 1 &&
    a.left < b.right && b.left < a.right && b.top - a.bottom < 2));
  t.equal(close.map((b) => `${b.panel}:${b.text}`), [], `${what}: labels within 2 pixels of the next panel's`);
}

// At 800×600, 1280×720 and 1920×1080, over the whole recording, its first faults of the clock
// and deep zooms: no two labels of a panel overlap, fault labels included, and the channels'
// values are labelled by whole numbers alone, since every value is one.
for (const [width, height] of [[800, 600], [1280, 720], [1920, 1080]]) {
  await tab.setViewportSize({ width, height });
  for (const [from, to] of [[1, samples], [200000, 600000], [1234567, 1234667], [1000011, 1000030]]) {
    const what = `${width}×${height}, view ${from}..${to}`;
    const { texts, lefts } = await tab.evaluate(async ([from, to]) => {
      window.texts = [];
      // The refit to the window's size draws too: the view's own drawing is waited for.
      await window.sampledumpView.setView(from, to);
      await window.sampledumpView.setView(from, to - 1);
      window.texts = [];
      await window.sampledumpView.setView(from, to);
      const ratio = devicePixelRatio;
      const lefts = [...document.querySelectorAll('#panels .uplot')].map((p) =>
        (p.querySelector('.u-over').getBoundingClientRect().left - p.querySelector('canvas').getBoundingClientRect().left) * ratio);
      return { texts: window.texts, lefts };
    }, [from, to]);
    // A label drawn again in the same place, as each redraw draws it, is one label.
    const drawn = texts.filter((a, i) => !texts.slice(i + 1).some((b) => b.panel === a.panel && b.text === a.text &&
      Math.abs(b.left - a.left) < 2 && Math.abs(b.top - a.top) < 2));
    const overlapping = [];
    for (let i = 0; i < drawn.length; i++)
      for (let j = i + 1; j < drawn.length; j++) {
        const [a, b] = [drawn[i], drawn[j]];
        if (a.panel === b.panel && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          overlapping.push(`${a.panel}: "${a.text}" and "${b.text}"`);
      }
    t.equal(overlapping, [], `${what}: labels that overlap`);
    const values = drawn.filter((b) => b.right <= lefts[b.panel] && !/^channel/.test(b.text)).map((b) => b.text);
    t.check(values.length >= 6, `${what}: ${values.length} value labels`);
    t.equal(values.filter((v) => !/^[-−]?\d+$/.test(v)), [], `${what}: value labels not whole`);
  }
}
await tab.setViewportSize({ width: 1280, height: 600 });

// A solid band: in every pixel column of a plotting area the drawn pixels are one run, and
// it meets the runs of the columns beside it. The noise moves a sample by up to 15 from the
// one before, which left gaps between columns where a column holds a sample or two.
const bandViews = [[1, samples], [1, samples >> 3], [1000000, 1020000], [1000000, 1002000]];
for (const [from, to] of bandViews) {
  await tab.evaluate(([from, to]) => window.sampledumpView.setView(from, to), [from, to]);
  const found = await tab.evaluate(() => [...document.querySelectorAll('#panels .uplot')].map((p) => {
    const canvas = p.querySelector('canvas');
    const c = canvas.getBoundingClientRect();
    const o = p.querySelector('.u-over').getBoundingClientRect();
    const ratio = devicePixelRatio;
    const [x0, y0, w, h] = [o.left - c.left, o.top - c.top, o.width, o.height].map((v) => Math.round(v * ratio));
    const pixels = canvas.getContext('2d').getImageData(x0, y0, w, h).data;
    const faults = { split: 0, apart: 0, empty: 0 };
    // The clock's faults are marked across the bands, by a line and a label beside it.
    const view = window.sampledumpView.view();
    const marked = window.sampledumpView.drawn().axis.faults.map(([at]) => (at - view.from) / (view.to - view.from) * w);
    let before = null;
    for (let x = 0; x < w; x++) {
      if (marked.some((m) => Math.abs(x - m) < 120 * ratio)) {
        before = null;
        continue;
      }
      let top = -1;
      let bottom = -1;
      let runs = 0;
      for (let y = 0; y < h; y++) {
        // Grid lines are faint; the band, its lines and the mean are not.
        if (pixels[(y * w + x) * 4 + 3] < 64) continue;
        if (bottom !== y - 1) runs++;
        if (top < 0) top = y;
        bottom = y;
      }
      if (runs === 0) faults.empty++;
      if (runs > 1) faults.split++;
      if (before && runs && (top > before[1] + 1 || bottom < before[0] - 1)) faults.apart++;
      before = runs ? [top, bottom] : null;
    }
    return faults;
  }));
  const mode = await tab.evaluate(() => window.sampledumpView.drawn().mode);
  t.equal(found, [0, 1, 2].map(() => ({ split: 0, apart: 0, empty: 0 })),
    `view ${from}..${to} (${mode}): pixel columns split, apart from their neighbour, or empty`);
}

// A failed opening after a good one: nothing of the old recording stays, and the message says
// why as sampledump-info does.
{
  await tab.evaluate(() => window.sampledumpView.setView(56041, 56090));
  const box = await tab.locator('#panels .u-over').first().boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await tab.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('sample'));
  t.equal(await choose(notes), null, 'not a recording: no summary');
  const seen = await tab.evaluate(() => ({
    message: window.sampledumpView.message(),
    summary: window.sampledumpView.summary(),
    drawn: window.sampledumpView.drawn(),
    texts: ['#file-name', '#digest', '#range', '#readout', '#status'].map((id) => document.querySelector(id).textContent.trim()),
    rows: document.querySelectorAll('#summary tr').length,
  }));
  t.equal(seen, {
    message: 'notes.txt: not a recording: no KM01 header', summary: null, drawn: null,
    texts: ['No recording open.', '', '', '', ''], rows: 0,
  }, 'not a recording after a recording: what the page shows');
  t.check(!(await tab.isVisible('#panels')), 'not a recording after a recording: no panels');
  t.check(await hintShown(), 'not a recording after a recording: the hint to open one');
  // The next recording is shown whole again.
  t.check((await choose(realistic)) !== null && (await tab.isVisible('#panels')) && !(await hintShown()),
    'a recording after a failed opening: shown, no hint');
}

// At 800×600, 1280×720 and 1920×1080, empty and with everything shown at once (a find stepped
// to an event with its list, the fields of a find within a range, a selection's figures, the
// cursors', the readout, a message): every control, the readout,
// the count, the row of events and the figures lie in the window, which does not scroll; the
// figures cover no panel's data; the list of keys opens inside the window.
for (const [width, height] of [[800, 600], [1280, 720], [1920, 1080]]) {
  const at = `${width}×${height}`;
  const sized = await openPage(browser, pathToFileURL(page).href, t, { viewport: { width, height } });
  const boxes = () => sized.evaluate(() => {
    const shown = [...document.querySelectorAll('button, input, select, summary, label, #readout, #range, #find-count, #find-marks, #selection, #cursors, #events, #message, #status')]
      .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
    const name = (e) => e.id || e.textContent.trim().slice(0, 20) || e.tagName;
    const out = shown.filter((e) => {
      const r = e.getBoundingClientRect();
      return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
    }).map((e) => `${name(e)} ${JSON.stringify(e.getBoundingClientRect().toJSON())}`);
    const page = document.documentElement;
    return { out, count: shown.length, scroll: [page.scrollWidth - innerWidth, page.scrollHeight - innerHeight] };
  });
  const empty = await boxes();
  t.equal([empty.out, empty.scroll], [[], [0, 0]], `${at}, no recording: controls out of the window, and its scroll`);
  await sized.setInputFiles('#file', realistic);
  await sized.waitForFunction(() => window.sampledumpView.summary() !== null);
  await sized.evaluate(async (samples) => {
    const v = window.sampledumpView;
    await v.loaded();
    await v.find({ channel: 1, above: -20 });
    await v.setView(samples >> 1, (samples >> 1) + 50000);
    await v.findStep(1);
    await v.stats(samples >> 1, (samples >> 1) + 20000);
    await v.setCursors((samples >> 1) + 100, (samples >> 1) + 40000);
    await v.goTo('noon'); // the longest of Go to's messages
  }, samples);
  // The fields of a find within a range of addresses take a row of the toolbar.
  await sized.selectOption('#find-in', 'range');
  const over = await sized.locator('#panels .u-over').first().boundingBox();
  await sized.mouse.move(over.x + over.width * 0.9, over.y + over.height / 2);
  await sized.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('sample'));
  // The panels are fitted to the rows above and below them once these have their size.
  await sized.waitForFunction(() => {
    const last = [...document.querySelectorAll('#panels .uplot')].at(-1).getBoundingClientRect();
    return Math.abs(document.querySelector('#find-marks').getBoundingClientRect().top - last.bottom) < 4;
  });
  const full = await boxes();
  t.equal([full.out, full.scroll], [[], [0, 0]], `${at}, everything shown: controls out of the window, and its scroll`);
  t.check(full.count > 20, `${at}: ${full.count} boxes checked`);
  const covered = await sized.evaluate(() => ['#selection', '#cursors'].map((id) => {
    const f = document.querySelector(id).getBoundingClientRect();
    return [...document.querySelectorAll('#panels .u-over')].map((e) => e.getBoundingClientRect())
      .filter((p) => f.left < p.right && p.left < f.right && f.top < p.bottom && p.top < f.bottom).length;
  }));
  t.equal(covered, [0, 0], `${at}: plotting areas the selection's and the cursors' figures cover`);
  await sized.click('#help');
  await sized.waitForFunction(() => document.querySelector('#keys').open);
  const list = await sized.evaluate(() => {
    const r = document.querySelector('#keys').getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  });
  t.check(list, `${at}: the list of keys inside the window`);
  await sized.close();
}

await browser.close();
t.finish();
