// The pins' levels, and what a learner attaches to them: a push button or a switch on a pin,
// to ground or to 5 V. avr8js's ports read back only the outputs and what their user sets
// with setPin, so an input with its pull-up on reads 0; here each pin's level follows the
// datasheet (I/O-Ports: Configuring the Pin, Table 13-1):
//   - an output (DDxn set) is at the level it drives; an input attached and closed to the
//     other level is a short, and the chip reads its own output;
//   - an input with a closed button or switch is at the level it is tied to;
//   - an input with PORTxn set (and PUD in MCUCR clear) is pulled up: 1;
//   - an input with nothing closed and no pull-up floats: read as 0, marked `floating`;
//   - a pin a peripheral has taken over (the USART's TXD0 and RXD0, serial_pins.js) is at the
//     level the peripheral gives it.
// PINxn is the level, with a pin whose digital input DIDR0 disables read as 0 (ADC: DIDR0).
// Edges in PINx raise INT0/INT1 and the pin-change flags as avr8js's ports raise them, and
// reach Timer1's capture (capture.js) through the port's listener: each from the pin after
// the synchroniser, the one place that times a pin's change.
import { CLOCK_HZ, DIDR0, MCUCR } from "./config.js";
import { FIRST, PINS, WIDTH } from "./pin_trace.js";

const MCUCR_PUD = 0x10;
const DIDR_PORT = 1;               // DIDR0 covers ADC0-ADC5, PC0-PC5
// A bouncing contact, after each press and release: where it goes, back, there, back, there
// at these times in microseconds (within its first millisecond), then steady.
const BOUNCE_US = [0, 80, 150, 260, 400];

/**
 * @typedef {{ kind: "button" | "switch", to: "gnd" | "vcc", bounce: boolean, closed: boolean }} Input
 *   closed: a button held or a switch on (its contact, bounces aside).
 */

/** The pin's index in PINS by name ("PD2"), or -1. @param {string} name */
export function pinIndex(name) {
  return PINS.findIndex((p) => p.name === name);
}

export class PinInputs {
  constructor(chip) {
    this.chip = chip;
    /** @type {(Input | null)[]} */
    this.attached = PINS.map(() => null);
    this.contact = new Uint8Array(PINS.length);   // the contact now (bounces included)
    this.driven = new Int8Array(PINS.length).fill(-1);   // a stimulus's level, or -1
    this.levels = [0, 0, 0];
    this.floating = [0, 0, 0];
    this.shorted = [0, 0, 0];
    // Pins taken over by a peripheral: mask and level, by port.
    this.taken = [0, 0, 0];
    this.takenLevel = [0, 0, 0];
    this.lastCycle = 0;
    this.takenOut = 0;                            // by pin: a taken pin is an output
    this.pending = [0, 0, 0];                     // each port's latest change on its way to PINx
    /** @type {((p: number, value: number, old: number, cycle: number) => void)[]} */
    this.listeners = [];
    // What the learner did by hand, for a stimulus: { cycle, text }.
    /** @type {{ cycle: number, text: string }[]} */
    this.log = [];
    this.through = null;
    const { cpu } = chip;
    // A pin-change flag one clock after PINx (datasheet, Pin Change Interrupt Timing: after
    // pin_sync, pcint_syn's edge sets PCIF at the next clock).
    const pinChanges = new Set(chip.ports.map((port) => port.PCINT).filter(Boolean));
    const raise = cpu.setInterruptFlag.bind(cpu);
    cpu.setInterruptFlag = (interrupt) => {
      if (pinChanges.has(interrupt)) cpu.addClockEvent(() => raise(interrupt), 1);
      else raise(interrupt);
    };
    chip.ports.forEach((port, p) => {
      // PINx is the pins' levels, whoever asks avr8js's port to work it out.
      const show = port.updatePinRegister;
      port.updatePinRegister = () => show.call(port, 0);
      port.addListener(() => this.update(p));
      this.update(p);
    });
    const didr = cpu.writeHooks[DIDR0];
    cpu.writeHooks[DIDR0] = (value, old, addr, mask) => {
      const done = didr ? didr(value, old, addr, mask) : false;
      cpu.data[DIDR0] = value;
      this.update(DIDR_PORT);
      return done || true;
    };
    cpu.writeHooks[MCUCR] = (value) => {
      cpu.data[MCUCR] = value;
      for (let p = 0; p < 3; p++) this.update(p);
      return true;
    };
  }

  addListener(listener) { this.listeners.push(listener); }

  // Works out port p's levels and PIN register; tells the listeners of a change.
  update(p, cycle = this.chip.cpu.cycles) {
    const { cpu, ports } = this.chip;
    const port = ports[p];
    const ddr = cpu.data[port.portConfig.DDR];
    const out = port.lastValue;
    const pullUps = cpu.data[MCUCR] & MCUCR_PUD ? 0 : out & ~ddr;
    let level = 0, floating = 0, shorted = 0;
    for (let bit = 0; bit < WIDTH[p]; bit++) {
      const m = 1 << bit;
      const pin = FIRST[p] + bit;
      const a = this.attached[pin];
      const tied = this.driven[pin] >= 0 ? (this.driven[pin] ? m : 0) : a && this.contact[pin] ? (a.to === "vcc" ? m : 0) : -1;
      if (this.taken[p] & m) level |= this.takenLevel[p] & m;
      else if (ddr & m) {
        level |= out & m;
        if (tied >= 0 && tied !== (out & m)) shorted |= m;
      } else if (tied >= 0) level |= tied;
      else if (pullUps & m) level |= m;
      else floating |= m;
    }
    this.floating[p] = floating;
    this.shorted[p] = shorted;
    const didr = p === DIDR_PORT ? cpu.data[DIDR0] & 0x3f : 0;
    this.synchronise(port, level & ~didr);
    const old = this.levels[p];
    if (level === old) return;
    this.levels[p] = level;
    const at = Math.max(cycle, this.lastCycle);
    this.lastCycle = at;
    for (const l of this.listeners) l(p, level, old, at);
  }

  // PINx through the pins' synchroniser (datasheet, I/O-Ports: Reading the Pin): a level the
  // program's own write sets is in PINx one clock after the write's (an in right after an out
  // reads the old value, one after a nop the new); a change from outside, between two
  // instructions, is there for the instruction after the next. The interrupts that PINx's
  // edges raise come with it.
  synchronise(port, value) {
    const { chip } = this;
    const p = chip.ports.indexOf(port);
    const token = ++this.pending[p];      // a later change of the port's levels overtakes it
    const apply = () => {
      if (this.pending[p] !== token) return;
      port.pinValue = value;
      port.updatePinRegister(0);
    };
    chip.cpu.addClockEvent(apply, chip.executing ? 2 : 1);
  }

  // A reset: PINx from 0 at once, no change on its way.
  reset() {
    this.chip.ports.forEach((port, p) => {
      port.pinValue = 0;
      this.pending[p]++;
    });
  }

  // A pin's level now (0 or 1), and how it is driven: "out", "in".
  level(pin) {
    const p = portOf(pin);
    return (this.levels[p] >> (pin - FIRST[p])) & 1;
  }
  direction(pin) {
    const p = portOf(pin);
    const m = 1 << (pin - FIRST[p]);
    if (this.taken[p] & m) return this.takenOut & (1 << pin) ? "out" : "in";
    return this.chip.cpu.data[this.chip.ports[p].portConfig.DDR] & m ? "out" : "in";
  }
  isFloating(pin) { const p = portOf(pin); return ((this.floating[p] >> (pin - FIRST[p])) & 1) === 1; }
  isTaken(pin) { const p = portOf(pin); return ((this.taken[p] >> (pin - FIRST[p])) & 1) === 1; }
  isShorted(pin) { const p = portOf(pin); return ((this.shorted[p] >> (pin - FIRST[p])) & 1) === 1; }

  // A peripheral takes the pin (level 0 or 1, as an output or an input) or, with null, gives
  // it back to its port.
  take(pin, level, out = true, cycle = this.chip.cpu.cycles) {
    const p = portOf(pin);
    const m = 1 << (pin - FIRST[p]);
    this.takenOut = this.takenOut & ~(1 << pin) | (out ? 1 << pin : 0);
    if (level === null) this.taken[p] &= ~m;
    else {
      this.taken[p] |= m;
      this.takenLevel[p] = level ? this.takenLevel[p] | m : this.takenLevel[p] & ~m;
    }
    this.update(p, cycle);
  }

  // From the learner, through the recorder (see rewind.js) when the run's steps are recorded:
  // attach (input) or take off (null) what is on a pin, or close or open its contact.
  // The log has each contact's change as a stimulus line says it: PD2=0, PD2=1, PD2=z (open).
  // Logged as they are taken, so that the steps run again after a step back log them again.
  attach(pin, input) {
    this.from(() => {
      this.put(pin, input);
      if (input && input.closed) this.logged(pin, input.to, true);
    });
  }
  set(pin, closed) {
    this.from(() => {
      const a = this.attached[pin];
      if (!a || a.closed === closed) return;
      this.close(pin, closed);
      this.logged(pin, a.to, closed);
    });
  }

  logged(pin, to, closed) {
    const value = closed ? (to === "vcc" ? "1" : "0") : "z";
    this.log.push({ cycle: this.chip.cpu.cycles, text: `${PINS[pin].name}=${value}` });
  }

  from(act) {
    if (this.through) this.through(act);
    else act();
  }

  // A stimulus's level on a pin: 0 or 1 (tied there, over whatever is attached), or null (let
  // go: the pin is as its input and pull-up leave it).
  drive(pin, level, cycle = this.chip.cpu.cycles) {
    this.driven[pin] = level === null ? -1 : level;
    this.update(portOf(pin), cycle);
  }

  // Straight away (a stimulus's line at its time, or an act the recorder takes again).
  put(pin, input, cycle = this.chip.cpu.cycles) {
    this.attached[pin] = input ? { ...input } : null;
    this.contact[pin] = input && input.closed ? 1 : 0;
    this.update(portOf(pin), cycle);
  }

  close(pin, closed) {
    const a = this.attached[pin];
    if (!a) return;
    a.closed = closed;
    if (!a.bounce) {
      this.contact[pin] = closed ? 1 : 0;
      this.update(portOf(pin));
      return;
    }
    // The contact bounces: it ends where the learner left it.
    const { cpu } = this.chip;
    const cyclesPerUs = CLOCK_HZ / 1e6;
    const start = cpu.cycles;
    BOUNCE_US.forEach((us, k) => {
      const contact = (k % 2 === 0) === closed ? 1 : 0;
      const act = () => {
        this.contact[pin] = contact;
        this.update(portOf(pin), start + us * cyclesPerUs);
      };
      if (k === 0) act();
      else cpu.addClockEvent(act, us * cyclesPerUs);
    });
  }

  // For a step back: what is attached and the levels.
  save() {
    return { attached: this.attached.map((a) => (a ? { ...a } : null)), contact: this.contact.slice(),
      driven: this.driven.slice(),
      levels: this.levels.slice(), floating: this.floating.slice(), shorted: this.shorted.slice(),
      taken: this.taken.slice(), takenLevel: this.takenLevel.slice(), takenOut: this.takenOut,
      lastCycle: this.lastCycle, log: this.log.length, pending: this.pending.slice() };
  }

  restore(s) {
    this.attached = s.attached.map((a) => (a ? { ...a } : null));
    this.contact.set(s.contact);
    this.driven.set(s.driven);
    this.levels = s.levels.slice();
    this.floating = s.floating.slice();
    this.shorted = s.shorted.slice();
    this.taken = s.taken.slice();
    this.takenLevel = s.takenLevel.slice();
    this.takenOut = s.takenOut;
    this.lastCycle = s.lastCycle;
    this.pending = s.pending.slice();
    this.log.length = Math.min(this.log.length, s.log);
  }
}

function portOf(pin) { return pin < FIRST[1] ? 0 : pin < FIRST[2] ? 1 : 2; }

