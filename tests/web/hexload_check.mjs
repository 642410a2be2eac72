// The page's HEX loader on its own, in node: node tests/web/hexload_check.mjs
// Prints one line per failed case and exits 1 if any failed.
import { loadHex, HexError } from "../../web/chip/hexload.js";

// A record from its fields, checksum made here: record(0x0000, 0, [0x3F, 0xC0]).
function record(address, type, data) {
  const bytes = [data.length, address >> 8, address & 0xff, type, ...data];
  const sum = bytes.reduce((a, b) => a + b, 0);
  bytes.push((0x100 - (sum & 0xff)) & 0xff);
  return ":" + bytes.map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
}

let failed = 0;
function check(cond, what) {
  if (!cond) {
    failed++;
    console.log("FAIL: " + what);
  }
}

function bytesAt(image, from, count) {
  return Array.from(image.subarray(from, from + count));
}

// Files that load: each gives the image bytes expected at some addresses.
const loads = [
  { name: "the later of two records for one address wins",
    text: ":020000000000FE\n:020000003FC0FF\n:00000001FF\n",
    size: 8, expect: { 0: [0x3f, 0xc0, 0xff, 0xff] } },
  { name: "gaps read 0xFF, data lands at its address",
    text: record(0x0004, 0, [0x12, 0x34]) + "\n:00000001FF\n",
    size: 8, expect: { 0: [0xff, 0xff, 0xff, 0xff, 0x12, 0x34, 0xff, 0xff] } },
  { name: "CR LF line ends and lower-case digits",
    text: record(0x0002, 0, [0xab]).toLowerCase() + "\r\n:00000001ff\r\n",
    size: 4, expect: { 0: [0xff, 0xff, 0xab, 0xff] } },
  { name: "an extended linear address record moves the base",
    text: record(0, 4, [0x00, 0x01]) + "\n" + record(0x0001, 0, [0x55]) + "\n:00000001FF\n",
    size: 0x10004, expect: { 0x10000: [0xff, 0x55, 0xff] } },
  { name: "what follows the end record is not read",
    text: ":00000001FF\n" + record(0, 0, [0x01]) + "\n",
    size: 2, expect: { 0: [0xff, 0xff] } },
];
for (const c of loads) {
  let got;
  try {
    got = loadHex(new TextEncoder().encode(c.text), c.size);
  } catch (e) {
    check(false, `${c.name}: threw ${e.message}`);
    continue;
  }
  for (const [at, bytes] of Object.entries(c.expect)) {
    const have = bytesAt(got.image, Number(at), bytes.length);
    check(JSON.stringify(have) === JSON.stringify(bytes),
      `${c.name}: at ${at} ${JSON.stringify(have)}, expected ${JSON.stringify(bytes)}`);
  }
  check(got.outside === null, `${c.name}: nothing outside, got ${JSON.stringify(got.outside)}`);
}

// Data past the image is kept out of it and reported, the first in file order.
{
  const text = [record(0x0000, 0, [0x01, 0x02]), record(0x8000, 0, [0xaa, 0xbb]),
    record(0x7fff, 0, [0x03, 0x04]), ":00000001FF", ""].join("\n");
  const got = loadHex(text, 0x8000);
  check(JSON.stringify(got.outside) === JSON.stringify({ address: 0x8000, line: 2 }),
    `outside: ${JSON.stringify(got.outside)}, expected address 0x8000 on line 2`);
  check(got.image[0x7fff] === 0x03 && got.image[0] === 0x01, "outside: the bytes inside still load");
}

// Malformed files: each fails on its line with a message that names the fault.
const good = record(0, 0, [0x00, 0x00]);
const faults = [
  { name: "bad checksum", text: ":020000003FC0FE\n:00000001FF\n", line: 1, says: "checksum 0xFE" },
  { name: "no colon", text: good + "\n020000003FC0FF\n", line: 2, says: 'starts with ":"' },
  { name: "not hex", text: ":02000000G0C0FF\n", line: 1, says: '"G0"' },
  { name: "odd digit count", text: ":020000003FC0F\n", line: 1, says: "even number" },
  { name: "length field against the data", text: ":030000003FC0FE\n", line: 1, says: "says 3 data bytes but holds 2" },
  { name: "unknown type", text: record(0, 6, []) + "\n", line: 1, says: "unknown record type 0x06" },
  { name: "no end record", text: good + "\n", line: 2, says: "end-of-file record" },
  { name: "an end record with data", text: record(0, 1, [0x00]) + "\n", line: 1, says: "holds no data" },
];
for (const c of faults) {
  try {
    loadHex(c.text, 16);
    check(false, `${c.name}: loaded`);
  } catch (e) {
    check(e instanceof HexError, `${c.name}: ${e}`);
    check(e.line === c.line, `${c.name}: line ${e.line}, expected ${c.line}`);
    check(e.message.includes(c.says), `${c.name}: "${e.message}" does not say ${c.says}`);
  }
}

console.log(failed ? `${failed} failed` : "hexload: all cases pass");
process.exit(failed ? 1 : 0);
