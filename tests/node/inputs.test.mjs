// The learner's inputs on the page's chip (chip/pin_inputs.js, chip/adc.js, chip/serial_pins.js)
// and the stimulus (run/stimulus.js): PINx with pull-ups, buttons, switches, shorts and
// floating pins; INT0 from a button; the ADC's results at each reference and ADLAR, its
// conversion times and free running; PD1's frames; the stimulus's lines and its errors.
// Expected values are the datasheet's, worked out here by hand.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { Chip } = await loadWeb("chip/chip.js");
const { pinIndex } = await loadWeb("chip/pin_inputs.js");
const { frameBits } = await loadWeb("chip/serial_pins.js");
const { parseStimulus, stimulusText } = await loadWeb("run/stimulus.js");

function chipOf(words) {
  const image = new Uint8Array(0x8000).fill(0xff);
  words.forEach((w, i) => { image[2 * i] = w & 0xff; image[2 * i + 1] = w >> 8; });
  return new Chip(image);
}
// Encoders for the few instructions the programs use.
const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
const out = (a, r) => 0xb800 | ((a & 0x30) << 5) | (r << 4) | (a & 0x0f);
const inn = (r, a) => 0xb000 | ((a & 0x30) << 5) | (r << 4) | (a & 0x0f);
const sts = (k, r) => [0x9200 | (r << 4), k];
const lds = (r, k) => [0x9000 | (r << 4), k];
const LOOP = 0xcfff;
const PIND = 0x09, DDRD = 0x0a, PORTD = 0x0b;
const PD2 = pinIndex("PD2");

function runTo(chip, cycle) {
  while (chip.cycles < cycle) {
    const why = chip.step(cycle);
    if (why && why !== "limit") throw new Error(`stopped: ${why} at ${chip.pc}`);
  }
}

test("PINx: pull-up, floating, button to ground, switch to 5 V, and a short on an output", () => {
  // PORTD2 set, DDRD2 clear: then read PIND again and again into r20.
  const chip = chipOf([ldi(16, 0x04), out(PORTD, 16), inn(20, PIND), 0xcffe]);
  runTo(chip, 10);
  assert.equal(chip.cpu.data[20] & 4, 4, "a pulled-up input reads 1");
  assert.equal(chip.inputs.isFloating(PD2), false);
  chip.inputs.attach(PD2, { kind: "button", to: "gnd", bounce: false, closed: false });
  chip.inputs.set(PD2, true);
  runTo(chip, 20);
  assert.equal(chip.cpu.data[20] & 4, 0, "a pressed button to ground reads 0");
  assert.equal(chip.inputs.level(PD2), 0);
  chip.inputs.set(PD2, false);
  runTo(chip, 30);
  assert.equal(chip.cpu.data[20] & 4, 4, "released: the pull-up again");
  assert.deepEqual(chip.inputs.log.map((l) => l.text), ["PD2=0", "PD2=z"]);

  const bare = chipOf([inn(20, PIND), 0xcffe]);
  runTo(bare, 5);
  assert.equal(bare.inputs.isFloating(PD2), true, "no pull-up, nothing attached: floating");
  bare.inputs.attach(pinIndex("PD3"), { kind: "switch", to: "vcc", bounce: false, closed: true });
  runTo(bare, 10);
  assert.equal(bare.cpu.data[20], 0x08, "a switch to 5 V reads 1");

  // PD2 an output driven high, a button to ground pressed: a short; the chip reads its output.
  const driven = chipOf([ldi(16, 0x04), out(DDRD, 16), out(PORTD, 16), inn(20, PIND), 0xcffe]);
  driven.inputs.attach(PD2, { kind: "button", to: "gnd", bounce: false, closed: true });
  runTo(driven, 10);
  assert.equal(driven.inputs.isShorted(PD2), true);
  assert.equal(driven.cpu.data[20] & 4, 4);
});

test("INT0 on a falling edge from a button counts each press; a bouncing one counts its bounces", () => {
  // 0: jmp 0x0004; 2: jmp 0x0020 (INT0); 4: ...setup...; INT0 handler: inc r24; reti
  const words = new Array(0x22).fill(0);
  words.splice(0, 4, 0x940c, 0x0004, 0x940c, 0x0020);
  const setup = [ldi(16, 0x08), out(0x3e, 16), ldi(16, 0xff), out(0x3d, 16), ldi(16, 0x04), out(PORTD, 16),
    ldi(16, 0x02), ...sts(0x69, 16), ldi(16, 0x01), out(0x1d, 16), 0x9478, LOOP];
  words.splice(4, setup.length, ...setup);
  words.splice(0x20, 2, 0x9583, 0x9518);
  for (const bounce of [false, true]) {
    const chip = chipOf(words);
    runTo(chip, 100);
    chip.inputs.attach(PD2, { kind: "button", to: "gnd", bounce, closed: false });
    for (let press = 0; press < 3; press++) {
      chip.inputs.set(PD2, true);
      runTo(chip, chip.cycles + 32000);       // 2 ms
      chip.inputs.set(PD2, false);
      runTo(chip, chip.cycles + 32000);
    }
    // Bouncing, a press closes the contact three times (closed, open, closed, open, closed) and a
    // release twice (open, closed, open, closed, open): five falling edges a press.
    assert.equal(chip.cpu.data[24], bounce ? 15 : 3, bounce ? "bouncing" : "clean");
  }
});

// ldi r16, ADMUX; sts ADMUX; ldi r16, ADCSRA with ADSC; sts; poll ADSC; read ADCL, ADCH.
function adcProgram(admux, adcsra = 0xc7) {
  return [ldi(16, admux), ...sts(0x7c, 16), ldi(16, adcsra), ...sts(0x7a, 16),
    ...lds(17, 0x7a), 0xfd16, 0xcffc, ...lds(24, 0x78), ...lds(25, 0x79), LOOP];
}

test("the ADC's results at each reference and ADLAR, and its 25 and 13 ADC clocks", () => {
  const cases = [
    // [ADMUX, volts on ADC0, AREF, result as ADCH:ADCL]
    [0x40, 2.5, 5, 512],            // AVCC, ADC0 = 2.5 V: 2.5 * 1024 / 5
    [0x40, 5, 5, 1023],             // at the reference: 1023
    [0xc0, 0.55, 5, 512],           // internal 1.1 V
    [0xc0, 2, 5, 1023],             // above it: 1023
    [0x00, 1, 2, 512],              // AREF at 2 V
    [0x4e, 0, 5, 225],              // the 1.1 V bandgap at AVCC: floor(1.1 * 1024 / 5)
    [0x4f, 3, 5, 0],                // GND
    [0x60, 2.5, 5, 512 << 6],       // ADLAR: left adjusted
  ];
  for (const [admux, volts, aref, want] of cases) {
    const chip = chipOf(adcProgram(admux));
    chip.analog.set(0, volts);
    chip.analog.set(6, aref);
    runTo(chip, 25 * 128 + 100);
    const got = chip.cpu.data[24] | (chip.cpu.data[25] << 8);
    assert.equal(got, want, `ADMUX 0x${admux.toString(16)} at ${volts} V`);
  }
  // The first conversion: 25 ADC clocks at 128 from the ADSC write; ADSC still set just before.
  const chip = chipOf(adcProgram(0x40));
  let cleared = -1;
  while (chip.cycles < 5000 && cleared < 0) {
    chip.step();
    if (!(chip.cpu.data[0x7a] & 0x40) && chip.cycles > 10) cleared = chip.cycles;
  }
  assert.ok(cleared >= 25 * 128 && cleared < 25 * 128 + 10, `ADSC cleared at ${cleared}`);
  assert.equal(chip.cpu.data[0x7a] & 0x10, 0x10, "ADIF set");
});

test("ADIF is cleared by writing 1, and free running starts a conversion as each ends", () => {
  // Free running (ADATE, ADTS 000), prescaler 2: 13 * 2 cycles a conversion after the first.
  const chip = chipOf([ldi(16, 0x40), ...sts(0x7c, 16), ldi(16, 0xe1), ...sts(0x7a, 16), LOOP]);
  chip.analog.set(0, 1.25);
  runTo(chip, 200);
  assert.equal(chip.cpu.data[0x7a] & 0x50, 0x50, "converting, ADIF set");
  assert.equal(chip.cpu.data[0x78] | (chip.cpu.data[0x79] << 8), 256);
  chip.analog.set(0, 2.5);
  runTo(chip, 260);
  assert.equal(chip.cpu.data[0x78] | (chip.cpu.data[0x79] << 8), 512, "the next conversion reads the new voltage");
  const clear = chipOf([ldi(16, 0x40), ...sts(0x7c, 16), ldi(16, 0xc1), ...sts(0x7a, 16),
    ...lds(17, 0x7a), 0xfd16, 0xcffc, ldi(16, 0x91), ...sts(0x7a, 16), LOOP]);
  runTo(clear, 200);
  assert.equal(clear.cpu.data[0x7a] & 0x10, 0, "ADIF written 1: cleared");
});

test("PD1 carries each frame while TXEN0 is set, idling high", () => {
  // UBRR0 = 0 (1 Mbaud: 16 cycles a bit), TXEN0, then 'U' (0x55) into UDR0.
  const chip = chipOf([ldi(16, 0x08), ...sts(0xc1, 16), ldi(16, 0x55), ...sts(0xc6, 16), LOOP]);
  const edges = [];
  chip.inputs.addListener((p, value, old, cycle) => {
    if (p === 2 && (value ^ old) & 2) edges.push([cycle, (value >> 1) & 1]);
  });
  runTo(chip, 400);
  assert.equal(chip.inputs.direction(pinIndex("PD1")), "out");
  const bits = frameBits(0x55, { bits: 8, parity: "none", stop: 1 });
  assert.deepEqual(bits, [0, 1, 0, 1, 0, 1, 0, 1, 0, 1]);
  // Idle high at TXEN0, then a change at every bit of 0 1 0 1 ... 1 from the UDR0 write.
  assert.equal(edges[0][1], 1);
  const start = edges[1][0];
  assert.deepEqual(edges.slice(1).map(([c, v]) => [c - start, v]),
    [[0, 0], [16, 1], [32, 0], [48, 1], [64, 0], [80, 1], [96, 0], [112, 1], [128, 0], [144, 1]]);
});

test("a stimulus's lines, in time order, and the line it cannot read", () => {
  const ok = parseStimulus("# a button\n10ms PD2=0\n 5ms PD2=1 ADC0=2.5V\n\n1.5s pb0=z AREF=1.1V\n250us PC6=1\n");
  assert.equal(ok.error, null);
  assert.deepEqual(ok.changes.map((c) => [c.cycle, "pin" in c ? c.pin : `a${c.analog}`, "pin" in c ? c.level : c.volts]),
    [[4000, pinIndex("PC6"), 1], [80000, PD2, 1], [80000, "a0", 2.5], [160000, PD2, 0],
      [24000000, pinIndex("PB0"), null], [24000000, "a6", 1.1]]);
  for (const [text, line, reason] of [
    ["10ms PD2=0\n10 PD2=1", 2, /not a time/],
    ["1ms PD8=1", 1, /no pin/],
    ["1ms PD2=2", 1, /0, 1 or z/],
    ["1ms ADC0=6V", 1, /0V to 5V/],
    ["1ms ADC6=1V", 1, /no pin/],
    ["1ms", 1, /at least one/],
    ["1ms PD2", 1, /NAME=VALUE/],
  ]) {
    const r = parseStimulus(text);
    assert.equal(r.changes, null, text);
    assert.equal(r.error.line, line, text);
    assert.match(r.error.reason, reason, text);
  }
  assert.equal(stimulusText([{ cycle: 16000, text: "PD2=0" }, { cycle: 24000, text: "PD2=z" }]),
    "1000us PD2=0\n1500us PD2=z\n");
});

test("serial frames read back from a pin's edges", async () => {
  const { decodeFrames } = await loadWeb("run/serial_decode.js");
  // "Hi" at 16 cycles a bit, 8N1, one frame after the other, from the bits written by hand.
  const edges = [];
  let level = 1;
  let at = 100;
  for (const byte of [0x48, 0x69]) {
    const bits = frameBits(byte, { bits: 8, parity: "none", stop: 1 });
    bits.forEach((b, k) => {
      if (b !== level) edges.push([at + 16 * k, b]);
      level = b;
    });
    at += 16 * bits.length + 40;
  }
  const frames = decodeFrames(edges, 1, 16, { bits: 8, parity: "none", stop: 1 });
  assert.deepEqual(frames.map((f) => [f.start, f.byte, f.ok]), [[100, 0x48, true], [100 + 160 + 40, 0x69, true]]);
  // Even parity, 7 bits, 2 stop bits; a held-low line is a framing error.
  const seven = frameBits(0x41, { bits: 7, parity: "even", stop: 2 });
  assert.deepEqual(seven, [0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1]);
  const low = decodeFrames([[0, 0]], 1, 16, { bits: 8, parity: "none", stop: 1 });
  assert.deepEqual(low.map((f) => [f.byte, f.ok]), [[0, false]]);
});

// A program that counts an interrupt in r24: the vector `vector` (word address) jumps to an
// inc r24; reti at 0x40; `setup` (pairs of [data address, value], written by sts) then sei and
// a loop.
function counting(vector, setup) {
  const words = new Array(0x42).fill(0);
  words.splice(0, 2, 0x940c, 0x0030);
  words.splice(vector, 2, 0x940c, 0x0040);
  const body = setup.flatMap(([at, v]) => [ldi(16, v), ...sts(at, 16)]);
  words.splice(0x30, body.length + 2, ...body, 0x9478, LOOP);
  words.splice(0x40, 2, 0x9583, 0x9518);
  return chipOf(words);
}

test("INT0 and INT1 in each sense mode, the pin-change interrupts of each port, from a switch", () => {
  const EICRA = 0x69, EIMSK = 0x3d, PCICR = 0x68;
  // [name, vector, setup, pin, count after: close, 1 ms, open, 1 ms, close, 1 ms, open]
  const cases = [
    ["INT0 any change", 2, [[EICRA, 0x01], [EIMSK, 0x01]], "PD2", 4],
    ["INT0 falling", 2, [[EICRA, 0x02], [EIMSK, 0x01]], "PD2", 2],
    ["INT0 rising", 2, [[EICRA, 0x03], [EIMSK, 0x01]], "PD2", 2],
    ["INT1 falling", 4, [[EICRA, 0x08], [EIMSK, 0x02]], "PD3", 2],
    ["INT1 rising", 4, [[EICRA, 0x0c], [EIMSK, 0x02]], "PD3", 2],
    ["PCINT0 on PB0", 6, [[0x6b, 0x01], [PCICR, 0x01]], "PB0", 4],
    ["PCINT1 on PC3", 8, [[0x6c, 0x08], [PCICR, 0x02]], "PC3", 4],
    ["PCINT2 on PD7", 10, [[0x6d, 0x80], [PCICR, 0x04]], "PD7", 4],
    ["PCINT2 masked off PD7", 10, [[0x6d, 0x40], [PCICR, 0x04]], "PD7", 0],
  ];
  for (const [name, vector, setup, pinName, want] of cases) {
    // Pull-ups on every pin of the port, so that an open switch to ground reads 1.
    const port = { B: 0x25, C: 0x28, D: 0x2b }[pinName[1]];
    const chip = counting(vector, [[port, 0xff], ...setup]);
    runTo(chip, 200);
    const pin = pinIndex(pinName);
    chip.inputs.attach(pin, { kind: "switch", to: "gnd", bounce: false, closed: false });
    for (const closed of [true, false, true, false]) {
      chip.inputs.set(pin, closed);
      runTo(chip, chip.cycles + 16000);
    }
    assert.equal(chip.cpu.data[24], want, name);
  }
  // Low level: INT0 fires again and again while PD2 is held low, and stops once it is let go.
  const chip = counting(2, [[0x2b, 0x04], [EICRA, 0x00], [EIMSK, 0x01]]);
  runTo(chip, 200);
  const pd2 = pinIndex("PD2");
  chip.inputs.attach(pd2, { kind: "button", to: "gnd", bounce: false, closed: true });
  runTo(chip, 2200);
  const held = chip.cpu.data[24];
  assert.ok(held > 50, `low level held 2000 cycles: ${held} entries`);
  chip.inputs.set(pd2, false);
  runTo(chip, 2300);
  const after = chip.cpu.data[24];
  runTo(chip, 5000);
  assert.equal(chip.cpu.data[24], after, "let go: no more entries");
});

test("PD0 carries the serial input's frames while RXEN0 is set", async () => {
  const { Receiver } = await loadWeb("chip/usart_rx.js");
  // RXEN0 with UBRR0 0: 16 cycles a bit.
  const chip = chipOf([ldi(16, 0x10), ...sts(0xc1, 16), LOOP]);
  const receiver = new Receiver(chip);
  chip.serialPins.watch(receiver);
  const edges = [];
  chip.inputs.addListener((p, value, old, cycle) => {
    if (p === 2 && (value ^ old) & 1) edges.push([cycle, value & 1]);
  });
  runTo(chip, 20);
  receiver.send([0x0f]);
  const start = chip.cycles;
  runTo(chip, 400);
  assert.equal(chip.inputs.direction(pinIndex("PD0")), "in");
  // Idle high at RXEN0; then 0 (start), 1111 0000 from bit 0, 1 (stop).
  assert.equal(edges[0][1], 1);
  assert.deepEqual(edges.slice(1).map(([c, v]) => [c - start, v]), [[0, 0], [16, 1], [80, 0], [144, 1]]);
});

test("the log of what was done by hand, and step back's replay of it", async () => {
  const { Recorder } = await loadWeb("run/rewind.js");
  const chip = chipOf([ldi(16, 0x04), out(PORTD, 16), inn(20, PIND), 0xcffe]);
  const recorder = new Recorder(chip, () => chip.step(), [chip.inputs]);
  const step = (n) => { for (let i = 0; i < n; i++) { recorder.step(); recorder.stepped(); } };
  chip.inputs.attach(PD2, { kind: "button", to: "gnd", bounce: false, closed: false });
  step(10);
  chip.inputs.set(PD2, true);
  step(10);
  assert.equal(chip.inputs.level(PD2), 0);
  recorder.goTo(5);
  assert.equal(chip.inputs.level(PD2), 1, "before the press");
  assert.deepEqual(chip.inputs.log.map((l) => l.text), []);
  recorder.goTo(recorder.count);
  step(15);
  assert.equal(chip.inputs.level(PD2), 0, "the press fed again");
  assert.deepEqual(chip.inputs.log.map((l) => l.text), ["PD2=0"]);
});

test("the ADC started by Timer0's overflow (ADTS 100), and DIDR0 reading a pin as 0", () => {
  // Timer0 without prescaler: an overflow every 256 cycles; the ADC at /2, 13 clocks = 26
  // cycles a conversion (25 clocks, 50 cycles, the first), each started by an overflow.
  const chip = chipOf([ldi(16, 0x04), ...sts(0x7b, 16), ldi(16, 0x40), ...sts(0x7c, 16),
    ldi(16, 0xa1), ...sts(0x7a, 16), ldi(16, 0x01), out(0x25, 16), LOOP]);
  chip.analog.set(0, 2.5);
  runTo(chip, 250);
  assert.equal(chip.cpu.data[0x7a] & 0x50, 0, "no conversion before the first overflow");
  runTo(chip, 300);
  assert.equal(chip.cpu.data[0x7a] & 0x40, 0x40, "the overflow started one");
  runTo(chip, 400);
  assert.equal(chip.cpu.data[0x7a] & 0x50, 0x10, "done: ADIF");
  assert.equal(chip.cpu.data[0x78] | (chip.cpu.data[0x79] << 8), 512);

  // PC0 pulled up reads 1, then 0 once DIDR0's ADC0D is set (a nop after the out: the
  // synchroniser's clock, datasheet, I/O-Ports: Reading the Pin).
  const pc = chipOf([ldi(16, 0x01), out(0x08, 16), 0, inn(20, 0x06), ldi(16, 0x01), ...sts(0x7e, 16), inn(21, 0x06), LOOP]);
  runTo(pc, 20);
  assert.equal(pc.cpu.data[20] & 1, 1);
  assert.equal(pc.cpu.data[21] & 1, 0);
});

test("the ADC started by Timer1's input capture (ADTS 111)", () => {
  // ICP1 (PB0) driven by the program: ICES1 and clk/1, then PB0 high. The capture event's
  // flag ICF1 starts a conversion (datasheet, ADCSRB: ADTS 111, Timer/Counter1 Capture Event).
  const chip = chipOf([ldi(16, 0x07), ...sts(0x7b, 16), ldi(16, 0x40), ...sts(0x7c, 16),
    ldi(16, 0xa1), ...sts(0x7a, 16), ldi(16, 0x41), ...sts(0x81, 16), ldi(16, 0x01), out(0x04, 16),
    0, 0, 0, 0, 0, 0, out(0x05, 16), LOOP]);
  chip.analog.set(0, 2.5);
  runTo(chip, 20);
  assert.equal(chip.cpu.data[0x7a] & 0x50, 0, "no conversion before the capture");
  runTo(chip, 30);
  assert.equal(chip.cpu.data[0x36] & 0x20, 0x20, "ICF1 set by the edge");
  assert.equal(chip.cpu.data[0x7a] & 0x40, 0x40, "the capture started one");
  runTo(chip, 100);
  assert.equal(chip.cpu.data[0x7a] & 0x50, 0x10, "done: ADIF");
  assert.equal(chip.cpu.data[0x78] | (chip.cpu.data[0x79] << 8), 512);
});

test("the pins' synchroniser: PINx a clock after an out, a pin-change flag a clock after PINx", () => {
  // out PORTD then in at once: the old value; after a nop: the new (datasheet, I/O-Ports,
  // Synchronization when Reading a Software Assigned Pin Value).
  const chip = chipOf([ldi(16, 0x04), out(PORTD, 16), inn(20, PIND), out(PORTD, 16), 0, inn(21, PIND), LOOP]);
  runTo(chip, 10);
  assert.equal(chip.cpu.data[20], 0x00, "in right after out");
  assert.equal(chip.cpu.data[21], 0x04, "in after a nop");
  // PB0 toggled by out PINB at cycle n: PINB has it for a read at n + 2, PCIF0 is set at n + 3,
  // so the entry comes after the nop that ends there: 4 cycles to the vector, 3 for its jmp:
  // the handler's first instruction at n + 10.
  const words = new Array(0x42).fill(0);
  words.splice(0, 2, 0x940c, 0x0030);
  words.splice(6, 2, 0x940c, 0x0040);
  const body = [ldi(16, 0x01), out(0x04, 16), ...sts(0x6b, 16), ...sts(0x68, 16), 0x9478, 0, out(0x03, 16), 0, 0, 0, 0, 0, 0, LOOP];
  words.splice(0x30, body.length, ...body);
  words.splice(0x40, 2, 0x9583, 0x9518);
  const pc = chipOf(words);
  const toggle = 0x30 + body.length - 8;
  let outAt = -1;
  while (pc.cycles < 200 && pc.nextPc !== 0x40) {
    if (pc.nextPc === toggle) outAt = pc.cycles;
    pc.step();
  }
  assert.equal(pc.nextPc, 0x40);
  assert.equal(pc.cycles - outAt, 10, `the handler ${pc.cycles - outAt} cycles after the out`);
});

test("MCUCR's PUD turns every pull-up off", () => {
  // PORTD2 set, then PUD (MCUCR bit 4, I/O 0x35), then PUD clear again; a nop before each read.
  const chip = chipOf([ldi(16, 0x04), out(PORTD, 16), 0, inn(20, PIND), ldi(16, 0x10), out(0x35, 16), 0,
    inn(21, PIND), ldi(16, 0x00), out(0x35, 16), 0, inn(22, PIND), LOOP]);
  runTo(chip, 30);
  assert.deepEqual([chip.cpu.data[20], chip.cpu.data[21], chip.cpu.data[22]], [0x04, 0x00, 0x04]);
  assert.equal(chip.inputs.isFloating(PD2), false);
});

test("a stimulus ties a pin over the hand's input and lets go of it again", () => {
  const chip = chipOf([ldi(16, 0x04), out(PORTD, 16), inn(20, PIND), 0xcffe]);
  runTo(chip, 10);
  chip.inputs.attach(PD2, { kind: "button", to: "gnd", bounce: false, closed: false });
  chip.inputs.drive(PD2, 0);
  assert.equal(chip.inputs.level(PD2), 0);
  chip.inputs.drive(PD2, null);
  assert.equal(chip.inputs.level(PD2), 1, "let go: the pull-up");
  chip.inputs.set(PD2, true);
  assert.equal(chip.inputs.level(PD2), 0, "the button still works");
});
