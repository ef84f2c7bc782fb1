// The reader worker: reads the file as a stream and hands its pieces to the decoding worker,
// which gives it credit for READ_AHEAD pieces at a time, so memory stays bounded. Built after
// protocol.js into a worker of its own, started by the decoding worker (pieces.js).
//
// Messages in: {id, blob, credit} starts a reading (and ends the one before), {id, credit}
// gives more credit, {id, cancel} ends it. Out: {id, piece}, {id, done} or {id, failed}.
'use strict';

let job = null;
onmessage = (event) => {
  const m = event.data;
  if (m.blob) {
    if (job) job.cancelled = true;
    job = { id: m.id, credit: m.credit, wake: null, cancelled: false };
    read(job, m.blob);
  } else if (job && m.id === job.id) {
    if (m.cancel) job.cancelled = true;
    else job.credit += m.credit;
    if (job.wake) job.wake();
  }
};

async function read(job, blob) {
  try {
    const reader = blob.stream().getReader();
    for (;;) {
      while (job.credit <= 0 && !job.cancelled) await new Promise((r) => (job.wake = r));
      if (job.cancelled) return reader.cancel();
      const { done, value } = await reader.read();
      if (done) return postMessage({ id: job.id, done: true });
      job.credit--;
      const message = { id: job.id, piece: value };
      postMessage(message, transferList(PIECE, message));
    }
  } catch (e) {
    postMessage({ id: job.id, failed: true });
  }
}
