// run/pace.js's arithmetic on a fake clock: how far a slice may go at each pace, when the next
// one is worth running, falling behind (the count starts anew, and the real pace says it
// lags), and a pause, whose wall-clock time is not the run's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { createPaceCore } = await loadWeb("run/pace.js");

const MHZ = 16000;            // cycles a millisecond at 16 MHz
const LIMIT = 10 * 16e6;      // a run's 10 s limit, in cycles

function pace(mode, rate = NaN) {
  const clock = { ms: 0 };
  const core = createPaceCore({ now: () => clock.ms, mode, rate });
  core.begin();
  return { core, clock };
}

test("fast: every slice may run all it asks, up to the limit, at once", () => {
  const { core, clock } = pace("fast");
  assert.deepEqual(core.budget(0, LIMIT, 500), { until: LIMIT, steps: 500 });
  clock.ms = 3;
  assert.deepEqual(core.budget(123, LIMIT, 500), { until: LIMIT, steps: 500 });
  assert.equal(core.wait(true), 0);
  assert.equal(core.lagging, false);
});

test("real: chip time as the wall clock goes, capped by the limit", () => {
  const { core, clock } = pace("real");
  // [ms, the chip's cycles, expected until, expected steps]
  const cases = [
    [0, 0, 0, 0],                       // nothing due at the origin
    [1, 0, MHZ, 64],                    // a millisecond: 16,000 cycles
    [2, MHZ, 2 * MHZ, 64],
    [2, 2 * MHZ, 2 * MHZ, 0],           // caught up: nothing until the clock goes on
    [10, 2 * MHZ, 10 * MHZ, 64],
  ];
  for (const [ms, cycles, until, steps] of cases) {
    clock.ms = ms;
    assert.deepEqual(core.budget(cycles, LIMIT, 64), { until, steps }, `at ${ms} ms`);
  }
  assert.equal(core.wait(true), 4);
  assert.equal(core.wait(false), 0, "a slice that ran out of time before its mark: the next at once");
  clock.ms = 20;
  assert.deepEqual(core.budget(10 * MHZ, 15 * MHZ, 64), { until: 15 * MHZ, steps: 64 });
});

test("real: more than 250 ms behind, the count starts anew and the pace says it lags", () => {
  const { core, clock } = pace("real");
  core.budget(0, LIMIT, 64);
  clock.ms = 251;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: 0, steps: 0 });
  assert.equal(core.lagging, true);
  clock.ms = 252;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: MHZ, steps: 64 }, "counted from 251 ms");
  assert.equal(core.lagging, true, "still behind of late");
  assert.deepEqual(core.budget(MHZ, LIMIT, 64), { until: MHZ, steps: 0 });
  assert.equal(core.lagging, false, "caught up");
  // 250 ms behind is not yet behind.
  clock.ms = 252 + 250;
  core.budget(MHZ, LIMIT, 64);
  assert.equal(core.lagging, false);
  core.setMode("fast");
  assert.equal(core.lagging, false, "only the real pace lags");
});

test("slow: N instructions a second, one slice's worth at a time", () => {
  const { core, clock } = pace("slow", 10);
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 0 });
  clock.ms = 100;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 1 });
  core.ran(1);
  clock.ms = 150;
  assert.deepEqual(core.budget(8, LIMIT, 64), { until: LIMIT, steps: 0 });
  // The next instruction is due at 200 ms: 50 ms from now, and never more than 50 ms.
  assert.equal(core.wait(true), 50);
  clock.ms = 180;
  assert.equal(core.wait(true), 20);
  clock.ms = 300;
  assert.deepEqual(core.budget(8, LIMIT, 64), { until: LIMIT, steps: 2 });
  assert.equal(core.wait(true), 0, "overdue: at once");
});

test("slow: far behind starts anew with one instruction, not a burst", () => {
  const { core, clock } = pace("slow", 10);
  core.budget(0, LIMIT, 64);
  clock.ms = 10000;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 1 });
  core.ran(1);
  // Counted from 10 s anew, the instruction run then one of them.
  clock.ms = 10100;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 0 });
  clock.ms = 10200;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 1 });
});

test("slow without a rate runs nothing and looks again in 50 ms", () => {
  const { core, clock } = pace("slow", NaN);
  clock.ms = 1000;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 0 });
  assert.equal(core.wait(true), 50);
  core.setRate(1000);
  core.budget(0, LIMIT, 64);
  clock.ms = 1010;
  assert.deepEqual(core.budget(0, LIMIT, 64), { until: LIMIT, steps: 10 }, "a new rate counts from its setting");
});

test("the wall clock of a run leaves its pauses out; a new run starts it at 0", () => {
  const { core, clock } = pace("real");
  core.budget(0, LIMIT, 64);
  clock.ms = 500;
  core.budget(0, LIMIT, 64);
  assert.equal(core.wallSeconds, 0.5);
  core.pause();
  clock.ms = 5000;
  core.budget(0, LIMIT, 64);
  assert.equal(core.wallSeconds, 0.5, "the pause is not counted");
  clock.ms = 5250;
  core.budget(0, LIMIT, 64);
  assert.equal(core.wallSeconds, 0.75);
  core.begin();
  assert.equal(core.wallSeconds, 0);
});

test("after a pause the real pace counts from the chip's cycle then, not from the origin before", () => {
  const { core, clock } = pace("real");
  core.budget(0, LIMIT, 64);
  clock.ms = 100;
  core.budget(0, LIMIT, 64);
  core.pause();
  clock.ms = 1000;
  assert.deepEqual(core.budget(5 * MHZ, LIMIT, 64), { until: 5 * MHZ, steps: 0 });
  assert.equal(core.lagging, false, "a pause is no lag");
  clock.ms = 1001;
  assert.deepEqual(core.budget(5 * MHZ, LIMIT, 64), { until: 6 * MHZ, steps: 64 });
});
