// The words view's entries, made in the worker with the converter's instruction decoder and
// encoder: for each listing line that holds words, each instruction's word address, its
// word(s), its text as avr-objdump -m avr5 spells it, its format and cycles, where the chip
// goes from it, and the marks of what looks wrong. An instruction's second word and its
// target are those of the flash as the whole listing leaves it.
//
// reply.wordsView = { lines: [{ line, entries }], shown, total, millis } where an entry is
//   { address, words: [w] or [w, second], instruction, encoding, cycles, target (or -1 with
//     hasTarget false), hasTarget, targetName, marks: [{ kind, text }] }
// or, for a second word on a line of its own, { secondOf: address, address, words: [w] }.

import { FLASH_BYTES } from "../chip/memory.js";
import { IMAGE_RECORDS, ROUTINE_FIRST, ROUTINE_LAST } from "./image.js";
import { hexWord } from "../ui/display.js";
import { encodeText } from "./encoding.js";
import { readDescribed, readInstructions } from "./results.js";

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
  const two = /^\s+([^\s,]+)\s*,\s*([^\s,]+)(?=\s|$)/.exec(rest);
  if (two) texts.push([mnemonic, two[1], two[2]]);
  const one = /^\s+([^\s,]+)(?=\s|$)/.exec(rest);
  if (one) texts.push([mnemonic, one[1]]);
  if (/^(\s*$|\s{2}|\t)/.test(rest)) texts.push([mnemonic]);
  return texts;
}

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

// (instance, reply): adds reply.wordsView.
export function addWordsView(m, reply) {
  const started = performance.now();
  const { length: total, address, word, boxLine, offset } = reply.words;
  const image = imageWords(reply.stdout);

  // Who set each address last, and who set it before each word: a word's overwrite.
  const writer = new Int32Array(addressWords).fill(-1);
  const shown = Math.min(total, shownEntries);
  const earlier = new Int32Array(shown + 1).fill(-1);
  for (let i = 0; i < total; ++i) {
    if (i <= shown) earlier[i] = writer[address[i]];
    writer[address[i]] = i;
  }
  const flashAt = (a) => a >= addressWords ? 0xFFFF : writer[a] >= 0 ? word[writer[a]] : image[a] >= 0 ? image[a] : 0xFFFF;
  const follows = (i) => i + 1 < total && address[i + 1] === address[i] + 1;

  // Every shown word decoded as a first word, with the word the flash ends up holding after
  // it; those that turn out to be second words are passed over below.
  const count = shown;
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

  const lines = [];
  let row = null;
  const add = (line, entry) => {
    if (!row || row.line !== line) lines.push(row = { line, entries: [] });
    row.entries.push(entry);
  };
  // Marks that any of an instruction's own words draws.
  const wordMarks = (marks, i) => {
    const a = address[i];
    if (a >= flashWords)
      marks.push({ kind: "past-flash", text: `${hexWord(a)} is past the ATmega328P's 32 KiB of flash (words 0x0000 to 0x3FFF)` });
    if (inRoutine(a))
      marks.push({ kind: "routine", text: `${hexWord(a)} is in the serial routine (0x0200 to 0x0232): this word overwrites it` });
    if (earlier[i] >= 0)
      marks.push({ kind: "overwrite", text: `${hexWord(a)} was already set by line ${boxLine[earlier[i]]}` });
  };

  // The addresses that hold a two-word instruction's second word once the listing is
  // written: a target there is in the middle of an instruction.
  const secondWord = new Uint8Array(flashWords);
  const targets = [];  // [entry, the decoder's unwrapped target, how it is reached]
  let lastLine = -1;

  for (let i = 0; i < count; ++i) {
    const { text: instruction, length, onChip, hasTarget, target } = decoded[i];
    const own = address[i];
    const marks = [];
    const entry = { address: own, words: [word[i]], instruction, hasTarget, target: -1,
                    targetName: "", marks, line: boxLine[i],
                    encoding: formats[i].encoding, cycles: formats[i].cycles };
    wordMarks(marks, i);
    if (instruction.startsWith(".word"))
      marks.push({ kind: "no-instruction", text: "no instruction: the chip cannot run this word" });
    else if (!onChip)
      marks.push({ kind: "no-instruction", text: `the ATmega328P has no ${instruction.split(" ")[0]}` });
    let second = -1;
    if (length === 2) {
      const next = own + 1;
      const held = flashAt(next);
      entry.words.push(held);
      if (writer[own] === i && next < flashWords) secondWord[next] = 1;
      if (follows(i)) {
        second = i + 1;
        if (second < count) wordMarks(marks, second);
      } else {
        marks.push({ kind: "split", text: (i + 1 < total ? "the listing's next word is not at " :
          "the listing ends before ") + `${hexWord(next)}: its second word is what the flash holds there, ${hexWord(held)}` });
      }
    }
    if (hasTarget) targets.push([entry, target, instruction.split(" ")[0]]);
    // The comment check, on each line's first instruction.
    if (boxLine[i] !== lastLine) {
      lastLine = boxLine[i];
      const comment = commentOf(reply.bytes, offset[i]);
      const says = comment === null ? null : commentSays(m, comment, own, entry.words);
      if (says && !says.same)
        marks.push({ kind: "comment-differs", text: `the comment says "${says.text}"; the words say "${instruction}"` });
    }
    add(boxLine[i], entry);
    if (second >= 0) {
      if (boxLine[second] !== boxLine[i])
        add(boxLine[second], { secondOf: own, address: address[second], words: [word[second]], line: boxLine[second] });
      ++i;
    }
  }

  // Where the chip goes: its program counter has 14 bits, so a relative target wraps round
  // the flash and an absolute one is taken modulo the flash.
  for (const [entry, raw, mnemonic] of targets) {
    const { marks } = entry;
    const wrapped = ((raw % flashWords) + flashWords) % flashWords;
    const relative = mnemonic === "rjmp" || mnemonic === "rcall" || mnemonic.startsWith("br");
    entry.target = wrapped;
    if (raw !== wrapped)
      marks.push({ kind: "wraps", text: relative ?
        `the target ${signed(raw)} is outside the flash: the chip's 14-bit program counter wraps round to ${hexWord(wrapped)}` :
        `the address ${signed(raw)} is past the flash: the chip takes it modulo the flash, ${hexWord(wrapped)}` });
    if (writer[wrapped] >= 0) {
      entry.targetName = `line ${boxLine[writer[wrapped]]}`;
    } else if (image[wrapped] >= 0) {
      entry.targetName = wrapped === ROUTINE_FIRST ? "the serial routine" :
        inRoutine(wrapped) ? "inside the serial routine" : "the image's nop";
    } else {
      marks.push({ kind: "empty-target", text: "the target holds no word of the listing or the image: " +
        "the chip runs whatever its flash holds there (0xFFFF when erased)" });
    }
    if (secondWord[wrapped])
      marks.push({ kind: "mid-instruction", text: `${hexWord(wrapped)} is the second word of the instruction at ` +
        `${hexWord(wrapped - 1)}: the chip would run it as an instruction of its own` });
    if (wrapped !== ROUTINE_FIRST && inRoutine(wrapped))
      marks.push({ kind: "inside-routine", text: `${hexWord(wrapped)} is inside the serial routine, whose entry is ` +
        `${hexWord(ROUTINE_FIRST)}: going there skips the routine's start` });
    if ((relative || mnemonic === "jmp") && mnemonic !== "rcall" && wrapped === entry.address)
      marks.push({ kind: "self-loop", text: "stops here" });
  }
  reply.wordsView = { lines, shown: count, total, millis: performance.now() - started };
}
