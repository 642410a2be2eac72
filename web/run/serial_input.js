// Serial into the Run panel's chip: bytes typed in #serial-input go to USART0's receiver, one
// frame time apart at the chip's setting of the moment, the receiver on or off (off, they are
// lost, as a chip's receiver sees nothing then); on the chip they fare as on an ATmega328P's receiver: a
// two-byte buffer in front of the shift register, a byte left waiting in the shift register
// lost when the next one starts (DOR0 set with the byte after it), the buffer emptied when
// RXEN0 is cleared (chip/usart_rx.js).
import { createSendBox } from "../ui/send_box.js";

// The receiver's counts in words.
function countsText({ queued: waiting, received, read, overrun, lostOff, off }) {
  let text = `Received ${received} byte${received === 1 ? "" : "s"}, the program read ${read}.`;
  if (waiting > 0) text += ` ${waiting} to go, one frame time apart.`;
  if (off) {
    text += " The receiver is off (RXEN0 clear in UCSR0B): a chip receives nothing then, so what " +
      "comes in is lost until the program sets it.";
  }
  if (lostOff > 0) text += ` ${lostOff} lost with the receiver off.`;
  if (overrun > 0) {
    text += ` ${overrun} lost to overrun (DOR0): the program left ${overrun === 1 ? "a byte" : "bytes"} ` +
      "unread while the buffer was full.";
  }
  return text;
}

// The controls, handed in: the send box's (#serial-input, #serial-mode, #serial-eol,
// #serial-send and its note), #serial-echo and the state in #serial-in-state. `echo(bytes)`
// shows sent bytes in the output when asked to.
export function createSerialInput({ input, mode, eol, send, note, echoBox, state }, { echo }) {
  let receiver = null;
  let going = false;

  function showButtons() {
    send.disabled = !going;
  }

  function show() {
    if (!receiver) {
      state.textContent = going ? "" : "Start a run to send to the chip.";
      for (const key of ["queued", "received", "read", "overrun", "lostOff"]) delete state.dataset[key];
      delete state.dataset.rxOff;
      return;
    }
    const r = receiver.counts();
    state.dataset.queued = r.queued;
    state.dataset.received = r.received;
    state.dataset.read = r.read;
    state.dataset.overrun = r.overrun;
    state.dataset.lostOff = r.lostOff;
    state.dataset.rxOff = r.off ? "1" : "0";
    state.textContent = countsText(r);
  }

  const box = createSendBox({
    input, mode, eol, send, note,
  }, {
    ready: () => !!receiver && going,
    deliver(bytes) {
      receiver.send(bytes);
      if (echoBox.checked) echo(bytes);
      show();
    },
  });

  showButtons();
  show();

  return {
    // A new run's receiver (chip/usart_rx.js).
    attach(r) {
      receiver = r;
      going = true;
      box.hideNote();
      showButtons();
      show();
    },
    // The run ended: what still waits is not sent.
    end() {
      going = false;
      showButtons();
      show();
    },
    show,
  };
}
