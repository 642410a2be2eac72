// convert/lines.js: the text box's lines in the listing's bytes (a line ends at LF, at CR LF
// once, and at a lone CR), and the line that holds a byte.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bytes, loadWeb } from "./support.mjs";

const { boxLineStarts, boxLineOf } = await loadWeb("convert/lines.js");

// Where each line starts, found another way: after each match of CR LF, CR or LF.
function startsOf(text) {
  const starts = [0];
  for (const m of text.matchAll(/\r\n|\r|\n/g)) starts.push(m.index + m[0].length);
  return starts;
}

const cases = [
  ["nothing", "", [0]],
  ["no line feed at all", "ldi r16, 1", [0]],
  ["LF", "a\nbc\n", [0, 2, 5]],
  ["CR LF counts once", "a\r\nbc\r\n", [0, 3, 7]],
  ["a lone CR", "a\rbc", [0, 2]],
  ["a CR at the end", "a\r", [0, 2]],
  ["LF then CR: two breaks", "a\n\rb", [0, 2, 3]],
  ["CR then CR LF", "\r\r\n", [0, 1, 3]],
  ["empty lines of each kind", "\n\r\n\r", [0, 1, 3, 4]],
  ["the last line without a line end", "a\nb", [0, 2]],
];
for (const [name, text, starts] of cases) {
  test(`boxLineStarts: ${name}`, () => {
    assert.deepEqual([...boxLineStarts(bytes(text))], starts);
    assert.deepEqual(startsOf(text), starts, "the test's own helper agrees");
  });
}

test("boxLineOf: the line of each byte, line ends with the line they end", () => {
  const starts = boxLineStarts(bytes("ab\r\ncd\re\n"));
  // a b CR LF | c d CR | e LF | (end)
  const lineOf = [1, 1, 1, 1, 2, 2, 2, 3, 3, 4];
  lineOf.forEach((line, offset) => assert.equal(boxLineOf(starts, offset), line, `byte ${offset}`));
  assert.equal(boxLineOf(starts, 1000), 4, "past the end: the last line");
  assert.equal(boxLineOf(boxLineStarts(bytes("")), 0), 1);
});

// The table starts at 1024 entries and doubles: 5000 lines cross three growths.
for (const [name, end] of [["LF", "\n"], ["CR LF", "\r\n"], ["CR", "\r"], ["mixed", null]]) {
  test(`boxLineStarts and boxLineOf: 5000 lines, ${name}, across the table's growth`, () => {
    const ends = ["\n", "\r\n", "\r"];
    let text = "";
    for (let i = 0; i < 5000; i++) text += `w${i}` + (end ?? ends[i % 3]);
    const want = startsOf(text);
    const starts = boxLineStarts(bytes(text));
    assert.equal(starts.length, 5001);
    assert.deepEqual([...starts], want);
    for (const k of [0, 1, 1022, 1023, 1024, 1025, 2047, 2048, 4095, 4096, 4999, 5000]) {
      assert.equal(boxLineOf(starts, want[k]), k + 1, `the start of line ${k + 1}`);
      if (k > 0) assert.equal(boxLineOf(starts, want[k] - 1), k, `the end of line ${k}`);
    }
  });
}
