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
  ["a vector on a jmp's second word: nop at 0, then jmp 0x68 on words 1 and 2, INT0's vector; sei after",
    "0000\n940C 0034\n9478\n",
    { address: 1, instruction: "jmp 0x68", target: 0x34, targetName: "",
      marks: [mark("vector-second-word", "0x0002, the INT0 vector, holds this instruction's second word (0x0034): " +
        "the INT0 interrupt runs that word as an instruction of its own; a vector slot is two words, so a " +
        "two-word instruction must start on its first"), EMPTY] }, 2],
  ["the same with no sei or reti, where vectors do not matter: no mark", "0000\n940C 0034\n",
    { address: 1, instruction: "jmp 0x68", target: 0x34, targetName: "", marks: [EMPTY] }, 2],
  ["a jmp in its own vector slot: no mark", "940C 0034\n940C 0034\n9518\n",
    { address: 2, instruction: "jmp 0x68", target: 0x34, targetName: "", marks: [EMPTY] }, 2],
  ["past the last vector, 0x0032: no mark", "!32\n0000\n940C 0040\n9478\n",
    { address: 0x33, instruction: "jmp 0x80", target: 0x40, targetName: "the image's nop", marks: [] }, 3],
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

// Instructions the ATmega328P lacks, and words that are no instruction: the format is the
// instruction's own, its operand fields marked, with no cycles; a word that is no
// instruction shows its sixteen bits. A comment naming an instruction the chip lacks is
// checked against the words as any other.
const LACKS = (mnemonic) => mark("no-instruction", `the ATmega328P has no ${mnemonic}`);
const NONE = mark("no-instruction", "no instruction: the chip cannot run this word");
// [listing, instruction, format, { field: value }, marks]
const formats = [
  ["94FB\n", "des 15", "10010100KKKK1011", { K: 15 }, [LACKS("des")]],
  ["9007\n", "elpm r0, Z+", "1001000ddddd0111", { d: 0 }, [LACKS("elpm")]],
  ["91F6\n", "elpm r31, Z", "1001000ddddd0110", { d: 31 }, [LACKS("elpm")]],
  ["9304\n", "xch Z, r16", "1001001rrrrr0100", { r: 16 }, [LACKS("xch")]],
  ["93F6\n", "lac Z, r31", "1001001rrrrr0110", { r: 31 }, [LACKS("lac")]],
  ["95F8\n", "spm Z+", "1001010111111000", {}, [LACKS("spm")]],
  ["9519\n", "eicall", "1001010100011001", {}, [LACKS("eicall")]],
  ["0001\n", ".word 0x0001", "0000000000000001", {}, [NONE]],
  ["FF08\n", ".word 0xff08", "1111111100001000", {}, [NONE]],
  ["FFFF\n", ".word 0xffff", "1111111111111111", {}, [NONE]],
];
for (const [listing, instruction, encoding, fields, marks] of formats) {
  test(`words view: the format of ${instruction}`, async () => {
    const [entry] = await entries(listing);
    assert.deepEqual({ instruction: entry.instruction, encoding: entry.encoding, cycles: entry.cycles, marks: entry.marks },
      { instruction, encoding, cycles: "", marks });
    assert.deepEqual(Object.fromEntries(fieldValues(entry.encoding, entry.words)), fields);
  });
}

// [what, listing, the marks of its first entry]
const lackingComments = [
  ["a comment that says an instruction the chip lacks", "94FB ; des 15\n", [LACKS("des")]],
  ["a comment that says one with two operands the chip lacks", "9304 ; xch Z, r16\n", [LACKS("xch")]],
  ["a comment naming an instruction the chip lacks, other than the words", "94FB ; des 14\n",
    [LACKS("des"), mark("comment-differs", 'the comment says "des 14"; the words say "des 15"')]],
  ["a comment naming an instruction the chip lacks, over one it has", "95C8 ; elpm\n",
    [mark("comment-differs", 'the comment says "elpm"; the words say "lpm"')]],
  ["a comment naming an instruction the chip has, over one it lacks", "95D8 ; lpm\n",
    [LACKS("elpm"), mark("comment-differs", 'the comment says "lpm"; the words say "elpm"')]],
  ["a comment naming an instruction the chip lacks, its register other", "9314 ; xch Z, r16\n",
    [LACKS("xch"), mark("comment-differs", 'the comment says "xch Z, r16"; the words say "xch Z, r17"')]],
];
for (const [what, listing, marks] of lackingComments) {
  test(`words view: ${what}`, async () => {
    const [entry] = await entries(listing);
    assert.deepEqual(entry.marks, marks);
  });
}

// Every first word through the WebAssembly's decoder and describer, as the view takes them:
// the format's 0 and 1 are the words' bits; a word that is no instruction is its bits alone;
// an instruction has letters where it has an operand other than a bare pointer (X, Z+, -Y),
// whether the chip has it or not; cycles only for what the chip runs.
test("words view: the format of every word", async () => {
  const { loadTamsel } = await import("./support.mjs");
  const { readDescribed, readInstructions } = await loadWeb("convert/results.js");
  const m = await loadTamsel();
  const count = 0x10000, second = 0x1234;
  const fill = (room) => {
    const u32 = new Uint32Array(m.HEAPU8.buffer);
    for (let w = 0; w < count; ++w) u32.set([0x100, w, second], room + 3 * w);
  };
  fill(m._tamsel_decode_input(count) >>> 2);
  const decoded = readInstructions(m, m._tamsel_decode(count), count);
  fill(m._tamsel_describe_input(count) >>> 2);
  const formats = readDescribed(m, m._tamsel_describe(count), count);
  const wrong = [];
  let lacking = 0;
  for (let w = 0; w < count; ++w) {
    const { text, length, onChip } = decoded[w];
    const { encoding, cycles } = formats[w];
    const bits = [w, second].slice(0, length).map((x) => x.toString(2).padStart(16, "0")).join("");
    const isWord = text.startsWith(".word");
    const operands = text.includes(" ") ? text.slice(text.indexOf(" ") + 1).split(", ") : [];
    const lettered = operands.some((o) => !/^-?[XYZ]\+?$/.test(o));
    const agree = encoding.length === bits.length &&
      [...encoding].every((c, i) => (c === "0" || c === "1") ? c === bits[i] : /[A-Za-z]/.test(c));
    const hasLetters = /[A-Za-z]/.test(encoding);
    const runs = onChip && !isWord && text !== "break" && text !== "spm";
    lacking += !onChip && !isWord ? 1 : 0;
    if (!agree || (isWord && encoding !== bits) || hasLetters !== (!isWord && lettered) || (cycles !== "") !== runs)
      wrong.push(`${w.toString(16)} ${text}: ${encoding} [${cycles}]`);
  }
  assert.deepEqual(wrong.slice(0, 10), []);
  assert.equal(lacking, 212, "words of instructions the chip lacks");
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
