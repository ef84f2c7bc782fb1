// The page's worker: reads the recording as a stream, decodes it with the WebAssembly core and
// answers the page's questions. Built into the page after the core's glue (makeViewCore),
// protocol.js, decoder.js (makeDecoder), pieces.js, handlers.js and finder.js. Every request
// carries an id; the answer carries it back. Started under the name FINDER_NAME, the same
// source is the find worker (finder.js).
'use strict';

const ready = makeViewCore().then((core) => {
  decoder = makeDecoder(core);
  startPanels(core);
});

// Requests run one at a time, in order, except that views and lines may run while the main
// pass is waiting for the file's next bytes, and the panels' requests (panels.js) run beside
// the queue, a slice at a time.
let queue = Promise.resolve();

function answer(event) {
  const request = event.data;
  const handler = HANDLERS[request.kind];
  if (!handler) return;
  const run = async () => {
    let answer;
    try {
      await ready;
      answer = await handler(request);
    } catch (e) {
      answer = { error: String(e && e.message ? e.message : e) };
    }
    answer.id = request.id;
    answer.kind = request.kind;
    postMessage(answer, transferList(request.kind, answer));
  };
  if (request.kind === REQUEST.open || STEPPED.has(request.kind)) run();
  else queue = queue.then(run);
}

onmessage = self.name === FINDER_NAME ? answerFinder : answer;
