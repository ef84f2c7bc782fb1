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
  const listeners = new Map(); // what else the worker posts unasked, by its kind
  worker.onmessage = (event) => {
    const answer = event.data;
    if (answer.kind === PROGRESS) return onProgress(answer);
    if (listeners.has(answer.kind)) return listeners.get(answer.kind)(answer);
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
  // Hands what the worker posts unasked of `kind` to `take`.
  ask.listen = (kind, take) => listeners.set(kind, take);
  return ask;
}

if (typeof module !== 'undefined') module.exports = { makeRpc };
