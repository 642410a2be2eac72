// Loading onto an Arduino board: the STK500v1 protocol that its boot loader speaks, over a
// Web Serial port's readable and writable streams, and the plan of which flash pages a HEX
// file touches.
import { FLASH_BYTES } from "../chip/memory.js";
import { hexDigits, hexWord } from "../ui/display.js";

export const PAGE_SIZE = 128;
export const ATMEGA328P = [0x1e, 0x95, 0x0f];

/**
 * A boot loader of ATmega328P boards.
 * @typedef {object} BootLoader
 * @property {string} label    as the page names it
 * @property {number} baud     the speed it talks at
 * @property {number} start    the byte address its section starts at
 * @property {string} monitor  the monitor's setting for the routine's output after it ("9600 8N2")
 * @property {number} holds    milliseconds after a reset that it keeps the serial line before it
 *                             starts the program, with some room: what is sent sooner it takes
 */
/**
 * Which flash pages a file touches, each as the board should hold it afterwards.
 * @typedef {object} Plan
 * @property {{ address: number, data: Uint8Array }[]} pages  in address order
 * @property {number} fileBytes  the bytes the file sets, each once
 */
/**
 * What a load did.
 * @typedef {object} Loaded
 * @property {number} pages
 * @property {number} bytes      written, the pages' whole
 * @property {number} fileBytes
 * @property {number} seconds
 */

// The two boot loaders of ATmega328P boards: where each starts in flash, the speed it
// talks at, how the routine's output comes out after it (see the README), and how long it
// waits for a load after a reset (optiboot its 1 s watchdog, ATmegaBOOT about 1.3 s of
// polling; measured on the simulated board) with 0.2 s of room.
/** @type {Record<string, BootLoader>} */
export const BOOT_LOADERS = {
  optiboot: { label: "optiboot", baud: 115200, start: 0x7e00, monitor: "9600 8N2", holds: 1200 },
  atmegaboot: { label: "ATmegaBOOT", baud: 57600, start: 0x7800, monitor: "57600 8N1", holds: 1500 },
};

const STK_OK = 0x10;
const STK_FAILED = 0x11;
const STK_INSYNC = 0x14;
const CRC_EOP = 0x20;
const GET_SYNC = 0x30;
const ENTER_PROGMODE = 0x50;
const LEAVE_PROGMODE = 0x51;
const LOAD_ADDRESS = 0x55;
const PROG_PAGE = 0x64;
const READ_PAGE = 0x74;
const READ_SIGN = 0x75;

// A failure the page reports: `reason` is the load state's data-reason.
export class LoadError extends Error {
  /** @param {string} reason @param {string} message */
  constructor(reason, message) {
    super(message);
    this.reason = reason;
  }
}

// What a lost port (the board unplugged, its cable pulled) is said as, while loading and while listening.
export const PORT_LOST = "The board's port went away: check the cable.";

// Web Serial's error for a port whose device is gone; its other read errors (a framing or
// parity error, a break) leave the port open with a fresh readable.
export const isLostPort = (e) => e instanceof DOMException && e.name === "NetworkError";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// As avrdude does for an Arduino: DTR and RTS dropped for 250 ms, then raised, which the
// board's reset capacitor turns into a reset pulse; the boot loader then starts within 50 ms
// and listens for a second or so.
/** @param {SerialPort} port */
export async function resetBoard(port, { low = 250, settle = 50 } = {}) {
  await port.setSignals({ dataTerminalReady: false, requestToSend: false });
  await sleep(low);
  await port.setSignals({ dataTerminalReady: true, requestToSend: true });
  await sleep(settle);
}

export const byteList = (bytes) => Array.from(bytes, (b) => hexDigits(b, 2)).join(" ");

// The pages that an Intel HEX text's data records touch, each as the board should hold it
// afterwards: the later record winning where two set a byte, 0xFF where none does. Refuses
// any byte at or above `bootStart` (the boot loader's section, or past the flash), since
// nothing there can be written without overwriting the loader that does the writing.
/**
 * @param {string | Uint8Array} hex
 * @param {BootLoader} bootLoader
 * @returns {Plan}
 */
export function planPages(hex, bootLoader) {
  const text = typeof hex === "string" ? hex : new TextDecoder().decode(hex);
  const pages = new Map();
  let upper = 0;
  let top = -1;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "") continue;
    if (line[0] !== ":" || line.length < 11) throw new Error(`not an Intel HEX record: ${line}`);
    const at = (i) => parseInt(line.substr(1 + 2 * i, 2), 16);
    const count = at(0);
    const type = at(3);
    if (type === 1) break;
    if (type === 2) upper = (at(4) << 8 | at(5)) << 4;
    if (type === 4) upper = (at(4) << 8 | at(5)) << 16;
    if (type !== 0) continue;
    const address = upper + (at(1) << 8 | at(2));
    for (let i = 0; i < count; ++i) {
      const a = address + i;
      if (a > top) top = a;
      if (a >= bootLoader.start) continue;
      const base = a - (a % PAGE_SIZE);
      let page = pages.get(base);
      if (page === undefined) {
        page = { data: new Uint8Array(PAGE_SIZE).fill(0xff), set: new Uint8Array(PAGE_SIZE) };
        pages.set(base, page);
      }
      page.data[a - base] = at(4 + i);
      page.set[a - base] = 1;
    }
  }
  if (top >= bootLoader.start) {
    const where = `${hexWord(top)} (word ${hexWord(top >> 1)})`;
    const message =
      top >= FLASH_BYTES
        ? `The program reaches byte address ${where}, past the ATmega328P's 32 KB of flash ` +
          `(it ends at 0x7FFF): nothing was loaded.`
        : `The program reaches byte address ${where}, into ${bootLoader.label}'s section ` +
          `(from ${hexWord(bootLoader.start)}, word ${hexWord(bootLoader.start >> 1)}): loading it ` +
          `would overwrite the boot loader, so nothing was loaded.`;
    throw new LoadError("boot-section", message);
  }
  const list = [...pages.entries()].sort((a, b) => a[0] - b[0]);
  return {
    pages: list.map(([address, page]) => ({ address, data: page.data })),
    // each byte once, as avrdude counts them
    fileBytes: list.reduce((sum, [, page]) => sum + page.set.reduce((n, b) => n + b, 0), 0),
  };
}

// A byte stream with reads that time out: one read of the port's stream is always pending,
// and what it brings waits here until asked for.
class Link {
  constructor(readable, writable) {
    this.reader = readable.getReader();
    this.writer = writable.getWriter();
    this.buffer = new Uint8Array(0);
    this.wake = null;
    this.ended = false;
    this.failure = null; // what ended the stream, when a read failed
    this.pump = this.run();
  }

  async run() {
    try {
      for (;;) {
        const { value, done } = await this.reader.read();
        if (done) break;
        const joined = new Uint8Array(this.buffer.length + value.length);
        joined.set(this.buffer);
        joined.set(value, this.buffer.length);
        this.buffer = joined;
        if (this.wake) this.wake();
      }
    } catch (e) {
      // A lost port ends the stream; the waiting read sees `ended` at once.
      this.failure = e;
    }
    this.ended = true;
    if (this.wake) this.wake();
  }

  drop() {
    this.buffer = new Uint8Array(0);
  }

  // What has come and not been read.
  held() {
    return this.buffer;
  }

  get lost() {
    return isLostPort(this.failure);
  }

  async write(bytes) {
    try {
      await this.writer.write(Uint8Array.from(bytes));
    } catch (e) {
      if (isLostPort(e) || this.lost) throw new LoadError("unplugged", PORT_LOST);
      throw e;
    }
  }

  // `count` bytes, or null if they did not all come within `ms`.
  async read(count, ms) {
    const until = performance.now() + ms;
    while (this.buffer.length < count && !this.ended) {
      const left = until - performance.now();
      if (left <= 0) break;
      await /** @type {Promise<void>} */ (new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.wake = () => {
          clearTimeout(timer);
          resolve();
        };
      }));
      this.wake = null;
    }
    if (this.buffer.length < count) return null;
    const bytes = this.buffer.slice(0, count);
    this.buffer = this.buffer.slice(count);
    return bytes;
  }

  // Gives the streams back to the port, which can close only then.
  async release() {
    await this.reader.cancel().catch(() => {});
    await this.pump;
    this.reader.releaseLock();
    await this.writer.ready.catch(() => {});
    this.writer.releaseLock();
  }
}

// The boot loader's side of one session. Every answer is INSYNC, the reply's bytes, OK.
export class Stk500 {
  constructor(readable, writable, { timeout = 1000 } = {}) {
    this.link = new Link(readable, writable);
    this.timeout = timeout;
  }

  // A reply of INSYNC FAILED (where data was asked for, in place of the data) is a refusal;
  // anything else that is not INSYNC, the data, OK is no answer.
  async command(bytes, replyLength, what) {
    await this.link.write([...bytes, CRC_EOP]);
    const reply = await this.link.read(replyLength + 2, this.timeout);
    const got = reply ?? this.link.held();
    if (reply === null && this.link.lost) throw new LoadError("unplugged", PORT_LOST);
    if (got.length >= 2 && got[0] === STK_INSYNC && got[got.length - 1] === STK_FAILED &&
        (reply === null || replyLength === 0))
      throw new LoadError("refused", `The boot loader refused ${what} (it answered FAILED).`);
    if (reply === null || reply[0] !== STK_INSYNC || reply[reply.length - 1] !== STK_OK)
      throw new LoadError("no-answer", `The boot loader stopped answering (${what}).`);
    return reply.subarray(1, reply.length - 1);
  }

  // Right after a reset the boot loader may still be starting, and bytes from before may
  // be on their way: try until one GET_SYNC is answered, then make sure of a clean one. What
  // the port had queued before the link began comes in first, to be dropped with the rest.
  async sync({ tries = 10, wait = 250 } = {}) {
    await sleep(20);
    for (let i = 0; i < tries; ++i) {
      this.link.drop();
      await this.link.write([GET_SYNC, CRC_EOP]);
      const reply = await this.link.read(2, wait);
      if (reply === null && this.link.lost) throw new LoadError("unplugged", PORT_LOST);
      if (reply !== null && reply[0] === STK_INSYNC && reply[1] === STK_OK) {
        await sleep(20);
        this.link.drop();
        await this.command([GET_SYNC], 0, "sync");
        return i + 1;
      }
    }
    return 0;
  }

  async enterProgrammingMode() {
    await this.command([ENTER_PROGMODE], 0, "entering programming mode");
  }

  async signature() {
    return this.command([READ_SIGN], 3, "reading the signature");
  }

  // The boot loader counts flash addresses in words.
  async loadAddress(byteAddress) {
    const word = byteAddress >> 1;
    await this.command([LOAD_ADDRESS, word & 0xff, word >> 8], 0, `address ${hexWord(byteAddress)}`);
  }

  async programPage(byteAddress, data) {
    await this.loadAddress(byteAddress);
    await this.command([PROG_PAGE, data.length >> 8, data.length & 0xff, 0x46, ...data], 0,
      `writing the page at ${hexWord(byteAddress)}`);
  }

  async readPage(byteAddress, length) {
    await this.loadAddress(byteAddress);
    return this.command([READ_PAGE, length >> 8, length & 0xff, 0x46], length,
      `reading the page at ${hexWord(byteAddress)}`);
  }

  async leaveProgrammingMode() {
    await this.command([LEAVE_PROGMODE], 0, "leaving programming mode");
  }

  release() {
    return this.link.release();
  }
}

// Writes the planned pages through the boot loader on the streams, reading each back, and
// says what it did: { pages, bytes, fileBytes, seconds }. Throws LoadError. The board must
// have been reset into its boot loader just before.
/**
 * @param {ReadableStream<Uint8Array>} readable
 * @param {WritableStream<Uint8Array>} writable
 * @param {Plan} plan
 * @param {BootLoader} bootLoader
 * @param {{ onProgress?: (page: number, pages: number) => void }} [options]  after each page read back
 * @returns {Promise<Loaded>}
 */
export async function loadPages(readable, writable, plan, bootLoader, { onProgress = () => {} } = {}) {
  const start = performance.now();
  const board = new Stk500(readable, writable);
  try {
    if ((await board.sync()) === 0)
      throw new LoadError("no-answer",
        `No answer from the boot loader at ${bootLoader.baud} baud. Press the board's reset ` +
        `button and try again, choose the other boot loader (optiboot on an Uno and most ` +
        `boards since, ATmegaBOOT on older ones), or try another cable or port.`);
    await board.enterProgrammingMode();
    const signature = await board.signature();
    if (signature.some((b, i) => b !== ATMEGA328P[i]))
      throw new LoadError("signature",
        `The board's chip has the signature ${byteList(signature)}, not the ATmega328P's ` +
        `${byteList(ATMEGA328P)}: nothing was written.`);
    let done = 0;
    for (const { address, data } of plan.pages) {
      await board.programPage(address, data);
      const back = await board.readPage(address, data.length);
      const i = data.findIndex((b, k) => back[k] !== b);
      if (i >= 0)
        throw new LoadError("verify",
          `The page at byte address ${hexWord(address)} read back differently: at ${hexWord(address + i)} ` +
          `${hexDigits(data[i], 2)} was written and ${hexDigits(back[i], 2)} read.`);
      onProgress(++done, plan.pages.length);
    }
    await board.leaveProgrammingMode();
  } finally {
    await board.release();
  }
  return {
    pages: plan.pages.length,
    bytes: plan.pages.length * PAGE_SIZE,
    fileBytes: plan.fileBytes,
    seconds: (performance.now() - start) / 1000,
  };
}
