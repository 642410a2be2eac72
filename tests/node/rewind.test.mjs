// run/rewind.js's Recorder, on a fake chip whose state is the count of its steps: a copy every
// PERIOD steps and the KEPT newest kept; a step back from the nearest copy, leaving a FINE copy
// every FINE steps run again, so that the next step back runs again fewer; the riders saved
// and put back with each copy; inputs from outside taken again at their step.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { Recorder, PERIOD, KEPT, FINE } = await loadWeb("run/rewind.js");

// A chip that counts its steps; `runs` counts the steps it ran, again or not.
function fakeChip() {
  const chip = {
    steps: 0, runs: 0, received: [],
    save: () => ({ steps: chip.steps, received: chip.received.slice() }),
    restore(s) { chip.steps = s.steps; chip.received = s.received.slice(); },
    step() { chip.steps++; chip.runs++; },
  };
  return chip;
}

// A recorder on a fake chip that has taken `n` steps one at a time.
function recorded(n, riders) {
  const chip = fakeChip();
  const rec = new Recorder(chip, () => chip.step(), riders);
  for (let i = 0; i < n; i++) {
    chip.step();
    rec.stepped();
  }
  return { chip, rec };
}

test("the constants: a copy every 16384 steps, 64 kept, a fine copy every 256", () => {
  assert.deepEqual([PERIOD, KEPT, FINE], [16384, 64, 256]);
});

test("a copy at power-on and every PERIOD steps, of the state after that many", () => {
  const { rec } = recorded(2 * PERIOD + 5);
  assert.deepEqual(rec.copies.map((c) => c.at), [0, PERIOD, 2 * PERIOD]);
  assert.deepEqual(rec.copies.map((c) => c.state.steps), [0, PERIOD, 2 * PERIOD]);
  assert.equal(rec.count, 2 * PERIOD + 5);
  assert.equal(rec.earliest, 0);
});

test("steps taken at once count as many, and the copy at the PERIOD they reach is taken", () => {
  const chip = fakeChip();
  const rec = new Recorder(chip, () => chip.step());
  chip.steps = PERIOD;
  rec.skipped(PERIOD);
  assert.equal(rec.count, PERIOD);
  assert.deepEqual(rec.copies.map((c) => c.at), [0, PERIOD]);
});

test("the KEPT newest copies are kept: the earliest step back goes no further", () => {
  const chip = fakeChip();
  const rec = new Recorder(chip, () => chip.step());
  for (let k = 1; k <= KEPT + 3; k++) {
    chip.steps = k * PERIOD;
    rec.skipped(PERIOD);
  }
  assert.equal(rec.copies.length, KEPT);
  assert.equal(rec.earliest, 4 * PERIOD);
});

test("a step back puts the nearest copy back and runs again to the step before", () => {
  const { chip, rec } = recorded(PERIOD + 10);
  chip.runs = 0;
  rec.goTo(rec.count - 1);
  assert.equal(rec.count, PERIOD + 9);
  assert.equal(chip.steps, PERIOD + 9);
  assert.equal(chip.runs, 9, "from the copy at PERIOD");
});

test("steps run again leave a copy every FINE steps: the next step back runs at most FINE again", () => {
  const { chip, rec } = recorded(2 * PERIOD - 2);
  chip.runs = 0;
  rec.goTo(rec.count - 1);
  assert.equal(chip.runs, PERIOD - 3, "the first runs again from the copy at PERIOD");
  assert.deepEqual(rec.fine.map((c) => c.at).slice(0, 2), [PERIOD + FINE, PERIOD + 2 * FINE]);
  assert.equal(rec.fine.at(-1).at, 2 * PERIOD - FINE);
  // Each step back after it runs again from the nearest fine copy.
  // [steps back, the count after, the steps run again]
  for (const [target, again] of [[2 * PERIOD - 4, 2 * PERIOD - 4 - (2 * PERIOD - FINE)],
    [2 * PERIOD - FINE, 0], [2 * PERIOD - FINE - 1, FINE - 1]]) {
    chip.runs = 0;
    rec.goTo(target);
    assert.equal(chip.steps, target);
    assert.equal(chip.runs, again, `to ${target}`);
  }
  assert.ok(rec.fine.every((c) => c.at <= rec.count), "no fine copy of the future is kept");
});

test("the copies after the step back's target are dropped, and taken again on the way on", () => {
  const { chip, rec } = recorded(3 * PERIOD + 1);
  rec.goTo(PERIOD + 1);
  assert.deepEqual(rec.copies.map((c) => c.at), [0, PERIOD]);
  for (let i = 0; i < PERIOD; i++) {
    chip.step();
    rec.stepped();
  }
  assert.deepEqual(rec.copies.map((c) => c.at), [0, PERIOD, 2 * PERIOD]);
});

test("riders are saved with each copy and put back with it", () => {
  const rider = { value: 0, save() { return this.value; }, restore(v) { this.value = v; } };
  const chip = fakeChip();
  const rec = new Recorder(chip, () => chip.step(), [rider]);
  for (let i = 0; i < PERIOD + 3; i++) {
    rider.value = chip.steps;   // the rider follows the chip: its value the step count
    chip.step();
    rec.stepped();
  }
  rec.goTo(PERIOD + 1);
  assert.equal(rider.value, PERIOD - 1, "as saved with the copy at PERIOD");
});

test("an input is taken again at its step when the steps are run again, and a new future drops the old one's", () => {
  const chip = fakeChip();
  const rider = { through: null, save: () => null, restore() {} };
  const rec = new Recorder(chip, () => chip.step(), [rider]);
  const send = (byte) => rider.through(() => chip.received.push([chip.steps, byte]));
  const steps = (n) => { for (let i = 0; i < n; i++) { chip.step(); rec.stepped(); } };
  steps(10);
  send(0x41);
  steps(10);
  send(0x42);
  steps(5);
  assert.deepEqual(chip.received, [[10, 0x41], [20, 0x42]]);
  assert.equal(rec.quiet(5), true);
  rec.goTo(15);
  assert.deepEqual(chip.received, [[10, 0x41]], "the state at 15: the first input taken again");
  // The second is due at step 20, taken after the 5th step from here: 6 at once run past it.
  assert.equal(rec.quiet(5), true);
  assert.equal(rec.quiet(6), false);
  steps(5);
  assert.deepEqual(chip.received, [[10, 0x41], [20, 0x42]], "taken again at its step on the way on");
  rec.goTo(12);
  send(0x43);
  steps(20);
  assert.deepEqual(chip.received, [[10, 0x41], [12, 0x43]], "another future: the old input is not taken");
  // Back again to before the new input, and on: the new future's input again, the old one's never.
  rec.goTo(11);
  steps(20);
  assert.deepEqual(chip.received, [[10, 0x41], [12, 0x43]], "the new future run again");
  rec.goTo(5);
  steps(30);
  assert.deepEqual(chip.received, [[10, 0x41], [12, 0x43]], "both inputs of the new future run again");
});

test("an input that came just after a copy is taken again when that copy is put back", () => {
  const chip = fakeChip();
  const rider = { through: null, save: () => null, restore() {} };
  const rec = new Recorder(chip, () => chip.step(), [rider]);
  chip.steps = PERIOD;
  rec.skipped(PERIOD);
  rider.through(() => chip.received.push(chip.steps));
  for (let i = 0; i < 5; i++) {
    chip.step();
    rec.stepped();
  }
  rec.goTo(PERIOD + 2);
  assert.deepEqual(chip.received, [PERIOD]);
  rec.goTo(PERIOD);
  assert.deepEqual(chip.received, [PERIOD], "the state after step PERIOD holds it too");
});
