// The Load panel's protocol in node: which pages a HEX text touches and what each holds, what
// is refused before any port is asked for, the reset pulse's timing, and loads onto a boot
// loader made here (one that starts late, sends stale bytes, answers FAILED, reads back
// otherwise, says it is another chip, or whose port goes away), each said as it should be.
// Run by test_load_protocol.py; exits 1 on a failure.
// Usage: node stk500_check.mjs COUNT.HEX
import { readFileSync } from "node:fs";
import { BOOT_LOADERS, LoadError, loadPages, planPages, resetBoard } from "../../web/load/stk500.js";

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
// An extended address record: type 2 (segment, times 16) or 4 (linear, times 65536).
function extended(type, value) {
  const fields = [2, 0, 0, type, value >> 8, value & 0xff];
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

// A single byte: the boot loader's section starts at its first byte.
for (const [loader, start] of [["optiboot", 0x7e00], ["atmegaboot", 0x7800]]) {
  const last = plan(file(record(start - 1, [0x12])), loader);
  check(!(last instanceof LoadError) && last.pages.length === 1 && last.pages[0].data[127] === 0x12,
        `${loader}: the byte just below its section is refused or misplaced`);
  const first = plan(file(record(start, [0x12])), loader);
  check(first instanceof LoadError && first.reason === "boot-section", `${loader}: its section's first byte is not refused`);
}
// Extended addresses move the records after them: past the flash, or back to where they were.
for (const [what, text, refused, address] of [
  ["a linear address of 0x10000", file(extended(4, 0x0001), record(0, [1, 2])), true],
  ["a segment address of 0x10000", file(extended(2, 0x1000), record(0, [1, 2])), true],
  ["a segment address of 0x0100", file(extended(2, 0x0010), record(0, [1, 2])), false, 0x100],
  ["a linear address back to 0", file(extended(4, 0x0001), extended(4, 0), record(0x80, [1, 2])), false, 0x80],
]) {
  const got = plan(text, "optiboot");
  if (refused) check(got instanceof LoadError && got.message.includes("past"), `${what}: not refused as past the flash`);
  else check(!(got instanceof LoadError) && got.pages.length === 1 && got.pages[0].address === address &&
             got.pages[0].data[0] === 1 && got.pages[0].data[1] === 2, `${what}: the page is not at ${address}`);
}

// The reset: DTR and RTS low for avrdude's 250 ms, then high, then 50 ms before anything is
// sent. Node's timers may fire up to a millisecond early: two are left for that.
{
  const signals = [];
  const port = { async setSignals(s) { signals.push({ ...s, at: performance.now() }); } };
  await resetBoard(port);
  const ended = performance.now();
  check(JSON.stringify(signals.map((s) => [s.dataTerminalReady, s.requestToSend])) ===
        JSON.stringify([[false, false], [true, true]]), `the reset's signals: ${JSON.stringify(signals)}`);
  const low = signals.length === 2 ? signals[1].at - signals[0].at : 0;
  check(low >= 248, `DTR low for ${low.toFixed(1)} ms, not 250`);
  const settle = signals.length === 2 ? ended - signals[1].at : 0;
  check(settle >= 48, `the reset ends ${settle.toFixed(1)} ms after DTR rose, not 50`);
}

// A boot loader as optiboot answers, on a pair of streams like a port's. Its faults:
//   late: GET_SYNCs it lets pass unanswered, as while it still starts
//   staleFirst: bytes on the line before the first GET_SYNC (the end of the old program's output)
//   staleLate: one byte that comes during the first unanswered GET_SYNC's wait
//   twice: the first answered GET_SYNC answered twice, the second a few ms later
//   fail: the command byte it answers INSYNC FAILED
//   nosync: the command byte it answers NOSYNC
//   corrupt: { page, at }: that byte of that page's read-back flipped
//   lose: the number of the command (from 1, GET_SYNCs included) at which the port goes away
//   signature: what READ_SIGN gives
const INSYNC = 0x14, OK = 0x10;
function bootLoader(fault = {}) {
  const flash = new Uint8Array(0x8000).fill(0xff);
  const log = [];  // the command bytes, in order
  let toPage, input = [], address = 0, syncs = 0, answered = 0, lost = false;
  const lostError = () => new DOMException("The device has been lost.", "NetworkError");
  const readable = new ReadableStream({ start(c) { toPage = c; } });
  const send = (bytes, ms = 1) => setTimeout(() => { if (!lost) toPage.enqueue(Uint8Array.from(bytes)); }, ms);
  const length = { 0x30: 2, 0x50: 2, 0x51: 2, 0x75: 2, 0x55: 4, 0x74: 5 };
  function take() {
    while (input.length > 0) {
      const c = input[0];
      const n = c === 0x64 ? (input.length >= 3 ? 5 + (input[1] << 8 | input[2]) : Infinity) : length[c] ?? 1;
      if (input.length < n) return;
      const command = input.splice(0, n);
      log.push(c);
      if (fault.lose === log.length) {
        lost = true;
        toPage.error(lostError());
        return;
      }
      if (command[n - 1] !== 0x20) continue;
      if (c === 0x30) {
        ++syncs;
        if (syncs <= (fault.late ?? 0)) {
          if (syncs === 1 && fault.staleLate !== undefined) send([fault.staleLate], 50);
          continue;
        }
        send([INSYNC, OK]);
        if (++answered === 1 && fault.twice) send([INSYNC, OK], 6);
        continue;
      }
      if (c === fault.fail) { send([INSYNC, 0x11]); continue; }
      if (c === fault.nosync) { send([0x15]); continue; }
      if (c === 0x55) address = (command[1] | command[2] << 8) * 2;
      if (c === 0x64) flash.set(command.slice(4, n - 1), address);
      if (c === 0x75) { send([INSYNC, ...(fault.signature ?? [0x1e, 0x95, 0x0f]), OK]); continue; }
      if (c === 0x74) {
        const back = flash.slice(address, address + (command[1] << 8 | command[2]));
        if (fault.corrupt && fault.corrupt.page === address) back[fault.corrupt.at] ^= 0x01;
        send([INSYNC, ...back, OK]);
        continue;
      }
      send([INSYNC, OK]);
    }
  }
  const writable = new WritableStream({
    write(chunk) {
      if (lost) throw lostError();
      input.push(...chunk);
      take();
    },
  });
  if (fault.staleFirst) send(fault.staleFirst, 0);
  return { readable, writable, flash, log };
}

async function loadOnto(fault, hex) {
  const board = bootLoader(fault);
  // The stale bytes are on their way before the load starts.
  await new Promise((resolve) => setTimeout(resolve, 5));
  const plan = planPages(hex, BOOT_LOADERS.optiboot);
  try {
    const done = await loadPages(board.readable, board.writable, plan, BOOT_LOADERS.optiboot);
    return { done, board, plan };
  } catch (e) {
    if (!(e instanceof LoadError)) return { error: e, board, plan };
    return { failure: e, board, plan };
  }
}

const twoPages = file(record(0x0000, [0x0c, 0x94, 0x34, 0x00]), record(0x007e, [0x11, 0x22, 0x33, 0x44]));
const hex4 = (n) => "0x" + n.toString(16).toUpperCase().padStart(4, "0");
const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");
// What the board should hold: the file's bytes, 0xFF elsewhere.
const wanted = new Uint8Array(0x8000).fill(0xff);
wanted.set([0x0c, 0x94, 0x34, 0x00], 0);
wanted.set([0x11, 0x22, 0x33, 0x44], 0x7e);
// The command a fault makes fail, where one does.
const fault = (f) => f.fail ?? f.nosync ?? (f.signature ? 0x75 : f.late ? 0x30 : undefined);
const syncsSent = (board) => board.log.filter((c) => c === 0x30).length;
const lost = "The board's port went away: check the cable.";

// [what, fault, expected: "loaded" with the GET_SYNCs sent, or [reason, text in the message]]
const cases = [
  ["a boot loader that answers at once", {}, { syncs: 2 }],
  ["one that lets one GET_SYNC pass", { late: 1 }, { syncs: 3 }],
  ["one that lets four pass", { late: 4 }, { syncs: 6 }],
  ["one that answers the tenth", { late: 9 }, { syncs: 11 }],
  ["stale bytes before the first GET_SYNC", { staleFirst: [0x40, 0x30, 0x14, 0x0a] }, { syncs: 2 }],
  ["a stale byte during the first wait", { late: 1, staleLate: 0x30 }, { syncs: 3 }],
  ["the first answer given twice", { twice: true }, { syncs: 2 }],
  ["one that never answers", { late: 99 },
   ["no-answer", "No answer from the boot loader at 115200 baud. Press the board's reset button"]],
  ["FAILED to entering programming mode", { fail: 0x50 },
   ["refused", "The boot loader refused entering programming mode (it answered FAILED)."]],
  ["FAILED to an address", { fail: 0x55 }, ["refused", "refused address 0x0000 (it answered FAILED)"]],
  ["FAILED to a page's writing", { fail: 0x64 }, ["refused", "refused writing the page at 0x0000"]],
  ["FAILED to a page's reading", { fail: 0x74 }, ["refused", "refused reading the page at 0x0000"]],
  ["FAILED to leaving programming mode", { fail: 0x51 }, ["refused", "refused leaving programming mode"]],
  ["NOSYNC to the signature", { nosync: 0x75 },
   ["no-answer", "The boot loader stopped answering (reading the signature)."]],
  ...[[0x1e, 0x95, 0x14], [0x1f, 0x95, 0x0f], [0x1e, 0x94, 0x0f]].map((signature) =>
    [`another chip (${signature.map(hex2).join(" ")})`, { signature },
     ["signature", `The board's chip has the signature ${signature.map(hex2).join(" ")}, not the ATmega328P's 1E 95 0F`]]),
  ...[[0x0000, 0], [0x0000, 1], [0x0080, 0x7e], [0x0080, 0x7f]].map(([page, at]) =>
    [`a read-back otherwise at ${hex4(page + at)}`, { corrupt: { page, at } },
     ["verify", `The page at byte address ${hex4(page)} read back differently: at ${hex4(page + at)} ` +
       `${hex2(wanted[page + at])} was written and ${hex2(wanted[page + at] ^ 1)} read.`]]),
  ["the port lost at the first GET_SYNC", { lose: 1 }, ["unplugged", lost]],
  ["the port lost while the boot loader starts", { late: 2, lose: 3 }, ["unplugged", lost]],
  ["the port lost at the signature", { lose: 4 }, ["unplugged", lost]],
  ["the port lost at a page's writing", { lose: 6 }, ["unplugged", lost]],
  ["the port lost at the last read-back", { lose: 12 }, ["unplugged", lost]],
];
const outcomes = await Promise.all(cases.map(([, fault]) => loadOnto(fault, twoPages)));
cases.forEach(([what, , want], i) => {
  const { done, failure, error, board } = outcomes[i];
  if (error) {
    check(false, `${what}: ${error}`);
    return;
  }
  if (!Array.isArray(want)) {
    check(done !== undefined, `${what}: not loaded: ${failure && failure.message}`);
    if (!done) return;
    check(done.pages === 2 && done.bytes === 256 && done.fileBytes === 8, `${what}: ${JSON.stringify(done)}`);
    check(board.flash.every((b, a) => b === wanted[a]), `${what}: the board's flash is not the file's`);
    check(syncsSent(board) === want.syncs, `${what}: ${syncsSent(board)} GET_SYNCs sent, not ${want.syncs}`);
    check(board.log.at(-1) === 0x51, `${what}: programming mode not left last`);
    return;
  }
  check(failure !== undefined, `${what}: loaded`);
  if (!failure) return;
  check(failure.reason === want[0], `${what}: failed with ${failure.reason}, not ${want[0]}`);
  check(failure.message.includes(want[1]), `${what}: says ${JSON.stringify(failure.message)}`);
  // Nothing is sent after the command that failed.
  const last = { verify: 0x74, unplugged: board.log.at(-1) }[want[0]] ?? fault(cases[i][1]);
  check(board.log.at(-1) === last, `${what}: commands went on after the failure: ${board.log.map(hex2).join(" ")}`);
});
const never = outcomes[cases.findIndex(([what]) => what === "one that never answers")].board;
check(syncsSent(never) === 10, `a boot loader that never answers got ${syncsSent(never)} GET_SYNCs, not 10`);

console.log(failed ? `${failed} failed` : "stk500: all passed");
process.exit(failed ? 1 : 0);
