// chip/hexload.js: the HEX file the Run panel puts on the simulated chip. The later record
// for an address wins, as a programmer leaves it; what no record writes stays erased (0xFF).
import { test } from "node:test";
import assert from "node:assert/strict";
import { bytes, loadWeb } from "./support.mjs";

const { loadHex, HexError } = await loadWeb("chip/hexload.js");

// A record from its fields, its checksum made here: record(0x0000, 0, [0x3F, 0xC0]).
function record(address, type, data) {
  const fields = [data.length, address >> 8, address & 0xff, type, ...data];
  const sum = fields.reduce((a, b) => a + b, 0);
  fields.push((0x100 - (sum & 0xff)) & 0xff);
  return ":" + fields.map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
}
const END = ":00000001FF";
const file = (...records) => bytes(records.join("\n") + "\n");
const at = (image, from, count) => [...image.subarray(from, from + count)];

test("the test's record helper writes the records a tamsel file holds", () => {
  assert.equal(record(0x0000, 0, [0x3f, 0xc0]), ":020000003FC0FF");
  assert.equal(record(0, 1, []), END);
});

const loads = [
  ["the later of two records for one address wins",
    [":020000000000FE", ":020000003FC0FF", END], 8, { 0: [0x3f, 0xc0, 0xff, 0xff] }],
  ["an earlier record for one address, then a later one of another length",
    [record(0, 0, [1, 2, 3, 4]), record(1, 0, [9]), END], 6, { 0: [1, 9, 3, 4, 0xff, 0xff] }],
  ["nothing written: all erased", [END], 4, { 0: [0xff, 0xff, 0xff, 0xff] }],
  ["gaps read 0xFF, data lands at its address",
    [record(0x0004, 0, [0x12, 0x34]), END], 8, { 0: [0xff, 0xff, 0xff, 0xff, 0x12, 0x34, 0xff, 0xff] }],
  ["lower-case digits", [record(2, 0, [0xab]).toLowerCase(), END.toLowerCase()], 4, { 0: [0xff, 0xff, 0xab, 0xff] }],
  ["blank lines are passed over", ["", record(0, 0, [7]), "  ", END], 2, { 0: [7, 0xff] }],
  ["a segment address record: base sixteen times its value",
    [record(0, 2, [0x10, 0x00]), record(0x0003, 0, [0x55]), END], 0x10008, { 0x10000: [0xff, 0xff, 0xff, 0x55, 0xff] }],
  ["segment addresses wrap within their 64 KiB",
    [record(0, 2, [0x00, 0x10]), record(0xffff, 0, [0xa1, 0xa2]), END], 0x10101,
    { 0x100ff: [0xa1], 0x100: [0xa2], 0x10100: [0xff] }],
  ["a linear address record: base 64 KiB times its value",
    [record(0, 4, [0x00, 0x01]), record(0x0001, 0, [0x55]), END], 0x10004, { 0x10000: [0xff, 0x55, 0xff] }],
  ["linear addresses do not wrap: on past 64 KiB",
    [record(0, 4, [0x00, 0x00]), record(0xffff, 0, [0xb1, 0xb2]), END], 0x10002, { 0xffff: [0xb1, 0xb2], 0: [0xff] }],
  ["a linear record after a segment one ends the wrapping",
    [record(0, 2, [0x00, 0x00]), record(0, 4, [0x00, 0x00]), record(0xffff, 0, [0xc1, 0xc2]), END], 0x10001,
    { 0xffff: [0xc1, 0xc2], 0: [0xff] }],
  ["start address records (03, 05) are passed over",
    [record(0, 3, [0, 0, 0, 0]), record(0, 5, [0, 0, 0, 0]), record(0, 0, [1]), END], 2, { 0: [1, 0xff] }],
  ["what follows the end record is not read", [END, record(0, 0, [1]), "garbage"], 2, { 0: [0xff, 0xff] }],
];
for (const [name, records, size, expect] of loads) {
  test(`loadHex: ${name}`, () => {
    const got = loadHex(file(...records), size);
    assert.equal(got.image.length, size);
    for (const [address, want] of Object.entries(expect)) {
      assert.deepEqual(at(got.image, Number(address), want.length), want, `at ${address}`);
    }
    assert.equal(got.outside, null);
  });
}

test("loadHex: CR LF line ends load as LF ones do", () => {
  const records = [record(0, 0, [0x0c, 0x94]), record(0x10, 0, [0xff, 0xcf]), END];
  const lf = loadHex(bytes(records.join("\n") + "\n"), 32);
  const crlf = loadHex(bytes(records.join("\r\n") + "\r\n"), 32);
  assert.deepEqual([...crlf.image], [...lf.image]);
  assert.deepEqual(at(crlf.image, 0, 2), [0x0c, 0x94]);
  assert.deepEqual(at(crlf.image, 0x10, 2), [0xff, 0xcf]);
});

test("loadHex: takes text as well as bytes", () => {
  const got = loadHex([record(1, 0, [0x42]), END].join("\n"), 2);
  assert.deepEqual([...got.image], [0xff, 0x42]);
});

test("loadHex: data past the image is left out and the first of it named, in file order", () => {
  const got = loadHex(file(record(0, 0, [1, 2]), record(0x8001, 0, [0xaa, 0xbb]), record(0x8000, 0, [0xcc]),
    record(0x7ffe, 0, [3, 4, 5]), END), 0x8000);
  assert.deepEqual(got.outside, { address: 0x8001, line: 2 });
  assert.deepEqual(at(got.image, 0, 2), [1, 2]);
  assert.deepEqual(at(got.image, 0x7ffe, 2), [3, 4], "the part inside of a record that crosses the end");
});

test("loadHex: a record that crosses the end names its first byte outside", () => {
  const got = loadHex(file(record(0x7ffe, 0, [3, 4, 5, 6]), END), 0x8000);
  assert.deepEqual(got.outside, { address: 0x8000, line: 1 });
});

// Each malformed file fails with a HexError on its line, with these words.
const good = record(0, 0, [0x00, 0x00]);
const faults = [
  ["a bad checksum", [":020000003FC0FE", END], 1, "HEX line 1: checksum 0xFE, the record's bytes need 0xFF"],
  ["no colon", [good, "020000003FC0FF", END], 2, 'HEX line 2: a record starts with ":"'],
  ["a digit that is not hex", [":02000000G0C0FF", END], 1, 'HEX line 1: "G0" is not a hex byte'],
  ["an odd number of digits", [":020000003FC0F", END], 1,
    "HEX line 1: a record has an even number of hex digits, at least 10; this one has 13"],
  ["too few digits", [":00000001", END], 1,
    "HEX line 1: a record has an even number of hex digits, at least 10; this one has 8"],
  ["a length against the data", [":030000003FC0FE", END], 1, "HEX line 1: the record says 3 data bytes but holds 2"],
  ["an unknown type", [good, record(0, 6, []), END], 2, "HEX line 2: unknown record type 0x06"],
  ["an end record with data", [record(0, 1, [0x00])], 1, "HEX line 1: an end-of-file record holds no data"],
  ["a segment record of one byte", [record(0, 2, [0x10]), END], 1, "HEX line 1: a type 0x02 record holds 2 data bytes"],
  ["a linear record of three bytes", [good, record(0, 4, [0, 1, 2]), END], 2,
    "HEX line 2: a type 0x04 record holds 2 data bytes"],
  ["a fault after CR LF lines", [good, good, ":02000000XX00FE"].map((r) => r + "\r"), 3,
    'HEX line 3: "XX" is not a hex byte'],
  ["no end record", [good], 2, "HEX line 2: the file ends without an end-of-file record (:00000001FF)"],
];
for (const [name, records, line, message] of faults) {
  test(`loadHex refuses ${name}`, () => {
    assert.throws(() => loadHex(file(...records), 16), (e) => {
      assert.ok(e instanceof HexError, `a HexError, not ${e}`);
      assert.equal(e.name, "HexError");
      assert.equal(e.line, line);
      assert.equal(e.message, message);
      return true;
    });
  });
}
