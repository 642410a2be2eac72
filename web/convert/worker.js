// The converter's worker: each request converts one listing with a WebAssembly instance of
// the program's own converter and posts back what the page shows.
//
// Request:  { seq, text } (converted as UTF-8) or { seq, bytes } (a file's own bytes);
//           { seq, assemble: { text, prefix } } from the instruction field (asm.js), in a
//           worker of its own, answered { seq, assembled } (encoding.js).
// Reply:    { seq, failed } (the conversion failed, `failed` says why) or
//           { seq, status, stdout, stderr, bytes, records, boxLines, memory, millis,
//             messages: [{ kind, located, offset, line, boxLine, text }],
//             words: { length, address, word, offset, boxLine } }
// `words` holds every data word of the listing in listing order as parallel typed arrays
// (word address, value, the byte offset of its text, its line in the text box), as a large
// listing has millions. Analyses below may add fields of their own.
import createTamsel from "tamsel-wasm";
import { answerAssembly } from "./encoding.js";
import { boxLineOf, boxLineStarts } from "./lines.js";
import { readMessages, readResult, wordIndexes } from "./results.js";
import { addWordsView } from "./words_model.js";

// Past this, the instance is dropped after its conversion and the next one starts afresh,
// so that the memory of a large listing comes back.
const grownPast = 64 * 1024 * 1024;

// Functions (instance, reply) => void that add to the reply; panels' analyses go here.
const analyses = [addWordsView];

const encoder = new TextEncoder();
let instance = null;

function countLineFeeds(bytes) {
  let n = 0;
  for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, i + 1)) ++n;
  return n;
}

function convert(m, bytes) {
  const room = m._tamsel_input(bytes.length);
  m.HEAPU8.set(bytes, room);
  const r = readResult(m, m._tamsel_convert(bytes.length));
  // The heap may have grown during the run: its views are taken afresh.
  const heap = m.HEAPU8;
  const { status, wordCount } = r;
  const stdout = heap.slice(r.out, r.out + r.outSize);
  const stderr = heap.slice(r.err, r.err + r.errSize);
  const starts = boxLineStarts(bytes);

  const messages = readMessages(m, r.messages, r.messageCount).map((e) => ({
    kind: e.kind === 1 ? "error" : "warning",
    located: e.located,
    offset: e.offset,
    line: e.line,
    boxLine: e.located ? boxLineOf(starts, e.offset) : 0,
    text: stderr.slice(e.begin, e.end),
  }));

  const words = {
    length: wordCount,
    address: new Uint16Array(wordCount),
    word: new Uint16Array(wordCount),
    offset: new Uint32Array(wordCount),
    boxLine: new Uint32Array(wordCount),
  };
  // The words come in listing order, so their box lines are found in one walk; a listing
  // has millions, read through the records' field indexes.
  const u32 = new Uint32Array(heap.buffer);
  const W = wordIndexes("WordEntry");
  let line = 0;
  for (let i = 0, p = r.words >>> 2; i < wordCount; ++i, p += W.size) {
    const offset = u32[p + W.offset];
    while (line + 1 < starts.length && starts[line + 1] <= offset) ++line;
    words.address[i] = u32[p + W.address] >>> 1;
    words.word[i] = u32[p + W.word];
    words.offset[i] = offset;
    words.boxLine[i] = line + 1;
  }

  return {
    status, stdout, stderr, bytes, messages, words,
    records: countLineFeeds(stdout),
    boxLines: starts.length,
  };
}

// Every failure of a conversion, thrown or rejected, in the handler or in making an
// instance, comes back as a reply { seq, failed: reason }: the page waits for each reply, so
// one that never came would hold up every later edit.
let testFailure = null;  // the test entry's armed failure: "throw", "reject" or "uncaught"

async function reply(data) {
  const { seq, text } = data;
  const bytes = data.bytes || encoder.encode(text);
  const started = performance.now();
  if (instance === null) {
    instance = await (testFailure === "reject"
      ? Promise.reject(new Error("the test entry made the converter's start fail"))
      : createTamsel());
  }
  const m = instance;
  if (testFailure === "throw") throw new Error("the test entry made the conversion fail");
  const reply = convert(m, bytes);
  for (const analyse of analyses) analyse(m, reply);
  reply.seq = seq;
  reply.memory = m._tamsel_memory_size();
  reply.millis = performance.now() - started;
  if (reply.memory > grownPast) instance = null;
  const w = reply.words;
  self.postMessage(reply, [reply.stdout.buffer, reply.stderr.buffer, reply.bytes.buffer,
    w.address.buffer, w.word.buffer, w.offset.buffer, w.boxLine.buffer]);
}

function reason(error) {
  if (error instanceof WebAssembly.RuntimeError || error instanceof RangeError)
    return `${error.message || error} (the listing may be too large for the converter's memory)`;
  return error && error.message ? error.message : String(error);
}

self.onmessage = async (event) => {
  if (event.data.assemble) {
    // Always an answer, so that the field never waits for ever.
    let assembled;
    try {
      if (instance === null) instance = await createTamsel();
      assembled = answerAssembly(instance, event.data.assemble);
      if (instance._tamsel_memory_size() > grownPast) instance = null;
    } catch (e) {
      instance = null;
      assembled = { ok: false, words: [], reason: `the encoder failed: ${e && e.message || e}` };
    }
    self.postMessage({ seq: event.data.seq, assembled });
    return;
  }
  // The test entry arms the next conversion to fail, and nothing else.
  if (event.data.testFailure !== undefined) {
    testFailure = event.data.testFailure;
    // Making the converter fails only when one is made: the next conversion makes one.
    if (testFailure === "reject") instance = null;
    return;
  }
  if (testFailure === "uncaught") {
    // An error outside any handler's reach: the worker's error event, and no reply.
    testFailure = null;
    setTimeout(() => { throw new Error("the test entry threw in the converter's worker"); });
    return;
  }
  try {
    await reply(event.data);
  } catch (error) {
    // The instance may be left half way through a run: the next conversion starts afresh.
    instance = null;
    testFailure = null;
    self.postMessage({ seq: event.data.seq, failed: reason(error) });
  }
};
