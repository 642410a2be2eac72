// chip/core.js, the page's instruction core, against avr8js's own `avrInstruction` (with our
// corrections, the page build's patched package): every one of the 65,536 first words, at
// random places in the flash with random second words, from several random states each, must
// leave the same program counter, cycles, interrupt hold-off and data space, after the same
// hook calls on the I/O registers (address, value, old value, mask, cycles and PC at each),
// the same watchdog resets and the same stray write past the flash's last word.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPackage, loadWeb } from "./support.mjs";

const { Core } = await loadWeb("chip/core.js");
const { CPU, avrInstruction } = await loadPackage("avr8js");

const WORDS = 0x4000;            // the ATmega328P's flash, in words
const SRAM = 0x800;

// xorshift32: the same cases on every run, a failure named by its case.
function random(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
  return { next, below: (n) => next() % n, pick: (list) => list[next() % list.length] };
}

// A CPU whose I/O registers all have hooks that log each call: a read gives a value of its
// own (from the case's seed and the calls so far), a write to an odd address is taken by its
// hook (the data space keeps the old value), one to an even address goes on to the data.
function hookedCpu(progMem) {
  const cpu = new CPU(progMem, SRAM);
  cpu.log = [];
  cpu.seed = 0;
  for (let a = 0x20; a < 0x100; a++) {
    cpu.readHooks[a] = (addr) => {
      const value = (cpu.seed + addr * 37 + cpu.log.length * 11) & 0xff;
      cpu.log.push(1, addr, value, 0, 0, cpu.cycles, cpu.pc);
      return value;
    };
    cpu.writeHooks[a] = (value, old, addr, mask) => {
      cpu.log.push(2, addr, value, old, mask, cpu.cycles, cpu.pc);
      return (addr & 1) === 1;
    };
  }
  cpu.onWatchdogReset = () => cpu.log.push(3, 0, 0, 0, 0, cpu.cycles, cpu.pc);
  return cpu;
}

// A pointer (X, Y, Z) or SP worth trying: into the registers, the I/O registers, SRAM, its
// last bytes (a return address popped from 0x08FF and past it), past the data space, 0 and
// 0xFFFF. Each word runs once with SP at each kind, X, Y and Z at random kinds.
const POINTERS = [
  (r) => r.below(0x20), (r) => 0x20 + r.below(0xe0), (r) => 0x100 + r.below(SRAM), () => 0x8fd, () => 0x8fe,
  () => 0x8ff, (r) => 0x900 + r.below(0x100), () => 0, () => 1, () => 0xffff, () => 0xfffe, (r) => r.below(0x10000),
];
const STATES = POINTERS.length;

// A second word: random, or one of jmp, call, lds, sts, so that skips skip two words.
const TWO_WORD = [0x940c, 0x940e, 0x9000, 0x9200];

// What the core's loop needs of a chip, its checks after an instruction doing nothing.
const loopChip = (cpu) => ({ cpu, stackLow: cpu.data[94] === 0, halt: null, at: 0, executing: false,
  wrapPc: () => false, stackMoved() {}, sleepAt() {}, tickClock() {} });

test("the core does what avrInstruction does, for every first word", () => {
  const progMem = new Uint16Array(WORDS);
  const ref = hookedCpu(progMem);
  const mine = hookedCpu(progMem);
  const core = new Core(progMem);
  const r = random(0x42);
  // Base states: every byte of the data space random.
  const bases = Array.from({ length: 16 }, () => Uint8Array.from({ length: ref.data.length }, () => r.below(256)));
  const state = new Uint8Array(ref.data.length);
  const failures = [];
  let cases = 0;
  for (let word = 0; word < 0x10000; word++) {
    for (let k = 0; k < STATES; k++) {
      // Mostly anywhere; now and then at the flash's first or last words (PC wrapping).
      const edge = r.below(8);
      const at = edge === 0 ? r.below(4) : edge === 1 ? WORDS - 1 - r.below(4) : r.below(WORDS);
      const second = r.below(2) ? r.next() & 0xffff : r.pick(TWO_WORD) | (r.next() & 0x01f1);
      progMem[at] = word;
      if (at + 1 < WORDS) progMem[at + 1] = second;
      core.decode(progMem, at);
      state.set(r.pick(bases));
      for (const p of [26, 28, 30, 93]) {
        const v = (p === 93 ? POINTERS[k] : r.pick(POINTERS))(r);
        state[p] = v & 0xff;
        state[p + 1] = v >> 8;
      }
      state[95] = r.below(256);
      const cycles = r.below(1 << 30);
      // Every other state through the chip's loop of plain instructions (its switch), which
      // clears the hold-off before each instruction as the chip's step does.
      const viaLoop = (k & 1) === 1;
      const holdoff = r.below(2) === 1 && !viaLoop;
      const seed = r.next();
      for (const cpu of [ref, mine]) {
        cpu.data.set(state);
        cpu.pc = at;
        cpu.cycles = cycles;
        cpu.interruptHoldoff = holdoff;
        cpu.log.length = 0;
        cpu.seed = seed;
        delete cpu.data.undefined;
      }
      avrInstruction(ref);
      if (viaLoop) core.plain(loopChip(mine), Infinity, 1, 0, null);
      else core.handlers[at](mine, at, core.args[at]);
      cases++;
      const differs = [];
      if (!Object.is(ref.pc, mine.pc)) differs.push(`pc ${ref.pc} != ${mine.pc}`);
      if (ref.cycles !== mine.cycles) differs.push(`cycles +${ref.cycles - cycles} != +${mine.cycles - cycles}`);
      if (ref.interruptHoldoff !== mine.interruptHoldoff) differs.push("interrupt hold-off");
      if (Buffer.compare(ref.data, mine.data) !== 0) {
        const i = ref.data.findIndex((v, j) => v !== mine.data[j]);
        differs.push(`data[0x${i.toString(16)}] ${ref.data[i]} != ${mine.data[i]}`);
      }
      if (ref.data.undefined !== mine.data.undefined) differs.push("the write past the flash's last word");
      if (ref.log.length !== mine.log.length || ref.log.some((v, j) => v !== mine.log[j])) {
        differs.push(`hooks [${ref.log}] != [${mine.log}]`);
      }
      if (differs.length && failures.length < 12) {
        failures.push(`word 0x${word.toString(16).padStart(4, "0")} at 0x${at.toString(16)} (second 0x${second.toString(16)}): ${differs.join("; ")}`);
      }
    }
  }
  assert.equal(cases, 0x10000 * STATES);
  assert.deepEqual(failures, []);
});

test("the core's table: decoded once, a skip's size and a second word read then", () => {
  // 0: sbrc r0, 0; 1: lds r16, 0x0123 (two words); 3: rjmp .-4 (to 0); the last word: rjmp .+0
  const progMem = new Uint16Array(WORDS);
  progMem.set([0xfc00, 0x9100, 0x0123, 0xcffc]);
  progMem[WORDS - 1] = 0xc000;
  const core = new Core(progMem);
  const cpu = new CPU(progMem, SRAM);
  const run = () => core.handlers[cpu.pc](cpu, cpu.pc, core.args[cpu.pc]);
  cpu.data[0] = 0;             // bit 0 clear: sbrc skips the two words of lds
  run();
  assert.deepEqual([cpu.pc, cpu.cycles], [3, 3]);
  run();
  assert.deepEqual([cpu.pc, cpu.cycles], [0, 5]);
  cpu.data[0] = 1;
  cpu.data[0x123] = 0x5a;
  run();
  run();
  assert.deepEqual([cpu.pc, cpu.cycles, cpu.data[16]], [3, 8, 0x5a]);
  // Past the last word is word 0 (avrInstruction's `% words`).
  cpu.pc = WORDS - 1;
  run();
  assert.equal(cpu.pc, 0);
});
