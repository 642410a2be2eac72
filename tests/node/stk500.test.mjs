// load/stk500.js: the pages a HEX file touches, and the STK500v1 conversation with an Arduino
// board's boot loader, here a fake one on a pair of streams like a Web Serial port's. Every
// reply of the boot loader is INSYNC (0x14), its data, OK (0x10); each command ends in
// CRC_EOP (0x20); LOAD_ADDRESS counts words, low byte first; PROG_PAGE and READ_PAGE give the
// length high byte first, then 'F' for flash.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { bytes, loadWeb } from "./support.mjs";

const { planPages, loadPages, BOOT_LOADERS, LoadError, PAGE_SIZE } = await loadWeb("load/stk500.js");
const { optiboot, atmegaboot } = BOOT_LOADERS;

// A data record, its checksum made here; an extended address record (type 2 or 4).
function record(address, data, type = 0) {
  const fields = [data.length, (address >> 8) & 0xff, address & 0xff, type, ...data];
  const sum = fields.reduce((a, b) => a + b, 0);
  return ":" + [...fields, (0x100 - (sum & 0xff)) & 0xff].map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
}
const hexFile = (...records) => [...records, ":00000001FF", ""].join("\n");
const ff = (n) => new Array(n).fill(0xff);

test("the test's record helper", () => {
  assert.equal(record(0, [0x3f, 0xc0]), ":020000003FC0FF");
  assert.equal(record(0, [0x00, 0x01], 4), ":020000040001F9");
});

test("planPages: only the pages the file touches, in address order, 0xFF where no record writes", () => {
  const plan = planPages(hexFile(record(0x0105, [0xaa]), record(0x0002, [0x11, 0x22]), record(0x0180 + 127, [0xbb])), optiboot);
  assert.deepEqual(plan.pages.map((p) => p.address), [0x0000, 0x0100, 0x0180]);
  assert.deepEqual([...plan.pages[0].data], [0xff, 0xff, 0x11, 0x22, ...ff(124)]);
  assert.deepEqual([...plan.pages[1].data], [...ff(5), 0xaa, ...ff(122)]);
  assert.deepEqual([...plan.pages[2].data], [...ff(127), 0xbb]);
  assert.equal(plan.fileBytes, 4);
  assert.equal(PAGE_SIZE, 128);
});

test("planPages: the later record wins, each byte counted once, a record across a page boundary in both", () => {
  const plan = planPages(hexFile(record(0x007e, [1, 2, 3, 4]), record(0x007f, [9, 8])), optiboot);
  assert.deepEqual(plan.pages.map((p) => p.address), [0x0000, 0x0080]);
  assert.deepEqual([...plan.pages[0].data.subarray(0x7e)], [1, 9]);
  assert.deepEqual([...plan.pages[1].data.subarray(0, 3)], [8, 4, 0xff]);
  assert.equal(plan.fileBytes, 4);
});

test("planPages: bytes as well as text, CR LF lines, an extended address, nothing read after the end record", () => {
  const text = [record(0, [0x00, 0x00], 2), record(0x0010, [0x55]), record(0, [0x00, 0x10], 2), record(0, [0x66]),
    ":00000001FF", record(0x0200, [0x77]), ""].join("\r\n");
  const plan = planPages(bytes(text), optiboot);
  assert.deepEqual(plan.pages.map((p) => p.address), [0x0000, 0x0100]);
  assert.equal(plan.pages[0].data[0x10], 0x55);
  assert.equal(plan.pages[1].data[0], 0x66);
  assert.equal(plan.fileBytes, 2);
});

test("planPages: an empty file plans no pages", () => {
  assert.deepEqual(planPages(hexFile(), optiboot), { pages: [], fileBytes: 0 });
});

test("planPages: a line that is no record", () => {
  assert.throws(() => planPages("hello\n", optiboot), { message: "not an Intel HEX record: hello" });
});

// [what, records, boot loader, the refusal's words]
const refusals = [
  ["optiboot's first byte", [record(0x7dfe, [1, 2, 3])], optiboot,
    "The program reaches byte address 0x7E00 (word 0x3F00), into optiboot's section (from 0x7E00, word 0x3F00): " +
    "loading it would overwrite the boot loader, so nothing was loaded."],
  ["ATmegaBOOT's section, the highest byte named", [record(0x7900, [1]), record(0x7801, [1, 2]), record(0, [5])], atmegaboot,
    "The program reaches byte address 0x7900 (word 0x3C80), into ATmegaBOOT's section (from 0x7800, word 0x3C00): " +
    "loading it would overwrite the boot loader, so nothing was loaded."],
  ["past the flash", [record(0, [1]), record(0x8000, [1, 2])], optiboot,
    "The program reaches byte address 0x8001 (word 0x4000), past the ATmega328P's 32 KB of flash (it ends at 0x7FFF): " +
    "nothing was loaded."],
  ["past the flash through a linear address", [record(0, [0x00, 0x01], 4), record(0, [1])], atmegaboot,
    "The program reaches byte address 0x10000 (word 0x8000), past the ATmega328P's 32 KB of flash (it ends at 0x7FFF): " +
    "nothing was loaded."],
];
for (const [what, records, loader, message] of refusals) {
  test(`planPages refuses a record in ${what}`, () => {
    assert.throws(() => planPages(hexFile(...records), loader), (e) => {
      assert.ok(e instanceof LoadError);
      assert.equal(e.reason, "boot-section");
      assert.equal(e.message, message);
      return true;
    });
  });
}

test("planPages: the last byte below each boot loader's section loads", () => {
  for (const loader of [optiboot, atmegaboot]) {
    const plan = planPages(hexFile(record(loader.start - 1, [0x12])), loader);
    assert.deepEqual(plan.pages.map((p) => p.address), [loader.start - PAGE_SIZE], loader.label);
    assert.equal(plan.pages[0].data[127], 0x12);
  }
});

// --- The conversation --------------------------------------------------------------------

const INSYNC = 0x14, OK = 0x10, FAILED = 0x11, NOSYNC = 0x15, EOP = 0x20;
// The bytes of each command, after its command byte, before CRC_EOP (PROG_PAGE: and its data).
const ARGS = { 0x30: 0, 0x50: 0, 0x51: 0, 0x75: 0, 0x55: 2, 0x74: 3 };

// A boot loader on streams: it parses each command, and `reply(command, board)` gives its
// answer (bytes, or null to stay silent); by default it answers as a sound optiboot does,
// keeping a flash that pages are written to and read from. `sent` is every byte it was sent.
function fakeBoard(reply = sound) {
  const board = { flash: new Uint8Array(0x8000).fill(0xff), address: 0, sent: [], commands: [] };
  let toPage, pending = [];
  board.readable = new ReadableStream({ start(c) { toPage = c; } });
  board.writable = new WritableStream({
    write(chunk) {
      board.sent.push(...chunk);
      pending.push(...chunk);
      for (;;) {
        const c = pending[0];
        const n = c === 0x64 ? (pending.length >= 3 ? 4 + (pending[1] << 8 | pending[2]) + 1 : Infinity) : 1 + (ARGS[c] ?? 0) + 1;
        if (pending.length === 0 || pending.length < n) return;
        const command = pending.splice(0, n);
        board.commands.push(command);
        const answer = command[n - 1] === EOP ? reply(command, board) : [NOSYNC];
        if (answer) setTimeout(() => toPage.enqueue(Uint8Array.from(answer)), 1);
      }
    },
  });
  return board;
}

function sound(command, board) {
  const c = command[0];
  if (c === 0x55) board.address = (command[1] | command[2] << 8) * 2;
  if (c === 0x64) board.flash.set(command.slice(4, -1), board.address);
  if (c === 0x75) return [INSYNC, 0x1e, 0x95, 0x0f, OK];
  if (c === 0x74) return [INSYNC, ...board.flash.slice(board.address, board.address + (command[1] << 8 | command[2])), OK];
  return [INSYNC, OK];
}

const twoPages = planPages(hexFile(record(0x0000, [0x0c, 0x94, 0x34, 0x00]), record(0x0102, [0x11, 0x22])), optiboot);

async function load(reply) {
  const board = fakeBoard(reply);
  const progress = [];
  try {
    board.done = await loadPages(board.readable, board.writable, twoPages, optiboot,
      { onProgress: (done, of) => progress.push([done, of]) });
  } catch (e) {
    board.failure = e;
  }
  board.progress = progress;
  return board;
}
const hex = (list) => list.map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join(" ");

// Side by side: the timeouts (a second for a reply, a quarter of one for each GET_SYNC) add up.
describe("loadPages", { concurrency: true }, () => {
  test("loadPages: a board that answers in sync and OK gets each page written and read back, in these bytes", async () => {
    const board = await load();
    assert.equal(board.failure, undefined);
    const page0 = [0x0c, 0x94, 0x34, 0x00, ...ff(124)];
    const page1 = [...ff(2), 0x11, 0x22, ...ff(124)];
    assert.deepEqual(board.commands.map(hex), [
      "30 20", "30 20",                        // GET_SYNC until answered, then once more
      "50 20",                                 // ENTER_PROGMODE
      "75 20",                                 // READ_SIGN
      "55 00 00 20", hex([0x64, 0x00, 0x80, 0x46, ...page0, EOP]), "55 00 00 20", "74 00 80 46 20",
      "55 80 00 20", hex([0x64, 0x00, 0x80, 0x46, ...page1, EOP]), "55 80 00 20", "74 00 80 46 20",
      "51 20",                                 // LEAVE_PROGMODE
    ]);
    assert.deepEqual([...board.flash.subarray(0, 0x180)], [...page0, ...ff(128), ...page1]);
    assert.ok(board.flash.subarray(0x180).every((b) => b === 0xff));
    assert.deepEqual(board.progress, [[1, 2], [2, 2]]);
    const { seconds, ...done } = board.done;
    assert.deepEqual(done, { pages: 2, bytes: 256, fileBytes: 6 });
    assert.ok(seconds > 0 && seconds < 10, `${seconds} s`);
  });

  // [what, the board's answer, the failure's reason and words, the last command sent]
  const failures = [
    ["out of sync at entering programming mode", (c, b) => c[0] === 0x50 ? [NOSYNC] : sound(c, b),
      "no-answer", "The boot loader stopped answering (entering programming mode).", "50 20"],
    ["in sync but no OK after the signature", (c, b) => c[0] === 0x75 ? [INSYNC, 0x1e, 0x95, 0x0f, 0x00] : sound(c, b),
      "no-answer", "The boot loader stopped answering (reading the signature).", "75 20"],
    ["in sync, the signature's length, ending in FAILED", (c, b) => c[0] === 0x75 ? [INSYNC, 0x1e, 0x95, 0x0f, FAILED] : sound(c, b),
      "no-answer", "The boot loader stopped answering (reading the signature).", "75 20"],
    ["in sync ending in FAILED at a page's writing", (c, b) => c[0] === 0x64 ? [INSYNC, FAILED] : sound(c, b),
      "refused", "The boot loader refused writing the page at 0x0000 (it answered FAILED).", "64"],
    ["in sync ending in FAILED in place of the signature", (c, b) => c[0] === 0x75 ? [INSYNC, FAILED] : sound(c, b),
      "refused", "The boot loader refused reading the signature (it answered FAILED).", "75 20"],
    ["FAILED to the second page's address", (c, b) => c[0] === 0x55 && c[1] === 0x80 ? [INSYNC, FAILED] : sound(c, b),
      "refused", "The boot loader refused address 0x0100 (it answered FAILED).", "55 80 00 20"],
    ["silent after the sync", (c, b) => c[0] === 0x30 ? sound(c, b) : null,
      "no-answer", "The boot loader stopped answering (entering programming mode).", "50 20"],
    ["another chip", (c, b) => c[0] === 0x75 ? [INSYNC, 0x1e, 0x95, 0x14, OK] : sound(c, b),
      "signature", "The board's chip has the signature 1E 95 14, not the ATmega328P's 1E 95 0F: nothing was written.", "75 20"],
    ["a read-back that differs", (c, b) => {
      const r = sound(c, b);
      if (c[0] === 0x74 && b.address === 0x100) r[1 + 3] ^= 0x40;
      return r;
    }, "verify", "The page at byte address 0x0100 read back differently: at 0x0103 22 was written and 62 read.", "74 00 80 46 20"],
  ];
  for (const [what, reply, reason, message, last] of failures) {
    test(`loadPages: ${what}`, async () => {
      const board = await load(reply);
      assert.ok(board.failure instanceof LoadError, `a LoadError, not ${board.failure}`);
      assert.equal(board.failure.reason, reason);
      assert.equal(board.failure.message, message);
      assert.ok(hex(board.commands.at(-1)).startsWith(last), `nothing sent after the failure: ${hex(board.commands.at(-1))}`);
    });
  }

  test("loadPages: a silent board is tried ten times, then said to give no answer", async () => {
    const board = await load(() => null);
    assert.equal(board.failure?.reason, "no-answer");
    assert.equal(board.failure.message, "No answer from the boot loader at 115200 baud. Press the board's reset button " +
      "and try again, choose the other boot loader (optiboot on an Uno and most boards since, ATmegaBOOT on older ones), " +
      "or try another cable or port.");
    assert.deepEqual(board.commands.map(hex), new Array(10).fill("30 20"));
  });

  test("loadPages: a board that answers the third GET_SYNC is synced once more, then loaded", async () => {
    let syncs = 0;
    const board = await load((c, b) => c[0] === 0x30 && ++syncs <= 2 ? null : sound(c, b));
    assert.equal(board.failure, undefined);
    assert.deepEqual(board.commands.slice(0, 5).map(hex), ["30 20", "30 20", "30 20", "30 20", "50 20"]);
  });
});
