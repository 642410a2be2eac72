// The main thread's side of the converter's worker. At most one conversion runs; requests
// made meanwhile collapse into one, whose input is taken only when it is sent, so the
// newest text wins and no result of an older one is ever handed on.
import workerSource from "tamsel-worker.txt";

// A conversion that takes longer than this is said to be running.
const busyAfter = 100;

export function createConverter({ onResult, onBusy, onFailure }) {
  const url = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
  const worker = new Worker(url);
  let newest = 0;        // the number of the newest request
  let pending = null;    // the newest request not yet sent: { seq, input }
  let sent = false;      // a conversion is running
  let busyTimer = 0;

  function send() {
    const job = pending;
    pending = null;
    sent = true;
    const input = job.input();
    worker.postMessage({ seq: job.seq, ...input });
    if (!busyTimer) busyTimer = setTimeout(() => onBusy(true), busyAfter);
  }

  worker.onmessage = (event) => {
    sent = false;
    if (pending) send();
    else {
      clearTimeout(busyTimer);
      busyTimer = 0;
      onBusy(false);
    }
    if (event.data.seq === newest) onResult(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    onFailure(event.message || "the converter stopped");
  };

  return {
    // `input` is called when the conversion starts and gives { text } or { bytes }.
    request(input) {
      pending = { seq: ++newest, input };
      if (!sent) send();
    },
  };
}
