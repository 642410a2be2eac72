// Timer0 at clk/1, where one instruction (2 to 4 cycles) takes several timer clocks at once:
// they must act as they would one at a time. Two setups with a match a clock from BOTTOM,
// OCR0A = 1: CTC toggling OC0A (TOP = OCR0A, so a wrap and a match every other clock) and fast
// PWM, non-inverting (cleared on the match, set at BOTTOM, so both in the clocks of one
// step). Each runs in loops of nops, of rjmp (2 cycles), of nop and rjmp (3) and of rcall and
// ret (3 and 4), so that steps span the clocks in every alignment, and at each step's end the
// OC0A pin is checked against a model here, one timer clock at a time, from these rules of the
// datasheet (Timer/Counter0: Output Compare Unit, Modes of Operation, Timing Diagrams): each
// clock counts TCNT0 up, from TOP (OCR0A in CTC, MAX in fast PWM) to BOTTOM; then the compare
// match where TCNT0 now equals OCR0A acts on the pin (toggle in CTC, clear in fast PWM); then
// the wrap to BOTTOM sets it (fast PWM). The pin acts as TCNT0 reaches OCR0A, as the chip
// has it one clock at a time and the board's libsimavr has it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { Chip } = await loadWeb("chip/chip.js");

// The instructions the programs need, encoded here (AVR instruction set manual).
const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const sts = (addr, r) => [0x9200 | (r << 4), addr];
const rjmp = (k) => 0xc000 | (k & 0xfff);       // k words from the next one
const rcall = (k) => 0xd000 | (k & 0xfff);
const NOP = 0x0000, RET = 0x9508;

// Data addresses (datasheet, Register Summary); OC0A is PD6.
const DDRD = 0x2a, TCCR0A = 0x44, TCCR0B = 0x45, OCR0A = 0x47, PORT_D = 2, OC0A = 6;
// TCCR0A: COM0A = 1 (toggle) with WGM = 2 (CTC); COM0A = 2 (non-inverting) with WGM = 3 (fast
// PWM). TCCR0B: CS0 = 1 (clk/1) (datasheet, TCCR0A and TCCR0B).
const MODES = {
  CTC: { tccr0a: 0x42, top: (ocr) => ocr },
  "fast PWM": { tccr0a: 0x83, top: () => 0xff },
};

// The setup takes 12 cycles (four LDIs of 1, four STSs of 2); the STS to TCCR0B ends at
// cycle 12, with TCNT0 at 0, and from there each cycle is a timer clock.
const START = 12;
const LOOPS = {
  nops: [...Array(255).fill(NOP), rjmp(-256)],
  rjmp: [rjmp(-1)],
  "nop and rjmp": [NOP, rjmp(-2)],
  "rcall and ret": [rcall(1), rjmp(-2), RET],
};

function program(mode, ocr, loop) {
  const words = [ldi(16, 0xff), sts(DDRD, 16), ldi(16, ocr), sts(OCR0A, 16), ldi(16, MODES[mode].tccr0a),
    sts(TCCR0A, 16), ldi(16, 0x01), sts(TCCR0B, 16), ...LOOPS[loop]].flat();
  const image = new Uint8Array(0x8000).fill(0xff);
  words.forEach((w, i) => {
    image[2 * i] = w & 0xff;
    image[2 * i + 1] = w >> 8;
  });
  return image;
}

// The model: OC0A's level after each cycle from START to START + cycles, one timer clock at a
// time, and how often it changed.
function model(mode, ocr, cycles) {
  const top = MODES[mode].top(ocr);
  const level = [0];
  let tcnt = 0, pin = 0, changes = 0;
  for (let c = 1; c <= cycles; c++) {
    const before = pin;
    const wrap = tcnt === top;
    tcnt = wrap ? 0 : tcnt + 1;
    if (tcnt === ocr) pin = mode === "CTC" ? pin ^ 1 : 0;
    if (wrap && mode === "fast PWM") pin = 1;
    if (pin !== before) changes++;
    level.push(pin);
  }
  return { level, changes };
}

// The chip run to START + cycles: OC0A at each step's end against the model, and its changes
// (each one, two in a step too) from START on.
function run(mode, ocr, loop, cycles) {
  const chip = new Chip(program(mode, ocr, loop));
  const port = chip.ports[PORT_D];
  let last = port.pinState(OC0A), changes = 0;
  port.addListener(() => {
    const now = port.pinState(OC0A);
    if (now !== last && chip.cycles > START) changes++;
    last = now;
  });
  const { level } = model(mode, ocr, cycles + 8);
  while (chip.cycles < START) chip.step();
  assert.equal(chip.cycles, START, "the setup's cycles");
  while (chip.cycles < START + cycles) {
    chip.step();
    const at = chip.cycles - START;
    assert.equal(port.pinState(OC0A), level[at], `${mode}, ${loop}: OC0A after cycle ${chip.cycles}`);
  }
  return { changes, end: chip.cycles - START };
}

// The model's own figures, literal: CTC with TOP 1 toggles at every other clock, 5,000 times
// in 10,000 cycles; fast PWM is high for TCNT0 = 0 alone (set at BOTTOM, cleared as TCNT0
// reaches 1), 1 cycle of every 256, a set and a clear a period: from the first BOTTOM after
// the start (clock 256) 39 periods in 9,985 cycles.
const PWM_CYCLES = 256 * 39 + 1;
test("the model's figures", () => {
  assert.equal(model("CTC", 1, 10000).changes, 5000);
  const pwm = model("fast PWM", 1, PWM_CYCLES);
  assert.equal(pwm.changes, 2 * 39);
  assert.equal(pwm.level.filter((v) => v === 1).length, 39);
  for (let period = 1; period <= 39; period++) {
    assert.deepEqual(pwm.level.slice(256 * period - 1, 256 * period + 2), [0, 1, 0], `period ${period}`);
  }
});

for (const loop of Object.keys(LOOPS)) {
  test(`CTC, OCR0A 1, toggling OC0A, in a loop of ${loop}: 5,000 toggles in 10,000 cycles`, () => {
    const { changes, end } = run("CTC", 1, loop, 10000);
    // A step that ends past the 10,000th cycle takes its clocks' toggles with it.
    assert.equal(changes, model("CTC", 1, end).changes);
    assert.ok(changes >= 5000 && changes <= 5002, `${changes} toggles`);
  });
  test(`fast PWM, OCR0A 1, non-inverting, in a loop of ${loop}: OC0A set and cleared each period`, () => {
    const { changes, end } = run("fast PWM", 1, loop, PWM_CYCLES);
    assert.equal(changes, model("fast PWM", 1, end).changes);
    assert.equal(changes, 2 * 39, `${changes} changes`);
  });
}
