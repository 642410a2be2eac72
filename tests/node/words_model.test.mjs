// convert/words_model.js: the words view's entries and the marks they carry, made from real
// conversions: the listing goes through the page's worker (convert/worker.js, bundled with
// the converter's WebAssembly) as the page sends it, and the reply's wordsView is read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { SOURCE_DIR, loadWeb } from "./support.mjs";

// The worker's side of postMessage: the page's requests go to its onmessage, its replies
// come back here.
let answer = null;
globalThis.self = { postMessage: (reply) => answer(reply) };
await loadWeb("convert/worker.js");
const { onmessage } = globalThis.self;
const { fieldValues } = await loadWeb("ui/fields.js");

let seq = 0;
function convert(text) {
  return new Promise((resolve) => {
    answer = resolve;
    onmessage({ data: { seq: ++seq, text } });
  });
}

// The view's entries of a listing, in order.
async function entries(listing) {
  const reply = await convert(listing);
  assert.equal(reply.failed, undefined, reply.failed);
  return reply.wordsView.lines.flatMap((l) => l.entries.map((e) => ({ ...e, viewLine: l.line })));
}
// What an entry shows, the parts these cases are about.
const shown = ({ address, instruction, target, targetName, marks }) => ({ address, instruction, target, targetName, marks });
const mark = (kind, text) => ({ kind, text });
const EMPTY = mark("empty-target", "the target holds no word of the listing or the image: the chip runs whatever " +
  "its flash holds there (0xFFFF when erased)");
const SELF = mark("self-loop", "stops here");

// [what, listing, the entry of its line with words at `line` (the first when none given)]
const cases = [
  ["a comment that says the words", "E001 ; ldi r16, 0x01\n",
    { address: 0, instruction: "ldi r16, 0x01", target: -1, targetName: "", marks: [] }],
  ["a comment that differs from the words", "E000 ; ldi r16, 0x01\n",
    { address: 0, instruction: "ldi r16, 0x00", target: -1, targetName: "",
      marks: [mark("comment-differs", 'the comment says "ldi r16, 0x01"; the words say "ldi r16, 0x00"')] }],
  ["a comment that differs, after the word's address", "E000 ; 0x0000 ldi r16, 0x01 the first byte\n",
    { address: 0, instruction: "ldi r16, 0x00", target: -1, targetName: "",
      marks: [mark("comment-differs", 'the comment says "ldi r16, 0x01"; the words say "ldi r16, 0x00"')] }],
  ["a comment that is prose", "E000 ; set the flag\n",
    { address: 0, instruction: "ldi r16, 0x00", target: -1, targetName: "", marks: [] }],
  ["a comment's target as a word address", "C001 ; rjmp 2\n0000\n0000\n",
    { address: 0, instruction: "rjmp .+2", target: 2, targetName: "line 3", marks: [] }],
  ["a relative target before the flash wraps to its end", "CFFE\n",
    { address: 0, instruction: "rjmp .-4", target: 0x3fff, targetName: "",
      marks: [mark("wraps", "the target -0x0001 is outside the flash: the chip's 14-bit program counter wraps round to 0x3FFF"),
        EMPTY] }],
  ["a relative target past the flash wraps to its start", "0000\n0000\n!3FFF\nC001\n",
    { address: 0x3fff, instruction: "rjmp .+2", target: 1, targetName: "line 2",
      marks: [mark("wraps", "the target 0x4001 is outside the flash: the chip's 14-bit program counter wraps round to 0x0001")] }, 4],
  ["an absolute target past the flash, taken modulo the flash, onto itself", "940C 4000\n",
    { address: 0, instruction: "jmp 0x8000", target: 0, targetName: "line 1",
      marks: [mark("wraps", "the address 0x4000 is past the flash: the chip takes it modulo the flash, 0x0000"), SELF] }],
  ["a target on a two-word instruction's second word", "940E 0200\nCFFE\n",
    { address: 2, instruction: "rjmp .-4", target: 1, targetName: "line 1",
      marks: [mark("mid-instruction", "0x0001 is the second word of the instruction at 0x0000: the chip would run it " +
        "as an instruction of its own")] }, 2],
  ["a call of the serial routine", "940E 0200\n",
    { address: 0, instruction: "call 0x400", target: 0x200, targetName: "the serial routine", marks: [] }],
  ["a call inside the serial routine", "940E 0201\n",
    { address: 0, instruction: "call 0x402", target: 0x201, targetName: "inside the serial routine",
      marks: [mark("inside-routine", "0x0201 is inside the serial routine, whose entry is 0x0200: going there skips " +
        "the routine's start")] }],
  ["a jump to the image's nop", "!10\nC02F\n",
    { address: 0x10, instruction: "rjmp .+94", target: 0x40, targetName: "the image's nop", marks: [] }],
  ["an empty target", "940C 1000\n",
    { address: 0, instruction: "jmp 0x2000", target: 0x1000, targetName: "", marks: [EMPTY] }],
  ["rjmp onto itself", "0000\nCFFF\n",
    { address: 1, instruction: "rjmp .-2", target: 1, targetName: "line 2", marks: [SELF] }, 2],
  ["a branch onto itself", "F7F9\n",
    { address: 0, instruction: "brne .-2", target: 0, targetName: "line 1", marks: [SELF] }],
  ["rcall onto itself returns: no note", "DFFF\n",
    { address: 0, instruction: "rcall .-2", target: 0, targetName: "line 1", marks: [] }],
  ["a second word the listing does not give", "940E\n",
    { address: 0, instruction: "call 0x1fffe", target: 0x3fff, targetName: "",
      marks: [mark("split", "the listing ends before 0x0001: its second word is what the flash holds there, 0xFFFF"),
        mark("wraps", "the address 0xFFFF is past the flash: the chip takes it modulo the flash, 0x3FFF"), EMPTY] }],
  ["a word set twice", "0000\n!0\n0001\n",
    { address: 0, instruction: ".word 0x0001", target: -1, targetName: "",
      marks: [mark("overwrite", "0x0000 was already set by line 1"),
        mark("no-instruction", "no instruction: the chip cannot run this word")] }, 3],
  ["a word over the serial routine", "!200\n0000\n",
    { address: 0x200, instruction: "nop", target: -1, targetName: "",
      marks: [mark("routine", "0x0200 is in the serial routine (0x0200 to 0x0232): this word overwrites it")] }],
  ["a word past the flash", "!4000\n0000\n",
    { address: 0x4000, instruction: "nop", target: -1, targetName: "",
      marks: [mark("past-flash", "0x4000 is past the ATmega328P's 32 KiB of flash (words 0x0000 to 0x3FFF)")] }],
];
for (const [what, listing, want, line] of cases) {
  test(`words view: ${what}`, async () => {
    const all = await entries(listing);
    const entry = line === undefined ? all.find((e) => e.secondOf === undefined) : all.find((e) => e.viewLine === line);
    assert.ok(entry, `no entry on line ${line}`);
    assert.deepEqual(shown(entry), want);
  });
}

test("words view: a second word on a line of its own is an entry of its own", async () => {
  const all = await entries("940E\n0200 ; the routine\nCFFF\n");
  assert.deepEqual(all.map((e) => [e.viewLine, e.secondOf, e.address, e.words]),
    [[1, undefined, 0, [0x940e, 0x0200]], [2, 0, 1, [0x0200]], [3, undefined, 2, [0xcfff]]]);
});

test("words view: .word 0xffff is its sixteen bits, with no field letters and no cycles", async () => {
  const [entry] = await entries("FFFF\n");
  assert.equal(entry.instruction, ".word 0xffff");
  assert.equal(entry.encoding, "1111111111111111");
  assert.equal(fieldValues(entry.encoding, entry.words).size, 0);
  assert.equal(entry.cycles, "");
  assert.deepEqual(entry.marks, [mark("no-instruction", "no instruction: the chip cannot run this word")]);
});

test("words view: examples/count.lst, whose comments say its words, draws no marks", async () => {
  const all = await entries(readFileSync(join(SOURCE_DIR, "examples/count.lst"), "utf8"));
  assert.deepEqual(all.map((e) => [e.viewLine, e.address, e.instruction, e.cycles, e.targetName, e.marks]), [
    [6, 0x0000, "rjmp .+126", "2", "line 9", []],
    [9, 0x0040, "ldi r16, 0x00", "1", "", []],
    [10, 0x0041, "call 0x400", "4", "the serial routine", []],
    [11, 0x0043, "inc r16", "1", "", []],
    [12, 0x0044, "cpi r16, 0x05", "1", "", []],
    [13, 0x0045, "brne .-10", "1/2", "line 10", []],
    [14, 0x0046, "lds r16, 0x00C0", "2", "", []],
    [15, 0x0048, "sbrs r16, 6", "1/2/3", "", []],
    [16, 0x0049, "rjmp .-8", "2", "line 14", []],
    [17, 0x004a, "ldi r16, 0x05", "1", "", []],
    [18, 0x004b, "out 0x33, r16", "1", "", []],
    [19, 0x004c, "cli", "1", "", []],
    [20, 0x004d, "sleep", "1", "", []],
  ]);
});

// The I/O register names and the comments that spell them: the names as avr-libc's
// <avr/io.h> gives them (PORTB is I/O address 0x05, data address 0x25; UCSR0B data address 0xC1).
test("words view: an I/O or data address names its register, and a comment may spell it", async () => {
  const listing = [
    "B905        ; out PORTB, r16",       // out 0x05, r16
    "9A2D        ; sbi PORTB, PB5",       // sbi 0x05, 5
    "B70F        ; in r16, 0x3f",         // SREG
    "9300 00C1   ; sts UCSR0B, r16",
    "9100 0025   ; lds r16, PORTB+0x20",
    "9100 0100   ; lds r16, 0x0100",      // RAM: no name
    "BF01        ; out 0x31, r16",        // nothing at 0x31
    "E008        ; ldi r16, 1<<TXEN0",
    "E003        ; ldi r16, 1<<TXEN0",    // says 8
    "E411        ; ldi r17, 'A'",
    "351B        ; cpi r17, 'Z' + 1",      // not checked: an expression cut at its spaces
    "B904        ; out DDRB, r16 and more prose",
    "",
  ].join("\n");
  const all = await entries(listing);
  assert.deepEqual(all.map((e) => [e.viewLine, e.instruction, e.ioName, e.marks.map((m) => m.kind)]), [
    [1, "out 0x05, r16", "PORTB", []],
    [2, "sbi 0x05, 5", "PORTB", []],
    [3, "in r16, 0x3f", "SREG", []],
    [4, "sts 0x00C1, r16", "UCSR0B", []],
    [5, "lds r16, 0x0025", "PORTB", []],
    [6, "lds r16, 0x0100", "", []],
    [7, "out 0x31, r16", "", []],
    [8, "ldi r16, 0x08", "", []],
    [9, "ldi r16, 0x03", "", ["comment-differs"]],
    [10, "ldi r17, 0x41", "", []],
    [11, "cpi r17, 0x5B", "", []],
    [12, "out 0x04, r16", "DDRB", []],
  ]);
});
