// The converter's instruction encoder, in the worker: one instruction's text to its words
// (for the field that writes them and the comment check), and where the words a typed
// instruction would go (by converting the listing up to there).

import { STRUCTS, readEncoded, readResult, readStruct } from "./results.js";

const utf8 = new TextEncoder();

/**
 * An instruction's text encoded: words is empty unless ok or lacking.
 * @typedef {object} EncodedText
 * @property {boolean} ok
 * @property {boolean} lacking   an instruction the ATmega328P lacks, its words given all the same
 * @property {number[]} words
 * @property {string} encoding   its format, fields marked by letters
 * @property {string} cycles
 * @property {boolean} hasTarget
 * @property {number} target     the word address it goes to, unwrapped
 * @property {string} reason     why it does not encode
 * @property {string} warning
 */
/**
 * @param {import("tamsel-wasm").TamselModule} m
 * @param {string} text
 * @param {number} address  the word address it is for
 * @returns {EncodedText}
 */
export function encodeText(m, text, address) {
  const bytes = utf8.encode(text);
  const room = m._tamsel_encode_input(bytes.length);
  m.HEAPU8.set(bytes, room);
  const e = readEncoded(m, m._tamsel_encode(bytes.length, address));
  return {
    ok: e.ok, lacking: e.lacking,
    words: e.ok || e.lacking ? e.words.slice(0, e.length) : [],
    encoding: e.encoding, cycles: e.cycles,
    hasTarget: e.hasTarget, target: e.target,
    reason: e.reason, warning: e.warning,
  };
}

// The word address that a line inserted at byte `prefix.length` of the listing gets: the
// listing up to there, with one word after it, converted; -1 when the conversion stops
// before that word (a fault earlier in the listing).
/** @param {import("tamsel-wasm").TamselModule} m @param {string} prefix @returns {number} */
export function addressAfter(m, prefix) {
  const head = utf8.encode(prefix);
  const bytes = new Uint8Array(head.length + 6);
  bytes.set(head);
  bytes.set(utf8.encode("\n0000\n"), head.length);
  const room = m._tamsel_input(bytes.length);
  m.HEAPU8.set(bytes, room);
  const r = readResult(m, m._tamsel_convert(bytes.length));
  if (r.wordCount === 0) return -1;
  const last = readStruct(m, "WordEntry", r.words + STRUCTS.WordEntry.size * (r.wordCount - 1));
  return last.offset >= head.length ? last.address >>> 1 : -1;
}

// A request from the instruction field: { text, prefix } => the encoding at the address the
// inserted line would get (0 where that is not known), with that address.
/**
 * @param {import("tamsel-wasm").TamselModule} m
 * @param {{ text: string, prefix: string }} request
 * @returns {EncodedText & { address: number, addressKnown: boolean }}
 */
export function answerAssembly(m, { text, prefix }) {
  const known = addressAfter(m, prefix);
  const address = known < 0 ? 0 : known;
  return { ...encodeText(m, text, address), address, addressKnown: known >= 0 };
}
