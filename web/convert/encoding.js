// The converter's instruction encoder, in the worker: one instruction's text to its words
// (for the field that writes them and the comment check), and where the words a typed
// instruction would go (by converting the listing up to there).

const utf8 = new TextEncoder();

function readString(heap, at) {
  let end = at;
  while (heap[end] !== 0) ++end;
  return new TextDecoder().decode(heap.subarray(at, end));
}

// (instance, text, word address) => { ok, lacking, words, encoding, cycles, hasTarget,
// target, reason, warning }; words is empty unless ok or lacking.
export function encodeText(m, text, address) {
  const bytes = utf8.encode(text);
  const room = m._tamsel_encode_input(bytes.length);
  m.HEAPU8.set(bytes, room);
  const at = m._tamsel_encode(bytes.length, address) >>> 2;
  const heap = m.HEAPU8;
  const u32 = new Uint32Array(heap.buffer);
  const [ok, lacking, length, hasTarget, w0, w1] = u32.subarray(at, at + 6);
  const target = new Int32Array(heap.buffer)[at + 6];
  const [encoding, cycles, reason, warning] = u32.subarray(at + 7, at + 11);
  return {
    ok: ok === 1, lacking: lacking === 1,
    words: ok === 1 || lacking === 1 ? [w0, w1].slice(0, length) : [],
    encoding: readString(heap, encoding), cycles: readString(heap, cycles),
    hasTarget: hasTarget === 1, target,
    reason: readString(heap, reason), warning: readString(heap, warning),
  };
}

// The word address that a line inserted at byte `prefix.length` of the listing gets: the
// listing up to there, with one word after it, converted; -1 when the conversion stops
// before that word (a fault earlier in the listing).
export function addressAfter(m, prefix) {
  const head = utf8.encode(prefix);
  const bytes = new Uint8Array(head.length + 6);
  bytes.set(head);
  bytes.set(utf8.encode("\n0000\n"), head.length);
  const room = m._tamsel_input(bytes.length);
  m.HEAPU8.set(bytes, room);
  const at = m._tamsel_convert(bytes.length) >>> 2;
  const u32 = new Uint32Array(m.HEAPU8.buffer);
  const [wordAt, wordCount] = u32.subarray(at + 6, at + 8);
  if (wordCount === 0) return -1;
  const last = (wordAt >>> 2) + 4 * (wordCount - 1);
  return u32[last + 2] >= head.length ? u32[last] >>> 1 : -1;
}

// A request from the instruction field: { text, prefix } => the encoding at the address the
// inserted line would get (0 where that is not known), with that address.
export function answerAssembly(m, { text, prefix }) {
  const known = addressAfter(m, prefix);
  const address = known < 0 ? 0 : known;
  return { ...encodeText(m, text, address), address, addressKnown: known >= 0 };
}
