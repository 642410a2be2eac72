// The main thread's side of a converter worker (worker.js), handing on the newest result
// only. At most one request runs; requests made meanwhile collapse into one, whose input is
// taken only when it is sent, so the newest wins and no reply to an older one is ever handed
// on. A request that fails, in the worker's handler (a reply { failed }) or out of its reach
// (the worker's error event), is handed on as a failure; after the latter a new worker takes
// the next request.
//
//   createWorkerClient({ onReply, onFailure, onBusy, stopped, unreadable })
//     onReply(reply, job)     the reply to the newest request
//     onFailure(reason, job)  the newest request failed
//     onBusy(busy)            true once a request has run for BUSY_MS, false when none runs
//     stopped, unreadable     the reasons given when the worker stops without one of its
//                             own, or its reply cannot be read
//   returns
//     request(input)  input() is called when the request is sent and gives the job:
//                     { message, ...anything }, message posted to the worker with the
//                     request's seq; the job comes back with its reply
//     tell(message)   a message to the worker that has no reply (the test entry's)
import workerSource from "tamsel-worker.txt";

const BUSY_MS = 100;

let url = null;
const workerUrl = () => url || (url = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));

/**
 * A request's job: `message` goes to the worker; the rest is the requester's own.
 * @typedef {{ message: object } & Record<string, any>} Job
 */
/**
 * @param {object} options
 * @param {(reply: any, job: Job) => void} options.onReply
 * @param {(reason: string, job: Job | null) => void} options.onFailure  job is null when its input threw
 * @param {(busy: boolean) => void} [options.onBusy]
 * @param {string} [options.stopped]
 * @param {string} [options.unreadable]
 * @returns {{ request: (input: () => Job) => void, tell: (message: object) => void }}
 */
export function createWorkerClient({
  onReply, onFailure, onBusy = /** @type {(busy: boolean) => void} */ (() => {}),
  stopped = "the worker stopped", unreadable = "the worker's reply could not be read",
}) {
  let worker = null;
  let newest = 0;        // the number of the newest request
  let pending = null;    // the newest request not yet sent: { seq, input }
  let running = null;    // the request the worker has: { seq, job }, null when none
  let busyTimer = 0;

  function send() {
    const { seq, input } = pending;
    pending = null;
    running = { seq, job: null };
    try {
      running.job = input();
    } catch (error) {
      done(seq, { failed: (error && error.message) || String(error) });
      return;
    }
    worker.postMessage({ ...running.job.message, seq });
    if (!busyTimer) busyTimer = setTimeout(() => onBusy(true), BUSY_MS);
  }

  // The reply to request `seq` (a result, or { failed }).
  function done(seq, data) {
    if (!running || seq !== running.seq) return;
    const { job } = running;
    running = null;
    if (pending) send();
    else {
      clearTimeout(busyTimer);
      busyTimer = 0;
      onBusy(false);
    }
    if (seq !== newest) return;
    if (data.failed !== undefined) onFailure(data.failed, job);
    else onReply(data, job);
  }

  // An error the worker's handler did not catch may leave the request without a reply: it
  // fails, and a new worker takes the next one.
  function start() {
    worker = new Worker(workerUrl());
    worker.onmessage = (event) => done(event.data.seq, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      lost(event.message || stopped);
    };
    worker.onmessageerror = () => lost(unreadable);
  }

  function lost(reason) {
    worker.terminate();
    start();
    if (running) done(running.seq, { failed: reason });
  }

  start();
  return {
    request(input) {
      pending = { seq: ++newest, input };
      if (!running) send();
    },
    tell(message) {
      worker.postMessage(message);
    },
  };
}
