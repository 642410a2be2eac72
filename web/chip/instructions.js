// What the chip, the breakpoints and the debugger need to know of an instruction word, in
// one place (the AVR Instruction Set Manual's encodings).

export const SLEEP = 0x9588;
const RET = 0x9508;
const RETI = 0x9518;
const FLOW = new Set([0x9409, 0x9509, RET, RETI]);  // ijmp, icall, ret, reti

// jmp, call, lds, sts: an instruction of two words.
export function isTwoWord(w) {
  return (w & 0xfe0c) === 0x940c || (w & 0xfe0f) === 0x9000 || (w & 0xfe0f) === 0x9200;
}

// call, rcall, icall: what Step over takes as one step.
export function isCall(w) {
  return (w & 0xfe0e) === 0x940e || (w & 0xf000) === 0xd000 || w === 0x9509;
}

// push Rr: with a call and an interrupt's entry, what grows the stack.
export const isPush = (w) => (w & 0xfe0f) === 0x920f;

// ret, reti: where Step out ends.
export const isReturn = (w) => w === RET || w === RETI;

// jmp, call, ijmp, icall, ret, reti: the flow goes where the instruction says, not on.
export const isJumpOrCall = (w) => (w & 0xfe0c) === 0x940c || FLOW.has(w);

// The target of a relative jump or branch at word `at` (before wrapping around the 14-bit
// program counter), or null for any other instruction.
export function relativeTarget(op, at) {
  if ((op & 0xe000) === 0xc000) return at + 1 + (((op & 0xfff) ^ 0x800) - 0x800);  // rjmp, rcall
  if ((op & 0xf800) === 0xf000) return at + 1 + ((((op >> 3) & 0x7f) ^ 0x40) - 0x40);  // brbs, brbc
  return null;
}
