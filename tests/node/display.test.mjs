// ui/display.js: how the page writes words, bytes and serial text, and the note of a cut box.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bytes, loadWeb } from "./support.mjs";

const { escapedByte, hexByteValue, hexDigits, hexWord, shownSerial, shownBytes, SHOWN_BYTES, cutFrom, cutNote, markShown, startsWithBOM } =
  await loadWeb("ui/display.js");

test("escapedByte: \\x and two upper-case digits", () => {
  for (const [b, text] of [[0, "\\x00"], [0x0f, "\\x0F"], [0x10, "\\x10"], [0xab, "\\xAB"], [0xff, "\\xFF"]]) {
    assert.equal(escapedByte(b), text, `byte ${b}`);
  }
});

test("hexDigits: upper-case digits to the width, more where the number needs them", () => {
  for (const [n, width, text] of [[0, 2, "00"], [0x0f, 2, "0F"], [0xab, 2, "AB"], [0x1b, 4, "001B"],
    [0x940c, 4, "940C"], [0x12345, 4, "12345"]]) {
    assert.equal(hexDigits(n, width), text, `${n} in ${width}`);
  }
});

test("hexByteValue: 0x and two upper-case digits", () => {
  for (const [b, text] of [[0, "0x00"], [0x0f, "0x0F"], [0xab, "0xAB"], [0xff, "0xFF"]]) {
    assert.equal(hexByteValue(b), text, `byte ${b}`);
  }
});

test("hexWord: 0x and four upper-case digits", () => {
  for (const [n, text] of [[0, "0x0000"], [0x1f, "0x001F"], [0xabc, "0x0ABC"], [0x3fff, "0x3FFF"], [0xffff, "0xFFFF"]]) {
    assert.equal(hexWord(n), text, `word ${n}`);
  }
});

test("shownSerial: printable ASCII and line feeds as they are, every other byte as \\xNN", () => {
  const sent = bytes([0x48, 0x69, 0x0d, 0x0a, 0x09, 0x00, 0x20, 0x7e, 0x7f, 0x80, 0xc3, 0xa9, 0xff]);
  assert.equal(shownSerial(sent), "Hi\\x0D\n\\x09\\x00 ~\\x7F\\x80\\xC3\\xA9\\xFF");
  assert.equal(shownSerial(bytes([])), "");
});

test("shownSerial: from byte `from` on", () => {
  const sent = bytes("ab\ncd");
  assert.equal(shownSerial(sent, 0), "ab\ncd");
  assert.equal(shownSerial(sent, 2), "\ncd");
  assert.equal(shownSerial(sent, 4), "d");
  assert.equal(shownSerial(sent, 5), "");
});

// Each case: the bytes, and the text the page shows for them.
const shownCases = [
  ["plain ASCII", "abc 123", "abc 123"],
  ["tab and line feed stand for themselves", [0x61, 0x09, 0x62, 0x0a], "a\tb\n"],
  ["other C0 controls and DEL", [0x00, 0x0d, 0x1b, 0x7f], "\\x00\\x0D\\x1B\\x7F"],
  ["two-, three- and four-byte forms", "é€😀", "é€😀"],
  ["no-break space, the first character past the C1 controls", [0xc2, 0xa0], "\u00a0"],
  ["U+FFFD written out is a character like any other", [0xef, 0xbf, 0xbd], "\ufffd"],
  ["the highest code point", [0xf4, 0x8f, 0xbf, 0xbf], "\u{10ffff}"],
  ["C1 controls U+0080 and U+009F", [0xc2, 0x80, 0x41, 0xc2, 0x9f], "\\xC2\\x80A\\xC2\\x9F"],
  ["a byte order mark at the start", [0xef, 0xbb, 0xbf, 0x41], "\\xEF\\xBB\\xBFA"],
  ["a byte order mark inside the text", [0x41, 0xef, 0xbb, 0xbf, 0x42], "A\\xEF\\xBB\\xBFB"],
  ["overlong two-byte NUL", [0xc0, 0x80], "\\xC0\\x80"],
  ["overlong two-byte A", [0xc1, 0x81], "\\xC1\\x81"],
  ["overlong three-byte form", [0xe0, 0x80, 0xaf], "\\xE0\\x80\\xAF"],
  ["overlong four-byte form", [0xf0, 0x80, 0x80, 0xaf], "\\xF0\\x80\\x80\\xAF"],
  ["a high surrogate", [0xed, 0xa0, 0x80], "\\xED\\xA0\\x80"],
  ["a low surrogate", [0xed, 0xbf, 0xbf], "\\xED\\xBF\\xBF"],
  ["the last code point before the surrogates", [0xed, 0x9f, 0xbf], "\ud7ff"],
  ["past U+10FFFF", [0xf4, 0x90, 0x80, 0x80], "\\xF4\\x90\\x80\\x80"],
  ["lead bytes that never start a form", [0xf5, 0xff, 0xfe], "\\xF5\\xFF\\xFE"],
  ["a lone continuation byte", [0x41, 0x80, 0x42], "A\\x80B"],
  ["a sequence cut short by the end", [0x41, 0xe2, 0x82], "A\\xE2\\x82"],
  ["a sequence cut short by an ASCII byte", [0xe2, 0x82, 0x41], "\\xE2\\x82A"],
  ["a four-byte sequence cut short, then a valid one", [0xf0, 0x9f, 0x98, 0xc3, 0xa9], "\\xF0\\x9F\\x98é"],
  ["a second lead byte where a continuation should be", [0xc3, 0xc3, 0xa9], "\\xC3é"],
  ["nothing", [], ""],
];
for (const [name, input, shown] of shownCases) {
  test(`shownBytes: ${name}`, () => {
    assert.equal(shownBytes(bytes(input)), shown);
  });
}

test("cutFrom: a box keeps all up to twice SHOWN_BYTES, then the last SHOWN_BYTES", () => {
  assert.equal(SHOWN_BYTES, 65536);
  for (const [from, total, kept] of [
    [0, 0, 0], [0, 1000, 0], [0, 131072, 0], [0, 131073, 65537], [100, 131172, 100], [100, 131173, 65637],
    [65537, 196608, 65537], [65537, 196610, 131074],
  ]) {
    assert.equal(cutFrom(from, total), kept, `cutFrom(${from}, ${total})`);
  }
});

test("cutNote: the byte the box starts at, with thousands set apart", () => {
  assert.equal(cutNote(65537, "sent"),
    "Showing the last bytes sent, from byte 65,537 on: the 65,537 bytes before are not shown.");
  assert.equal(cutNote(1234567, "received"),
    "Showing the last bytes received, from byte 1,234,567 on: the 1,234,567 bytes before are not shown.");
});

// An element as markShown uses it: a dataset that keeps strings, as the DOM's does.
function fakeElement() {
  const dataset = new Proxy({}, { set(target, key, value) { target[key] = String(value); return true; } });
  return { dataset, hidden: true, textContent: "" };
}

test("markShown: a cut view says how much it shows and offers its button", () => {
  const view = fakeElement(), button = fakeElement();
  markShown(view, button, 10, 25, "words");
  assert.deepEqual({ ...view.dataset }, { shown: "10", total: "25" });
  assert.equal(button.hidden, false);
  assert.equal(button.textContent, "Show all 25 words (10 shown)");

  // Shown in full later: the marks go and the button hides.
  markShown(view, button, 25, 25, "words");
  assert.deepEqual({ ...view.dataset }, {});
  assert.equal(button.hidden, true);
});

test("markShown: a view shown in full from the start has no marks", () => {
  const view = fakeElement(), button = fakeElement();
  button.hidden = false;
  markShown(view, button, 0, 0, "records");
  assert.deepEqual({ ...view.dataset }, {});
  assert.equal(button.hidden, true);
});

test("startsWithBOM: EF BB BF at the start and nowhere else", () => {
  for (const [input, starts] of [
    [[0xef, 0xbb, 0xbf], true], [[0xef, 0xbb, 0xbf, 0x41], true], [[0xef, 0xbb], false], [[], false],
    [[0x41, 0xef, 0xbb, 0xbf], false], [[0xef, 0xbb, 0xbe], false], [[0xfe, 0xff, 0x00], false],
  ]) {
    assert.equal(startsWithBOM(bytes(input)), starts, JSON.stringify(input));
  }
});
