// The pins' recorder: every change of the levels of ports B, C and D with its cycle (the
// pins' levels as pin_inputs.js works them out from the ports, the inputs and the USART), as a ring of the last million or so, and PB5's high time for the LED on the
// Uno's pin 13. A pin's direction is its bit in DDRx (datasheet, I/O-Ports: Configuring the
// Pin). The pin table (names, Uno labels) is the one the pins view and the VCD file read.
// In the order of #pins: PB0..PB7, PC0..PC6, PD0..PD7. PB6 and PB7 hold the Uno's crystal and
// PC6 is its reset pin, so none of the three is a header pin there.
export const PINS = [
  ["PB0", "D8"], ["PB1", "D9"], ["PB2", "D10"], ["PB3", "D11"], ["PB4", "D12"], ["PB5", "D13"],
  ["PB6", "XTAL1"], ["PB7", "XTAL2"],
  ["PC0", "A0"], ["PC1", "A1"], ["PC2", "A2"], ["PC3", "A3"], ["PC4", "A4"], ["PC5", "A5"],
  ["PC6", "RESET"],
  ["PD0", "D0 RX"], ["PD1", "D1 TX"], ["PD2", "D2"], ["PD3", "D3"], ["PD4", "D4"], ["PD5", "D5"],
  ["PD6", "D6"], ["PD7", "D7"],
].map(([name, uno]) => ({ name, uno }));

export const FIRST = [0, 8, 15];      // each port's first pin in PINS
export const WIDTH = [8, 7, 8];       // port C has no PC7
export const LED = 5;                 // PB5
const KEEP = 1 << 20;          // changes kept: at least a million

// What the pins did: the changes in order of cycle, as a ring of the last KEEP. `base` is the
// pins' values before the oldest change kept (all low at power-on).
export class PinTrace {
  constructor(chip) {
    this.chip = chip;
    this.cycles = new Float64Array(4096);
    this.codes = new Uint8Array(4096);   // pin << 1 | value
    this.start = 0;                      // index of the oldest kept change
    this.length = 0;
    this.dropped = 0;                    // changes no longer kept
    this.base = new Uint8Array(PINS.length);
    this.baseCycle = 0;                  // the cycle of the last change dropped
    this.values = new Uint8Array(PINS.length);
    this.changed = new Uint8Array(PINS.length);   // pins that changed at all
    // High time of PB5 since `since`, for the LED's brightness.
    this.ledHigh = 0;
    this.since = 0;
    chip.inputs.addListener((p, value, old, cycle) => {
      const changed = (value ^ old) & ((1 << WIDTH[p]) - 1);
      if (changed) this.record(p, value, changed, cycle);
    });
  }

  record(p, value, changed, cycle = this.chip.cpu.cycles) {
    for (let rest = changed; rest; rest &= rest - 1) {
      const bit = 31 - Math.clz32(rest & -rest);
      const pin = FIRST[p] + bit;
      const v = (value >> bit) & 1;
      if (pin === LED) {
        if (v) this.ledRose = cycle;
        else this.ledHigh += cycle - Math.max(this.ledRose ?? cycle, this.since);
      }
      this.values[pin] = v;
      this.changed[pin] = 1;
      this.push(cycle, pin << 1 | v);
    }
  }

  push(cycle, code) {
    if (this.length === this.cycles.length && this.length < KEEP) {
      const n = this.length * 2;
      const cycles = new Float64Array(n);
      const codes = new Uint8Array(n);
      for (let i = 0; i < this.length; i++) {
        const at = (this.start + i) % this.length;
        cycles[i] = this.cycles[at];
        codes[i] = this.codes[at];
      }
      this.cycles = cycles;
      this.codes = codes;
      this.start = 0;
    }
    const size = this.cycles.length;
    if (this.length === size) {
      // Full: the oldest goes into the base.
      const old = this.codes[this.start];
      this.base[old >> 1] = old & 1;
      this.baseCycle = this.cycles[this.start];
      this.start = (this.start + 1) % size;
      this.length--;
      this.dropped++;
    }
    const at = (this.start + this.length) % size;
    this.cycles[at] = cycle;
    this.codes[at] = code;
    this.length++;
  }

  // For a step back (see rewind.js): how far the trace went and the pins as they were.
  save() {
    return { total: this.dropped + this.length, values: this.values.slice(), changed: this.changed.slice(),
      ledRose: this.ledRose };
  }

  // Back to a saved point: the changes since are taken off the end, where the steps run
  // again put them once more. Nothing since the save has been dropped from the front while
  // fewer than KEEP changes came after it; if more did, the trace starts anew from there.
  restore(saved) {
    const since = this.dropped + this.length - saved.total;
    if (since <= this.length) {
      this.length -= since;
    } else {
      this.dropped = saved.total;
      this.length = 0;
      this.base.set(saved.values);
      this.baseCycle = this.chip.cpu.cycles;
    }
    this.values.set(saved.values);
    this.changed.set(saved.changed);
    this.ledRose = saved.ledRose;
    this.ledHigh = 0;
    this.since = this.chip.cpu.cycles;
  }

  // The i-th kept change, oldest first: { cycle, pin, value }.
  cycleAt(i) { return this.cycles[(this.start + i) % this.cycles.length]; }
  codeAt(i) { return this.codes[(this.start + i) % this.codes.length]; }

  // The first kept change at or after `cycle`.
  indexAt(cycle) {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.cycleAt(mid) < cycle) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  direction(pin) { return this.chip.inputs.direction(pin); }

  // PB5's share of high time since the last call.
  ledShare() {
    const now = this.chip.cpu.cycles;
    let high = this.ledHigh;
    if (this.values[LED]) high += now - Math.max(this.ledRose ?? now, this.since);
    const span = now - this.since;
    const share = span > 0 ? high / span : this.values[LED];
    this.ledHigh = 0;
    this.since = now;
    return share;
  }
}
