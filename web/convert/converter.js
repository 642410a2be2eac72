// The main thread's side of the converter's worker. At most one conversion runs; requests
// made meanwhile collapse into one, whose input is taken only when it is sent, so the
// newest text wins and no result of an older one is ever handed on. A conversion that
// fails, in the worker's handler or out of its reach, is handed on as a failure, and the
// next request converts.
import workerSource from "tamsel-worker.txt";

// A conversion that takes longer than this is said to be running.
const busyAfter = 100;

export function createConverter({ onResult, onBusy, onFailure }) {
  const url = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
  let worker = null;
  let newest = 0;        // the number of the newest request
  let pending = null;    // the newest request not yet sent: { seq, input }
  let running = 0;       // the number of the request the worker has, 0 when none
  let busyTimer = 0;

  function send() {
    const job = pending;
    pending = null;
    running = job.seq;
    let input;
    try {
      input = job.input();
    } catch (error) {
      done(job.seq, { failed: (error && error.message) || String(error) });
      return;
    }
    worker.postMessage({ seq: job.seq, ...input });
    if (!busyTimer) busyTimer = setTimeout(() => onBusy(true), busyAfter);
  }

  // The reply to request `seq` (a result, or { failed }).
  function done(seq, data) {
    if (seq !== running) return;
    running = 0;
    if (pending) send();
    else {
      clearTimeout(busyTimer);
      busyTimer = 0;
      onBusy(false);
    }
    if (seq !== newest) return;
    if (data.failed !== undefined) onFailure(data.failed);
    else onResult(data);
  }

  // An error the worker's handler did not catch (its script's own, say) may leave the
  // request without a reply: it fails, and a new worker takes the next one.
  function start() {
    worker = new Worker(url);
    worker.onmessage = (event) => done(event.data.seq, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      lost(event.message || "the converter's worker stopped");
    };
    worker.onmessageerror = () => lost("the converter's reply could not be read");
  }

  function lost(reason) {
    worker.terminate();
    start();
    if (running) done(running, { failed: reason });
  }

  start();

  return {
    // `input` is called when the conversion starts and gives { text } or { bytes }.
    request(input) {
      pending = { seq: ++newest, input };
      if (!running) send();
    },
    // For the test entry: the next conversion fails in the worker, `how`: "throw" (in the
    // message handler, after the instance is made), "reject" (making the instance) or
    // "uncaught" (an error outside the handler, with no reply).
    failNext(how) {
      worker.postMessage({ testFailure: how });
    },
  };
}
