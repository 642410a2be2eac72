// The words view's entries, made in the worker with the converter's instruction decoder and
// encoder: for each listing line that holds words, each instruction's word address, its
// word(s), its text as avr-objdump -m avr5 spells it, its format and cycles, where the chip
// goes from it, and the marks of what looks wrong. An instruction's second word and its
// target are those of the flash as the whole listing leaves it.
//
// reply.wordsView = { lines: [{ line, entries }], shown, total, millis } where an entry is
//   { address, words: [w] or [w, second], instruction, encoding, cycles, target (or -1 with
//     hasTarget false), hasTarget, targetName, ioName (the I/O register its address is, or
//     ""), marks: [{ kind, text }] }
// or, for a second word on a line of its own, { secondOf: address, address, words: [w] }.

import { FLASH_BYTES } from "../chip/memory.js";
import { VECTORS } from "../chip/config.js";
import { IMAGE_RECORDS, ROUTINE_FIRST, ROUTINE_LAST } from "./image.js";
import { hexWord } from "../ui/display.js";
import { encodeText } from "./encoding.js";
import { readDescribed, readInstructions, readIoNames } from "./results.js";

const flashWords = FLASH_BYTES / 2;
const addressWords = 0x8000;      // all that a listing can address
// A listing may write the same words over and over; the view shows this many instructions,
// a full flash and then some.
export const shownEntries = 0x8000;

const textDecoder = new TextDecoder();

// The image's words, from its records at the head of the output (":02AAAA00LLHHCC\n").
function imageWords(stdout) {
  const words = new Int32Array(addressWords).fill(-1);
  const text = textDecoder.decode(stdout.subarray(0, IMAGE_RECORDS * 16));
  for (let at = 0; at + 16 <= text.length && text.startsWith(":02", at); at += 16) {
    const address = parseInt(text.substr(at + 3, 4), 16) >>> 1;
    words[address] = parseInt(text.substr(at + 11, 2) + text.substr(at + 9, 2), 16);
  }
  return words;
}

function inRoutine(address) {
  return address >= ROUTINE_FIRST && address <= ROUTINE_LAST;
}

// "-0x0002" for arithmetic before word 0.
const signed = (n) => n < 0 ? "-" + hexWord(-n) : hexWord(n);

// The comment of the line whose word text starts at byte `offset`: what follows its first
// ; or #, up to the line's end; null when it has none.
function commentOf(bytes, offset) {
  let i = offset;
  while (i < bytes.length && bytes[i] !== 10 && bytes[i] !== 13 && bytes[i] !== 59 && bytes[i] !== 35) ++i;
  if (i >= bytes.length || (bytes[i] !== 59 && bytes[i] !== 35)) return null;
  let end = i + 1;
  while (end < bytes.length && bytes[end] !== 10 && bytes[end] !== 13) ++end;
  return textDecoder.decode(bytes.subarray(i + 1, end));
}

// The instruction a comment starts with (after an optional address such as 0x0041), with
// the prose after it left off: the texts to try, most operands first. An instruction with no
// operands must stand alone or be set off by two spaces, so that "set the flag" is prose.
function commentTexts(comment) {
  let s = comment.replace(/^\s+/, "");
  const address = /^0x[0-9a-f]+(\s+|$)/i.exec(s);
  if (address) s = s.slice(address[0].length);
  const head = /^([.a-z]+)(?=\s|$)/i.exec(s);
  if (!head) return [];
  const mnemonic = head[1];
  const rest = s.slice(mnemonic.length);
  const texts = [];
  // An operand that goes on after a space with an operator ('Z' + 1, 1 << 5) is an
  // expression cut short, not an operand and prose: such a comment is not checked.
  const whole = (match) => !/^\s*[-+*/%<>|&^!~=]/.test(rest.slice(match[0].length));
  const two = /^\s+([^\s,]+)\s*,\s*([^\s,]+)(?=\s|$)/.exec(rest);
  if (two && !whole(two)) return [];
  if (two) texts.push([mnemonic, two[1], two[2]]);
  const one = /^\s+([^\s,]+)(?=\s|$)/.exec(rest);
  if (one && whole(one)) texts.push([mnemonic, one[1]]);
  if (/^(\s*$|\s{2}|\t)/.test(rest)) texts.push([mnemonic]);
  return texts;
}

/** @type {(parts: string[]) => string} */
const spelled = ([mnemonic, ...operands]) => mnemonic + (operands.length ? " " + operands.join(", ") : "");

// What the comment says, when it says an instruction: { text, same } where `same` tells
// whether it encodes to `words` at `address`. A target may be written as a word address too.
function commentSays(m, comment, address, words) {
  const same = (e) => (e.ok || e.lacking) && e.words.length === words.length && e.words.every((x, k) => x === words[k]);
  for (const parts of commentTexts(comment)) {
    const e = encodeText(m, spelled(parts), address);
    // The last operand, a number, as a word address: the byte address twice it.
    let asWord = null;
    const last = parts[parts.length - 1];
    if (parts.length > 1 && /^[0-9]/.test(last)) {
      const n = /^0[0-7]+$/.test(last) ? parseInt(last, 8) : Number(last);
      if (Number.isSafeInteger(n)) {
        asWord = encodeText(m, spelled([...parts.slice(0, -1), "0x" + (2 * n).toString(16)]), address);
        if (!asWord.hasTarget || !(asWord.ok || asWord.lacking)) asWord = null;
      }
    }
    if (!e.ok && !e.lacking && !asWord) continue;
    return { text: spelled(parts), same: same(e) || (asWord !== null && same(asWord)) };
  }
  return null;
}

// What the listing leaves in flash: who set each address last (`writer`, a word's index),
// who set it before each shown word (`earlier`: an overwrite), and the word each address
// ends up holding (`flashAt`).
function flashOf(words, image, shown) {
  const { length: total, address, word } = words;
  const writer = new Int32Array(addressWords).fill(-1);
  const earlier = new Int32Array(shown + 1).fill(-1);
  for (let i = 0; i < total; ++i) {
    if (i <= shown) earlier[i] = writer[address[i]];
    writer[address[i]] = i;
  }
  const flashAt = (a) => a >= addressWords ? 0xFFFF : writer[a] >= 0 ? word[writer[a]] : image[a] >= 0 ? image[a] : 0xFFFF;
  return { writer, earlier, flashAt };
}

// Every shown word decoded as a first word, with the word the flash ends up holding after
// it; those that turn out to be second words are passed over later.
function decodeShown(m, { address, word }, count, flashAt) {
  const fill = (room) => {
    const u32 = new Uint32Array(m.HEAPU8.buffer);
    for (let i = 0; i < count; ++i) {
      u32[room + 3 * i] = address[i];
      u32[room + 3 * i + 1] = word[i];
      u32[room + 3 * i + 2] = flashAt(address[i] + 1);
    }
  };
  fill(m._tamsel_decode_input(count) >>> 2);
  const decoded = readInstructions(m, m._tamsel_decode(count), count);
  fill(m._tamsel_describe_input(count) >>> 2);
  const formats = readDescribed(m, m._tamsel_describe(count), count);
  return { decoded, formats, ioNames: readIoNames(m, m._tamsel_describe_names(), count) };
}

// Marks that any of an instruction's own words (the listing's word `i`) draws.
function wordMarks(v, marks, i) {
  const a = v.words.address[i];
  if (a >= flashWords)
    marks.push({ kind: "past-flash", text: `${hexWord(a)} is past the ATmega328P's 32 KiB of flash (words 0x0000 to 0x3FFF)` });
  if (inRoutine(a))
    marks.push({ kind: "routine", text: `${hexWord(a)} is in the serial routine (0x0200 to 0x0232): this word overwrites it` });
  if (v.earlier[i] >= 0)
    marks.push({ kind: "overwrite", text: `${hexWord(a)} was already set by line ${v.words.boxLine[v.earlier[i]]}` });
}

// The entry of the instruction at the listing's word `i`, and the index of its second word
// in the listing (-1 when it has none there).
function entryAt(v, i) {
  const { address, word, boxLine, length: total } = v.words;
  const { text: instruction, length, onChip, hasTarget } = v.decoded[i];
  const own = address[i];
  const marks = [];
  const entry = { address: own, words: [word[i]], instruction, hasTarget, target: -1,
                  targetName: "", marks, line: boxLine[i],
                  encoding: v.formats[i].encoding, cycles: v.formats[i].cycles, ioName: v.ioNames[i].name };
  wordMarks(v, marks, i);
  if (instruction.startsWith(".word"))
    marks.push({ kind: "no-instruction", text: "no instruction: the chip cannot run this word" });
  else if (!onChip)
    marks.push({ kind: "no-instruction", text: `the ATmega328P has no ${instruction.split(" ")[0]}` });
  if (length !== 2) return { entry, second: -1 };
  const next = own + 1;
  const held = v.flashAt(next);
  entry.words.push(held);
  // An interrupt's vector on the second word, in a program that takes interrupts: the
  // interrupt runs that word as an instruction.
  if (v.interrupts && v.writer[own] === i && next > 0 && VECTORS.has(next))
    marks.push({ kind: "vector-second-word", text: `${hexWord(next)}, the ${VECTORS.get(next)} vector, holds this ` +
      `instruction's second word (${hexWord(held)}): the ${VECTORS.get(next)} interrupt runs that word as an ` +
      `instruction of its own; a vector slot is two words, so a two-word instruction must start on its first` });
  // A target there is in the middle of an instruction.
  if (v.writer[own] === i && next < flashWords) v.secondWord[next] = 1;
  if (i + 1 < total && address[i + 1] === next) {
    if (i + 1 < v.count) wordMarks(v, marks, i + 1);
    return { entry, second: i + 1 };
  }
  marks.push({ kind: "split", text: (i + 1 < total ? "the listing's next word is not at " :
    "the listing ends before ") + `${hexWord(next)}: its second word is what the flash holds there, ${hexWord(held)}` });
  return { entry, second: -1 };
}

// The comment check, on each line's first instruction.
function markComment(v, entry, i) {
  const comment = commentOf(v.bytes, v.words.offset[i]);
  const says = comment === null ? null : commentSays(v.m, comment, entry.address, entry.words);
  if (says && !says.same)
    entry.marks.push({ kind: "comment-differs", text: `the comment says "${says.text}"; the words say "${entry.instruction}"` });
}

// The shown instructions, by listing line; `targets` gets [entry, the decoder's unwrapped
// target, its mnemonic] of each that has one.
function linesOf(v, targets) {
  const { address, word, boxLine } = v.words;
  const lines = [];
  let row = null;
  const add = (line, entry) => {
    if (!row || row.line !== line) lines.push(row = { line, entries: [] });
    row.entries.push(entry);
  };
  let lastLine = -1;
  for (let i = 0; i < v.count; ++i) {
    const { entry, second } = entryAt(v, i);
    if (entry.hasTarget) targets.push([entry, v.decoded[i].target, entry.instruction.split(" ")[0]]);
    if (boxLine[i] !== lastLine) {
      lastLine = boxLine[i];
      markComment(v, entry, i);
    }
    add(boxLine[i], entry);
    if (second >= 0) {
      if (boxLine[second] !== boxLine[i])
        add(boxLine[second], { secondOf: entry.address, address: address[second], words: [word[second]], line: boxLine[second] });
      ++i;
    }
  }
  return lines;
}

// Where the chip goes: its program counter has 14 bits, so a relative target wraps round
// the flash and an absolute one is taken modulo the flash.
function markTarget(v, entry, raw, mnemonic) {
  const { marks } = entry;
  const wrapped = ((raw % flashWords) + flashWords) % flashWords;
  const relative = mnemonic === "rjmp" || mnemonic === "rcall" || mnemonic.startsWith("br");
  entry.target = wrapped;
  if (raw !== wrapped)
    marks.push({ kind: "wraps", text: relative ?
      `the target ${signed(raw)} is outside the flash: the chip's 14-bit program counter wraps round to ${hexWord(wrapped)}` :
      `the address ${signed(raw)} is past the flash: the chip takes it modulo the flash, ${hexWord(wrapped)}` });
  if (v.writer[wrapped] >= 0) {
    entry.targetName = `line ${v.words.boxLine[v.writer[wrapped]]}`;
  } else if (v.image[wrapped] >= 0) {
    entry.targetName = wrapped === ROUTINE_FIRST ? "the serial routine" :
      inRoutine(wrapped) ? "inside the serial routine" : "the image's nop";
  } else {
    marks.push({ kind: "empty-target", text: "the target holds no word of the listing or the image: " +
      "the chip runs whatever its flash holds there (0xFFFF when erased)" });
  }
  if (v.secondWord[wrapped])
    marks.push({ kind: "mid-instruction", text: `${hexWord(wrapped)} is the second word of the instruction at ` +
      `${hexWord(wrapped - 1)}: the chip would run it as an instruction of its own` });
  if (wrapped !== ROUTINE_FIRST && inRoutine(wrapped))
    marks.push({ kind: "inside-routine", text: `${hexWord(wrapped)} is inside the serial routine, whose entry is ` +
      `${hexWord(ROUTINE_FIRST)}: going there skips the routine's start` });
  if ((relative || mnemonic === "jmp") && mnemonic !== "rcall" && wrapped === entry.address)
    marks.push({ kind: "self-loop", text: "stops here" });
}

// A program takes interrupts when it has a `sei` or a `reti`: only then do its vectors matter.
const SEI = 0x9478, RETI = 0x9518;
function takesInterrupts(words) {
  for (let i = 0; i < words.length; i++) if (words.word[i] === SEI || words.word[i] === RETI) return true;
  return false;
}

/**
 * What the view is made from: a conversion's reply (worker.js), to which it adds wordsView.
 * @typedef {object} Reply
 * @property {Uint8Array} stdout  the records
 * @property {Uint8Array} bytes   the listing converted
 * @property {{ length: number, address: Uint16Array, word: Uint16Array, offset: Uint32Array, boxLine: Uint32Array }} words
 * @property {object} [wordsView]  { lines, shown, total, millis }, as the header says
 */
/**
 * @param {import("tamsel-wasm").TamselModule} m  the instance that converted it
 * @param {Reply} reply
 */
export function addWordsView(m, reply) {
  const started = performance.now();
  const { words } = reply;
  const image = imageWords(reply.stdout);
  const count = Math.min(words.length, shownEntries);
  const flash = flashOf(words, image, count);
  // What the steps share: the listing's words, the flash, the decoded shown words, and the
  // addresses that hold a two-word instruction's second word once the listing is written.
  const v = { m, words, bytes: reply.bytes, image, count, ...flash, ...decodeShown(m, words, count, flash.flashAt),
              secondWord: new Uint8Array(flashWords), interrupts: takesInterrupts(words) };
  const targets = [];
  const lines = linesOf(v, targets);
  for (const [entry, raw, mnemonic] of targets) markTarget(v, entry, raw, mnemonic);
  reply.wordsView = { lines, shown: count, total: words.length, millis: performance.now() - started };
}
