// Serial into the Run panel's chip: bytes typed in #serial-input go to USART0's receiver, one
// frame time apart at the chip's setting of the moment. The page holds them while the
// receiver is off and loses none; on the chip they fare as on an ATmega328P's receiver: a
// two-byte buffer in front of the shift register, a byte left waiting in the shift register
// lost when the next one starts (DOR0 set with the byte after it), the buffer emptied when
// RXEN0 is cleared (chip/usart_rx.js).
import { Receiver } from "../chip/usart_rx.js";

const ENDINGS = { none: [], lf: [0x0a], cr: [0x0d], crlf: [0x0d, 0x0a] };

// The bytes a send gives: the text as UTF-8, or hex pairs (spaces between them allowed), and
// the line ending. Throws an Error saying what is wrong with hex that is not.
export function inputBytes(text, mode, eol) {
  let bytes;
  if (mode === "hex") {
    const digits = text.replace(/\s+/g, "");
    if (!/^[0-9a-fA-F]*$/.test(digits)) throw new Error("hex takes only the digits 0-9 and A-F, and spaces");
    if (digits.length % 2 !== 0) throw new Error("hex takes two digits a byte: the last byte has one");
    bytes = [];
    for (let i = 0; i < digits.length; i += 2) bytes.push(parseInt(digits.slice(i, i + 2), 16));
  } else {
    bytes = [...new TextEncoder().encode(text)];
  }
  return bytes.concat(ENDINGS[eol] || []);
}

// The controls: #serial-input, #serial-mode, #serial-eol, #serial-send, #serial-echo and the
// state in #serial-in-state. `echo(bytes)` shows sent bytes in the output when asked to.
// The bytes of a send box (its text, mode and line ending), or null with the field marked
// and its note saying why they cannot be sent.
export function fieldBytes(input, mode, eol, note) {
  try {
    const bytes = inputBytes(input.value, mode.value, eol.value);
    input.removeAttribute("aria-invalid");
    note.hidden = true;
    return bytes;
  } catch (e) {
    input.setAttribute("aria-invalid", "true");
    note.textContent = `Not sent: ${e.message}.`;
    note.hidden = false;
    return null;
  }
}

export function createSerialInput({ echo }) {
  const input = document.getElementById("serial-input");
  const mode = document.getElementById("serial-mode");
  const eol = document.getElementById("serial-eol");
  const send = document.getElementById("serial-send");
  const echoBox = document.getElementById("serial-echo");
  const note = document.getElementById("serial-input-note");
  const state = document.getElementById("serial-in-state");
  let receiver = null;
  let going = false;

  function showButtons() {
    send.disabled = !going;
  }

  function show() {
    if (!receiver) {
      state.textContent = going ? "" : "Start a run to send to the chip.";
      for (const key of ["queued", "received", "read", "overrun"]) delete state.dataset[key];
      delete state.dataset.rxOff;
      return;
    }
    const r = receiver.counts();
    const waiting = r.queued;
    state.dataset.queued = waiting;
    state.dataset.received = r.received;
    state.dataset.read = r.read;
    state.dataset.overrun = r.overrun;
    const { off } = r;
    state.dataset.rxOff = off ? "1" : "0";
    let text = `Received ${r.received} byte${r.received === 1 ? "" : "s"}, the program read ${r.read}.`;
    if (waiting > 0) {
      text += off ? ` ${waiting} byte${waiting === 1 ? " waits" : "s wait"}: the receiver is off ` +
        "(RXEN0 clear in UCSR0B), and a chip receives nothing then; they go in once the program sets it."
        : ` ${waiting} to go, one frame time apart.`;
    } else if (off && r.received === 0) {
      text += " The receiver is off (RXEN0 clear in UCSR0B): what you send waits until the program sets it.";
    }
    if (r.overrun > 0) {
      text += ` ${r.overrun} lost to overrun (DOR0): the program left ${r.overrun === 1 ? "a byte" : "bytes"} ` +
        "unread while the buffer was full.";
    }
    state.textContent = text;
  }

  function submit() {
    if (!receiver || !going) return;
    const bytes = fieldBytes(input, mode, eol, note);
    if (!bytes || bytes.length === 0) return;
    receiver.send(bytes);
    if (echoBox.checked) echo(bytes);
    input.value = "";
    show();
  }

  send.addEventListener("click", submit);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    }
  });
  showButtons();
  show();

  return {
    // A new run's chip.
    attach(chip) {
      receiver = new Receiver(chip);
      going = true;
      note.hidden = true;
      showButtons();
      show();
      return receiver;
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
