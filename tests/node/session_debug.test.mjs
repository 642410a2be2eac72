// run/session.js's debugger extras with no page: run to a line's words, the cycles since
// the pause before, and edits made while paused (a register, SREG, an SRAM byte), which Step
// back takes back before it steps and which the steps run again keep. Also the chip's notes
// for a stack grown past SRAM and for a read of a register of a peripheral it does not run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { Session } = await loadWeb("run/session.js");
const { createPaceCore } = await loadWeb("run/pace.js");
const { Chip } = await loadWeb("chip/chip.js");

function flash(words) {
  const image = new Uint8Array(0x8000).fill(0xff);
  words.forEach((w, i) => { image[2 * i] = w & 0xff; image[2 * i + 1] = w >> 8; });
  return image;
}
const NOP = 0x0000;
// 0: inc r16; 1: inc r16; 2: nop; 3: nop; 4: rjmp 0 (2 cycles)
const INCS = [0x9503, 0x9503, NOP, NOP, 0xcffb];

function session() {
  const clock = { ms: 0 };
  const queue = [];
  const s = new Session({
    pace: createPaceCore({ now: () => clock.ms, mode: "fast" }),
    stops: { flags: new Uint8Array(0x4000), none: () => true },
    now: () => ++clock.ms,
    schedule: (fn, wait) => queue.push({ fn, wait }),
  });
  const events = [];
  s.subscribe((event) => events.push(event));
  const drain = () => { for (let i = 0; i < 100 && queue.length; i++) queue.shift().fn(); };
  s.start({ image: flash(INCS), bytes: new Uint8Array([1]), words: null, until: 16e6, held: true });
  return { s, events, drain };
}

test("run to a line's words: held there, from its own line once round; the cycles since the pause before", () => {
  const { s, drain } = session();
  assert.equal(s.since, 0);
  s.runTo([3]);
  drain();
  assert.equal(s.state, "paused");
  assert.equal(s.pausedFor.reason, "run-to");
  assert.equal(s.chip.nextPc, 3);
  assert.equal(s.since, 3, "inc, inc, nop: a cycle each");
  s.runTo([3]);
  drain();
  assert.equal(s.chip.nextPc, 3);
  assert.equal(s.since, 6, "nop, rjmp (2), inc, inc, nop");
  s.step();
  assert.equal(s.since, 1);
  s.stepBack();
  assert.equal(s.since, -1, "back one cycle");
  s.runTo([]);
  assert.equal(s.state, "paused", "no words: nothing to run to");
});

test("an edit while paused: the chip holds it, Step back takes it back at the same step, newest first", () => {
  const { s, events } = session();
  s.step();
  s.step();
  assert.equal(s.chip.read().data[16], 2);
  events.length = 0;
  s.edit(16, 0x40);
  s.edit(0x5f, 0x02);          // SREG: Z
  s.edit(0x100, 0xab);
  assert.deepEqual(events.filter((e) => e === "edited").length, 3);
  let d = s.chip.read().data;
  assert.deepEqual([d[16], d[0x5f], d[0x100]], [0x40, 0x02, 0xab]);
  s.step();                    // nop
  s.step();                    // nop
  s.step();                    // rjmp 0
  s.step();                    // inc r16
  assert.equal(s.chip.read().data[16], 0x41, "the program goes on from the edited value");
  s.stepBack();
  s.stepBack();
  s.stepBack();
  s.stepBack();
  assert.equal(s.recorder.count, 2);
  d = s.chip.read().data;
  assert.deepEqual([d[16], d[0x5f], d[0x100]], [0x40, 0x02, 0xab], "steps run again keep the edits");
  assert.equal(s.canStepBack(), true);
  s.stepBack();
  d = s.chip.read().data;
  assert.deepEqual([d[16], d[0x5f], d[0x100]], [0x40, 0x02, 0x00], "the newest edit taken back first");
  assert.equal(s.recorder.count, 2, "at the same step");
  s.stepBack();
  s.stepBack();
  d = s.chip.read().data;
  assert.deepEqual([d[16], d[0x5f], d[0x100]], [2, 0, 0]);
  assert.equal(s.recorder.count, 2);
  s.stepBack();
  assert.equal(s.recorder.count, 1, "then a step");
  assert.equal(s.chip.read().data[16], 1);
});

test("an edit at power-on is kept by a step back to power-on", () => {
  const { s } = session();
  s.edit(20, 7);
  s.step();
  s.stepBack();
  assert.equal(s.recorder.count, 0);
  assert.equal(s.chip.read().data[20], 7);
  s.stepBack();
  assert.equal(s.chip.read().data[20], 0);
  assert.equal(s.canStepBack(), false);
});

test("edits only while paused, and only of r0-r31, SREG and SRAM", () => {
  const { s, drain } = session();
  assert.throws(() => s.edit(0x25, 1), RangeError, "PORTB is the port's");
  assert.throws(() => s.edit(0x900, 1), RangeError, "past SRAM");
  assert.throws(() => s.edit(0, 256), RangeError);
  s.resume();
  s.edit(16, 9);
  assert.equal(s.chip.read().data[16], 0, "not while running");
  s.stop();
  drain();
});

// A chip run alone for its notes.
function notesOf(words, steps) {
  const chip = new Chip(flash(words));
  chip.run(Infinity, steps);
  return chip.notes.map(({ kind, pc, count, name }) => ({ kind, pc, count, name }));
}

test("a stack grown down past SRAM's first address is a note, once, at the word that took it there", () => {
  // 0: rcall .+0 (to 1, pushing two bytes each time round): SP 0x08FF down to 0x00FF after 1024
  assert.deepEqual(notesOf([0xd000, 0xcffe], 2048), [{ kind: "stack", pc: 0, count: 1, name: "" }]);
  assert.deepEqual(notesOf([0xd000, 0xcffe], 1000), [], "still in SRAM");
  // ldi r16, 0x00; out SPH, r16 (0x3E); out SPL, r16 (0x3D): SP set, not grown
  assert.deepEqual(notesOf([0xe000, 0xbf0e, 0xbf0d], 3), [], "a program setting SP low");
});

test("a read of SPI's, TWI's or the analog comparator's register is a note naming it", () => {
  // 0: in r16, SPSR (0x2D); 1: in r16, ACSR (0x30); 2: lds r17, TWCR; 4: rjmp 0
  const notes = notesOf([0xb50d, 0xb700, 0x9110, 0x00bc, 0xcffb], 8);
  assert.deepEqual(notes, [
    { kind: "unmodelled", pc: 0, count: 2, name: "SPSR" },
    { kind: "unmodelled", pc: 1, count: 2, name: "ACSR" },
    { kind: "unmodelled", pc: 2, count: 2, name: "TWCR" },
  ]);
  assert.deepEqual(notesOf([0xe005, 0xb903, 0xcffd], 6), [], "in r16 / out: ports are modelled");
});

test("Run to the caret's line: a line's first instruction, or the next line's that has one", async () => {
  const { runToAddresses } = await loadWeb("run/debugger.js");
  // Lines: 1 ldi (0); 2 a comment; 3 call (1-2) with its second word on line 4; 5 nop (3);
  // 6 a word at 3 again, which takes the address over from line 5.
  const words = { length: 5, address: Uint16Array.of(0, 1, 2, 3, 3), word: Uint16Array.of(0xe005, 0x940e, 0x0200, 0, 0),
                  boxLine: Uint32Array.of(1, 3, 4, 5, 6), offset: new Uint32Array(5) };
  assert.deepEqual(runToAddresses(words, 1), [0]);
  assert.deepEqual(runToAddresses(words, 2), [1], "a comment line: the next line with an instruction");
  assert.deepEqual(runToAddresses(words, 4), [3], "a second word's line: on to line 6, as line 5's word is not in the flash");
  assert.deepEqual(runToAddresses(words, 7), [], "past the last");
  assert.deepEqual(runToAddresses(null, 1), []);
});
