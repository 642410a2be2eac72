// Serial into the Run panel's chip: bytes typed in #serial-input go to USART0's receiver, one
// frame time apart at the chip's setting of the moment. The page holds them while the
// receiver is off and loses none; on the chip they fare as on an ATmega328P's receiver: a
// two-byte buffer in front of the shift register, a byte left waiting in the shift register
// lost when the next one starts (DOR0 set with the byte after it), the buffer emptied when
// RXEN0 is cleared.
import { usart0Config } from "avr8js";
import { $ } from "../ui/dom.js";
import { createSendBox } from "../ui/send_box.js";

const { UCSRA, UCSRB, UDR } = usart0Config;
const RXEN = 0x10;
const DOR = 0x08;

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
export function createSerialInput({ echo }) {
  const send = $("serial-send");
  const echoBox = $("serial-echo");
  const state = $("serial-in-state");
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

  const box = createSendBox({
    input: $("serial-input"), mode: $("serial-mode"), eol: $("serial-eol"), send, note: $("serial-input-note"),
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
    // A new run's chip.
    attach(chip) {
      receiver = new Receiver(chip);
      going = true;
      box.hideNote();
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
