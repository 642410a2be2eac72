// Step back: the chip's whole state copied every PERIOD steps, and a step back is the nearest
// earlier copy put back, then the steps from there run again. The steps run again leave a
// copy every FINE steps on their way, so that the next step back, and the one after, run
// again no more than FINE steps, not up to PERIOD. avr8js is deterministic, so the
// steps run again end exactly where they did the first time; a step costs only its count, and
// every PERIOD steps one copy (the data space, the core's pending interrupts and clock events,
// and each peripheral's own numbers).
//
// Each peripheral is restored in place, field by field: the objects stay the ones the hooks
// and callbacks were made for. Functions and arrays on a peripheral are its hook-ups (the
// listeners a page module adds), not its state, and are left as they are. The chip's own
// arrays (what it sent, what it could not send, its notes) only grow, so their lengths are
// kept, and the fields of a short one's items.

export const PERIOD = 16384;    // steps between copies
export const KEPT = 64;         // copies kept: over a million steps back
export const FINE = 256;        // steps between the copies left by steps run again
const FINE_KEPT = 128;          // of those, the newest kept

// A short list's items that are objects (a run's notes, whose counts grow) are copied too.
const SMALL = 64;
const copyOf = (item) => (item !== null && typeof item === "object" && !ArrayBuffer.isView(item) ? { ...item } : null);

function isPeripheral(value, cpu) {
  return value !== null && typeof value === "object" && value.cpu === cpu;
}

// The chip's peripherals: its own fields that hold one, or an array of them.
function peripheralsOf(chip) {
  const cpu = chip.cpu;
  const found = [];
  for (const value of Object.values(chip)) {
    if (isPeripheral(value, cpu)) found.push(value);
    else if (Array.isArray(value)) for (const v of value) if (isPeripheral(v, cpu)) found.push(v);
  }
  return found;
}

// An object's numbers, flags, strings and object references (not its functions or arrays).
function fieldsOf(object) {
  const saved = [];
  for (const key of Object.keys(object)) {
    const v = object[key];
    if (typeof v === "function" || Array.isArray(v) || ArrayBuffer.isView(v)) continue;
    saved.push(key, v);
  }
  return saved;
}

function putFields(object, saved) {
  for (let i = 0; i < saved.length; i += 2) object[saved[i]] = saved[i + 1];
}

export function takeState(chip) {
  const cpu = chip.cpu;
  const events = [];
  for (let e = cpu.nextClockEvent; e; e = e.next) events.push(e.cycles, e.callback);
  const own = [];
  for (const key of Object.keys(chip)) {
    const v = chip[key];
    if (typeof v === "function" || isPeripheral(v, cpu) || key === "cpu") continue;
    if (Array.isArray(v) && v.length > 0 && isPeripheral(v[0], cpu)) continue;
    if (Array.isArray(v)) own.push(key, [v.length, v.length <= SMALL ? v.map(copyOf) : null], true);
    else own.push(key, v, false);
  }
  return {
    data: cpu.data.slice(),
    cpu: fieldsOf(cpu),
    pending: cpu.pendingInterrupts.slice(),
    events,
    peripherals: peripheralsOf(chip).map((p) => [p, fieldsOf(p)]),
    own,
  };
}

export function putState(chip, s) {
  const cpu = chip.cpu;
  cpu.data.set(s.data);
  putFields(cpu, s.cpu);
  for (let i = 0; i < s.pending.length; i++) cpu.pendingInterrupts[i] = s.pending[i];
  let head = null, tail = null;
  for (let i = 0; i < s.events.length; i += 2) {
    const entry = { cycles: s.events[i], callback: s.events[i + 1], next: null };
    if (tail) tail.next = entry;
    else head = entry;
    tail = entry;
  }
  cpu.nextClockEvent = head;
  for (const [p, fields] of s.peripherals) putFields(p, fields);
  for (let i = 0; i < s.own.length; i += 3) {
    const key = s.own[i];
    if (s.own[i + 2]) {
      const [length, items] = s.own[i + 1];
      const list = chip[key];
      list.length = length;
      if (items) items.forEach((item, k) => { if (item) Object.assign(list[k], item); });
    } else {
      chip[key] = s.own[i + 1];
    }
  }
}

// Counts a chip's steps and keeps its copies. `step()` must be the chip's one step, through
// which every step is taken once the recorder is made.
//
// Two things the page keeps beside the chip go back with it:
// - `riders`, objects with `save()` and `restore(saved)` (the pins' trace, the serial input's
//   receiver), saved with each copy and put back with it;
// - what came into the chip from outside between two steps (a byte sent to its receiver):
//   each an action with the step count it came at, taken again at that count when the
//   steps are run again, and when the steps after a step back are taken anew. A rider with
//   a `through` field takes its input through `through(action)`.
export class Recorder {
  constructor(chip, step, riders = []) {
    this.chip = chip;
    this.step = step;
    this.riders = riders;
    this.count = 0;           // steps taken since power-on
    this.copies = [];         // { at, state, riders }, oldest first
    this.fine = [];           // the same, left by steps run again, oldest first
    this.again = false;       // steps are being run again
    this.inputs = [];         // { at, act }, in order of `at`
    this.next = 0;            // the first input not yet taken at this point of the run
    for (const r of riders) if ("through" in r) r.through = (act) => this.input(act);
    this.copy();
  }

  snapshot() {
    return { at: this.count, state: takeState(this.chip), riders: this.riders.map((r) => r.save()) };
  }

  copy() {
    this.copies.push(this.snapshot());
    if (this.copies.length > KEPT) {
      this.copies.shift();
      while (this.fine.length && this.fine[0].at < this.copies[0].at) this.fine.shift();
      // Inputs before the earliest copy are not taken again.
      while (this.next > 0 && this.inputs[0].at < this.copies[0].at) {
        this.inputs.shift();
        this.next--;
      }
    }
  }

  // Something from outside, now (between two steps). One after a step back starts another
  // future: the inputs of the old one still to come are dropped.
  input(act) {
    this.inputs.length = this.next;
    this.inputs.push({ at: this.count, act });
    this.next++;
    act();
  }

  // The inputs that came at this count.
  takeInputs() {
    const { inputs } = this;
    while (this.next < inputs.length && inputs[this.next].at === this.count) inputs[this.next++].act();
  }

  // No input is to be taken within the next `n` steps (one at the n-th is taken after them).
  quiet(n) {
    return this.next >= this.inputs.length || this.inputs[this.next].at >= this.count + n;
  }

  // After each step: the count, a copy when one is due (of the state before this count's
  // inputs, which are taken after it, as the first time).
  stepped() {
    if (++this.count % PERIOD === 0) this.copy();
    else if (this.again && this.count % FINE === 0) {
      this.fine.push(this.snapshot());
      if (this.fine.length > FINE_KEPT) this.fine.shift();
    }
    this.takeInputs();
  }

  // After `n` steps taken at once, none past the next multiple of PERIOD, with no input due
  // inside them (see `quiet`).
  skipped(n) {
    this.count += n - 1;
    this.stepped();
  }

  // The earliest step it can go back to.
  get earliest() { return this.copies[0].at; }

  // Back to the state after `target` steps (earliest <= target <= count). The steps run
  // again stop for nothing: they did not the first time.
  goTo(target) {
    let k = this.copies.length - 1;
    while (this.copies[k].at > target) --k;
    // Copies after the target are of a future that is run again anyway.
    this.copies.length = k + 1;
    while (this.fine.length && this.fine[this.fine.length - 1].at > target) this.fine.pop();
    const near = this.fine[this.fine.length - 1];
    const copy = near && near.at > this.copies[k].at ? near : this.copies[k];
    putState(this.chip, copy.state);
    this.riders.forEach((r, i) => r.restore(copy.riders[i]));
    this.count = copy.at;
    let first = 0;
    while (first < this.inputs.length && this.inputs[first].at < copy.at) first++;
    this.next = first;
    this.takeInputs();
    this.again = true;
    try {
      while (this.count < target) {
        this.step();
        this.stepped();
      }
    } finally {
      this.again = false;
    }
  }
}
