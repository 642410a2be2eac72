// run/breakpoints.js's pure parts: a breakpoint keeps its line as the text above it changes
// (moveLines), and stops the chip at the first instruction on its line that the flash still
// holds (stopAddresses).
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { moveLines, stopAddresses } = await loadWeb("run/breakpoints.js");
const { isTwoWord } = await loadWeb("chip/instructions.js");

const sorted = (set) => [...set].sort((a, b) => a - b);

// [what, text before, breakpoints' lines, text after, lines after]
const moves = [
  ["lines added above", "a\nb\nc\n", [3], "x\ny\na\nb\nc\n", [5]],
  ["lines removed above", "x\ny\na\nb\nc\n", [1, 5], "a\nb\nc\n", [3]],
  ["a line added below", "a\nb\n", [1, 2], "a\nb\nc\n", [1, 2]],
  ["a line typed in just before", "a\nb\n", [2], "a\nx\nb\n", [3]],
  ["typing on the line itself", "ldi r16, 1\nnop\n", [1, 2], "ldi r16, 12\nnop\n", [1, 2]],
  ["the line removed with its line feed", "a\nb\nc\n", [2, 3], "a\nc\n", [2]],
  ["the line feed above removed: the line joins the one above", "a\nb\nc\n", [3], "a\nbc\n", [2]],
  ["both joined lines had one: one is left", "a\nb\nc\n", [2, 3], "a\nbc\n", [2]],
  ["its start removed, its line feed kept: it joins the changed line", "a\nbb\ncc\n", [2], "ab\ncc\n", [1]],
  ["its start replaced by lines: it goes with the rest of it", "a\nbb\ncc\n", [2], "a\nx\nyb\ncc\n", [3]],
  ["a block replaced by more lines", "a\nb\nc\nd\n", [1, 4], "a\nx\ny\nz\nw\nd\n", [1, 6]],
  ["all of the text removed", "a\nb\n", [1, 2], "", []],
  ["the last line without a line feed", "a\nb", [2], "z\na\nb", [3]],
];
for (const [what, before, lines, after, want] of moves) {
  test(`moveLines: ${what}`, () => {
    assert.deepEqual(sorted(moveLines(new Set(lines), before, after)), want);
  });
}

test("moveLines: no breakpoints or no change gives the same set back", () => {
  const none = new Set();
  assert.equal(moveLines(none, "a\n", "b\na\n"), none);
  const some = new Set([1]);
  assert.equal(moveLines(some, "a\n", "a\n"), some);
});

test("isTwoWord: jmp, call, lds and sts, nothing else", () => {
  for (const [w, two] of [
    [0x940c, true], [0x940d, true], [0x940e, true], [0x940f, true], [0x95fd, true],   // jmp, call
    [0x9000, true], [0x91f0, true], [0x9200, true], [0x93f0, true],                   // lds, sts
    [0x9001, false], [0x9201, false], [0x9409, false], [0x9508, false], [0x0000, false], [0xcfff, false],
  ]) {
    assert.equal(isTwoWord(w), two, `0x${w.toString(16)}`);
  }
});

// The words as the converter gives them: [address, word, line] in listing order.
function words(list) {
  return {
    length: list.length,
    address: Uint16Array.from(list, (x) => x[0]),
    word: Uint16Array.from(list, (x) => x[1]),
    boxLine: Uint32Array.from(list, (x) => x[2]),
  };
}
const NOP = 0x0000, JMP = 0x940c, LDS = 0x9100;

// [what, words, breakpoints' lines, { line: address } it stops at]
const stops = [
  ["one instruction a line", [[0, NOP, 1], [1, NOP, 2], [2, NOP, 3]], [2, 3], { 2: 1, 3: 2 }],
  ["the first instruction of a line", [[4, NOP, 1], [5, NOP, 1]], [1], { 1: 4 }],
  ["a line with no words", [[0, NOP, 1], [1, NOP, 3]], [2], {}],
  ["a two-word instruction's second word on a line of its own", [[0, JMP, 1], [1, 0x0034, 2], [2, NOP, 3]], [1, 2, 3],
    { 1: 0, 3: 2 }],
  ["lds's second word, which could be read as an instruction", [[0, LDS, 1], [1, 0x940c, 2], [2, NOP, 3]], [2, 3], { 3: 2 }],
  ["sts's second word (sts 0x940C, r17), which could be read as an instruction",
    [[0, 0x9310, 1], [1, 0x940c, 2], [2, NOP, 3]], [2, 3], { 3: 2 }],
  ["call's second word on a line of its own", [[0, 0x940e, 1], [1, 0x0200, 2], [2, NOP, 3]], [2, 3], { 3: 2 }],
  ["a two-word instruction whose next word is elsewhere: that word is an instruction",
    [[0, JMP, 1], [8, NOP, 2]], [2], { 2: 8 }],
  ["a later record takes the address over", [[5, NOP, 1], [6, NOP, 2], [5, 0x2400, 3]], [1, 3], { 3: 5 }],
  ["a later record takes one of a line's two over: the other stops", [[0, NOP, 1], [1, NOP, 1], [0, NOP, 2]], [1],
    { 1: 1 }],
  ["past the flash", [[0x4000, NOP, 1], [0x3fff, NOP, 2]], [1, 2], { 2: 0x3fff }],
];
for (const [what, list, lines, want] of stops) {
  test(`stopAddresses: ${what}`, () => {
    const got = stopAddresses(words(list), new Set(lines));
    assert.deepEqual(Object.fromEntries(got), Object.fromEntries(Object.entries(want).map(([l, a]) => [l, a])));
  });
}

test("stopAddresses: no words or no breakpoints, no stops", () => {
  assert.equal(stopAddresses(null, new Set([1])).size, 0);
  assert.equal(stopAddresses(words([[0, NOP, 1]]), new Set()).size, 0);
});
