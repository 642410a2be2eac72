// ui/fields.js: an instruction's format with its operand fields marked and their values, as
// the words view and the instruction field show it; and listing/editor.js's message text
// without its line feeds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bytes, loadWeb } from "./support.mjs";

const { fieldValues, fieldsHtml } = await loadWeb("ui/fields.js");
const { withoutLineFeeds } = await loadWeb("listing/editor.js");

// [what, format, words, { field: value }]
const values = [
  ["ldi r16, 0x55: K split across the word", "1110KKKKddddKKKK", [0xe505], { K: 0x55, d: 0x0 }],
  ["add r1, r31: r's high bit apart from the rest", "000011rdddddrrrr", [0x0e1f], { r: 31, d: 1 }],
  ["rjmp .-2: twelve bits", "1100kkkkkkkkkkkk", [0xcfff], { k: 0xfff }],
  ["no fields", "1001010100001000", [0x9508], {}],
  ["jmp 0x1234: k across both words", "1001010kkkkk110kkkkkkkkkkkkkkkkk", [0x940c, 0x091a], { k: 0x091a }],
  ["call with the high bits of k set", "1001010kkkkk111kkkkkkkkkkkkkkkkk", [0x95ff, 0xffff], { k: 0x3fffff }],
  ["lds r17, 0x0100: the address is the second word", "1001000ddddd0000kkkkkkkkkkkkkkkk", [0x9110, 0x0100],
    { d: 17, k: 0x0100 }],
];
for (const [what, format, words, want] of values) {
  test(`fieldValues: ${what}`, () => {
    assert.deepEqual(Object.fromEntries(fieldValues(format, words)), want);
  });
}

test("fieldValues: the fields in the order the format first names them", () => {
  assert.deepEqual([...fieldValues("000011rdddddrrrr", [0x0e1f]).keys()], ["r", "d"]);
});

test("fieldsHtml: groups of four, a marked run for each field within a group, then the values", () => {
  assert.equal(fieldsHtml("1110KKKKddddKKKK", [0xe505]),
    '<span class="format">1110 <b class="field" data-field="K">KKKK</b> <b class="field" data-field="d">dddd</b> ' +
    '<b class="field" data-field="K">KKKK</b></span> ' +
    '<span class="field-value" data-field="K" data-value="85">K = 0x55</span>, ' +
    '<span class="field-value" data-field="d" data-value="0">d = 0x0</span>');
});

test("fieldsHtml: runs of a field and of fixed bits inside one group", () => {
  assert.equal(fieldsHtml("000011rdddddrrrr", [0x0e1f]),
    '<span class="format">0000 11<b class="field" data-field="r">r</b><b class="field" data-field="d">d</b> ' +
    '<b class="field" data-field="d">dddd</b> <b class="field" data-field="r">rrrr</b></span> ' +
    '<span class="field-value" data-field="r" data-value="31">r = 0x1F</span>, ' +
    '<span class="field-value" data-field="d" data-value="1">d = 0x1</span>');
});

test("fieldsHtml: a format with no fields has no values", () => {
  assert.equal(fieldsHtml("1001010100001000", [0x9508]), '<span class="format">1001 0101 0000 1000</span>');
});

test("fieldsHtml: a two-word format goes on in groups of four", () => {
  const html = fieldsHtml("1001010kkkkk110kkkkkkkkkkkkkkkkk", [0x940c, 0x091a]);
  const k = (run) => `<b class="field" data-field="k">${run}</b>`;
  assert.equal(html, `<span class="format">1001 010${k("k")} ${k("kkkk")} 110${k("k")} ` +
    `${k("kkkk")} ${k("kkkk")} ${k("kkkk")} ${k("kkkk")}</span> ` +
    '<span class="field-value" data-field="k" data-value="2330">k = 0x91A</span>');
});

test("withoutLineFeeds: the line feeds at the end go, no others", () => {
  for (const [text, want] of [
    ["error: a\n", "error: a"], ["error\n  quoted line\n\n", "error\n  quoted line"], ["none", "none"],
    ["\n\n", ""], ["", ""], ["a\r\n", "a\r"],
  ]) {
    const got = withoutLineFeeds(bytes(text));
    assert.ok(got instanceof Uint8Array);
    assert.equal(new TextDecoder().decode(got), want, JSON.stringify(text));
  }
});
