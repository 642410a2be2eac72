// The field that writes one instruction's words: typed text to its words (as the listing and
// the HEX hold them, and its format with the fields marked), or the reason it has none; and
// a button that puts them in the listing at the caret, the instruction as their comment.
// The encoding runs in a converter worker of its own, so that it never waits for a long
// conversion; it encodes for the word address that the inserted line would get.
import { createWorkerClient } from "../convert/worker_client.js";
import { hexDigits, hexWord } from "../ui/display.js";
import { fieldsHtml } from "../ui/fields.js";

const wordText = (w) => hexDigits(w, 4);
const byteText = (b) => hexDigits(b, 2);

// Where a line put at the caret goes: before the caret's line when the caret starts it,
// else after it. { at, before: the text that must precede the line ("" or a line feed) }.
function insertionPoint(listing) {
  const text = listing.value;
  const caret = listing.selectionStart ?? text.length;
  if (caret === 0 || text[caret - 1] === "\n") return { at: caret, before: "" };
  const end = text.indexOf("\n", caret);
  return end < 0 ? { at: text.length, before: "\n" } : { at: end + 1, before: "" };
}

// The field's answer for `text` (a, from encoding.js's answerAssembly): its words and
// where they go, or the reason there are none; nothing for an empty field.
/**
 * @param {{ words: HTMLElement, error: HTMLElement, insert: HTMLButtonElement }} elements
 * @param {string} text
 * @param {(import("../convert/encoding.js").EncodedText & { address: number, addressKnown: boolean }) | null} a
 */
function showAnswer({ words, error, insert }, text, a) {
  if (text === "") {
    words.hidden = true;
    error.hidden = true;
    insert.disabled = true;
    return;
  }
  if (!a.ok) {
    words.hidden = true;
    error.hidden = false;
    error.dataset.text = text;
    error.textContent = a.reason;
    insert.disabled = true;
    return;
  }
  const bytes = a.words.flatMap((w) => [w & 0xFF, w >> 8]);
  words.hidden = false;
  error.hidden = true;
  words.dataset.text = text;
  words.dataset.words = a.words.map(wordText).join(" ");
  words.dataset.bytes = bytes.map(byteText).join(" ");
  words.dataset.encoding = a.encoding;
  words.dataset.address = hexWord(a.address);
  if (a.cycles) words.dataset.cycles = a.cycles;
  else delete words.dataset.cycles;
  if (a.hasTarget) words.dataset.target = hexWord(a.target);
  else delete words.dataset.target;
  words.innerHTML = answerHtml(a, words.dataset.words, words.dataset.bytes);
  if (a.warning) words.querySelector(".asm-warning").textContent = a.warning;
  insert.disabled = false;
}

function answerHtml(a, wordList, byteList) {
  const where = a.addressKnown ? `at word ${hexWord(a.address)}` :
    "at word 0x0000 (the listing stops before the caret, so its address is not known)";
  return `<p><strong class="asm-w">${wordList}</strong> ${where}` +
    (a.hasTarget ? `, to word ${hexWord(a.target)}` : "") +
    (a.cycles ? `; ${a.cycles} cycle${a.cycles === "1" ? "" : "s"}` : "") +
    `. In the HEX file as the bytes <span class="asm-bytes">${byteList}</span>.</p>` +
    `<p class="asm-format mono">${fieldsHtml(a.encoding, a.words)}</p>` +
    (a.warning ? `<p class="note asm-warning"></p>` : "");
}

// The answer's words put in the listing at the job's point, the instruction as their
// comment, the caret after them; the listing is told, as typing would.
function placeLine(listing, job, a) {
  const { at, before } = job.point;
  const comment = (a.addressKnown ? hexWord(a.address) + "  " : "") + job.text;
  const line = `${before}${a.words.map(wordText).join(" ").padEnd(15)} ; ${comment}\n`;
  const text = listing.value;
  listing.value = text.slice(0, at) + line + text.slice(at);
  const after = at + line.length;
  listing.setSelectionRange(after, after);
  listing.dispatchEvent(new Event("input", { bubbles: true }));
}

/**
 * @param {object} elements
 * @param {HTMLTextAreaElement} elements.listing
 * @param {HTMLInputElement} elements.input  the instruction typed; data-answered counts answers shown
 * @param {HTMLElement} elements.words       the answer's words, format and where they go
 * @param {HTMLElement} elements.error       why there are none
 * @param {HTMLButtonElement} elements.insert
 */
export function createAsmField({ listing, input, words, error, insert }) {
  let answered = 0;       // answers shown, for anyone waiting for one
  let toInsert = false;   // the newest request's answer is to be inserted

  // The field's text at the caret's insertion point, taken when the request is sent.
  function job() {
    const text = input.value.trim();
    const point = insertionPoint(listing);
    return { text, point, message: { assemble: { text, prefix: listing.value.slice(0, point.at) + point.before } } };
  }

  // `andInsert`: the answer goes into the listing. An insert still waiting goes with the newest
  // request, which is what the field shows.
  function request(andInsert) {
    if (andInsert) toInsert = true;
    client.request(job);
  }

  function answer(job, assembled) {
    showAnswer({ words, error, insert }, job.text, assembled);
    input.dataset.answered = String(++answered);
    if (toInsert && assembled.ok) placeLine(listing, job, assembled);
    toInsert = false;
  }

  const client = createWorkerClient({
    onReply: (reply, job) => answer(job, reply.assembled),
    onFailure(reason, job) {
      toInsert = false;
      answer({ text: (job && job.text) || " " }, { ok: false, reason: "the encoder stopped: " + reason });
    },
    stopped: "no reason given",
    unreadable: "its reply could not be read",
  });

  input.addEventListener("input", () => request(false));
  insert.addEventListener("click", () => { if (input.value.trim() !== "") request(true); });
  // The caret's line decides the address, so a moved caret encodes afresh.
  for (const type of ["click", "keyup", "select"])
    listing.addEventListener(type, () => { if (input.value.trim() !== "") request(false); });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      insert.click();
    }
  });
  showAnswer({ words, error, insert }, "", null);
}
