// What the converter's WebAssembly hands back, read by field name. STRUCTS is the one table
// of each struct's size and fields as src/web_*.cpp lays it out, wasm32 (the C++ asserts
// each size and offset, tests/node/results.test.mjs that the two agree):
//
//   Result        web_main.cpp     tamsel_convert's answer
//   MessageEntry  web_main.cpp     one message, `messages` of a Result
//   WordEntry     web_main.cpp     one listing word, `words` of a Result
//   Encoded       web_encode.cpp   tamsel_encode's answer
//   Described     web_encode.cpp   one word's format and cycles, tamsel_describe's array
//   IoNamed       web_encode.cpp   one word's I/O register name, tamsel_describe_names's array
//   Instruction   avr_decode.hpp   one decoded instruction, tamsel_decode's array
//
// A field is [C++ name, byte offset, kind]; it is read under its name in camel case
// (out_size as outSize). Kinds: "u32", "i32", "u8"; "flag" a u32 that is 0 or 1, "bool" a
// byte, both read as booleans; "u32x2" two u32 as an array; "chars N" N bytes of ASCII text,
// up to a NUL; "string" the address of a NUL-terminated UTF-8 string elsewhere in the heap.
// The heap may grow during a call: read it only after the call, through the module's
// HEAPU8 of that moment (each reader below does).

/**
 * @typedef {import("tamsel-wasm").TamselModule} TamselModule
 * @typedef {[string, number, string]} Field
 * @typedef {{ size: number, fields: Field[] }} Struct
 */

/** @type {Record<string, Struct>} */
export const STRUCTS = {
  Result: {
    size: 36,
    fields: [["out", 0, "u32"], ["out_size", 4, "u32"], ["err", 8, "u32"], ["err_size", 12, "u32"],
      ["messages", 16, "u32"], ["message_count", 20, "u32"], ["words", 24, "u32"], ["word_count", 28, "u32"],
      ["status", 32, "i32"]],
  },
  MessageEntry: {
    size: 24,
    fields: [["kind", 0, "u32"], ["located", 4, "flag"], ["offset", 8, "u32"], ["line", 12, "u32"],
      ["begin", 16, "u32"], ["end", 20, "u32"]],
  },
  WordEntry: {
    size: 16,
    fields: [["address", 0, "u32"], ["word", 4, "u32"], ["offset", 8, "u32"], ["line", 12, "u32"]],
  },
  Encoded: {
    size: 44,
    fields: [["ok", 0, "flag"], ["lacking", 4, "flag"], ["length", 8, "u32"], ["has_target", 12, "flag"],
      ["words", 16, "u32x2"], ["target", 24, "i32"], ["encoding", 28, "string"], ["cycles", 32, "string"],
      ["reason", 36, "string"], ["warning", 40, "string"]],
  },
  Described: {
    size: 40,
    fields: [["encoding", 0, "chars 33"], ["cycles", 33, "chars 7"]],
  },
  IoNamed: {
    size: 8,
    fields: [["name", 0, "chars 8"]],
  },
  Instruction: {
    size: 32,
    fields: [["text", 0, "chars 24"], ["length", 24, "u8"], ["on_chip", 25, "bool"], ["has_target", 26, "bool"],
      ["target", 28, "i32"]],
  },
};

/**
 * tamsel_convert's answer: the heap addresses and sizes of standard output and error, of the
 * messages and the listing words, and the exit status.
 * @typedef {object} ConvertResult
 * @property {number} out
 * @property {number} outSize
 * @property {number} err
 * @property {number} errSize
 * @property {number} messages      address of messageCount MessageEntry records
 * @property {number} messageCount
 * @property {number} words         address of wordCount WordEntry records
 * @property {number} wordCount
 * @property {number} status
 */
/**
 * @typedef {object} MessageRecord
 * @property {number} kind     0 warning, 1 error
 * @property {boolean} located
 * @property {number} offset   the listing byte it is about
 * @property {number} line     the program's line number
 * @property {number} begin    its bytes within standard error, from begin
 * @property {number} end      to end
 */
/**
 * @typedef {object} EncodedRecord
 * @property {boolean} ok
 * @property {boolean} lacking    the words, for an instruction the ATmega328P lacks
 * @property {number} length      in words
 * @property {boolean} hasTarget
 * @property {number[]} words     two, of which `length` count
 * @property {number} target
 * @property {string} encoding
 * @property {string} cycles
 * @property {string} reason
 * @property {string} warning
 */
/**
 * @typedef {object} DescribedRecord
 * @property {string} encoding  the format, 16 or 32 characters
 * @property {string} cycles    "" where there is no count
 */
/**
 * @typedef {object} IoNamedRecord
 * @property {string} name  the 8-bit register the word's I/O or data address is (PORTB), or ""
 */
/**
 * @typedef {object} InstructionRecord
 * @property {string} text      as avr-objdump -m avr5 spells it
 * @property {number} length    in words
 * @property {boolean} onChip
 * @property {boolean} hasTarget
 * @property {number} target    its word address, unwrapped
 */

const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
const utf8 = new TextDecoder();

function readField(heap, view, at, kind) {
  switch (kind) {
    case "u32": return view.getUint32(at, true);
    case "i32": return view.getInt32(at, true);
    case "u8": return heap[at];
    case "flag": return view.getUint32(at, true) === 1;
    case "bool": return heap[at] === 1;
    case "u32x2": return [view.getUint32(at, true), view.getUint32(at + 4, true)];
    case "string": {
      const from = view.getUint32(at, true);
      const end = heap.indexOf(0, from);
      return utf8.decode(heap.subarray(from, end < 0 ? heap.length : end));
    }
    default: {
      const size = Number(kind.slice("chars ".length));
      let s = "";
      for (let i = at; i < at + size && heap[i] !== 0; ++i) s += String.fromCharCode(heap[i]);
      return s;
    }
  }
}

// Each struct's fields as [name read under, offset, kind].
const named = Object.fromEntries(Object.entries(STRUCTS).map(([name, { fields }]) =>
  [name, fields.map(([field, offset, kind]) => [camel(field), offset, kind])]));

function read(heap, view, name, at) {
  const record = {};
  for (const [key, offset, kind] of named[name]) record[key] = readField(heap, view, at + offset, kind);
  return record;
}

/**
 * The struct `name` at heap address `at`, its fields by name.
 * @param {TamselModule} m
 * @param {string} name  a key of STRUCTS
 * @param {number} at
 * @returns {Record<string, any>}
 */
export function readStruct(m, name, at) {
  const heap = m.HEAPU8;
  return read(heap, new DataView(heap.buffer), name, at >>> 0);
}

/**
 * `count` structs `name` one after the other from `at`.
 * @param {TamselModule} m
 * @param {string} name
 * @param {number} at
 * @param {number} count
 * @returns {Record<string, any>[]}
 */
export function readStructs(m, name, at, count) {
  const heap = m.HEAPU8;
  const view = new DataView(heap.buffer);
  const { size } = STRUCTS[name];
  const records = [];
  for (let i = 0; i < count; ++i) records.push(read(heap, view, name, (at >>> 0) + size * i));
  return records;
}

/**
 * For a loop over millions of records of 32-bit fields: each field's index in 32-bit units
 * from its record's start, and `size`, the record's.
 * @param {string} name
 * @returns {Record<string, number>}
 */
export function wordIndexes(name) {
  const { size, fields } = STRUCTS[name];
  const indexes = { size: size / 4 };
  for (const [field, offset] of fields) indexes[camel(field)] = offset / 4;
  return indexes;
}

/** @type {(m: TamselModule, at: number) => ConvertResult} */
export const readResult = (m, at) => /** @type {ConvertResult} */ (readStruct(m, "Result", at));
/** @type {(m: TamselModule, at: number, count: number) => MessageRecord[]} */
export const readMessages = (m, at, count) => /** @type {MessageRecord[]} */ (readStructs(m, "MessageEntry", at, count));
/** @type {(m: TamselModule, at: number) => EncodedRecord} */
export const readEncoded = (m, at) => /** @type {EncodedRecord} */ (readStruct(m, "Encoded", at));
/** @type {(m: TamselModule, at: number, count: number) => InstructionRecord[]} */
export const readInstructions = (m, at, count) => /** @type {InstructionRecord[]} */ (readStructs(m, "Instruction", at, count));
/** @type {(m: TamselModule, at: number, count: number) => DescribedRecord[]} */
export const readDescribed = (m, at, count) => /** @type {DescribedRecord[]} */ (readStructs(m, "Described", at, count));
/** @type {(m: TamselModule, at: number, count: number) => IoNamedRecord[]} */
export const readIoNames = (m, at, count) => /** @type {IoNamedRecord[]} */ (readStructs(m, "IoNamed", at, count));
