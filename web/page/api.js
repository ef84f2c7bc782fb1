// The scripting interface, window.sampledumpView: what the tests and the benchmark drive the
// page through.
'use strict';

function makeApi(page) {
  return Object.freeze({
    // Opens a File, a Blob or bytes (ArrayBuffer or typed array), named `name`; resolves to
    // the summary, or null when it is no recording (the page shows the message).
    open: (source, name) => open(page, source, name),
    // Opens and follows a growing file: a FileSystemFileHandle or {getFile() -> Blob}.
    follow: (handle, name) => startFollowing(page, handle, name),
    stopFollowing: () => stopFollowing(page),
    // The summary of the recording shown, as sampledump-info --json prints it; null if none.
    summary: () => page.summary,
    // The message on the page, if any.
    message: () => $('message').textContent,
    // The view: the first and last sample drawn, counted from 1.
    view: () => ({ from: page.view.from, to: page.view.to }),
    // Shows samples [from, to]; resolves once they are drawn.
    setView: (from, to) => showView(page, setView(page, Number(from), Number(to))),
    showAll: () => showView(page, showAll(page)),
    // The sample `n` (counted from 1): {n, line, values, time}, line as the tool prints it,
    // time with its day ("D/HH:MM:SS.ffff") or null.
    async sample(n) {
      const answer = await page.ask({ kind: REQUEST.sample, n: Number(n) });
      return answer.sample ? { n: Number(n), ...answer.sample } : null;
    },
    // The samples two addresses give ('' or null for none), as every program resolves them:
    // {from, to}, with a note when the start lies in a gap of the clock, or {error} with the
    // resolver's message.
    async locate(from, to) {
      const text = (a) => (a === null || a === undefined ? '' : String(a));
      const answer = await page.ask({ kind: REQUEST.locate, from: text(from), to: text(to) });
      if (answer.error) return { error: answer.error };
      const range = { from: answer.from, to: answer.to };
      return answer.note ? { ...range, note: answer.note } : range;
    },
    // Goes to the first sample an address gives, as the Go to field does; resolves to that
    // sample, or null when there is none (the page says why).
    goTo: (text) => goTo(page, text),
    // Measures samples [from, to] as a selection and shows its figures: sampledump-info --from
    // --to --json's keys but for "anomalies", with "path" the name the page knows.
    stats: (from, to) => measure(page, Number(from), Number(to)),
    // Places the cursors A and B on samples `a` and `b` (null for none) and shows their figures;
    // resolves to them, as cursors() gives them.
    setCursors: (a, b) => placeCursors(page, a, b),
    // The cursors' figures: {a, b, delta}, each cursor {n, time, values, line} or null, time with
    // its day or null when untimed, line as the tool prints it; with both, delta {samples, seconds,
    // values}, B less A, seconds from the first timed sample between them to the last (null for
    // none); null before any cursor is placed.
    cursors: () => page.cursors.figures,
    // Finds the runs of a condition over the whole recording, or within the range between the
    // addresses `from` and `to` (either left out for the first or the last sample), as the find
    // bar does: `query` {channel, above | below | outside: [LO, HI] or 'LO:HI', hysteresis,
    // min_samples, from, to}.
    // Resolves to the events as sampledump-find --json writes them, at most the first
    // FIND_PAGE_EVENTS (100,000) of them, the array's `count` all there are; or null (the page
    // says why, or the find was cancelled). foundEvents(first, count) gives the others.
    async find(query) {
      const found = await runFind(page, query || {});
      if (!found) return null;
      const events = await eventObjects(page, found, 0, Math.min(found.count, FIND_PAGE_EVENTS));
      events.count = found.count;
      return events;
    },
    // Events [first, first + count) of the last find, as find() gives them; at most
    // FIND_PAGE_EVENTS at once.
    foundEvents: (first, count) => (page.found ? eventObjects(page, page.found, Math.max(0, Number(first)),
      Math.min(FIND_PAGE_EVENTS, Number(count))) : Promise.resolve([])),
    // Cancels the find under way; true when there was one, whose find() resolves to null.
    cancelFind: () => cancelFind(page),
    // Goes to the next (1) or previous (-1) event found; resolves to its index, or -1.
    findStep: (step) => findStep(page, Number(step) < 0 ? -1 : 1),
    // Saves samples [from, to], or without them the selection's or the view's, as a recording
    // of their own, downloaded as NAME-FROM-TO.km01; resolves to that name, or null.
    save: (from, to) => saveRange(page, from === undefined ? undefined : Number(from), Number(to)),
    // Exports samples [from, to], or without them the selection's or the view's, as
    // sampledump-export --from FROM --to TO writes them as CSV, downloaded as NAME-FROM-TO.csv;
    // resolves to that name, or null (cancelled, or the page says why).
    exportCsv: (from, to) => exportRange(page, from === undefined ? undefined : Number(from), Number(to)),
    // Stops the export under way.
    cancelExport: () => cancelExport(page),
    // Welch's estimate of samples [from, to] (the selection's or else the view's where left
    // out) as sampledump-spectrum --from --to makes it: `channel` 0 to 2 (all three left out),
    // `segment` a power of two (4096), `window` hann, hamming, blackman, flattop or boxcar,
    // `overlap` (0.5). Resolves to {from, to, rate, segments, stretches, frequencies, psd (an
    // array a channel), peaks (the 5 strongest a channel: {bin, frequency, power})}, or {error}.
    spectrum: (options) => scriptSpectrum(page, options || {}),
    // Shows (true) or hides (false) the Spectrum panel; resolves once it is drawn.
    showSpectrum: (shown) => toggleSpectrum(page, shown === undefined ? true : shown),
    // The panel's last estimate, as spectrum() gives it, or null.
    spectrumShown: () => page.spectrum.result,
    // What is drawn: the mode ('envelope', 'stretch' or 'samples') and the columns.
    drawn: () => page.columns,
    // Resolves when the file last opened has been read.
    loaded: () => page.loaded,
  });
}

if (typeof module !== 'undefined') module.exports = { makeApi };
