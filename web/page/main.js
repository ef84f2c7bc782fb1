// The page: opens a recording, hands it to the worker, and draws what the worker answers in
// three uPlot panels that share one x axis of sample numbers. Here the parts are only wired.
'use strict';

const page = makeState();
page.ask = makeRpc(WORKER_SOURCE, (p) => showProgress(page, p));
makePanels(page);
wireTheme(page);
wireOpening(page);
wireGoTo(page);
wireGestures(page);
wireHelp();
wireSave(page);
wireExport(page);
wireSpectrum(page);
wireFind(page);
wireCursors(page);
wireEventList(page);
$('all').addEventListener('click', () => (remember(page, 'jump'), showView(page, showAll(page))));
window.addEventListener('resize', () => resize(page));
window.addEventListener('hashchange', () => fragmentChanged(page));
page.linkedView = readFragment(page);
window.sampledumpView = makeApi(page);
