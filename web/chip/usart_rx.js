// USART0's receiver as an ATmega328P's (datasheet, USART: Data Reception), fed from the
// page's queue, one frame time apart at the chip's setting of the moment: a two-byte buffer
// in front of the shift register, a byte left waiting in the shift register lost when the
// next one starts (DOR0 set with the byte after it), the buffer emptied when RXEN0 is
// cleared. The frames go on the line back to back, each starting at the last one's stop bit,
// whether the receiver is on or not: one that ends with RXEN0 clear is lost, as a chip's
// receiver sees nothing while it is off (datasheet, USART: Disabling the Receiver), and the
// chip's "rx-off" note counts them. avr8js has a one-byte receiver that takes whatever it is
// given at once.
import { USART } from "./config.js";

const { UCSRA, UCSRB, UDR } = USART;
const RXEN = 0x10;
const DOR = 0x08;

export class Receiver {
  constructor(chip) {
    const { cpu, usart } = chip;
    this.cpu = cpu;
    this.chip = chip;
    this.usart = usart;
    this.queue = [];        // what the page still holds
    this.buffer = [];       // received and unread: { byte, dor }
    this.shift = null;      // a byte received while the buffer was full
    this.lost = false;      // a byte was lost since the last one that reached the buffer
    this.inFlight = false;
    this.received = 0;
    this.overrun = 0;
    this.read = 0;
    this.lostOff = 0;       // frames that ended with the receiver off
    this.frameEnd = 0;      // the cycle the frame on the line ends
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
    const { queue, buffer, shift, lost, inFlight, received, overrun, read, lostOff, frameEnd } = this;
    return { queue: queue.slice(), buffer: buffer.slice(), shift, lost, inFlight, received, overrun, read,
             lostOff, frameEnd };
  }

  restore(saved) {
    Object.assign(this, saved, { queue: saved.queue.slice(), buffer: saved.buffer.slice() });
  }

  // What the views show: bytes still to go (the page's and the frame on the line), received,
  // read by the program, lost to overrun, lost to the receiver being off, and whether it is off.
  /** @returns {import("./chip.js").Counts} */
  counts() {
    return { queued: this.queue.length + (this.inFlight ? 1 : 0), received: this.received,
             read: this.read, overrun: this.overrun, lostOff: this.lostOff, off: !this.usart.rxEnable };
  }

  // The next frame starts when the line is free: at `start`, the last frame's end when one
  // follows another, now when the line was idle.
  feed(start = this.cpu.cycles) {
    if (this.inFlight || this.queue.length === 0) return;
    // A start bit with the buffer full and a byte in the shift register: that byte is lost.
    if (this.shift && this.buffer.length >= 2) {
      this.shift = null;
      this.lost = true;
      this.overrun++;
    }
    const byte = this.queue.shift();
    this.inFlight = true;
    this.frameEnd = start + this.usart.cyclesPerChar;
    this.cpu.addClockEvent(() => this.arrive(byte), this.frameEnd - this.cpu.cycles);
  }

  arrive(byte) {
    this.inFlight = false;
    if (!this.usart.rxEnable) {
      this.lostOff++;
      const note = this.chip.note("rx-off", this.chip.at);
      note.bytes = (note.bytes || 0) + 1;
      this.feed(this.frameEnd);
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
    this.feed(this.frameEnd);
  }
}
