// chip/: the page's additions to avr8js and its corrections, on the whole chip through its
// API (new Chip, step, run, read, save/restore, the receiver): sleep and waking (datasheet,
// Power Management and Sleep Modes; Interrupt Response Time), the watchdog's reset and WDRF
// (System Control and Reset; WDTCSR), the timers' prescaler (Timer/Counter Prescalers), the
// transmitter with TXEN0 clear and the receiver with RXEN0 clear (USART), and a step back's
// copy, which runs on as the chip did.
import { test } from "node:test";
import assert from "node:assert/strict";
import { flash, loadWeb } from "./support.mjs";

const { Chip } = await loadWeb("chip/chip.js");
const { Receiver } = await loadWeb("chip/usart_rx.js");

// The few instructions these programs need, encoded here (AVR instruction set manual).
const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const sts = (addr, r) => [0x9200 | (r << 4), addr];
const lds = (d, addr) => [0x9000 | (d << 4), addr];
const rjmp = (k) => 0xc000 | (k & 0xfff);       // k words from the next one
const brne = (k) => 0xf401 | ((k & 0x7f) << 3);
const dec = (d) => 0x940a | (d << 4);
const sbrc = (r, b) => 0xfc00 | (r << 4) | b;
const SEI = 0x9478, CLI = 0x94f8, SLEEP = 0x9588, RETI = 0x9518, NOP = 0x0000, HERE = rjmp(-1);

// Data addresses (datasheet, Register Summary).
const TCNT0 = 0x46, TCCR0B = 0x45, TIMSK0 = 0x6e, TCNT1 = 0x84, TCCR1B = 0x81;
const SMCR = 0x53, MCUSR = 0x54, WDTCSR = 0x60;
const UCSR0A = 0xc0, UCSR0B = 0xc1, UDR0 = 0xc6;
const VECTOR_WDT = 0x0c, VECTOR_TIMER0_OVF = 0x20;

// Steps until `done(chip)` holds, at most `most` steps.
function stepUntil(chip, done, most = 1e6) {
  for (let i = 0; i < most; i++) {
    if (done(chip)) return;
    chip.step();
  }
  assert.fail("never reached");
}

// WDE on, its shortest time-out (16 ms): the timed sequence, WDCE with WDE, then WDE.
const ENABLE_WDE = [ldi(16, 0x18), sts(WDTCSR, 16), ldi(16, 0x08), sts(WDTCSR, 16)];

const word = (data, at) => data[at] | (data[at + 1] << 8);

test("a wake from sleep adds 4 cycles to the interrupt's 4 (datasheet, Interrupt Response Time)", () => {
  // Timer0 overflows every 256 cycles; the program sleeps in idle until it does.
  const chip = new Chip(flash({
    0: [rjmp(0x2f)],
    [VECTOR_TIMER0_OVF]: [RETI],
    0x30: [ldi(16, 1), sts(TCCR0B, 16), sts(TIMSK0, 16), sts(SMCR, 16), SEI, SLEEP, HERE],
  }));
  stepUntil(chip, (c) => c.sleeping);
  // The overflow's clock event wakes the chip: the step after it enters the handler.
  stepUntil(chip, (c) => c.sleeping && c.cpu.nextInterrupt >= 0);
  const due = chip.cycles;
  chip.step();
  assert.equal(chip.sleeping, null);
  assert.equal(chip.nextPc, VECTOR_TIMER0_OVF);
  assert.equal(chip.cycles - due, 8);
  // Not asleep, the same interrupt takes 4: the next one's entry from the loop.
  chip.step();   // reti, back to the loop after the sleep
  stepUntil(chip, (c) => c.cpu.nextInterrupt >= 0 && !c.cpu.interruptHoldoff && c.sreg & 0x80);
  const before = chip.cycles;
  chip.step();
  assert.equal(chip.nextPc, VECTOR_TIMER0_OVF);
  assert.equal(chip.cycles - before, 4);
});

test("asleep with interrupts off, the watchdog's reset still wakes the chip; without it, asleep for good", () => {
  // WDE on (16 ms), cli, power-down: only the watchdog's system reset ends the sleep.
  const cases = [
    { name: "watchdog reset on", wdtcsr: 0x08, stop: "limit", resets: 3 },
    { name: "watchdog off", wdtcsr: 0x00, stop: "sleep", resets: 0 },
  ];
  for (const c of cases) {
    const chip = new Chip(flash({ 0: [ldi(16, 0x18), sts(WDTCSR, 16), ldi(16, c.wdtcsr), sts(WDTCSR, 16), CLI, ldi(16, 0x05), sts(SMCR, 16), SLEEP, HERE] }));
    // 16 ms a time-out at 16 MHz: three in 50 ms.
    const stop = chip.run(16e6 * 0.05, 1e6);
    assert.equal(stop, c.stop, c.name);
    assert.equal(chip.resets, c.resets, c.name);
  }
});

test("the timers stop counting in power-down and go on from their count after the wake", () => {
  // Timer1 at clk/1, then power-down until the watchdog's interrupt (16 ms, 256000 cycles).
  const chip = new Chip(flash({
    0: [rjmp(0x2f)],
    [VECTOR_WDT]: [RETI],
    0x30: [ldi(16, 1), sts(TCCR1B, 16), ldi(16, 0x40), sts(WDTCSR, 16), ldi(16, 0x05), sts(SMCR, 16), SEI,
      SLEEP, HERE],
  }));
  stepUntil(chip, (c) => c.sleeping);
  const asleep = word(chip.read().data, TCNT1);
  stepUntil(chip, (c) => !c.sleeping);
  const slept = chip.cycles;
  assert.ok(slept > 250000, `slept until ${slept}`);
  const awake = word(chip.read().data, TCNT1);
  assert.ok(awake - asleep >= 0 && awake - asleep <= 16, `TCNT1 from ${asleep} to ${awake} across the sleep`);
});

test("WDRF set keeps WDE set: the watchdog stays on until WDRF is cleared (datasheet, WDTCSR)", () => {
  // First pass: WDE on and wait for the reset (r20 keeps its 1 across it). Second pass:
  // maybe clear MCUSR, then the timed sequence to clear WDE.
  const cases = [
    { name: "WDRF still set", clearMcusr: false, wde: 0x08 },
    { name: "WDRF cleared first", clearMcusr: true, wde: 0x00 },
  ];
  for (const c of cases) {
    const second = [...(c.clearMcusr ? [ldi(16, 0), sts(MCUSR, 16)] : [NOP, NOP, NOP]),
      ldi(16, 0x18), sts(WDTCSR, 16), ldi(16, 0), sts(WDTCSR, 16), HERE];
    const chip = new Chip(flash({ 0: [sbrc(20, 0), rjmp(8), ldi(20, 1), ENABLE_WDE, HERE], 10: second }));
    stepUntil(chip, (x) => x.resets === 1 && x.nextPc === 10 + second.flat().length - 1);
    const data = chip.read().data;
    assert.equal(data[MCUSR] & 0x08, c.clearMcusr ? 0 : 0x08, c.name);
    assert.equal(data[WDTCSR] & 0x08, c.wde, c.name);
  }
});

test("outside the timed sequence a write can set WDE, not clear it or change the prescaler (datasheet, Watchdog Timer: Safety Level 1)", () => {
  // The 16 ms time-out is 256,000 cycles; 2 s (WDP 7) would be 32,000,000.
  const cases = [
    { name: "WDE alone, the watchdog off", words: [ldi(16, 0x08), sts(WDTCSR, 16)], resets: 1 },
    { name: "WDE with WDP 7 alone: the prescaler stays at 16 ms", words: [ldi(16, 0x0f), sts(WDTCSR, 16)], resets: 1 },
    { name: "WDE cleared without WDCE: it stays on", words: [ENABLE_WDE, ldi(16, 0), sts(WDTCSR, 16)], resets: 1 },
    { name: "WDE cleared in the timed sequence", words: [ENABLE_WDE, ldi(16, 0x18), sts(WDTCSR, 16), ldi(16, 0), sts(WDTCSR, 16)], resets: 0 },
    { name: "nothing written", words: [], resets: 0 },
  ];
  for (const c of cases) {
    // r20 marks the first pass, so that the program after a reset only waits.
    const chip = new Chip(flash({ 0: [sbrc(20, 0), rjmp(c.words.flat().length + 1), ldi(20, 1), c.words, HERE] }));
    chip.run(300_000, 1_000_000);
    assert.equal(chip.resets, c.resets, c.name);
  }
});

test("a timer's prescaler runs free from reset: the first count comes at its next tick", () => {
  // Timer0 started at clk/64 at cycle 2: it counts at cycles 64, 128, ... of chip time.
  const chip = new Chip(flash({ 0: [ldi(16, 3), sts(TCCR0B, 16), ...new Array(200).fill(NOP)] }));
  const counts = [[63, 0], [64, 1], [127, 1], [128, 2]];
  for (const [cycle, count] of counts) {
    stepUntil(chip, (c) => c.cycles >= cycle);
    assert.equal(chip.cycles, cycle);
    assert.equal(chip.read().data[TCNT0], count, `TCNT0 at cycle ${cycle}`);
  }
});

test("bytes written to UDR0 with the transmitter off are kept in order, the note at the first", () => {
  // 'A' at word 1, then TXEN0 on and off, then 'B' at word 10; with a watchdog reset between
  // (r20 keeps its 1 across it), 'A' at word 4 and 'B' at word 14.
  const cases = [
    { name: "TXEN0 on and off between",
      words: { 0: [ldi(16, 0x41), sts(UDR0, 16), ldi(17, 0x08), sts(UCSR0B, 17), ldi(17, 0), sts(UCSR0B, 17),
        ldi(16, 0x42), sts(UDR0, 16), HERE] },
      unsent: [{ byte: 0x41, pc: 1 }, { byte: 0x42, pc: 10 }] },
    { name: "a watchdog reset between",
      words: { 0: [sbrc(20, 0), rjmp(11), ldi(20, 1), ldi(16, 0x41), sts(UDR0, 16), ENABLE_WDE, HERE],
        13: [ldi(16, 0x42), sts(UDR0, 16), HERE] },
      unsent: [{ byte: 0x41, pc: 4 }, { byte: 0x42, pc: 14 }] },
  ];
  for (const c of cases) {
    const chip = new Chip(flash(c.words));
    chip.run(16e6 * 0.03, 1e6);
    assert.deepEqual(chip.unsent, c.unsent, c.name);
    const note = chip.notes.find((n) => n.kind === "tx-off");
    assert.deepEqual({ pc: note.pc, count: note.count }, { pc: c.unsent[0].pc, count: 2 }, c.name);
  }
});

test("clearing RXEN0 empties the receiver: its unread bytes are gone (datasheet, USART: Data Reception)", () => {
  // RXEN0 on, two bytes arrive (160 cycles each at UBRR0 0), then maybe RXEN0 off and on,
  // then UDR0 and UCSR0A into r20 and r21.
  const cases = [
    { name: "RXEN0 cleared", off: 0x00, udr: 0x00, rxc: 0 },
    { name: "RXEN0 kept", off: 0x10, udr: 0x55, rxc: 0x80 },
  ];
  for (const c of cases) {
    const chip = new Chip(flash({ 0: [ldi(16, 0x10), sts(UCSR0B, 16), ldi(18, 200), dec(18), brne(-2),
      ldi(16, c.off), sts(UCSR0B, 16), ldi(16, 0x10), sts(UCSR0B, 16), lds(20, UDR0), lds(21, UCSR0A), HERE] }));
    const rx = new Receiver(chip);
    chip.step();
    chip.step();
    rx.send([0x55, 0x66]);
    stepUntil(chip, (x) => x.nextPc === 16);
    const data = chip.read().data;
    assert.equal(data[20], c.udr, c.name);
    assert.equal(data[21] & 0x80, c.rxc, `${c.name}: RXC0`);
    assert.equal(rx.counts().read, c.off ? 1 : 0, c.name);
  }
});

test("a chip put back to a copy runs on as it did: a pending interrupt, the clock events", () => {
  // Timer0 at clk/8 with its overflow interrupt (every 2048 cycles); the handler takes 2100
  // cycles, so the next overflow waits in it until its reti, and is taken one instruction
  // after it (datasheet, Reset and Interrupt Handling). A copy in the handler with the
  // overflow pending runs on as the chip did: the overflow taken at the same step.
  const handler = [...new Array(2100).fill(NOP), RETI];
  const program = flash({
    0: [rjmp(0x2f)],
    [VECTOR_TIMER0_OVF]: [rjmp(0x400 - VECTOR_TIMER0_OVF - 1)],
    0x30: [ldi(16, 2), sts(TCCR0B, 16), ldi(16, 1), sts(TIMSK0, 16), SEI, NOP, NOP, rjmp(-3)],
    0x400: handler,
  });
  const trace = (chip, n) => {
    const seen = [];
    for (let i = 0; i < n; i++) {
      chip.step();
      seen.push(`${chip.nextPc}@${chip.cycles}`);
    }
    return seen;
  };
  const chip = new Chip(program);
  let copies = 0;
  for (let i = 0; i < 40000 && copies < 3; i++) {
    chip.step();
    if (chip.cpu.nextInterrupt < 0 || chip.sreg & 0x80) continue;
    copies++;
    const saved = chip.save();
    const first = trace(chip, 2400);
    assert.ok(first.some((t) => t.startsWith(`${VECTOR_TIMER0_OVF}@`)), "the overflow is taken after the copy");
    chip.restore(saved);
    assert.deepEqual(trace(chip, 2400), first, `put back at step ${i}`);
  }
  assert.equal(copies, 3);
});
