// A reader worker: reads its stripes of the file and hands them to the decoding worker, which
// gives it credit for a few stripes at a time, so memory stays bounded. Built after protocol.js
// into a worker of its own; the decoding worker starts a few (pieces.js), each reading every
// `readers`-th stripe of `stripe` bytes from its `index` on, so that the file is read by several
// at once while the decoder takes the stripes in order.
//
// Messages in: {id, blob, credit, stripe, index, readers} starts a reading (and ends the one
// before), {id, credit} gives more credit, {id, cancel} ends it. Out: {id, piece}, in order, a
// stripe each (the stream's pieces when it is the one reader), {id, done} or {id, failed}.
'use strict';

let job = null;
onmessage = (event) => {
  const m = event.data;
  if (m.blob) {
    if (job) job.cancelled = true;
    job = { id: m.id, credit: m.credit, wake: null, cancelled: false };
    read(job, m.blob, m.stripe, m.index, m.readers);
  } else if (job && m.id === job.id) {
    if (m.cancel) job.cancelled = true;
    else job.credit += m.credit;
    if (job.wake) job.wake();
  }
};

// Posts a piece, handing its bytes over.
function post(job, piece) {
  const message = { id: job.id, piece };
  postMessage(message, transferList(PIECE, message));
}

// Waits for credit; false once the reading has ended.
async function credited(job) {
  while (job.credit <= 0 && !job.cancelled) await new Promise((r) => (job.wake = r));
  if (job.cancelled) return false;
  job.credit--;
  return true;
}

// The one reader reads the file as a stream, faster than in stripes of its own.
async function stream(job, blob) {
  const reader = blob.stream().getReader();
  for (;;) {
    if (!(await credited(job))) return reader.cancel();
    const { done, value } = await reader.read();
    if (done) return;
    post(job, value);
  }
}

async function read(job, blob, stripe, index, readers) {
  try {
    if (readers === 1) {
      await stream(job, blob);
      return job.cancelled || postMessage({ id: job.id, done: true });
    }
    for (let at = index * stripe; at < blob.size; at += readers * stripe) {
      if (!(await credited(job))) return;
      const piece = new Uint8Array(await blob.slice(at, Math.min(blob.size, at + stripe)).arrayBuffer());
      if (job.cancelled) return;
      post(job, piece);
    }
    postMessage({ id: job.id, done: true });
  } catch (e) {
    postMessage({ id: job.id, failed: true });
  }
}
