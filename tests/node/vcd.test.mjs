// run/vcd.js: the pin trace as a Value Change Dump. Time in picoseconds, 62500 a cycle at
// 16 MHz; a 1-bit wire a pin, named as in #pins, its identifier printable ASCII from "!";
// the values at the start, a time stamp only where a pin changed, and the last cycle.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { vcdText, PS_PER_CYCLE } = await loadWeb("run/vcd.js");
const { PinTrace } = await loadWeb("chip/pin_trace.js");

const NAMES = "PB0 PB1 PB2 PB3 PB4 PB5 PB6 PB7 PC0 PC1 PC2 PC3 PC4 PC5 PC6 PD0 PD1 PD2 PD3 PD4 PD5 PD6 PD7".split(" ");
const IDS = "!\"#$%&'()*+,-./01234567";
const PB5 = 5, PB4 = 4, PD1 = 16;

const HEADER = [
  "$version tamsel page: an ATmega328P at 16 MHz on avr8js $end",
  "$timescale 1ps $end",
  "$scope module atmega328p $end",
  ...NAMES.map((name, i) => `$var wire 1 ${IDS[i]} ${name} $end`),
  "$upscope $end",
  "$enddefinitions $end",
];
const startValues = (values) => ["$dumpvars", ...values.map((v, i) => `${v}${IDS[i]}`), "$end"];

// A trace as vcdText reads one: the changes kept [cycle, pin, value], oldest first.
function fakeTrace(changes, { dropped = 0, baseCycle = 0, base = new Array(23).fill(0) } = {}) {
  return {
    length: changes.length, dropped, baseCycle, base: Uint8Array.from(base),
    cycleAt: (i) => changes[i][0],
    codeAt: (i) => changes[i][1] << 1 | changes[i][2],
  };
}

test("the test's names: the pins of #pins, one identifier each", () => {
  assert.equal(NAMES.length, 23);
  assert.equal(IDS.length, 23);
  assert.equal(PS_PER_CYCLE, 62500);
});

test("vcdText: the header, the start values, a time stamp where pins changed, the end cycle", () => {
  const trace = fakeTrace([[10, PB5, 1], [10, PB4, 1], [25, PB5, 0], [40, PD1, 1], [41, PD1, 0]]);
  assert.equal(vcdText(trace, 100), [
    ...HEADER,
    "#0", ...startValues(new Array(23).fill(0)),
    "#625000", "1&", "1%",
    "#1562500", "0&",
    "#2500000", "11",
    "#2562500", "01",
    "#6250000",
  ].join("\n") + "\n");
});

test("vcdText: a change at cycle 0 under the start's time stamp; no end stamp where the last change was", () => {
  const trace = fakeTrace([[0, 0, 1], [7, 0, 0]]);
  assert.equal(vcdText(trace, 7), [...HEADER, "#0", ...startValues(new Array(23).fill(0)), "1!", "#437500", "0!"].join("\n") + "\n");
});

test("vcdText: no changes at all: the start values and the end", () => {
  assert.equal(vcdText(fakeTrace([]), 16000000),
    [...HEADER, "#0", ...startValues(new Array(23).fill(0)), "#1000000000000"].join("\n") + "\n");
  assert.equal(vcdText(fakeTrace([]), 0), [...HEADER, "#0", ...startValues(new Array(23).fill(0))].join("\n") + "\n");
});

test("vcdText: a trace that dropped changes starts at the last dropped one, with the values after it", () => {
  const base = new Array(23).fill(0);
  base[PB5] = 1;
  base[22] = 1;
  const trace = fakeTrace([[1000, PB4, 1], [1200, PB5, 0]], { dropped: 5, baseCycle: 1000, base });
  assert.equal(vcdText(trace, 1300), [
    ...HEADER,
    "$comment the 5 oldest changes are no longer kept: the values at the start are those after them $end",
    "#62500000", ...startValues(base),
    "1%",
    "#75000000", "0&",
    "#81250000",
  ].join("\n") + "\n");
});

// The real trace, fed by a fake of the pins' levels as chip.inputs's listeners are called
// (port, value, old value, cycle).
function fakeChip() {
  const listeners = [];
  const chip = {
    cpu: { cycles: 0, data: new Uint8Array(0x100) },
    inputs: { addListener: (f) => listeners.push(f) },
    set(port, value, old, cycle) {
      chip.cpu.cycles = cycle;
      for (const f of listeners) f(port, value, old, cycle);
    },
  };
  return chip;
}

test("vcdText of a PinTrace: each changed bit of a port write, PC7 left out", () => {
  const chip = fakeChip();
  const trace = new PinTrace(chip);
  chip.set(0, 0x21, 0x00, 16);   // PB0 and PB5 high
  chip.set(1, 0x80, 0x00, 20);   // PC7: no such pin
  chip.set(2, 0x02, 0x00, 32);   // PD1 high
  chip.set(0, 0x01, 0x21, 48);   // PB5 low
  assert.equal(vcdText(trace, 64), [
    ...HEADER, "#0", ...startValues(new Array(23).fill(0)),
    "#1000000", "1!", "1&",
    "#2000000", "11",
    "#3000000", "0&",
    "#4000000",
  ].join("\n") + "\n");
});

test("vcdText of a PinTrace past the million changes it keeps: the oldest dropped into its start", () => {
  const chip = fakeChip();
  const trace = new PinTrace(chip);
  const KEEP = 1 << 20;
  chip.set(0, 0x20, 0x00, 1);    // PB5 high
  chip.set(0, 0x30, 0x20, 2);    // PB4 high
  chip.set(0, 0x10, 0x30, 3);    // PB5 low: dropped with the two before it
  let port = 0x10;
  for (let k = 0; k < KEEP; k++) {
    const old = port;
    port ^= 0x01;                // PB0, at cycles 4, 5, ...
    chip.set(0, port, old, 4 + k);
  }
  const lines = vcdText(trace, 4 + KEEP + 10).split("\n");
  const start = new Array(23).fill(0);
  start[PB4] = 1;
  const head = [...HEADER,
    "$comment the 3 oldest changes are no longer kept: the values at the start are those after them $end",
    "#187500", ...startValues(start), "#250000", "1!", "#312500", "0!"];
  assert.deepEqual(lines.slice(0, head.length), head);
  assert.deepEqual(lines.slice(-4), [`#${(3 + KEEP) * 62500}`, "0!", `#${(4 + KEEP + 10) * 62500}`, ""]);
  assert.equal(lines.length, head.length - 4 + 2 * KEEP + 2);
});

test("vcdText of a PinTrace that dropped more changes than it keeps: its start is still the last dropped one's", () => {
  // PB5 high at cycle 1, then PB0 toggled at every cycle from 2 on, 2 KEEP + 3 times: the
  // ring has gone round more than once, and KEEP + 4 changes are dropped.
  const chip = fakeChip();
  const trace = new PinTrace(chip);
  const KEEP = 1 << 20;
  chip.set(0, 0x20, 0x00, 1);
  let port = 0x20;
  for (let k = 0; k < 2 * KEEP + 3; k++) {
    const old = port;
    port ^= 0x01;
    chip.set(0, port, old, 2 + k);
  }
  assert.equal(trace.dropped, KEEP + 4);
  assert.equal(trace.length, KEEP);
  const end = 2 * KEEP + 10;
  const lines = vcdText(trace, end).split("\n");
  const start = new Array(23).fill(0);
  start[PB5] = 1;
  start[0] = 1;                  // after PB0's KEEP + 3 dropped toggles
  const head = [...HEADER,
    `$comment the ${KEEP + 4} oldest changes are no longer kept: the values at the start are those after them $end`,
    `#${(KEEP + 4) * 62500}`, ...startValues(start), `#${(KEEP + 5) * 62500}`, "0!", `#${(KEEP + 6) * 62500}`, "1!"];
  assert.deepEqual(lines.slice(0, head.length), head);
  assert.deepEqual(lines.slice(-4), [`#${(2 * KEEP + 4) * 62500}`, "1!", `#${end * 62500}`, ""]);
});
