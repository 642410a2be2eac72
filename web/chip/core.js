/*! The page's AVR instruction core (web/chip/core.js), a port of avr8js 0.21.1's
src/cpu/instruction.ts (https://github.com/wokwi/avr8js) with our corrections to it
(web/chip/avr8js.patch), decoded once into a table:

The MIT License (MIT)

Copyright (c) 2019-2025 Uri Shaked

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN
THE SOFTWARE.
*/

// Each flash word is decoded once, the first time it runs (the words never change during a
// run): a handler for the word, its number in HANDLERS and its operands packed in an
// Int32Array, a two-word instruction's second word and a skip's size read then. An
// instruction is then one look-up and one call: `handlers[pc](cpu, pc, args[pc])` in a step,
// a case of the switch over `kinds[pc]` in the chip's loop of plain instructions.
//
// It does exactly what avr8js's `avrInstruction(cpu)` (patched) does for every word, in the
// same order: the same cpu.readData and cpu.writeData calls (a hook sees the same address,
// value, mask, cpu.pc and cpu.cycles), the same direct writes to cpu.data, the same cpu.pc,
// cpu.cycles, SREG and SP, and the same reads past the data space's end. avr8js's paths for a
// 22-bit program counter (a flash above 128 KiB) are left out: the ATmega328P's has 14 bits.
// tests/node/core.test.mjs runs both on every word and compares them.
//
// A handler leaves cpu.pc at the next instruction: the word after it as at + n, which only
// the last three words of the flash can take past its end, so theirs are wrapped as
// avrInstruction wraps (`% words`); a jump's or branch's target is worked out here, with the
// same `%`. A handler that calls a hook moves cpu.pc and cpu.cycles by adding to them, as a
// hook may add cycles (the EEPROM's read halts the CPU).

/** @typedef {(cpu: any, at: number, x: number) => void} Handler */

import { SLEEP, isTwoWord } from "./instructions.js";
import { SPL, SREG } from "./config.js";

const SPH = SPL + 1;

// Operands: d a register (or a pair's first) in bits 0-4, r or an immediate from bit 5; a
// target, address or mask above them as each handler says.
const rd = (op) => (op & 0x1f0) >> 4;
const rr = (op) => (op & 0xf) | ((op & 0x200) >> 5);
const rd16 = (op) => ((op & 0xf0) >> 4) + 16;
const k8 = (op) => (op & 0xf) | ((op & 0xf00) >> 4);
const q6 = (op) => (op & 7) | ((op & 0xc00) >> 7) | ((op & 0x2000) >> 8);
const io5 = (op) => ((op & 0xf8) >> 3) + 32;
const io6 = (op) => ((op & 0xf) | ((op & 0x600) >> 5)) + 32;
const twoRegs = (op) => rd(op) | (rr(op) << 5);
const immediate = (op) => rd16(op) | (k8(op) << 5);

const Z16 = (data) => data[30] | (data[31] << 8);

// The flags of an add (ADD, ADC) of d and r giving `sum`.
function addFlags(sreg, d, r, sum) {
  const R = sum & 255;
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  sreg |= (R ^ r) & (d ^ R) & 128 ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  sreg |= sum & 256 ? 1 : 0;
  // H is the carry from bit 3 (instruction set manual, ADD/ADC: Rd3·Rr3 + Rr3·!R3 + !R3·Rd3)
  sreg |= 8 & ((d & r) | (r & ~R) | (~R & d)) ? 0x20 : 0;
  return sreg;
}

// The flags of a subtraction (SUB, SUBI, CP, CPI) R = a - b, Z from R.
function subFlags(sreg, a, b, R) {
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  sreg |= (a ^ b) & (a ^ R) & 128 ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  sreg |= b > a ? 1 : 0;
  // H is the borrow from bit 3 (instruction set manual, SUB: !Rd3·Rr3 + Rr3·R3 + R3·!Rd3)
  sreg |= 8 & ((~a & b) | (b & R) | (R & ~a)) ? 0x20 : 0;
  return sreg;
}

// The flags of a subtraction with carry (SBC, SBCI, CPC): Z kept when the result byte is 0.
function sbcFlags(sreg, a, b, R) {
  // Z keeps its value when the result byte is 0x00, -256 included (instruction set manual, SBC)
  sreg = (sreg & 0xc0) | (!(R & 0xff) && (sreg >> 1) & 1 ? 2 : 0) | (b + (sreg & 1) > a ? 1 : 0);
  sreg |= 128 & R ? 4 : 0;
  sreg |= (a ^ b) & (a ^ R) & 128 ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  // H is the borrow from bit 3 (instruction set manual, SBC: !Rd3·Rr3 + Rr3·R3 + R3·!Rd3)
  sreg |= 8 & ((~a & b) | (b & R) | (R & ~a)) ? 0x20 : 0;
  return sreg;
}

// The flags of a logical result (AND, ANDI, EOR, OR, ORI): V cleared.
function logicFlags(sreg, R) {
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  return sreg;
}

// The flags of a shift right (ASR, LSR, ROR) that gave R with `carry` out.
function shiftFlags(sreg, R, carry) {
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  sreg |= carry;
  sreg |= ((sreg >> 2) & 1) ^ (sreg & 1) ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  return sreg;
}

// The handlers, in avrInstruction's order. x: d | r << 5 unless said.

function adc(cpu, at, x) {
  const data = cpu.data;
  const di = x & 31;
  const d = data[di];
  const r = data[x >> 5];
  const sum = d + r + (data[SREG] & 1);
  data[di] = sum & 255;
  data[SREG] = addFlags(data[SREG] & 0xc0, d, r, sum);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function add(cpu, at, x) {
  const data = cpu.data;
  const di = x & 31;
  const d = data[di];
  const r = data[x >> 5];
  data[di] = (d + r) & 255;
  data[SREG] = addFlags(data[SREG] & 0xc0, d, r, d + r);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: the pair's address | K << 5
function adiw(cpu, at, x) {
  const data = cpu.data;
  const a = x & 31;
  const value = data[a] | (data[a + 1] << 8);
  const R = (value + (x >> 5)) & 0xffff;
  data[a] = R;
  data[a + 1] = R >> 8;
  let sreg = data[SREG] & 0xe0;
  sreg |= R ? 0 : 2;
  sreg |= 0x8000 & R ? 4 : 0;
  sreg |= ~value & R & 0x8000 ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  sreg |= ~R & value & 0x8000 ? 1 : 0;
  data[SREG] = sreg;
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function and(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] & data[x >> 5];
  data[x & 31] = R;
  data[SREG] = logicFlags(data[SREG] & 0xe1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d | K << 5 (ANDI, ORI, CPI, SUBI, SBCI, LDI)
function andi(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] & (x >> 5);
  data[x & 31] = R;
  data[SREG] = logicFlags(data[SREG] & 0xe1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function asr(cpu, at, x) {
  const data = cpu.data;
  const value = data[x];
  const R = (value >>> 1) | (128 & value);
  data[x] = R;
  data[SREG] = shiftFlags(data[SREG] & 0xe0, R, value & 1);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: the flag's mask
function bclr(cpu, at, x) {
  cpu.data[SREG] &= ~x;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d | b << 5
function bld(cpu, at, x) {
  const data = cpu.data;
  const d = x & 31;
  const b = x >> 5;
  data[d] = (~(1 << b) & data[d]) | (((data[SREG] >> 6) & 1) << b);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: the flag's mask | the target << 8
function brbc(cpu, at, x) {
  if (!(cpu.data[SREG] & x & 0xff)) {
    cpu.pc = x >> 8;
    cpu.cycles += 2;
  } else {
    cpu.pc = at + 1;
    cpu.cycles++;
  }
}

function brbs(cpu, at, x) {
  if (cpu.data[SREG] & x & 0xff) {
    cpu.pc = x >> 8;
    cpu.cycles += 2;
  } else {
    cpu.pc = at + 1;
    cpu.cycles++;
  }
}

// x: the flag's mask
function bset(cpu, at, x) {
  cpu.data[SREG] |= x;
  cpu.pc = at + 1;
  cpu.cycles++;
}

function sei(cpu, at) {
  cpu.data[SREG] |= 0x80;
  // The instruction after SEI runs before any pending interrupt (instruction set manual, SEI)
  cpu.interruptHoldoff = true;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d | b << 5
function bst(cpu, at, x) {
  const data = cpu.data;
  const d = data[x & 31];
  data[SREG] = (data[SREG] & 0xbf) | ((d >> (x >> 5)) & 1 ? 0x40 : 0);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// Pushes the return address `ret` (two bytes, low at SP) as CALL, RCALL and ICALL do.
function pushReturn(data, ret) {
  const sp = data[SPL] | (data[SPH] << 8);
  data[sp] = 255 & ret;
  data[sp - 1] = (ret >> 8) & 255;
  const s = sp - 2;
  data[SPL] = s;
  data[SPH] = s >> 8;
}

// x: the target
function call(cpu, at, x) {
  pushReturn(cpu.data, cpu.pc + 2);
  cpu.pc = x;
  cpu.cycles += 4;
}

// x: the I/O register's data address | the bit's mask << 8
function cbi(cpu, at, x) {
  const addr = x & 0xff;
  const mask = x >> 8;
  const R = cpu.readData(addr);
  cpu.writeData(addr, R & ~mask, mask);
  // CBI takes 2 cycles on AVRe cores (instruction set manual, CBI)
  cpu.cycles += 2;
  cpu.pc++;
}

function com(cpu, at, x) {
  const data = cpu.data;
  const R = 255 - data[x];
  data[x] = R;
  data[SREG] = logicFlags((data[SREG] & 0xe1) | 1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function cp(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x & 31];
  const val2 = data[x >> 5];
  data[SREG] = subFlags(data[SREG] & 0xc0, val1, val2, val1 - val2);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function cpc(cpu, at, x) {
  const data = cpu.data;
  const arg1 = data[x & 31];
  const arg2 = data[x >> 5];
  const sreg = data[SREG];
  data[SREG] = sbcFlags(sreg, arg1, arg2, arg1 - arg2 - (sreg & 1));
  cpu.pc = at + 1;
  cpu.cycles++;
}

function cpi(cpu, at, x) {
  const data = cpu.data;
  const arg1 = data[x & 31];
  const arg2 = x >> 5;
  data[SREG] = subFlags(data[SREG] & 0xc0, arg1, arg2, arg1 - arg2);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d | r << 5 | the words skipped << 10
function cpse(cpu, at, x) {
  const data = cpu.data;
  if (data[x & 31] === data[(x >> 5) & 31]) {
    const skip = x >> 10;
    cpu.pc = at + skip + 1;
    cpu.cycles += skip + 1;
  } else {
    cpu.pc = at + 1;
    cpu.cycles++;
  }
}

function dec(cpu, at, x) {
  const data = cpu.data;
  const value = data[x];
  const R = value - 1;
  data[x] = R;
  let sreg = data[SREG] & 0xe1;
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  sreg |= 128 === value ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  data[SREG] = sreg;
  cpu.pc = at + 1;
  cpu.cycles++;
}

function eicall(cpu) {
  const data = cpu.data;
  const retAddr = cpu.pc + 1;
  const sp = data[SPL] | (data[SPH] << 8);
  const eind = data[0x5c];
  data[sp] = retAddr & 255;
  data[sp - 1] = (retAddr >> 8) & 255;
  data[sp - 2] = (retAddr >> 16) & 255;
  const s = sp - 3;
  data[SPL] = s;
  data[SPH] = s >> 8;
  cpu.pc = ((eind << 16) | Z16(data)) % cpu.progMem.length;
  cpu.cycles += 4;
}

function eijmp(cpu) {
  const data = cpu.data;
  cpu.pc = ((data[0x5c] << 16) | Z16(data)) % cpu.progMem.length;
  cpu.cycles += 2;
}

// x: d (r0 for ELPM and LPM alone)
function elpm(cpu, at, x) {
  const data = cpu.data;
  data[x] = cpu.progBytes[(data[0x5b] << 16) | Z16(data)];
  cpu.pc = at + 1;
  cpu.cycles += 3;
}

function elpmInc(cpu, at, x) {
  const data = cpu.data;
  const rampz = data[0x5b];
  const i = Z16(data);
  data[x] = cpu.progBytes[(rampz << 16) | i];
  data[30] = i + 1;
  data[31] = (i + 1) >> 8;
  if (i === 0xffff) {
    data[0x5b] = (rampz + 1) % (cpu.progBytes.length >> 16);
  }
  cpu.pc = at + 1;
  cpu.cycles += 3;
}

function eor(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] ^ data[x >> 5];
  data[x & 31] = R;
  data[SREG] = logicFlags(data[SREG] & 0xe1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

const int8 = (v) => (v << 24) >> 24;

// x: d | r << 5 (both r16-r23)
function fmul(cpu, at, x) {
  const data = cpu.data;
  const v1 = data[x & 31];
  const v2 = data[x >> 5];
  const R = (v1 * v2) << 1;
  data[0] = R;
  data[1] = R >> 8;
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | ((v1 * v2) & 0x8000 ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function fmuls(cpu, at, x) {
  const data = cpu.data;
  const v1 = int8(data[x & 31]);
  const v2 = int8(data[x >> 5]);
  const R = (v1 * v2) << 1;
  data[0] = R;
  data[1] = R >> 8;
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | ((v1 * v2) & 0x8000 ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function fmulsu(cpu, at, x) {
  const data = cpu.data;
  const v1 = int8(data[x & 31]);
  const v2 = data[x >> 5];
  const R = (v1 * v2) << 1;
  data[0] = R;
  data[1] = R >> 8;
  // Z is set when the product is 0x0000 (instruction set manual, FMULSU)
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | ((v1 * v2) & 0x8000 ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function icall(cpu) {
  const data = cpu.data;
  pushReturn(data, cpu.pc + 1);
  cpu.pc = Z16(data) % cpu.progMem.length;
  cpu.cycles += 3;
}

function ijmp(cpu) {
  cpu.pc = Z16(cpu.data) % cpu.progMem.length;
  cpu.cycles += 2;
}

// x: d | the I/O register's data address << 5
function _in(cpu, at, x) {
  const i = cpu.readData(x >> 5);
  cpu.data[x & 31] = i;
  cpu.pc++;
  cpu.cycles++;
}

function inc(cpu, at, x) {
  const data = cpu.data;
  const d = data[x];
  const r = (d + 1) & 255;
  data[x] = r;
  let sreg = data[SREG] & 0xe1;
  sreg |= r ? 0 : 2;
  sreg |= 128 & r ? 4 : 0;
  sreg |= 127 === d ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  data[SREG] = sreg;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: the target
function jmp(cpu, at, x) {
  cpu.pc = x;
  cpu.cycles += 3;
}

function lac(cpu, at, x) {
  const data = cpu.data;
  const clear = data[x];
  const value = cpu.readData(Z16(data));
  cpu.writeData(Z16(data), value & (255 - clear));
  data[x] = value;
  cpu.pc++;
  cpu.cycles++;
}

function las(cpu, at, x) {
  const data = cpu.data;
  const set = data[x];
  const value = cpu.readData(Z16(data));
  cpu.writeData(Z16(data), value | set);
  data[x] = value;
  cpu.pc++;
  cpu.cycles++;
}

function lat(cpu, at, x) {
  const data = cpu.data;
  const r = data[x];
  const R = cpu.readData(Z16(data));
  cpu.writeData(Z16(data), r ^ R);
  data[x] = R;
  cpu.pc++;
  cpu.cycles++;
}

function ldi(cpu, at, x) {
  cpu.data[x & 31] = x >> 5;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d | the address << 5
function lds(cpu, at, x) {
  cpu.cycles++;
  const value = cpu.readData(x >> 5);
  cpu.data[x & 31] = value;
  cpu.pc += 2;
  cpu.cycles++;
}

// LDS in the flash's last word: its address is the word past the flash's end (undefined).
function ldsLast(cpu, at, x) {
  cpu.cycles++;
  const value = cpu.readData(cpu.progMem[cpu.pc + 1]);
  cpu.data[x] = value;
  cpu.pc += 2;
  cpu.cycles++;
}

// LD Rd, X / Y / Z and their post-increment and pre-decrement forms. x: d | the pointer's
// low register << 5 (26, 28, 30)
function ld(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  cpu.cycles++;
  data[x & 31] = cpu.readData(data[p] | (data[p + 1] << 8));
  cpu.pc++;
  cpu.cycles++;
}

function ldInc(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  const v = data[p] | (data[p + 1] << 8);
  cpu.cycles++;
  data[x & 31] = cpu.readData(v);
  data[p] = v + 1;
  data[p + 1] = (v + 1) >> 8;
  cpu.pc++;
  cpu.cycles++;
}

function ldDec(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  const v = (data[p] | (data[p + 1] << 8)) - 1;
  data[p] = v;
  data[p + 1] = v >> 8;
  cpu.cycles++;
  data[x & 31] = cpu.readData(v);
  cpu.pc++;
  cpu.cycles++;
}

// LDD Rd, Y+q / Z+q. x: d | the pointer's low register << 5 | q << 10
function ldd(cpu, at, x) {
  const data = cpu.data;
  const p = (x >> 5) & 31;
  cpu.cycles++;
  data[x & 31] = cpu.readData((data[p] | (data[p + 1] << 8)) + (x >> 10));
  cpu.pc++;
  cpu.cycles++;
}

// x: d (r0 for LPM alone)
function lpm(cpu, at, x) {
  const data = cpu.data;
  data[x] = cpu.progBytes[Z16(data)];
  cpu.pc = at + 1;
  cpu.cycles += 3;
}

function lpmInc(cpu, at, x) {
  const data = cpu.data;
  const i = Z16(data);
  data[x] = cpu.progBytes[i];
  data[30] = i + 1;
  data[31] = (i + 1) >> 8;
  cpu.pc = at + 1;
  cpu.cycles += 3;
}

function lsr(cpu, at, x) {
  const data = cpu.data;
  const value = data[x];
  const R = value >>> 1;
  data[x] = R;
  data[SREG] = shiftFlags(data[SREG] & 0xe0, R, value & 1);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function mov(cpu, at, x) {
  const data = cpu.data;
  data[x & 31] = data[x >> 5];
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: d2 | r2 << 5
function movw(cpu, at, x) {
  const data = cpu.data;
  const d2 = x & 31;
  const r2 = x >> 5;
  data[d2] = data[r2];
  data[d2 + 1] = data[r2 + 1];
  cpu.pc = at + 1;
  cpu.cycles++;
}

function mul(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] * data[x >> 5];
  data[0] = R;
  data[1] = R >> 8;
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | (0x8000 & R ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function muls(cpu, at, x) {
  const data = cpu.data;
  const R = int8(data[x & 31]) * int8(data[x >> 5]);
  data[0] = R;
  data[1] = R >> 8;
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | (0x8000 & R ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function mulsu(cpu, at, x) {
  const data = cpu.data;
  const R = int8(data[x & 31]) * data[x >> 5];
  data[0] = R;
  data[1] = R >> 8;
  data[SREG] = (data[SREG] & 0xfc) | (0xffff & R ? 0 : 2) | (0x8000 & R ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function neg(cpu, at, x) {
  const data = cpu.data;
  const value = data[x];
  const R = 0 - value;
  data[x] = R;
  let sreg = data[SREG] & 0xc0;
  sreg |= R ? 0 : 2;
  sreg |= 128 & R ? 4 : 0;
  // V is set when the result is 0x80 (instruction set manual, NEG); R is -128 then
  sreg |= 128 === (R & 0xff) ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  sreg |= R ? 1 : 0;
  // H is the borrow from bit 3 (instruction set manual, NEG: R3 + Rd3)
  sreg |= 8 & (R | value) ? 0x20 : 0;
  data[SREG] = sreg;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// NOP, SLEEP, SPM and the words that are no instruction: the PC and a cycle.
function nop(cpu, at) {
  cpu.pc = at + 1;
  cpu.cycles++;
}

function or(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] | data[x >> 5];
  data[x & 31] = R;
  data[SREG] = logicFlags(data[SREG] & 0xe1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function ori(cpu, at, x) {
  const data = cpu.data;
  const R = data[x & 31] | (x >> 5);
  data[x & 31] = R;
  data[SREG] = logicFlags(data[SREG] & 0xe1, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: r | the I/O register's data address << 5
function out(cpu, at, x) {
  cpu.writeData(x >> 5, cpu.data[x & 31]);
  cpu.pc++;
  cpu.cycles++;
}

function pop(cpu, at, x) {
  const data = cpu.data;
  const value = (data[SPL] | (data[SPH] << 8)) + 1;
  data[SPL] = value;
  data[SPH] = value >> 8;
  data[x] = data[value];
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

function push(cpu, at, x) {
  const data = cpu.data;
  const value = data[SPL] | (data[SPH] << 8);
  data[value] = data[x];
  data[SPL] = value - 1;
  data[SPH] = (value - 1) >> 8;
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

// x: the target
function rcall(cpu, at, x) {
  pushReturn(cpu.data, cpu.pc + 1);
  cpu.pc = x;
  cpu.cycles += 3;
}

function ret(cpu) {
  const data = cpu.data;
  const i = (data[SPL] | (data[SPH] << 8)) + 2;
  data[SPL] = i;
  data[SPH] = i >> 8;
  cpu.pc = ((data[i - 1] << 8) + data[i]) % cpu.progMem.length;
  cpu.cycles += 4;
}

function reti(cpu) {
  const data = cpu.data;
  const i = (data[SPL] | (data[SPH] << 8)) + 2;
  data[SPL] = i;
  data[SPH] = i >> 8;
  cpu.pc = ((data[i - 1] << 8) + data[i]) % cpu.progMem.length;
  cpu.cycles += 4;
  data[SREG] |= 0x80; // Enable interrupts
  // One more instruction of the main program runs before a pending interrupt (datasheet, Reset and Interrupt Handling)
  cpu.interruptHoldoff = true;
}

// x: the target
function rjmp(cpu, at, x) {
  cpu.pc = x;
  cpu.cycles += 2;
}
// rjmp to itself (a program that waits for interrupts): the chip's loop runs many at once.
function rjmpSelf(cpu, at) {
  cpu.pc = at;
  cpu.cycles += 2;
}

function ror(cpu, at, x) {
  const data = cpu.data;
  const d = data[x];
  const r = (d >>> 1) | ((data[SREG] & 1) << 7);
  data[x] = r;
  data[SREG] = shiftFlags(data[SREG] & 0xe0, r, 1 & d ? 1 : 0);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function sbc(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x & 31];
  const val2 = data[x >> 5];
  const sreg = data[SREG];
  const R = val1 - val2 - (sreg & 1);
  data[x & 31] = R;
  data[SREG] = sbcFlags(sreg, val1, val2, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function sbci(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x & 31];
  const val2 = x >> 5;
  const sreg = data[SREG];
  const R = val1 - val2 - (sreg & 1);
  data[x & 31] = R;
  data[SREG] = sbcFlags(sreg, val1, val2, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

// x: the I/O register's data address | the bit's mask << 8
function sbi(cpu, at, x) {
  const target = x & 0xff;
  const mask = x >> 8;
  cpu.writeData(target, cpu.readData(target) | mask, mask);
  cpu.cycles += 2;
  cpu.pc++;
}

// x: the I/O register's data address | the bit's mask << 8 | the words skipped << 16
function sbic(cpu, at, x) {
  const value = cpu.readData(x & 0xff);
  if (!(value & (x >> 8) & 0xff)) {
    const skip = x >> 16;
    cpu.cycles += skip;
    cpu.pc += skip;
  }
  cpu.pc++;
  cpu.cycles++;
}

function sbis(cpu, at, x) {
  const value = cpu.readData(x & 0xff);
  if (value & (x >> 8) & 0xff) {
    const skip = x >> 16;
    cpu.cycles += skip;
    cpu.pc += skip;
  }
  cpu.pc++;
  cpu.cycles++;
}

// x: the pair's address | K << 5
function sbiw(cpu, at, x) {
  const data = cpu.data;
  const i = x & 31;
  const a = data[i] | (data[i + 1] << 8);
  const l = x >> 5;
  const R = a - l;
  data[i] = R;
  data[i + 1] = R >> 8;
  // SBIW leaves H as it was (instruction set manual, SBIW)
  let sreg = data[SREG] & 0xe0;
  sreg |= R ? 0 : 2;
  sreg |= 0x8000 & R ? 4 : 0;
  sreg |= a & ~R & 0x8000 ? 8 : 0;
  sreg |= ((sreg >> 2) & 1) ^ ((sreg >> 3) & 1) ? 0x10 : 0;
  sreg |= l > a ? 1 : 0;
  data[SREG] = sreg;
  cpu.pc = at + 1;
  cpu.cycles += 2;
}

// x: r | the bit's mask << 5 | the words skipped << 13
function sbrc(cpu, at, x) {
  if (!(cpu.data[x & 31] & (x >> 5) & 0xff)) {
    const skip = x >> 13;
    cpu.pc = at + skip + 1;
    cpu.cycles += skip + 1;
  } else {
    cpu.pc = at + 1;
    cpu.cycles++;
  }
}

function sbrs(cpu, at, x) {
  if (cpu.data[x & 31] & (x >> 5) & 0xff) {
    const skip = x >> 13;
    cpu.pc = at + skip + 1;
    cpu.cycles += skip + 1;
  } else {
    cpu.pc = at + 1;
    cpu.cycles++;
  }
}

// x: r | the address << 5
function sts(cpu, at, x) {
  const value = cpu.data[x & 31];
  cpu.writeData(x >> 5, value);
  cpu.pc += 2;
  cpu.cycles += 2;
}

// STS in the flash's last word: its address is the word past the flash's end (undefined).
function stsLast(cpu, at, x) {
  const value = cpu.data[x];
  cpu.writeData(cpu.progMem[cpu.pc + 1], value);
  cpu.pc += 2;
  cpu.cycles += 2;
}

// ST X / Y / Z, Rr and their post-increment and pre-decrement forms. x: r | the pointer's
// low register << 5
function st(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  cpu.writeData(data[p] | (data[p + 1] << 8), data[x & 31]);
  cpu.pc++;
  cpu.cycles += 2;
}

function stInc(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  const v = data[p] | (data[p + 1] << 8);
  cpu.writeData(v, data[x & 31]);
  data[p] = v + 1;
  data[p + 1] = (v + 1) >> 8;
  cpu.pc++;
  cpu.cycles += 2;
}

// The register read before the pointer moves (ST -X, r26 stores r26 as it was).
function stDec(cpu, at, x) {
  const data = cpu.data;
  const p = x >> 5;
  const i = data[x & 31];
  const v = (data[p] | (data[p + 1] << 8)) - 1;
  data[p] = v;
  data[p + 1] = v >> 8;
  cpu.writeData(v, i);
  cpu.pc++;
  cpu.cycles += 2;
}

// STD Y+q / Z+q, Rr. x: r | the pointer's low register << 5 | q << 10
function std(cpu, at, x) {
  const data = cpu.data;
  const p = (x >> 5) & 31;
  cpu.writeData((data[p] | (data[p + 1] << 8)) + (x >> 10), data[x & 31]);
  cpu.pc++;
  cpu.cycles += 2;
}

function sub(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x & 31];
  const val2 = data[x >> 5];
  const R = val1 - val2;
  data[x & 31] = R;
  data[SREG] = subFlags(data[SREG] & 0xc0, val1, val2, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function subi(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x & 31];
  const val2 = x >> 5;
  const R = val1 - val2;
  data[x & 31] = R;
  data[SREG] = subFlags(data[SREG] & 0xc0, val1, val2, R);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function swap(cpu, at, x) {
  const data = cpu.data;
  const i = data[x];
  data[x] = ((15 & i) << 4) | ((240 & i) >>> 4);
  cpu.pc = at + 1;
  cpu.cycles++;
}

function wdr(cpu) {
  cpu.onWatchdogReset();
  cpu.pc++;
  cpu.cycles++;
}

function xch(cpu, at, x) {
  const data = cpu.data;
  const val1 = data[x];
  const val2 = data[Z16(data)];
  data[Z16(data)] = val1;
  data[x] = val2;
  cpu.pc = at + 1;
  cpu.cycles++;
}

// Where a relative jump or branch by k from word `at` goes, wrapped as avrInstruction wraps
// it, in a flash of n words.
const relative = (at, k, n) => (at + k + 1) % n;
// jmp's and call's target, from the word after (undefined past the flash's end, taken as 0).
const long = (opcode, second, n) => (second | ((opcode & 1) << 16) | ((opcode & 0x1f0) << 13)) % n;
// BRBS's and BRBC's operands: SREG's bit as a mask, the target when taken.
const branch = (opcode, at, n) =>
  (1 << (opcode & 7)) | (relative(at, ((opcode & 0x1f8) >> 3) - (opcode & 0x200 ? 0x40 : 0), n) << 8);
// FMUL's, FMULS's, FMULSU's and MULSU's registers, r16-r23.
const r16to23 = (opcode) => (((opcode & 0x70) >> 4) + 16) | (((opcode & 7) + 16) << 5);
const k12 = (opcode) => (opcode & 0x7ff) - (opcode & 0x800 ? 0x800 : 0);
const pairK6 = (opcode) => (2 * ((opcode & 0x30) >> 4) + 24) | (((opcode & 0xf) | ((opcode & 0xc0) >> 2)) << 5);

/**
 * The handler of `opcode` at word `at` and its operands: avrInstruction's chain of tests, in
 * its order, run once. `words` is the flash (the second word of a two-word instruction, the
 * word a skip would skip).
 * @param {number} opcode @param {number} at @param {Uint16Array} words
 * @returns {[Handler, number]}
 */
function decodeWord(opcode, at, words) {
  const n = words.length;
  const second = words[at + 1];     // undefined in the last word
  const skip = isTwoWord(second) ? 2 : 1;   // the words a skip skips
  if ((opcode & 0xfc00) === 0x1c00) return [adc, twoRegs(opcode)];
  if ((opcode & 0xfc00) === 0xc00) return [add, twoRegs(opcode)];
  if ((opcode & 0xff00) === 0x9600) return [adiw, pairK6(opcode)];
  if ((opcode & 0xfc00) === 0x2000) return [and, twoRegs(opcode)];
  if ((opcode & 0xf000) === 0x7000) return [andi, immediate(opcode)];
  if ((opcode & 0xfe0f) === 0x9405) return [asr, rd(opcode)];
  if ((opcode & 0xff8f) === 0x9488) return [bclr, 1 << ((opcode & 0x70) >> 4)];
  if ((opcode & 0xfe08) === 0xf800) return [bld, rd(opcode) | ((opcode & 7) << 5)];
  if ((opcode & 0xfc00) === 0xf400) return [brbc, branch(opcode, at, n)];
  if ((opcode & 0xfc00) === 0xf000) return [brbs, branch(opcode, at, n)];
  if ((opcode & 0xff8f) === 0x9408) return (opcode & 0x70) === 0x70 ? [sei, 0] : [bset, 1 << ((opcode & 0x70) >> 4)];
  if ((opcode & 0xfe08) === 0xfa00) return [bst, rd(opcode) | ((opcode & 7) << 5)];
  if ((opcode & 0xfe0e) === 0x940e) return [call, long(opcode, second, n)];
  if ((opcode & 0xff00) === 0x9800) return [cbi, io5(opcode) | ((1 << (opcode & 7)) << 8)];
  if ((opcode & 0xfe0f) === 0x9400) return [com, rd(opcode)];
  if ((opcode & 0xfc00) === 0x1400) return [cp, twoRegs(opcode)];
  if ((opcode & 0xfc00) === 0x400) return [cpc, twoRegs(opcode)];
  if ((opcode & 0xf000) === 0x3000) return [cpi, immediate(opcode)];
  if ((opcode & 0xfc00) === 0x1000) return [cpse, twoRegs(opcode) | (skip << 10)];
  if ((opcode & 0xfe0f) === 0x940a) return [dec, rd(opcode)];
  if (opcode === 0x9519) return [eicall, 0];
  if (opcode === 0x9419) return [eijmp, 0];
  if (opcode === 0x95d8) return [elpm, 0];
  if ((opcode & 0xfe0f) === 0x9006) return [elpm, rd(opcode)];
  if ((opcode & 0xfe0f) === 0x9007) return [elpmInc, rd(opcode)];
  if ((opcode & 0xfc00) === 0x2400) return [eor, twoRegs(opcode)];
  if ((opcode & 0xff88) === 0x308) return [fmul, r16to23(opcode)];
  if ((opcode & 0xff88) === 0x380) return [fmuls, r16to23(opcode)];
  if ((opcode & 0xff88) === 0x388) return [fmulsu, r16to23(opcode)];
  if (opcode === 0x9509) return [icall, 0];
  if (opcode === 0x9409) return [ijmp, 0];
  if ((opcode & 0xf800) === 0xb000) return [_in, rd(opcode) | (io6(opcode) << 5)];
  if ((opcode & 0xfe0f) === 0x9403) return [inc, rd(opcode)];
  if ((opcode & 0xfe0e) === 0x940c) return [jmp, long(opcode, second, n)];
  if ((opcode & 0xfe0f) === 0x9206) return [lac, rd(opcode)];
  if ((opcode & 0xfe0f) === 0x9205) return [las, rd(opcode)];
  if ((opcode & 0xfe0f) === 0x9207) return [lat, rd(opcode)];
  if ((opcode & 0xf000) === 0xe000) return [ldi, immediate(opcode)];
  if ((opcode & 0xfe0f) === 0x9000) return second === undefined ? [ldsLast, rd(opcode)] : [lds, rd(opcode) | (second << 5)];
  const d = rd(opcode);
  const q = q6(opcode);
  if ((opcode & 0xfe0f) === 0x900c) return [ld, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x900d) return [ldInc, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x900e) return [ldDec, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x8008) return [ld, d | (28 << 5)];
  if ((opcode & 0xfe0f) === 0x9009) return [ldInc, d | (28 << 5)];
  if ((opcode & 0xfe0f) === 0x900a) return [ldDec, d | (28 << 5)];
  if ((opcode & 0xd208) === 0x8008 && q) return [ldd, d | (28 << 5) | (q << 10)];
  if ((opcode & 0xfe0f) === 0x8000) return [ld, d | (30 << 5)];
  if ((opcode & 0xfe0f) === 0x9001) return [ldInc, d | (30 << 5)];
  if ((opcode & 0xfe0f) === 0x9002) return [ldDec, d | (30 << 5)];
  if ((opcode & 0xd208) === 0x8000 && q) return [ldd, d | (30 << 5) | (q << 10)];
  if (opcode === 0x95c8) return [lpm, 0];
  if ((opcode & 0xfe0f) === 0x9004) return [lpm, d];
  if ((opcode & 0xfe0f) === 0x9005) return [lpmInc, d];
  if ((opcode & 0xfe0f) === 0x9406) return [lsr, d];
  if ((opcode & 0xfc00) === 0x2c00) return [mov, twoRegs(opcode)];
  if ((opcode & 0xff00) === 0x100) return [movw, (2 * ((opcode & 0xf0) >> 4)) | ((2 * (opcode & 0xf)) << 5)];
  if ((opcode & 0xfc00) === 0x9c00) return [mul, twoRegs(opcode)];
  if ((opcode & 0xff00) === 0x200) return [muls, rd16(opcode) | (((opcode & 0xf) + 16) << 5)];
  if ((opcode & 0xff88) === 0x300) return [mulsu, r16to23(opcode)];
  if ((opcode & 0xfe0f) === 0x9401) return [neg, d];
  if (opcode === 0) return [nop, 0];
  if ((opcode & 0xfc00) === 0x2800) return [or, twoRegs(opcode)];
  if ((opcode & 0xf000) === 0x6000) return [ori, immediate(opcode)];
  if ((opcode & 0xf800) === 0xb800) return [out, d | (io6(opcode) << 5)];
  if ((opcode & 0xfe0f) === 0x900f) return [pop, d];
  if ((opcode & 0xfe0f) === 0x920f) return [push, d];
  if ((opcode & 0xf000) === 0xd000) return [rcall, relative(at, k12(opcode), n)];
  if (opcode === 0x9508) return [ret, 0];
  if (opcode === 0x9518) return [reti, 0];
  if ((opcode & 0xf000) === 0xc000) {
    const target = relative(at, k12(opcode), n);
    return target === at ? [rjmpSelf, 0] : [rjmp, target];
  }
  if ((opcode & 0xfe0f) === 0x9407) return [ror, d];
  if ((opcode & 0xfc00) === 0x800) return [sbc, twoRegs(opcode)];
  if ((opcode & 0xf000) === 0x4000) return [sbci, immediate(opcode)];
  const bit = 1 << (opcode & 7);
  if ((opcode & 0xff00) === 0x9a00) return [sbi, io5(opcode) | (bit << 8)];
  if ((opcode & 0xff00) === 0x9900) return [sbic, io5(opcode) | (bit << 8) | (skip << 16)];
  if ((opcode & 0xff00) === 0x9b00) return [sbis, io5(opcode) | (bit << 8) | (skip << 16)];
  if ((opcode & 0xff00) === 0x9700) return [sbiw, pairK6(opcode)];
  if ((opcode & 0xfe08) === 0xfc00) return [sbrc, d | (bit << 5) | (skip << 13)];
  if ((opcode & 0xfe08) === 0xfe00) return [sbrs, d | (bit << 5) | (skip << 13)];
  if (opcode === 0x9588 || opcode === 0x95e8 || opcode === 0x95f8) return [nop, 0];   // SLEEP, SPM: not run
  if ((opcode & 0xfe0f) === 0x9200) return second === undefined ? [stsLast, d] : [sts, d | (second << 5)];
  if ((opcode & 0xfe0f) === 0x920c) return [st, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x920d) return [stInc, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x920e) return [stDec, d | (26 << 5)];
  if ((opcode & 0xfe0f) === 0x8208) return [st, d | (28 << 5)];
  if ((opcode & 0xfe0f) === 0x9209) return [stInc, d | (28 << 5)];
  if ((opcode & 0xfe0f) === 0x920a) return [stDec, d | (28 << 5)];
  if ((opcode & 0xd208) === 0x8208 && q) return [std, d | (28 << 5) | (q << 10)];
  if ((opcode & 0xfe0f) === 0x8200) return [st, d | (30 << 5)];
  if ((opcode & 0xfe0f) === 0x9201) return [stInc, d | (30 << 5)];
  if ((opcode & 0xfe0f) === 0x9202) return [stDec, d | (30 << 5)];
  if ((opcode & 0xd208) === 0x8200 && q) return [std, d | (30 << 5) | (q << 10)];
  if ((opcode & 0xfc00) === 0x1800) return [sub, twoRegs(opcode)];
  if ((opcode & 0xf000) === 0x5000) return [subi, immediate(opcode)];
  if ((opcode & 0xfe0f) === 0x9402) return [swap, d];
  if (opcode === 0x95a8) return [wdr, 0];
  if ((opcode & 0xfe0f) === 0x9204) return [xch, d];
  return [nop, 0];
}

// A handler in one of the flash's last three words, whose next word may lie past the end.
const wrapping = (handler) => (cpu, at, x) => {
  handler(cpu, at, x);
  cpu.pc %= cpu.progMem.length;
};

// The flash decoded: handlers[w] runs the instruction at word w with args[w].
// Every handler decodeWord gives, numbered: a word's number in `kinds` is its handler's
// place here (a wrapped word's, OTHER: its handler from `handlers`).
const HANDLERS = [adc, add, adiw, and, andi, asr, bclr, bld, brbc, brbs, bset, sei, bst, call, cbi,
  com, cp, cpc, cpi, cpse, dec, eicall, eijmp, elpm, elpmInc, eor, fmul, fmuls, fmulsu, icall, ijmp,
  _in, inc, jmp, lac, las, lat, ldi, lds, ldsLast, ld, ldInc, ldDec, ldd, lpm, lpmInc, lsr, mov, movw,
  mul, muls, mulsu, neg, nop, or, ori, out, pop, push, rcall, ret, reti, rjmp, rjmpSelf, ror, sbc, sbci, sbi,
  sbic, sbis, sbiw, sbrc, sbrs, sts, stsLast, st, stInc, stDec, std, sub, subi, swap, wdr, xch];
const OTHER = 255;
const KIND = new Map(HANDLERS.map((h, k) => [h, k]));

// The chip's loop of plain instructions (Chip.run: awake, no interrupt due, before `until`),
// from step `i` of `steps`: each instruction, then step()'s checks after it (the PC's wrap,
// the stack, SLEEP, the clock events that are due). Returns the steps it got to, and sets
// chip.halt to "break" (before a word flagged in `stops`) or "lost" where it ends so.
//
// Its dispatch is a switch over `kinds`, a case for each of HANDLERS calling that handler
// alone: the JIT can inline each, where one call through `handlers` has a hundred targets
// (about twice as fast on a loop of nops). The switch is written out here once, from
// HANDLERS, so that it cannot fall out of step with them.
//
// A jump to itself only lets chip time pass, with nothing to see until a clock event (which
// is how an interrupt becomes due), `until` or the last step: the loop takes at once as many
// as would run one by one before the first of those, each a step.
const SELF = `{
        const ev = cpu.nextClockEvent;
        const horizon = ev !== null && ev.cycles < until ? ev.cycles : until;
        const n = Math.max(1, Math.min(steps - i, Math.ceil((horizon - cpu.cycles) / 2)));
        cpu.pc = at;
        cpu.cycles += 2 * n;
        i += n - 1;
      }`;
/** @type {(chip: any, cpu: any, core: Core, until: number, steps: number, i: number, stops: Uint8Array | null) => number} */
const plainLoop = new Function(...HANDLERS.map((_, k) => `h${k}`), `
  return function plainLoop(chip, cpu, core, until, steps, i, stops) {
    const { progMem, data } = cpu;
    const { kinds, args, handlers } = core;
    const words = progMem.length;
    const edge = words - 2048;      // relative jumps can wrap from here on
    for (; i < steps; i++) {
      const at = cpu.pc;
      if (!(cpu.cycles < until) || (cpu.nextInterrupt >= 0 && data[${SREG}] & 0x80 && !cpu.interruptHoldoff)) break;
      if (stops !== null && stops[at] === 1) {
        chip.halt = "break";
        return i;
      }
      chip.at = at;
      cpu.interruptHoldoff = false;
      chip.executing = true;
      const x = args[at];
      switch (kinds[at]) {
        ${HANDLERS.map((h, k) => `case ${k}: ${h === rjmpSelf ? SELF : `h${k}(cpu, at, x);`} break;`).join("\n        ")}
        default: handlers[at](cpu, at, x);
      }
      chip.executing = false;
      const op = progMem[at];
      const pc = cpu.pc;
      if ((at >= edge || !(pc >= 0 && pc < words)) && chip.wrapPc(at, op)) {
        chip.halt = "lost";
        return i + 1;
      }
      if ((data[${SPH}] === 0) !== chip.stackLow) chip.stackMoved(!chip.stackLow, at, op);
      const sleep = op === ${SLEEP};
      if (sleep) chip.sleepAt(at);
      const ev = cpu.nextClockEvent;
      if (ev !== null && ev.cycles <= cpu.cycles) chip.tickClock();
      if (sleep) return i + 1;
    }
    return i;
  };`)(...HANDLERS);

export class Core {
  /** @param {Uint16Array} words the flash, a word each */
  constructor(words) {
    if (words.length > 0x10000) throw new RangeError("a 16-bit program counter's flash only");
    // A word is decoded the first time it runs (most of the flash never does): until then its
    // handler decodes it and runs what it decoded.
    const first = (cpu, at) => {
      this.decode(words, at);
      this.handlers[at](cpu, at, this.args[at]);
    };
    /** @type {Handler[]} */
    this.handlers = new Array(words.length).fill(first);
    this.kinds = new Uint8Array(words.length).fill(OTHER);
    this.args = new Int32Array(words.length);
  }

  // (Re)decodes word `at` of `words` (and so what it reads of the word after it).
  /** @param {Uint16Array} words @param {number} at */
  decode(words, at) {
    const [handler, x] = decodeWord(words[at], at, words);
    const wraps = at >= words.length - 3;
    this.handlers[at] = wraps ? wrapping(handler) : handler;
    this.kinds[at] = wraps ? OTHER : KIND.get(handler) ?? OTHER;
    this.args[at] = x;
  }

  // Chip.run's loop of plain instructions (plainLoop above).
  /** @param {any} chip @param {number} until @param {number} steps @param {number} i @param {Uint8Array | null} stops */
  plain(chip, until, steps, i, stops) {
    return plainLoop(chip, chip.cpu, this, until, steps, i, stops);
  }
}

// a and b hold the same bytes (compared four at a time where both allow it).
function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  const n = a.length;
  if (n % 4 === 0 && a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const x = new Uint32Array(a.buffer, a.byteOffset, n / 4);
    const y = new Uint32Array(b.buffer, b.byteOffset, n / 4);
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
    return true;
  }
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Each image's words and core, kept while the image is (a Run again of the same program
// starts with what the last one decoded), under a copy of its bytes so that an image changed
// in place is decoded anew.
const decoded = new WeakMap();

/**
 * The `words` words of `flash` (bytes, low byte of each word first) and their core.
 * @param {Uint8Array} flash @param {number} words @returns {{ program: Uint16Array, core: Core }}
 */
export function decodedFlash(flash, words) {
  const kept = decoded.get(flash);
  if (kept && kept.program.length === words && sameBytes(kept.bytes, flash)) return kept;
  const program = new Uint16Array(words);
  for (let w = 0; w < program.length; w++) program[w] = flash[2 * w] | (flash[2 * w + 1] << 8);
  const entry = { bytes: flash.slice(), program, core: new Core(program) };
  decoded.set(flash, entry);
  return entry;
}
