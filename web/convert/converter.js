// The main thread's side of the converter's worker (worker_client.js): the newest text
// wins, no result of an older one is ever handed on, and a conversion that fails, in the
// worker's handler or out of its reach, is handed on as a failure while the next request
// converts.
import { createWorkerClient } from "./worker_client.js";

export function createConverter({ onResult, onBusy, onFailure }) {
  const client = createWorkerClient({
    onReply: (result) => onResult(result),
    onFailure: (reason) => onFailure(reason),
    onBusy,
    stopped: "the converter's worker stopped",
    unreadable: "the converter's reply could not be read",
  });

  return {
    // `input` is called when the conversion starts and gives { text } or { bytes }.
    request(input) {
      client.request(() => ({ message: input() }));
    },
    // For the test entry: the next conversion fails in the worker, `how`: "throw" (in the
    // message handler, after the instance is made), "reject" (making the instance) or
    // "uncaught" (an error outside the handler, with no reply).
    failNext(how) {
      client.tell({ testFailure: how });
    },
  };
}
