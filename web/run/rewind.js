// Step back: the chip's whole state copied every PERIOD steps, and a step back is the nearest
// earlier copy put back, then the steps from there run again. The steps run again leave a
// copy every FINE steps on their way, so that the next step back, and the one after, run
// again no more than FINE steps, not up to PERIOD. avr8js is deterministic, so the
// steps run again end exactly where they did the first time; a step costs only its count, and
// every PERIOD steps one copy of the chip's state (chip/snapshot.js).

export const PERIOD = 16384;    // steps between copies
export const KEPT = 64;         // copies kept: over a million steps back
export const FINE = 256;        // steps between the copies left by steps run again
const FINE_KEPT = 128;          // of those, the newest kept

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
// An edit made while paused (a register or a byte changed by hand) is such an input too,
// tagged "edit": a step back first takes back the edits made at this count (`undoEdit`).
export class Recorder {
  constructor(chip, step, riders = []) {
    this.chip = chip;
    this.step = step;
    this.riders = riders;
    this.count = 0;           // steps taken since power-on
    this.copies = [];         // { at, state, riders }, oldest first
    this.fine = [];           // the same, left by steps run again, oldest first
    this.again = false;       // steps are being run again
    this.inputs = [];         // { at, act, tag }, in order of `at`
    this.next = 0;            // the first input not yet taken at this point of the run
    for (const r of riders) if ("through" in r) r.through = (act) => this.input(act);
    this.copy();
  }

  snapshot() {
    return { at: this.count, state: this.chip.save(), riders: this.riders.map((r) => r.save()) };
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
  input(act, tag = "") {
    this.inputs.length = this.next;
    this.inputs.push({ at: this.count, act, tag });
    this.next++;
    act();
  }

  // The last input taken is an edit made at this count.
  get edited() {
    const last = this.inputs[this.next - 1];
    return !!last && last.at === this.count && last.tag === "edit";
  }

  // Back to the state before the last edit, at the same count: the count's state run again
  // from its copy without it.
  undoEdit() {
    if (!this.edited) return;
    this.inputs.length = --this.next;
    this.goTo(this.count);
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
    this.chip.restore(copy.state);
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
