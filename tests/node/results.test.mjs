// convert/results.js: the WebAssembly's structs read by field name. Its table agrees with
// the static_asserts of src/web_*.cpp (each size, each field's offset, an array field's
// size), and read from the real converter, each struct gives what the C++ put there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { SOURCE_DIR, loadTamsel, loadWeb } from "./support.mjs";

const { STRUCTS, readStruct, readStructs, readResult, readMessages, readEncoded, readInstructions, readDescribed,
  wordIndexes } = await loadWeb("convert/results.js");

// What the C++ asserts: { struct: { size, offsets: { field: n }, sizes: { field: n } } }.
function cppAsserts() {
  const found = {};
  const of = (name) => found[name.replace(/^tamsel::/, "")] ??= { size: null, offsets: {}, sizes: {} };
  for (const file of ["web_main.cpp", "web_encode.cpp", "web_decode.cpp"]) {
    const text = readFileSync(join(SOURCE_DIR, "src", file), "utf8");
    for (const [, name, n] of text.matchAll(/sizeof\(([\w:]+)\) == (\d+)/g)) {
      const member = /^(.*)::(\w+)$/.exec(name);
      if (member && member[1] !== "tamsel") of(member[1]).sizes[member[2]] = Number(n);
      else of(name).size = Number(n);
    }
    for (const [, name, field, n] of text.matchAll(/offsetof\(([\w:]+), (\w+)\) == (\d+)/g)) {
      of(name).offsets[field] = Number(n);
    }
  }
  return found;
}

// The bytes a field of the table's kind takes.
const kindSize = (kind) => kind.startsWith("chars ") ? Number(kind.slice(6)) : { u8: 1, bool: 1, u32x2: 8 }[kind] ?? 4;

test("the table and the C++'s static_asserts agree on every struct the page reads", () => {
  const cpp = cppAsserts();
  assert.deepEqual(Object.keys(STRUCTS).sort(), Object.keys(cpp).sort(), "the same structs");
  for (const [name, { size, fields }] of Object.entries(STRUCTS)) {
    const c = cpp[name];
    assert.equal(c.size, size, `${name}'s size`);
    const offsets = Object.fromEntries(fields.map(([field, offset]) => [field, offset]));
    assert.deepEqual(c.offsets, offsets, `${name}'s fields and offsets, every one asserted`);
    for (const [field, offset, kind] of fields) {
      assert.ok(offset + kindSize(kind) <= size, `${name}.${field} within the struct`);
      if (kindSize(kind) !== 4 && kindSize(kind) !== 1) assert.equal(c.sizes[field], kindSize(kind), `${name}.${field}'s size`);
    }
  }
});

test("wordIndexes: a record's 32-bit fields by name, in 32-bit units", () => {
  assert.deepEqual(wordIndexes("WordEntry"), { size: 4, address: 0, word: 1, offset: 2, line: 3 });
});

// The converter's answer for a listing, and its standard error as text.
function convert(m, listing) {
  const bytes = new TextEncoder().encode(listing);
  m.HEAPU8.set(bytes, m._tamsel_input(bytes.length));
  const r = readResult(m, m._tamsel_convert(bytes.length));
  return { r, stderr: new TextDecoder().decode(m.HEAPU8.slice(r.err, r.err + r.errSize)) };
}

function encode(m, text, address) {
  const bytes = new TextEncoder().encode(text);
  m.HEAPU8.set(bytes, m._tamsel_encode_input(bytes.length));
  return readEncoded(m, m._tamsel_encode(bytes.length, address));
}

// [word address, first word, the word after it] into the room a *_input call gave.
function fill(m, room, requests) {
  new Uint32Array(m.HEAPU8.buffer).set(requests.flat(), room >>> 2);
}

test("Result, MessageEntry and WordEntry of a conversion that stops at line 2", async () => {
  const m = await loadTamsel();
  const { r, stderr } = convert(m, "E505 ; ldi\n!0010\nZZZZ\n");
  assert.equal(r.status, 1);
  assert.equal(r.messageCount, 1);
  assert.equal(r.wordCount, 1);
  const [message] = readMessages(m, r.messages, r.messageCount);
  // The only message: all of standard error.
  assert.match(stderr, /^Invalid data: ZZZZ\n/);
  assert.deepEqual(message, { kind: 1, located: true, offset: 17, line: 3, begin: 0, end: r.errSize });
  assert.deepEqual(readStructs(m, "WordEntry", r.words, r.wordCount), [{ address: 0, word: 0xe505, offset: 0, line: 1 }]);
});

test("a conversion's words: byte addresses, values, offsets and lines, in listing order", async () => {
  const m = await loadTamsel();
  const { r } = convert(m, "0000 ; nop\n!0010\nCFFF 9508\n");
  assert.equal(r.status, 0);
  assert.equal(r.messageCount, 0);
  assert.deepEqual(readStructs(m, "WordEntry", r.words, r.wordCount), [
    { address: 0x0000, word: 0x0000, offset: 0, line: 1 },
    { address: 0x0020, word: 0xcfff, offset: 17, line: 3 },
    { address: 0x0022, word: 0x9508, offset: 22, line: 3 },
  ]);
  assert.ok(r.outSize > 0);
  assert.equal(new TextDecoder().decode(m.HEAPU8.slice(r.out + r.outSize - 12, r.out + r.outSize)), ":00000001FF\n");
});

test("Encoded: ok, a target before word 0, a refusal's reason in UTF-8", async () => {
  const m = await loadTamsel();
  // ldi: 1110 KKKK dddd KKKK, r16 is d = 0.
  assert.deepEqual(encode(m, "ldi r16, 0x55", 0), { ok: true, lacking: false, length: 1, hasTarget: false,
    words: [0xe505, 0], target: 0, encoding: "1110KKKKddddKKKK", cycles: "1", reason: "", warning: "" });
  // rjmp: 1100 kkkk kkkk kkkk, .-4 bytes is k = -2 words, to 0 + 1 - 2.
  const jump = encode(m, "rjmp .-4", 0);
  assert.deepEqual([jump.ok, jump.hasTarget, jump.target, jump.words[0], jump.cycles], [true, true, -1, 0xcffe, "2"]);
  const refused = encode(m, "bögus", 0);
  assert.equal(refused.ok, false);
  assert.equal(refused.length, 0);
  assert.match(refused.reason, /bögus/);
});

test("Instruction and Described of a one-word and a two-word instruction", async () => {
  const m = await loadTamsel();
  const requests = [[0, 0xe505, 0], [5, 0x940c, 0x0010]];
  fill(m, m._tamsel_decode_input(2), requests);
  assert.deepEqual(readInstructions(m, m._tamsel_decode(2), 2), [
    { text: "ldi r16, 0x55", length: 1, onChip: true, hasTarget: false, target: 0 },
    { text: "jmp 0x20", length: 2, onChip: true, hasTarget: true, target: 0x10 },
  ]);
  fill(m, m._tamsel_describe_input(2), requests);
  assert.deepEqual(readDescribed(m, m._tamsel_describe(2), 2), [
    { encoding: "1110KKKKddddKKKK", cycles: "1" },
    { encoding: "1001010kkkkk110kkkkkkkkkkkkkkkkk", cycles: "3" },
  ]);
  assert.deepEqual(readStruct(m, "Instruction", m._tamsel_decode(1)).text, "ldi r16, 0x55");
});
