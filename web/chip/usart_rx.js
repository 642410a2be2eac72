// USART0's receiver as an ATmega328P's (datasheet, USART: Data Reception), fed from the
// page's queue, one frame time apart at the chip's setting of the moment: a two-byte buffer
// in front of the shift register, a byte left waiting in the shift register lost when the
// next one starts (DOR0 set with the byte after it), the buffer emptied when RXEN0 is
// cleared. The page holds its bytes while the receiver is off and loses none. avr8js has a
// one-byte receiver that takes whatever it is given at once.
import { USART } from "./config.js";

const { UCSRA, UCSRB, UDR } = USART;
const RXEN = 0x10;
const DOR = 0x08;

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

  // What the views show: bytes still to go (the page's and the frame on the line), received,
  // read by the program, lost to overrun, and whether the receiver is off.
  /** @returns {import("./chip.js").Counts} */
  counts() {
    return { queued: this.queue.length + (this.inFlight ? 1 : 0), received: this.received,
             read: this.read, overrun: this.overrun, off: !this.usart.rxEnable };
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
