// The page's side of a worker: requests (protocol.js) go out with an id, and each answer
// resolves the promise of the request it carries the id of.
'use strict';

// Starts a worker from its source, under `name` if given; `onProgress` gets what it posts
// while it reads. ask.stop() ends the worker, and every request still waiting resolves to
// {cancelled: true}.
function makeRpc(source, onProgress, name) {
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })),
    name ? { name } : {});
  let nextId = 1;
  const waiting = new Map();
  worker.onmessage = (event) => {
    const answer = event.data;
    if (answer.kind === PROGRESS) return onProgress(answer);
    const resolve = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (resolve) resolve(answer);
  };
  // Sends `request` ({kind, ...}); resolves to the worker's answer.
  function ask(request) {
    request.id = nextId++;
    return new Promise((resolve) => {
      waiting.set(request.id, resolve);
      worker.postMessage(request);
    });
  }
  ask.stop = () => {
    worker.terminate();
    for (const resolve of waiting.values()) resolve({ cancelled: true });
    waiting.clear();
  };
  return ask;
}

if (typeof module !== 'undefined') module.exports = { makeRpc };
