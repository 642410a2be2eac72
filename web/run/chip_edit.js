// Changing the paused chip by hand: a register r0-r31, SREG (or one of its flags, by a click
// on it in #sreg) or an SRAM byte, set through #edit-at and #edit-value. The change is the
// session's (session.edit), which records it so that Step back takes it back. A click on a
// register or a memory row puts its name or address into #edit-at.
import { SREG } from "../chip/config.js";
import { SRAM_FIRST, SRAM_LAST } from "../chip/memory.js";
import { hexByteValue, hexWord } from "../ui/display.js";

const FLAGS = "CZNVSHTI";   // SREG bit 0 to bit 7

// What #edit-at names, as a data address: "r0".."r31", "SREG", or an SRAM address as hex
// (0x0100 to 0x08FF); null for anything else.
/** @param {string} text @returns {number | null} */
export function editAddress(text) {
  const t = text.trim().toLowerCase();
  const reg = /^r(\d{1,2})$/.exec(t);
  if (reg) return Number(reg[1]) < 32 ? Number(reg[1]) : null;
  if (t === "sreg") return SREG;
  const hex = /^(?:0x|\$)([0-9a-f]{1,4})$/.exec(t);
  if (!hex) return null;
  const at = parseInt(hex[1], 16);
  return at >= SRAM_FIRST && at <= SRAM_LAST ? at : null;
}

// A byte as typed: 0x hex, 0b binary or decimal, 0 to 255 (or -128 to -1, as two's
// complement); null for anything else.
/** @param {string} text @returns {number | null} */
export function editByte(text) {
  const t = text.trim().toLowerCase();
  let v = NaN;
  if (/^0x[0-9a-f]{1,2}$/.test(t)) v = parseInt(t.slice(2), 16);
  else if (/^0b[01]{1,8}$/.test(t)) v = parseInt(t.slice(2), 2);
  else if (/^-?\d{1,3}$/.test(t)) v = Number(t);
  if (!(v >= -128 && v <= 255)) return null;
  return v & 0xff;
}

// The name #edit-at shows for a data address.
const nameOf = (at) => (at < 32 ? "r" + at : at === SREG ? "SREG" : hexWord(at));

/**
 * @param {{ at: HTMLInputElement, value: HTMLInputElement, set: HTMLButtonElement, note: HTMLElement,
 *           registers: HTMLElement, sreg: HTMLElement, memory: HTMLElement }} elements
 * @param {import("./session.js").Session} session
 */
export function createChipEdit({ at, value, set, note, registers, sreg, memory }, session) {
  const say = (text) => {
    note.textContent = text;
    note.hidden = text === "";
  };

  function apply() {
    if (session.state !== "paused") return;
    const address = editAddress(at.value);
    const byte = editByte(value.value);
    if (address === null) {
      say("Name r0 to r31, SREG, or an SRAM address from 0x0100 to 0x08FF.");
      return;
    }
    if (byte === null) {
      say("Give a byte: 0 to 255, as 0x3F, 0b00111111 or 63.");
      return;
    }
    say("");
    session.edit(address, byte);
  }

  const choose = (address) => {
    at.value = nameOf(address);
    value.value = hexByteValue(session.chip.read().data[address]);
    value.focus();
    value.select();
  };

  set.addEventListener("click", apply);
  value.addEventListener("keydown", (e) => { if (e.key === "Enter") apply(); });
  registers.addEventListener("click", (e) => {
    const reg = /** @type {HTMLElement} */ (e.target).closest("[data-reg]");
    const name = reg && /** @type {HTMLElement} */ (reg).dataset.reg;
    if (session.state !== "paused" || !name) return;
    const address = editAddress(name);
    if (address !== null) choose(address);
  });
  memory.addEventListener("click", (e) => {
    const row = /** @type {HTMLElement} */ (e.target).closest("[data-address]");
    if (session.state === "paused" && row) choose(parseInt(/** @type {HTMLElement} */ (row).dataset.address, 16));
  });
  // A flag's click flips its bit.
  sreg.addEventListener("click", (e) => {
    const flag = /** @type {HTMLElement} */ (e.target).closest("[data-flag]");
    if (session.state !== "paused" || !flag) return;
    const bit = 1 << FLAGS.indexOf(/** @type {HTMLElement} */ (flag).dataset.flag);
    session.edit(SREG, session.chip.sreg ^ bit);
  });

  return {
    // Enabled while paused only.
    show() {
      const held = session.state === "paused";
      set.disabled = !held;
      if (!held) say("");
    },
  };
}
