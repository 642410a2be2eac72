// chip/chip.js's run(until, n, stops): its own loop for an instruction with no interrupt due,
// awake and not lost, step()'s work otherwise. Each of its edges against literal figures and
// against the same chip stepped one step() at a time: the flags that stop it (a flagged word
// first, one skipped over, one an interrupt's entry reaches), an interrupt due in the middle
// of a run, SLEEP with and without SE and a sleep nothing wakes, the 14-bit program counter
// wrapping both ways, and a return that loses the way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { flash, loadWeb } from "./support.mjs";

const { Chip } = await loadWeb("chip/chip.js");

// The instructions the programs need, encoded here (AVR instruction set manual).
const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const sts = (addr, r) => [0x9200 | (r << 4), addr];
const lds = (d, addr) => [0x9000 | (d << 4), addr];
const jmp = (k) => [0x940c, k];
const rjmp = (k) => 0xc000 | (k & 0xfff);       // k words from the next one
const brne = (k) => 0xf401 | ((k & 0x7f) << 3);
const inc = (d) => 0x9403 | (d << 4);
const sbiw = (pair, k) => 0x9700 | (((pair - 24) / 2) << 4) | ((k & 0x30) << 2) | (k & 0x0f);
const sbrc = (r, b) => 0xfc00 | (r << 4) | b;
const out = (a, r) => 0xb800 | ((a & 0x30) << 5) | (r << 4) | (a & 0x0f);
const SEI = 0x9478, CLI = 0x94f8, SLEEP = 0x9588, RETI = 0x9518, RET = 0x9508, NOP = 0x0000, HERE = rjmp(-1);

// Data addresses (datasheet, Register Summary); vectors by word address.
const TCCR0B = 0x45, TIMSK0 = 0x6e, SMCR = 0x53, SMCR_IO = 0x33;
const VECTOR_TIMER0_OVF = 0x20;
const LAST = 0x3fff;

const flags = (...words) => {
  const f = new Uint8Array(0x4000);
  for (const w of words) f[w] = 1;
  return f;
};

// The same chip stepped one step() at a time, up to `most` steps, before a flagged word (as
// the session's slow path checks) or at the first stop: what it ended on.
function stepped(parts, until, most, stops = null) {
  const chip = new Chip(flash(parts));
  let n = 0;
  let why = null;
  while (n < most) {
    if (chip.cycles < until && stops && stops[chip.nextPc]) {
      why = "break";
      break;
    }
    why = chip.step(until);
    if (why === "lost") n++;
    if (why) break;
    n++;
  }
  return { chip, why, n };
}

// What a chip is in: its program counter, chip time, data space, notes, sleep.
const stateOf = (chip) => ({
  pc: chip.pc, next: chip.nextPc, cycles: chip.cycles, data: [...chip.read().data], notes: chip.notes,
  asleep: !!chip.sleeping,
});

// run(until, most, stops) and the chip stepped to the same point agree; returns the run's chip.
function runAndCompare(parts, until, most, stops = null) {
  const chip = new Chip(flash(parts));
  const why = chip.run(until, most, stops);
  const ref = stepped(parts, until, most, stops);
  assert.equal(why, ref.why, "the stop");
  assert.equal(chip.ran, ref.n, "the steps counted");
  assert.deepEqual(stateOf(chip), stateOf(ref.chip), "the chip");
  return { chip, why };
}

// 0-3: nop; 4: rjmp 0 (2 cycles)
const NOPS = { 0: [NOP, NOP, NOP, NOP, rjmp(-5)] };

test("run stops before a flagged word: at once when it starts on one, else after the steps before it", () => {
  const chip = new Chip(flash(NOPS));
  const stops = flags(0);
  assert.equal(chip.run(Infinity, 100, stops), "break");
  assert.deepEqual([chip.ran, chip.nextPc, chip.cycles], [0, 0, 0], "started on it: no step");
  chip.step();                 // the caller leaves it
  assert.equal(chip.run(Infinity, 100, stops), "break");
  assert.deepEqual([chip.ran, chip.nextPc, chip.cycles], [4, 0, 6], "nop, nop, nop, rjmp");
  assert.equal(chip.run(Infinity, 3, flags(4)), null, "a flag past the steps asked for");
  assert.deepEqual([chip.ran, chip.nextPc], [3, 3]);
  // The limit first: a flagged word at the cycle count's limit is the limit's stop.
  assert.equal(chip.run(chip.cycles, 100, flags(3)), "limit");
  assert.equal(chip.ran, 0);
  runAndCompare(NOPS, Infinity, 1000, flags(3));
  runAndCompare(NOPS, 500, 1000, flags(7));
});

test("a word skipped over stops nothing: a skip's next word, or a two-word instruction's second", () => {
  // 0: sbrc r0, 0; 1: inc r16 or 1-2: lds r16, 0x0100; then rjmp 0. r0 is 0: the skip is taken.
  const cases = [
    { name: "the skipped word", words: [sbrc(0, 0), inc(16), rjmp(-3)], flagged: [1], lap: 4 },
    { name: "the skipped two words, the first flagged", words: [sbrc(0, 0), lds(16, 0x100), rjmp(-4)], flagged: [1], lap: 5 },
    { name: "a second word", words: [sbrc(0, 0), lds(16, 0x100), rjmp(-4)], flagged: [2], lap: 5 },
  ];
  for (const c of cases) {
    const { chip, why } = runAndCompare({ 0: c.words }, Infinity, 30, flags(...c.flagged));
    assert.equal(why, null, c.name);
    assert.deepEqual([chip.ran, chip.cycles, chip.read().data[16]], [30, 15 * c.lap, 0], c.name);
  }
  // Not skipped, it stops there, after the sbrc.
  const chip = new Chip(flash({ 0: [sbrc(0, 0), inc(16), rjmp(-3)] }));
  chip.poke(0, 1);
  assert.equal(chip.run(Infinity, 30, flags(1)), "break");
  assert.deepEqual([chip.ran, chip.nextPc, chip.cycles], [1, 1, 1]);
});

// Timer0 at clk/1 with its overflow interrupt (every 256 cycles), whose handler counts in
// r20; the main program loops, or sleeps in idle and counts its wakes in r21.
const TIMER = {
  0: [rjmp(0x2f)],
  [VECTOR_TIMER0_OVF]: [inc(20), RETI],
  0x30: [ldi(16, 1), sts(TCCR0B, 16), sts(TIMSK0, 16), SEI, HERE],
};
const SLEEPER = {
  0: [rjmp(0x2f)],
  [VECTOR_TIMER0_OVF]: [inc(20), RETI],
  0x30: [ldi(16, 1), sts(TCCR0B, 16), sts(TIMSK0, 16), sts(SMCR, 16), SEI, SLEEP, inc(21), rjmp(-3)],
};

test("interrupts due in the middle of a run are taken as step() takes them", () => {
  // The timer starts at cycle 3: overflows at cycles 259, 515, ... 2563 before 2660.
  const { chip, why } = runAndCompare(TIMER, 2660, 1e6);
  assert.equal(why, "limit");
  assert.equal(chip.cycles, 2660);
  assert.equal(chip.read().data[20], 10, "ten overflows handled");
  // A flag on the vector: the run stops there after the entry, before the handler's first word.
  const entered = runAndCompare(TIMER, Infinity, 1e6, flags(VECTOR_TIMER0_OVF)).chip;
  assert.deepEqual([entered.nextPc, entered.read().data[20]], [VECTOR_TIMER0_OVF, 0]);
  assert.ok(entered.cycles > 259 && entered.cycles < 270, `entered at cycle ${entered.cycles}`);
});

test("a chip made again from the same image runs it; from an image changed in place, the change", () => {
  // ldi r16, 0x11, then wait; the same bytes changed to ldi r16, 0x22.
  const image = flash({ 0: [ldi(16, 0x11), HERE] });
  const results = [];
  for (const change of [null, null, 0x22, null]) {
    if (change !== null) image.set([0x02, 0xe2]);    // ldi r16, 0x22
    const chip = new Chip(image);
    chip.run(100, 10);
    results.push(chip.read().data[16]);
  }
  assert.deepEqual(results, [0x11, 0x11, 0x22, 0x22]);
});

test("a jump to itself, taken many at once, ends where one by one would: at each interrupt, limit and step count", () => {
  // TIMER waits in `rjmp .` for overflows every 256 cycles; runs cut off at odd and even
  // cycles, before and at an overflow, and by the step count in the middle of a wait.
  for (const [until, most] of [[1000, 1e6], [1001, 1e6], [259, 1e6], [260, 1e6], [262, 1e6], [5000, 100],
    [5000, 101], [5000, 2000], [100_000, 1e6]]) {
    const { chip } = runAndCompare(TIMER, until, most);
    assert.ok(chip.cycles <= until + 1, `until ${until}, ${most} steps: at cycle ${chip.cycles}`);
  }
  // 100,000 cycles: 390 overflows from cycle 259 on, each handled (r20 counts them modulo 256).
  const { chip } = runAndCompare(TIMER, 100_000, 1e6);
  assert.equal(chip.read().data[20], 390 % 256);
});

test("SLEEP in a run: asleep up to the interrupt that wakes it; without SE a note; a sleep nothing wakes ends it", () => {
  const { chip } = runAndCompare(SLEEPER, 2660, 1e6);
  assert.deepEqual([chip.read().data[20], chip.read().data[21]], [10, 10], "ten wakes, each handled");
  assert.ok(chip.sleeping, "asleep again at the limit");
  assert.equal(chip.pc, 0x38, "the sleep's word");
  // SE clear: a note, and the chip runs on through the SLEEP.
  const noSe = { 0: [ldi(16, 0), out(SMCR_IO, 16), SLEEP, inc(21), rjmp(-3)] };
  const awake = runAndCompare(noSe, Infinity, 2 + 3 * 12).chip;
  assert.deepEqual(awake.notes.map((n) => [n.kind, n.pc, n.count]), [["sleep-without-se", 2, 12]]);
  assert.equal(awake.read().data[21], 12, "twelve times round");
  // Power-down with interrupts off: the run ends, its steps the four instructions.
  const forGood = runAndCompare({ 0: [ldi(16, 5), out(SMCR_IO, 16), CLI, SLEEP] }, Infinity, 100);
  assert.equal(forGood.why, "sleep");
  assert.deepEqual([forGood.chip.ran, forGood.chip.pc], [4, 3]);
});

test("the program counter's 14 bits in a run: past the last word is word 0, below word 0 the last", () => {
  // 0: jmp 0x3FFE; 0x3FFE, 0x3FFF: nop, running off the end to word 0 each time round.
  const forward = runAndCompare({ 0: jmp(LAST - 1), [LAST - 1]: [NOP, NOP] }, Infinity, 7).chip;
  assert.deepEqual([forward.nextPc, forward.cycles], [LAST - 1, 13]);
  assert.deepEqual(forward.notes.map((n) => [n.kind, n.pc, n.count]), [["wrapped", LAST, 2]]);
  // 0: rjmp .-2 to word 0x3FFF; 0x3FFF: rjmp .+0, to word 0x4000, which is word 0.
  const both = runAndCompare({ 0: [rjmp(-2)], [LAST]: [rjmp(0)] }, Infinity, 5).chip;
  assert.deepEqual([both.nextPc, both.cycles], [LAST, 10]);
  assert.deepEqual(both.notes.map((n) => [n.kind, n.pc, n.count]), [["wrapped", 0, 5]],
    "one note, at its first word, counting each of the five");
  // A ret at power-on pops past the top of SRAM: lost, its step counted.
  const lost = runAndCompare({ 0: [NOP, RET] }, Infinity, 10);
  assert.equal(lost.why, "lost");
  assert.deepEqual([lost.chip.ran, lost.chip.pc], [2, 1]);
});

test("a long countdown runs in one call: the steps and the cycles to the breakpoint exact", () => {
  // 0-1: r25:r24 = 0x4000; 2: sbiw r24, 1; 3: brne .-2; 4: nop (flagged); 5: rjmp .-1
  const parts = { 0: [ldi(24, 0), ldi(25, 0x40), sbiw(24, 1), brne(-2), NOP, HERE] };
  const chip = new Chip(flash(parts));
  assert.equal(chip.run(Infinity, 1e6, flags(4)), "break");
  assert.deepEqual([chip.ran, chip.nextPc, chip.cycles], [2 + 2 * 0x4000, 4, 2 + 4 * 0x4000 - 1]);
});
