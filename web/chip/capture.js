// Timer1's input capture (datasheet, 16-bit Timer/Counter1: Input Capture Unit), which
// avr8js leaves out: an edge on ICP1 (PB0), rising with TCCR1B's ICES1 set and falling with
// it clear, copies TCNT1 into ICR1 and sets ICF1 in TIFR1, with TIMER1_CAPT taken when TIMSK1's
// ICIE1 is set. ICP1 is sampled as the T1 pin is (Input Capture Trigger Source): the edge is
// taken from the pin after its synchroniser (pin_inputs.js, which calls the port's listener
// as PINx changes), not from the pin itself.
// With ICNC1 the noise canceler wants four equal samples of the pin: the capture
// comes 4 cycles after the edge, and a pulse shorter than that is none. While ICR1 is TOP (WGM
// 12 or 14) the pin is not connected and nothing is captured. The analog comparator's output
// (ACSR's ACIC) as the source is not modelled: the page has no analog comparator.
import { CAPTURE_PIN, TIMERS } from "./config.js";

const ICNC1 = 0x80;
const ICES1 = 0x40;
const ICF1 = 0x20;
const NOISE_CYCLES = 4;
const ICR_TOP = [8, 10, 12, 14];   // the WGM1 modes with ICR1 as TOP
const { TCCRB, TIFR, TIMSK, ICR, captureInterrupt } = TIMERS[1];

export class InputCapture {
  /** @param {any} cpu avr8js's CPU @param {any} timer Timer1 @param {any} port port B */
  constructor(cpu, timer, port) {
    this.cpu = cpu;
    this.timer = timer;
    this.level = false;    // the pin as the edge detector has it
    this.interrupt = { address: captureInterrupt, flagRegister: TIFR, flagMask: ICF1, enableRegister: TIMSK, enableMask: ICF1 };
    this.capture = () => this.take();
    port.externalClockListeners[CAPTURE_PIN] = (/** @type {boolean} */ value) => this.changed(value);
    const flags = cpu.writeHooks[TIFR];
    cpu.writeHooks[TIFR] = (value, old, addr, mask = 0xff) => {
      const done = flags(value, old, addr, mask);
      cpu.clearInterruptByFlag(this.interrupt, value & mask);
      return done;
    };
    const enables = cpu.writeHooks[TIMSK];
    cpu.writeHooks[TIMSK] = (value, old, addr, mask) => {
      const done = enables(value, old, addr, mask);
      cpu.updateInterruptEnable(this.interrupt, value);
      return done;
    };
  }

  changed(value) {
    this.level = value;
    const tccrb = this.cpu.data[TCCRB];
    if (!(tccrb & ICNC1)) {
      this.edge(value);
      return;
    }
    // The noise canceler: the new level must hold for four samples; a change back within
    // them takes the edge away.
    if (this.cpu.clearClockEvent(this.capture)) return;
    this.cpu.addClockEvent(this.capture, NOISE_CYCLES);
  }

  take() { this.edge(this.level); }

  edge(value) {
    const { cpu, timer } = this;
    if (value !== !!(cpu.data[TCCRB] & ICES1) || ICR_TOP.includes(timer.WGM)) return;
    timer.count(false);
    const count = timer.tcnt;
    cpu.data[ICR] = count & 0xff;
    cpu.data[ICR + 1] = count >> 8;
    timer.icr = count;
    cpu.setInterruptFlag(this.interrupt);
  }
}
