// Serial into the Run panel's chip: bytes typed in #serial-input go to USART0's receiver, one
// frame time apart at the chip's setting of the moment. The page holds them while the
// receiver is off and loses none; on the chip they fare as on an ATmega328P's receiver: a
// two-byte buffer in front of the shift register, a byte left waiting in the shift register
// lost when the next one starts (DOR0 set with the byte after it), the buffer emptied when
// RXEN0 is cleared.
import { usart0Config } from "avr8js";

const { UCSRA, UCSRB, UDR } = usart0Config;
const RXEN = 0x10;
const DOR = 0x08;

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

// The receiver of one chip, fed from the page's queue.
export class Receiver {
  constructor(chip) {
    const { cpu, usart } = chip;
    this.cpu = cpu;
    this.usart = usart;
    this.queue = [];        // what the page still holds
    this.buffer = [];       // received and unread: { byte, dor }
    this.shift = null;      // a byte received while the buffer was full
    this.lost = false;      // a byte was lost since the last one that reached the buffer
    this.inFlight = false;
    this.received = 0;
    this.overrun = 0;
    this.read = 0;
    this.through = null;
    const rxc = usart.RXC;

    cpu.readHooks[UDR] = () => {
      const head = this.buffer.shift();
      if (!head) return 0;
      this.read++;
      if (this.shift) {
        this.buffer.push(this.shift);
        this.shift = null;
      }
      this.showFlags();
      return head.byte;
    };
    // Clearing RXEN0 empties the buffer; setting it lets the page's bytes in.
    const control = cpu.writeHooks[UCSRB];
    cpu.writeHooks[UCSRB] = (value, old, addr, mask) => {
      const done = control(value, old, addr, mask);
      if (!(value & RXEN) && old & RXEN) {
        this.buffer = [];
        this.shift = null;
        this.lost = false;
        this.showFlags();
      }
      if (value & RXEN) this.feed();
      return done;
    };
    // avr8js clears every flag on a write to UCSR0A; the receiver's stay what they are.
    const status = cpu.writeHooks[UCSRA];
    cpu.writeHooks[UCSRA] = (value, old, addr, mask) => {
      const done = status(value, old, addr, mask);
      this.showFlags();
      return done;
    };
    this.showFlags = () => {
      const head = this.buffer[0];
      if (head) {
        cpu.setInterruptFlag(rxc);
        if (head.dor) cpu.data[UCSRA] |= DOR;
        else cpu.data[UCSRA] &= ~DOR;
      } else {
        cpu.clearInterrupt(rxc);
        cpu.data[UCSRA] &= ~DOR;
      }
    };
  }

  // Bytes from the page, `through` the recorder when the run's steps are recorded (see rewind.js),
  // so that steps run again after a step back receive them at the same point.
  send(bytes) {
    const take = () => {
      this.queue.push(...bytes);
      this.feed();
    };
    if (this.through) this.through(take);
    else take();
  }

  // For a step back: the page's queue and the receiver's bytes. The frame in flight is a
  // clock event of the chip, which goes back with the chip.
  save() {
    const { queue, buffer, shift, lost, inFlight, received, overrun, read } = this;
    return { queue: queue.slice(), buffer: buffer.slice(), shift, lost, inFlight, received, overrun, read };
  }

  restore(saved) {
    Object.assign(this, saved, { queue: saved.queue.slice(), buffer: saved.buffer.slice() });
  }

  // The next frame starts when the line is free and the receiver on.
  feed() {
    if (this.inFlight || this.queue.length === 0 || !this.usart.rxEnable) return;
    // A start bit with the buffer full and a byte in the shift register: that byte is lost.
    if (this.shift && this.buffer.length >= 2) {
      this.shift = null;
      this.lost = true;
      this.overrun++;
    }
    const byte = this.queue.shift();
    this.inFlight = true;
    this.cpu.addClockEvent(() => this.arrive(byte), this.usart.cyclesPerChar);
  }

  arrive(byte) {
    this.inFlight = false;
    if (!this.usart.rxEnable) {
      // Switched off during the frame: the page sends it again once the receiver is on.
      this.queue.unshift(byte);
      return;
    }
    this.received++;
    const frame = { byte, dor: this.lost };
    if (this.buffer.length < 2) {
      this.buffer.push(frame);
      this.lost = false;
    } else {
      this.shift = frame;
      this.lost = false;
    }
    this.showFlags();
    this.feed();
  }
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
    const r = receiver;
    const waiting = r.queue.length + (r.inFlight ? 1 : 0);
    state.dataset.queued = waiting;
    state.dataset.received = r.received;
    state.dataset.read = r.read;
    state.dataset.overrun = r.overrun;
    const off = !r.usart.rxEnable;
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
