// The words view's entries, made in the worker with the converter's instruction decoder:
// for each listing line that holds words, each instruction's word address, its word(s), its
// text as avr-objdump -m avr5 spells it, its target, and the marks of what looks wrong.
//
// reply.wordsView = { lines: [{ line, entries }], shown, total, millis } where an entry is
//   { address, words: [w] or [w, second], instruction, target (or -1 with hasTarget false),
//     hasTarget, targetName, marks: [{ kind, text }] }
// or, for a second word on a line of its own, { secondOf: address, address, words: [w] }.

import { FLASH_BYTES, IMAGE_RECORDS, ROUTINE_FIRST, ROUTINE_LAST } from "./chip.js";
import { hexWord } from "./display.js";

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

function readText(heap, at) {
  let s = "";
  for (let i = at; i < at + 24 && heap[i] !== 0; ++i) s += String.fromCharCode(heap[i]);
  return s;
}

// (instance, reply): adds reply.wordsView.
export function addWordsView(m, reply) {
  const started = performance.now();
  const { length: total, address, word, boxLine } = reply.words;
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

  // Every shown word decoded as a first word; those that turn out to be second words are
  // passed over below.
  const count = shown;
  const room = m._tamsel_decode_input(count) >>> 2;
  const u32 = new Uint32Array(m.HEAPU8.buffer);
  for (let i = 0; i < count; ++i) {
    u32[room + 3 * i] = address[i];
    u32[room + 3 * i + 1] = word[i];
    u32[room + 3 * i + 2] = follows(i) ? word[i + 1] : flashAt(address[i] + 1);
  }
  const out = m._tamsel_decode(count);
  const heap = m.HEAPU8;
  const i32 = new Int32Array(heap.buffer);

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

  for (let i = 0; i < count; ++i) {
    const at = out + 32 * i;
    const instruction = readText(heap, at);
    const length = heap[at + 24];
    const onChip = heap[at + 25] === 1;
    const hasTarget = heap[at + 26] === 1;
    const target = i32[(at + 28) >>> 2];
    const own = address[i];
    const marks = [];
    const entry = { address: own, words: [word[i]], instruction, hasTarget, target: hasTarget ? target : -1,
                    targetName: "", marks, line: boxLine[i] };
    wordMarks(marks, i);
    if (instruction.startsWith(".word"))
      marks.push({ kind: "no-instruction", text: "no instruction: the chip cannot run this word" });
    else if (!onChip)
      marks.push({ kind: "no-instruction", text: `the ATmega328P has no ${instruction.split(" ")[0]}` });
    let second = -1;
    if (length === 2) {
      if (follows(i)) {
        second = i + 1;
        entry.words.push(word[second]);
        if (second < count) wordMarks(marks, second);
      } else {
        const next = own + 1;
        const held = flashAt(next);
        entry.words.push(held);
        marks.push({ kind: "split", text: (i + 1 < total ? "the listing's next word is not at " :
          "the listing ends before ") + `${hexWord(next)}: its second word is what the flash holds there, ${hexWord(held)}` });
      }
    }
    if (hasTarget) {
      if (target < 0 || target >= flashWords) {
        marks.push({ kind: "empty-target", text: `the target ${target < 0 ? "-" + hexWord(-target) : hexWord(target)} lies outside the ATmega328P's 32 KiB of flash` });
      } else if (writer[target] >= 0) {
        entry.targetName = `line ${boxLine[writer[target]]}`;
      } else if (image[target] >= 0) {
        entry.targetName = target === ROUTINE_FIRST ? "the serial routine" :
          inRoutine(target) ? "inside the serial routine" : "the image's nop";
      } else {
        marks.push({ kind: "empty-target", text: "the target holds no word of the listing or the image: " +
          "the chip runs whatever its flash holds there (0xFFFF when erased)" });
      }
      const relative = instruction.startsWith("rjmp") || instruction.startsWith("br");
      if (relative && target === own) marks.push({ kind: "self-loop", text: "stops here" });
    }
    add(boxLine[i], entry);
    if (second >= 0) {
      if (boxLine[second] !== boxLine[i])
        add(boxLine[second], { secondOf: own, address: address[second], words: [word[second]], line: boxLine[second] });
      ++i;
    }
  }
  reply.wordsView = { lines, shown: count, total, millis: performance.now() - started };
}
