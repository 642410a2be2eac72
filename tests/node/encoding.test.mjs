// convert/encoding.js on the converter's WebAssembly: one instruction's text to its words, as
// the instruction field and the words view's comment check take it, and the word address a
// line inserted into the listing gets.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadTamsel, loadWeb } from "./support.mjs";

const { encodeText, addressAfter, answerAssembly } = await loadWeb("convert/encoding.js");
const m = await loadTamsel();

// [text, word address, words, format, cycles, target or null]
const encodings = [
  ["ldi r16, 0x55", 0x40, [0xe505], "1110KKKKddddKKKK", "1", null],
  ["LDI R16, 0x55", 0x40, [0xe505], "1110KKKKddddKKKK", "1", null],
  ["mul r1, r2", 0, [0x9c12], "100111rdddddrrrr", "2", null],
  ["sbi 0x05, 5", 0, [0x9a2d], "10011010AAAAAbbb", "2", null],
  // A target is a byte address; the words count words from the next instruction.
  ["rjmp 0x0100", 0x40, [0xc03f], "1100kkkkkkkkkkkk", "2", 0x80],
  ["rjmp .-2", 0x40, [0xcfff], "1100kkkkkkkkkkkk", "2", 0x40],
  ["jmp 0x8000", 0, [0x940c, 0x4000], "1001010kkkkk110kkkkkkkkkkkkkkkkk", "3", 0x4000],
  ["call 0x400", 0x41, [0x940e, 0x0200], "1001010kkkkk111kkkkkkkkkkkkkkkkk", "4", 0x200],
  ["lds r16, 0x00C0", 0x46, [0x9100, 0x00c0], "1001000ddddd0000kkkkkkkkkkkkkkkk", "2", null],
];
for (const [text, address, words, encoding, cycles, target] of encodings) {
  test(`encodeText: ${text} at ${address}`, () => {
    const e = encodeText(m, text, address);
    assert.deepEqual({ ok: e.ok, words: e.words, encoding: e.encoding, cycles: e.cycles, hasTarget: e.hasTarget, reason: e.reason },
      { ok: true, words, encoding, cycles, hasTarget: target !== null, reason: "" });
    if (target !== null) assert.equal(e.target, target);
  });
}

// [text, why it is refused]
const refusals = [
  ["ldi r15, 1", "ldi takes r16 to r31, not r15"],
  ["ldi r16, 256", "ldi's constant must be from 0 to 255 (0xFF), or -128 to -1: 256 is out of range"],
  ["ldi r16,", "an operand is missing: ldi Rd, K"],
  ["frob", 'unknown mnemonic "frob"'],
  ["", "no instruction"],
  ["brne 0x0041", "brne's target counts bytes and must be even: 0x0041 is odd"],
  ["rjmp 0x9000", "rjmp reaches .-4096 to .+4094 (2048 words back, 2047 forward): 0x9000 is .+36734 from word 0x40"],
];
for (const [text, reason] of refusals) {
  test(`encodeText refuses ${JSON.stringify(text)}`, () => {
    const e = encodeText(m, text, 0x40);
    assert.deepEqual({ ok: e.ok, lacking: e.lacking, words: e.words, reason: e.reason },
      { ok: false, lacking: false, words: [], reason });
  });
}

test("addressAfter: the word address a line inserted after the prefix gets", () => {
  for (const [prefix, address] of [
    ["", 0], ["!40\n", 0x40], ["0000\n0000\n", 2], ["0000 ; a comment\n!100\n9100 00C0\n", 0x102],
    ["zz\n", -1],          // the conversion stops at the fault, before the inserted word
    ["0000\nzz\n", -1],    // after a word of its own
  ]) {
    assert.equal(addressAfter(m, prefix), address, JSON.stringify(prefix));
  }
});

test("answerAssembly: encoded at the inserted line's address, or at 0 where that is not known", () => {
  const known = answerAssembly(m, { text: "rjmp .-2", prefix: "!40\n" });
  assert.deepEqual([known.ok, known.words, known.target, known.address, known.addressKnown], [true, [0xcfff], 0x40, 0x40, true]);
  const unknown = answerAssembly(m, { text: "rjmp 0x0100", prefix: "zz\n" });
  assert.deepEqual([unknown.ok, unknown.words, unknown.address, unknown.addressKnown], [true, [0xc07f], 0, false]);
});

// An instruction the ATmega328P lacks: not ok, but its words and format given all the same
// (the comment check compares them), with no cycles.
// [text, words, format, reason]
const lacking = [
  ["des 15", [0x94fb], "10010100KKKK1011", "the ATmega328P has no des"],
  ["elpm r0, Z+", [0x9007], "1001000ddddd0111", "the ATmega328P has no elpm"],
  ["xch Z, r16", [0x9304], "1001001rrrrr0100", "the ATmega328P has no xch"],
  ["spm Z+", [0x95f8], "1001010111111000", "the ATmega328P has no spm Z+ (plain spm it has)"],
];
for (const [text, words, encoding, reason] of lacking) {
  test(`encodeText: ${text}, which the chip lacks`, () => {
    const e = encodeText(m, text, 0x40);
    assert.deepEqual({ ok: e.ok, lacking: e.lacking, words: e.words, encoding: e.encoding, cycles: e.cycles, reason: e.reason },
      { ok: false, lacking: true, words, encoding, cycles: "", reason });
  });
}

// What the encoder refuses at the edges of its rules, through the WebAssembly as the
// instruction field asks: [text, word address, reason]
const edges = [
  ["muls r16, r0", 0, "muls takes r16 to r31, not r0"],
  ["movw r0, r3", 0, "movw takes an even register (r0, r2, ... r30), not r3"],
  ["adiw r22, 1", 0, "adiw takes r24, r26, r28 or r30, not r22"],
  [".word 65536", 0, ".word's word must be from 0 to 65535 (0xFFFF): 65536 is out of range"],
  ["rjmp .-3", 0x40, "rjmp's target counts bytes and must be even: .-3 is odd"],
  ["call .-8", 0, "call's target must be a byte address from 0 to 0x7FFFFE: .-8 is out of range"],
  ["ldi r16, 0x10000000000000005", 0,
    '"0x10000000000000005": the value goes past 64 bits, where avr-as wraps it round'],
  ["lpm r0", 0, "lpm is written lpm or lpm Rd, Z|Z+"],
  ["rjmp loop", 0x40, '"loop" is no target: write .+N or .-N (bytes from the next instruction) or a byte address ' +
    "(loop is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)"],
];
for (const [text, address, reason] of edges) {
  test(`encodeText refuses ${JSON.stringify(text)} at ${address}`, () => {
    const e = encodeText(m, text, address);
    assert.deepEqual({ ok: e.ok, lacking: e.lacking, words: e.words, reason: e.reason },
      { ok: false, lacking: false, words: [], reason });
  });
}
