// The Load panel's page plan in node: which pages a HEX text touches and what each holds, and
// what is refused before any port is asked for. Run by test_load.py; exits 1 on a failure.
// Usage: node stk500_check.mjs COUNT.HEX
import { readFileSync } from "node:fs";
import { BOOT_LOADERS, LoadError, planPages } from "../../web/stk500.js";

let failed = 0;
function check(ok, what) {
  if (!ok) {
    ++failed;
    console.log("FAIL:", what);
  }
}

// One data record, its checksum made here.
function record(address, bytes) {
  const fields = [bytes.length, address >> 8, address & 0xff, 0, ...bytes];
  const sum = fields.reduce((a, b) => a + b, 0);
  return ":" + [...fields, (0x100 - (sum & 0xff)) & 0xff].map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
}
const file = (...records) => [...records, ":00000001FF", ""].join("\n");
const ff = (n) => new Array(n).fill(0xff);

function plan(text, loader) {
  try {
    return planPages(text, BOOT_LOADERS[loader]);
  } catch (e) {
    if (e instanceof LoadError) return e;
    throw e;
  }
}

// count.hex: the eight page-start words and the routine, 144 bytes as avrdude counts them.
const count = plan(readFileSync(process.argv[2]), "optiboot");
check(JSON.stringify(count.pages.map((p) => p.address)) ===
      JSON.stringify([0x000, 0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400]),
      `count.hex's pages: ${count.pages && count.pages.map((p) => p.address)}`);
check(count.fileBytes === 144, `count.hex's bytes: ${count.fileBytes}, not 144`);

// The later record wins; a record across a page boundary touches both; the rest is 0xFF.
const later = plan(file(record(0x0002, [0x11, 0x22]), record(0x0002, [0x33, 0x44]), record(0x007e, [0x55, 0x66, 0x77])), "optiboot");
check(later.pages.length === 2 && later.pages[0].address === 0 && later.pages[1].address === 0x80,
      `pages of overlapping records: ${later.pages.map((p) => p.address)}`);
check(JSON.stringify([...later.pages[0].data]) === JSON.stringify([0xff, 0xff, 0x33, 0x44, ...ff(122), 0x55, 0x66]),
      "the first page is not the later record's, padded with 0xFF");
check(JSON.stringify([...later.pages[1].data]) === JSON.stringify([0x77, ...ff(127)]), "the second page is wrong");
check(later.fileBytes === 5, `overlapping records count ${later.fileBytes} bytes, not 5`);

// The last byte below each boot loader's section is fine; its first byte, or past the flash, not.
for (const [loader, start] of [["optiboot", 0x7e00], ["atmegaboot", 0x7800]]) {
  const below = plan(file(record(start - 2, [0, 0])), loader);
  check(!(below instanceof LoadError) && below.pages.length === 1 && below.pages[0].address === start - 128,
        `${loader}: a word just below its section is refused or misplaced`);
  for (const at of [start, 0x8000, 0xfffe]) {
    const refused = plan(file(record(0, [1, 2]), record(at, [0, 0])), loader);
    check(refused instanceof LoadError && refused.reason === "boot-section",
          `${loader}: a word at byte 0x${at.toString(16)} is not refused`);
    check(refused instanceof LoadError && refused.message.includes("past") === (at >= 0x8000),
          `${loader}: the refusal at 0x${at.toString(16)} says ${refused.message}`);
  }
}

console.log(failed ? `${failed} failed` : "stk500 plan: all passed");
process.exit(failed ? 1 : 0);
