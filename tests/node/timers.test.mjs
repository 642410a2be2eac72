// The timers' counts as clock events at the clocks a program can see (web/chip/avr8js.patch,
// timer.js): a table of timer setups (each timer; normal, CTC, fast PWM and phase-correct;
// prescalers 1, 8 and 64; OCRnA and OCRnB at 0, mid and TOP; writes to OCRnx and TCNTn while
// counting; COMnx driving the pins) run on the page's Chip beside the same Chip on the
// timer as it was, an event at every timer clock (timers/per_clock_timer.js, the patched
// avr8js timer before the change, kept here as the reference). At every step of each run
// both have the same cycle count, program counter, TIFRn, TCNTn (read as a program reads it)
// and OCnA/OCnB pin states; at the end the same pin changes, each at the same cycle, and the
// same SRAM, where the program stored the TCNTn and TIFRn it read itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { NPM_MODULES, WEB_DIR, loadWeb } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { Chip } = await loadWeb("chip/chip.js");

// The reference chip: web/chip/chip.js bundled on a copy of the build's avr8js whose timer is
// the per-clock one.
function referenceChip() {
  let scratch = process.env.TAMSEL_NODE_SCRATCH;
  if (scratch) mkdirSync(scratch, { recursive: true });
  else {
    scratch = mkdtempSync(join(tmpdir(), "tamsel-timers-"));
    process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
  }
  const modules = join(scratch, "per_clock_modules");
  rmSync(modules, { recursive: true, force: true });
  cpSync(join(NPM_MODULES, "avr8js"), join(modules, "avr8js"), { recursive: true });
  cpSync(join(here, "timers/per_clock_timer.js"), join(modules, "avr8js/dist/esm/peripherals/timer.js"));
  const out = join(scratch, "per_clock_chip.mjs");
  execFileSync("esbuild", [join(WEB_DIR, "chip/chip.js"), "--bundle", "--format=esm", "--platform=node",
    "--main-fields=module,main", "--log-level=warning", `--outfile=${out}`],
  { env: { ...process.env, NODE_PATH: modules }, stdio: ["ignore", "inherit", "inherit"] });
  return out;
}
const { Chip: PerClockChip } = await import(pathToFileURL(referenceChip()).href);

// The instructions these programs need, encoded here (AVR instruction set manual).
const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const andi = (d, k) => 0x7000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const ori = (d, k) => 0x6000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const sts = (addr, r) => [0x9200 | (r << 4), addr];
const lds = (d, addr) => [0x9000 | (d << 4), addr];
const stXplus = (r) => 0x920d | (r << 4);
const push = (r) => 0x920f | (r << 4);
const pop = (d) => 0x900f | (d << 4);
const inc = (d) => 0x9403 | (d << 4);
const rjmp = (k) => 0xc000 | (k & 0xfff);       // k words from the next one
const rcall = (k) => 0xd000 | (k & 0xfff);
const jmp = (k) => [0x940c, k];
const NOP = 0x0000, SEI = 0x9478, SLEEP = 0x9588, RETI = 0x9518, RET = 0x9508, LPM = 0x95c8;

// Each timer's registers by data address, its vectors by word address and its OCnA and OCnB
// pins (datasheet, Register Summary, Interrupt Vectors and the ports' alternate functions).
const TIMER = [
  { bits: 8, TCCRA: 0x44, TCCRB: 0x45, TCNT: 0x46, OCRA: 0x47, OCRB: 0x48, TIMSK: 0x6e, TIFR: 0x35,
    vectors: [0x1c, 0x1e, 0x20], pinA: ["D", 6], pinB: ["D", 5], cs: { 1: 1, 8: 2, 64: 3 } },
  { bits: 16, TCCRA: 0x80, TCCRB: 0x81, TCNT: 0x84, ICR: 0x86, OCRA: 0x88, OCRB: 0x8a, TIMSK: 0x6f, TIFR: 0x36,
    vectors: [0x16, 0x18, 0x1a], pinA: ["B", 1], pinB: ["B", 2], cs: { 1: 1, 8: 2, 64: 3 } },
  { bits: 8, TCCRA: 0xb0, TCCRB: 0xb1, TCNT: 0xb2, OCRA: 0xb3, OCRB: 0xb4, TIMSK: 0x70, TIFR: 0x37,
    vectors: [0x0e, 0x10, 0x12], pinA: ["B", 3], pinB: ["D", 3], cs: { 1: 1, 8: 2, 64: 4 } },
];
const DDRB = 0x24, DDRD = 0x2a, SMCR = 0x53, SREG = 0x5f;
const PORT_INDEX = { B: 0, C: 1, D: 2 };

// The waveform modes: TCCRnA's and TCCRnB's WGM bits with the COMnA/COMnB bits that drive both
// pins, and TOP (a number, or "A" for OCRnA, "ICR" for ICR1) (datasheet, Waveform Generation
// Mode Bit Description tables, Compare Output Mode tables).
const MODES = {
  8: [
    { name: "normal", a: 0x00 | 0x50, b: 0, top: 0xff },
    { name: "CTC", a: 0x02 | 0x50, b: 0, top: "A" },
    { name: "fast PWM", a: 0x03 | 0xb0, b: 0, top: 0xff },
    { name: "fast PWM, TOP OCRnA", a: 0x03 | 0x60, b: 0x08, top: "A" },
    { name: "phase-correct PWM", a: 0x01 | 0xa0, b: 0, top: 0xff },
    { name: "phase-correct PWM, TOP OCRnA", a: 0x01 | 0x60, b: 0x08, top: "A" },
  ],
  16: [
    { name: "normal", a: 0x50, b: 0, top: 0xffff },
    { name: "CTC, TOP OCR1A", a: 0x50, b: 0x08, top: "A" },
    { name: "CTC, TOP ICR1", a: 0x50, b: 0x18, top: "ICR" },
    { name: "fast PWM 8-bit", a: 0x01 | 0xb0, b: 0x08, top: 0xff },
    { name: "fast PWM, TOP ICR1", a: 0x02 | 0xb0, b: 0x18, top: "ICR" },
    { name: "fast PWM, TOP OCR1A", a: 0x03 | 0x60, b: 0x18, top: "A" },
    { name: "phase-correct PWM 8-bit", a: 0x01 | 0xa0, b: 0, top: 0xff },
    { name: "phase-correct PWM, TOP OCR1A", a: 0x03 | 0x60, b: 0x10, top: "A" },
    { name: "phase and frequency correct PWM, TOP ICR1", a: 0xa0, b: 0x10, top: "ICR" },
  ],
};

// A small deterministic generator, so that each setup's program is the same from run to run.
function random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return (s >>> 8) % n;
  };
}

// A 16-bit register written as a program writes it: the high byte first (through TEMP).
const write = (t, addr, value) => t.bits === 16
  ? [ldi(16, value >> 8), sts(addr + 1, 16), ldi(16, value & 0xff), sts(addr, 16)]
  : [ldi(16, value & 0xff), sts(addr, 16)];

// The setup's program: the pins as outputs, OCRnA, OCRnB (and ICR1), TCCRnA, TIMSKn, then
// TCCRnB, which starts the count; then a stretch of instructions of 1 to 4 cycles that
// reads TCNTn and TIFRn into SRAM, clears the flags now and then, and writes OCRnA, TCNTn
// and OCRnB while the timer counts; then a loop of the same reads (sleeping in idle at its
// end where the setup takes interrupts and sleeps), or of nops, where every cycle is a step's
// end and so compared. Each interrupt's handler counts in r20.
function program(s) {
  const t = TIMER[s.timer];
  const next = random(s.seed);
  const image = new Uint8Array(0x8000).fill(0xff);
  const put = (at, words) => words.flat(Infinity).forEach((w, i) => {
    image[2 * (at + i)] = w & 0xff;
    image[2 * (at + i) + 1] = w >> 8;
  });
  const MAIN = 0x40, HANDLER = 0x38, SUB = 0x3c;
  put(0, jmp(MAIN));
  for (const v of t.vectors) put(v, jmp(HANDLER));
  put(HANDLER, [inc(20), RETI]);
  put(SUB, [RET]);
  const read = () => [
    () => [NOP],
    () => [lds(17, t.TCNT), stXplus(17), ...(t.bits === 16 ? [lds(17, t.TCNT + 1), stXplus(17)] : [])],
    () => [lds(18, t.TIFR), stXplus(18)],
    () => [push(0), pop(0)],
    () => [rjmp(0)],
    () => [LPM],
    () => [NOP, NOP, NOP],
  ][next(7)]();
  const code = [ldi(16, 0xff), sts(DDRB, 16), sts(DDRD, 16), ldi(26, 0x00), ldi(27, 0x04)];
  if (t.ICR) code.push(write(t, t.ICR, s.icr));
  code.push(write(t, t.OCRA, s.ocrA), write(t, t.OCRB, s.ocrB), ldi(16, s.mode.a), sts(t.TCCRA, 16));
  if (s.irq) code.push(ldi(16, 0x07), sts(t.TIMSK, 16), ldi(16, s.sleep ? 0x01 : 0), sts(SMCR, 16), SEI);
  code.push(ldi(16, s.mode.b | t.cs[s.prescaler]), sts(t.TCCRB, 16));
  for (let i = 0; i < s.stretch; i++) {
    if (i === s.writes[0]) code.push(write(t, t.OCRA, s.newOcrA));
    else if (i === s.writes[1]) code.push(write(t, t.TCNT, s.newTcnt));
    else if (i === s.writes[2]) code.push(write(t, t.OCRB, s.newOcrB));
    else if (next(40) === 0) code.push(ldi(16, 0x07), sts(t.TIFR, 16));
    else if (next(20) === 0) code.push(rcall(SUB - (MAIN + code.flat(Infinity).length + 1)));
    else code.push(read());
  }
  const loop = [];
  for (let i = 0; i < 24; i++) loop.push(s.nops ? [NOP] : read());
  loop.push(andi(27, 0x07), ori(27, 0x04));
  if (s.sleep) loop.push(SLEEP);
  const body = loop.flat(Infinity);
  put(MAIN, [...code.flat(Infinity), ...body, rjmp(-(body.length + 1))]);
  return image;
}

// What the test compares after each step: cycles, the program counter, TIFRn, TCNTn as a
// program would read it (through the chip's read(), which leaves the chip as it was) and
// the OCnA and OCnB pins' states.
function seen(chip, s) {
  const t = TIMER[s.timer];
  const data = chip.read().data;
  const pin = ([port, bit]) => chip.ports[PORT_INDEX[port]].pinState(bit);
  return [chip.cycles, chip.pc, chip.cpu.data[t.TIFR], data[t.TCNT], t.bits === 16 ? data[t.TCNT + 1] : 0,
    pin(t.pinA), pin(t.pinB)];
}

const LABELS = ["cycles", "pc", "TIFR", "TCNT", "TCNTH", "OCnA pin", "OCnB pin"];

// Both chips side by side for `cycles` chip cycles, step by step.
function compare(s) {
  const image = program(s);
  const chips = [new PerClockChip(image), new Chip(image)];
  const logs = chips.map((chip) => {
    const log = [];
    chip.ports.forEach((p, i) => p.addListener((value) => log.push([chip.cycles, i, value])));
    return log;
  });
  const vectors = new Set(TIMER[s.timer].vectors);
  let steps = 0, interrupts = 0;
  while (chips[0].cycles < s.cycles) {
    // In step: asleep, a step is chip time up to the next clock event, and the per-clock
    // timer has more of them; the chip behind steps on until both are at the same cycle.
    const [a, b] = chips;
    if (a.cycles !== b.cycles) {
      assert.ok(a.sleeping && b.sleeping, `${s.name}: cycle ${a.cycles} against ${b.cycles}, awake`);
      assert.equal((a.cycles < b.cycles ? a : b).step(), null);
    } else {
      for (const chip of chips) assert.equal(chip.step(), null);
    }
    if (a.cycles !== b.cycles) continue;
    steps++;
    if (vectors.has(a.pc)) interrupts++;
    const [want, got] = chips.map((chip) => seen(chip, s));
    for (let i = 0; i < want.length; i++) {
      if (want[i] !== got[i]) {
        assert.fail(`${s.name}: step ${steps}, cycle ${want[0]}: ${LABELS[i]} ${got[i]}, the per-clock timer's ${want[i]}`);
      }
    }
  }
  assert.deepEqual(logs[1], logs[0], `${s.name}: the pin changes`);
  assert.deepEqual(chips[1].cpu.data, chips[0].cpu.data, `${s.name}: the data space`);
  return { steps, interrupts, changes: logs[0].length };
}

// The table: each timer in each mode at each prescaler, OCRnA and OCRnB at 0, mid and TOP in
// turn, a write to each while counting (and to TCNTn), interrupts taken in every other setup,
// and sleeps in idle between them in some.
function setups() {
  const list = [];
  let seed = 1;
  TIMER.forEach((t, timer) => {
    for (const mode of MODES[t.bits]) {
      for (const prescaler of [1, 8, 64]) {
        const k = seed++;
        const icr = [0x3ff, 0xff, 0x2f][k % 3];
        const top = mode.top === "ICR" ? icr : mode.top === "A" ? null : mode.top;
        const choices = (max) => [0, max >> 1, max];
        const ocrTop = top ?? (t.bits === 16 ? [0x1ff, 0x7f, 0][k % 3] : [0xff, 0x7f, 0][k % 3]);
        const ocrA = top === null ? ocrTop : choices(top)[k % 3];
        const ocrB = choices(top ?? ocrA)[(k + 1) % 3];
        const topNow = top ?? ocrA;
        const irq = k % 2 === 0;
        // Enough chip time for a few periods at this prescaler, within a bound.
        const period = (Math.min(topNow, 0x3ff) + 1) * prescaler * (mode.name.includes("phase") ? 2 : 1);
        list.push({
          name: `Timer${timer} ${mode.name}, clk/${prescaler}, OCRnA ${ocrA}, OCRnB ${ocrB}` +
            `${mode.top === "ICR" ? `, ICR1 ${icr}` : ""}${irq ? ", interrupts" : ""}${irq && k % 4 === 0 ? ", sleeps" : ""}` +
            `${k % 4 === 1 ? ", a loop of nops" : ""}`,
          timer, mode, prescaler, ocrA, ocrB, icr, irq, sleep: irq && k % 4 === 0, nops: k % 4 === 1, seed: k,
          stretch: 300, writes: [40 + (k % 7), 120 + (k % 11), 200 + (k % 13)],
          newOcrA: top === null ? Math.max(2, ocrA >> 1) : choices(top)[(k + 2) % 3],
          newOcrB: choices(topNow)[(k + 2) % 3],
          newTcnt: mode.top === 0xffff ? 0xffff - 40 : Math.max(0, topNow - 20),
          cycles: Math.min(Math.max(3 * period + 4000, 6000), 60000),
        });
      }
    }
  });
  return list;
}

// Matches a clock or two from BOTTOM at clk/1, where one instruction (or an interrupt's entry)
// spans the wrap and the match: the clocks a count takes at once must be the same.
function denseSetups() {
  const list = [];
  TIMER.forEach((t, timer) => {
    const modes = MODES[t.bits].filter((m) => /^(normal|CTC|fast PWM)/.test(m.name));
    modes.forEach((mode, i) => {
      for (const [ocrA, ocrB] of [[1, 2], [2, 1], [3, 0]]) {
        const k = 1000 + 10 * i + ocrA + 100 * timer;
        const top = mode.top === "ICR" ? 3 : mode.top === "A" ? ocrA : mode.top;
        list.push({
          name: `Timer${timer} ${mode.name}, clk/1, OCRnA ${ocrA}, OCRnB ${ocrB}${mode.top === "ICR" ? ", ICR1 3" : ""}, close to BOTTOM`,
          timer, mode, prescaler: 1, ocrA, ocrB, icr: 3, irq: k % 2 === 0, sleep: k % 4 === 0, nops: false, seed: k,
          stretch: 300, writes: [40, 120, 200], newOcrA: ocrA, newOcrB: ocrB,
          newTcnt: top === 0xffff ? 0xffff - 40 : Math.max(0, top - 20),
          cycles: 6000,
        });
      }
    });
  });
  return list;
}

for (const s of [...setups(), ...denseSetups()]) {
  test(s.name, () => {
    const { changes } = compare(s);
    assert.ok(changes > 0, "the pins never changed");
  });
}

// The program a learner's sketch most often runs: Timer0's overflow every 256 cycles, each
// taken, for long enough that the flags, the count and the interrupts agree across hundreds
// of periods.
test("Timer0's overflow interrupt every 256 cycles, for 200 periods", () => {
  const s = { name: "Timer0 overflow", timer: 0, mode: MODES[8][0], prescaler: 1, ocrA: 0x80, ocrB: 0x40, irq: true,
    sleep: false, seed: 99, stretch: 50, writes: [-1, -1, -1], cycles: 256 * 200 };
  const { interrupts } = compare(s);
  assert.ok(interrupts >= 3 * 190, `${interrupts} interrupts`);
});

// A step back's copy holds the count's event where it is, however far off: taken between two
// of them, put back, the chip runs on as it did the first time.
test("a copy taken between the count's events runs on as the chip did", () => {
  const s = setups().find((x) => x.timer === 1 && x.mode.name === "fast PWM, TOP OCR1A" && x.prescaler === 8);
  const chip = new Chip(program(s));
  while (chip.cycles < 3001) chip.step();
  const saved = chip.save();
  // Seen without a copy of its own (as read() takes one): the flags, the pins, and at the end
  // the data space, where the program stored the TCNT1 and TIFR1 it read.
  const t = TIMER[s.timer];
  const runOn = () => {
    const out = [];
    while (chip.cycles < 12000) {
      chip.step();
      out.push([chip.cycles, chip.pc, chip.cpu.data[t.TIFR], chip.ports[0].pinState(1), chip.ports[0].pinState(2)].join(" "));
    }
    out.push(Array.from(chip.cpu.data).join(" "));
    return out;
  };
  const first = runOn();
  chip.restore(saved);
  assert.deepEqual(runOn(), first);
});
