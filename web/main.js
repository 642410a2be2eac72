// The page: the listing in, the converter's result out, and the panels that build on it.
import { announce } from "./ui/announce.js";
import { IMAGE_RECORDS } from "./convert/image.js";
import { createAsmField } from "./listing/asm.js";
import { createConverter } from "./convert/converter.js";
import { shownBytes, startsWithBOM } from "./ui/display.js";
import { createEditor, withoutLineFeeds } from "./listing/editor.js";
import { hexName, readFile, sameBytes, saveBytes } from "./ui/files.js";
import { createHexView } from "./result/hexview.js";
import { createKeeper } from "./listing/keep.js";
import { createLoadPanel } from "./load/panel.js";
import { createMonitorSend } from "./load/monitor_send.js";
import { createRunPanel } from "./run/panel.js";
import { createWordsPanel } from "./result/words.js";
import { $ } from "./ui/dom.js";

/**
 * A message of the conversion's: on a line of the listing when `located`.
 * @typedef {object} Message
 * @property {"error" | "warning"} kind
 * @property {boolean} located
 * @property {number} offset   the byte offset in the listing it is about
 * @property {number} line     the program's line number
 * @property {number} boxLine  the line in the text box (0 when not located)
 * @property {Uint8Array} text as the program writes it, line feeds included
 */
/**
 * Every data word of the listing in listing order, as parallel arrays.
 * @typedef {object} Words
 * @property {number} length
 * @property {Uint16Array} address  word address
 * @property {Uint16Array} word     value
 * @property {Uint32Array} offset   the byte offset of its text
 * @property {Uint32Array} boxLine  its line in the text box
 */
/**
 * A conversion's result as the panels get it (the worker's reply, convert/worker.js), or a
 * failed conversion with nothing in it (`failed` says why, `status` is null).
 * @typedef {object} Result
 * @property {number | null} status  the program's exit status
 * @property {string} [failed]
 * @property {Uint8Array} stdout     the records
 * @property {Uint8Array} stderr
 * @property {Uint8Array} bytes      what was converted
 * @property {number} records
 * @property {number} boxLines
 * @property {number} memory         the converter's memory, in bytes
 * @property {Message[]} messages
 * @property {Words} words
 * @property {import("./result/words.js").WordsView} [wordsView]  the worker's analysis for the words view
 */
/**
 * What the panels have of the page.
 * @typedef {object} Page
 * @property {(line: number, options?: { focus?: boolean }) => void} selectLine
 *   selects the line in the text box and its records in the HEX view
 * @property {() => string} saveName  the name the HEX file is saved as
 * @property {() => Result | null} current  the result shown
 * @property {(listener: () => void) => void} onChange
 *   a listener called, in the same task, whenever something starts a conversion
 * @property {(listener: (name: string) => void) => void} onOpen
 *   a listener called with a file's name when its text has just replaced the text box's
 * @property {(address: number | null) => void} markNext
 *   marks the words view's entry of the word a paused chip runs next (null: none)
 * @property {() => number} focusedLine  the line of the words view's focused entry, or 0
 */
/**
 * A panel: told of every shown result.
 * @typedef {object} Panel
 * @property {(result: Result) => void} update
 */
/**
 * The one entry for tests (window.tamselTest).
 * @typedef {object} TamselTest
 * @property {() => string | null} vcd  the Run panel's pin trace as a VCD file's text
 * @property {() => TestResult | null} last  the shown result
 * @property {(how: "throw" | "reject" | "uncaught") => void} failNext
 *   makes the worker's next conversion fail: thrown in its handler, its start rejected, or
 *   an error out of any handler's reach
 */
/**
 * @typedef {object} TestResult
 * @property {string} stdout  base64
 * @property {string} stderr  base64
 * @property {number | null} status
 * @property {number} run     the run counter
 * @property {number} memory  the converter's memory in bytes
 * @property {string | null} failed  why the conversion failed
 */

const listing = /** @type {HTMLTextAreaElement} */ ($("listing"));
const fileInput = /** @type {HTMLInputElement} */ ($("file"));
const fileName = $("file-name");
const fileNote = $("file-note");
const statusLine = $("status");
const saveButton = /** @type {HTMLButtonElement} */ ($("save"));
const saveNote = $("save-note");
const saveListingButton = /** @type {HTMLButtonElement} */ ($("save-listing"));

const editor = createEditor({
  listing, gutterNumbers: $("gutter-numbers"), gutterMarks: $("gutter-marks"),
  messageList: $("messages"), noMessages: $("no-messages"),
});
const keeper = createKeeper({ listing, note: $("keep-note"), forget: $("forget") });
const hexView = createHexView({
  box: $("hex-box"), view: $("hex"), mark: $("hex-mark"), showAll: $("hex-all"), jump: $("hex-first"),
});

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

// What is converted: an opened file's own bytes while its text is unchanged, else the text
// box's text as UTF-8.
/** @type {{ name: string, bytes: Uint8Array, edited: boolean, inexact: boolean } | null} */
let opened = null;
let action = 0;         // grows with every typing and file choice: the newest wins
/** @type {Result | null} */
let current = null;     // the result shown
let runs = 0;
let readFailure = "";
const changeListeners = [];
const openListeners = [];

// The listing is saved under the open file's name (listing.lst for typed text): an opened
// file's own bytes while its text is unchanged, else the box's text as UTF-8.
function listingName() {
  return opened ? opened.name : "listing.lst";
}

function showListingSave() {
  saveListingButton.textContent = "Save " + listingName();
}

function saveName() {
  return opened && !opened.edited ? hexName(opened.name) : "listing.hex";
}

// Whatever starts a conversion first takes the shown status away, in the same task.
function changing() {
  ++action;
  statusLine.removeAttribute("data-status");
  for (const listener of changeListeners) listener();
}

/** @type {Page} */
const page = {
  // `focus`: false keeps the focus where it is (a view's entry chosen by keyboard).
  selectLine(line, { focus = true } = {}) {
    editor.selectLine(line, { focus });
    if (!current) return;
    // Each listing word has one record, in listing order, after the image's.
    const lines = current.words.boxLine;
    let first = -1, count = 0;
    for (let i = 0; i < current.words.length; ++i) {
      if (lines[i] === line) {
        if (first < 0) first = i;
        ++count;
      } else if (first >= 0) break;
    }
    hexView.highlight(first < 0 ? -1 : IMAGE_RECORDS + first, count);
  },
  saveName,
  current: () => current,
  onChange(listener) { changeListeners.push(listener); },
  onOpen(listener) { openListeners.push(listener); },
  // The words view's entry of the word a paused chip runs next (null: none), and the line
  // of its focused entry (0: none).
  markNext: (address) => wordsPanel.markNext(address),
  focusedLine: () => wordsPanel.focusedLine(),
};

// The panels, each told of every shown result.
/** @type {Panel[]} */
const panels = [];
const wordsPanel = createWordsPanel(page);
panels.push(wordsPanel);
const runPanel = createRunPanel(page);
panels.push(runPanel);
const loadPanel = createLoadPanel(page);
panels.push(loadPanel);
createMonitorSend(loadPanel);

function showFileState() {
  showListingSave();
  if (!opened) fileName.textContent = "No file open: the listing is typed text.";
  else fileName.textContent = opened.edited ? `${opened.name}, edited: saved as listing.hex` : opened.name;
  const notes = [];
  if (readFailure) notes.push(readFailure);
  if (opened && !opened.edited && opened.inexact)
    notes.push("The text box cannot show this file exactly as it is (CR line ends, NUL bytes or " +
      "bytes that are not UTF-8). The result is for the file's own bytes, as the program " +
      "converts them; once you edit the text, what the box shows is converted, as UTF-8.");
  if (current && startsWithBOM(current.bytes))
    notes.push("The listing starts with a byte order mark (\\xEF\\xBB\\xBF), which the program " +
      "reads as part of the first line: save the file without one.");
  fileNote.textContent = notes.join(" ");
  fileNote.hidden = notes.length === 0;
}

// What a screen reader hears of a result: said once the edits pause, and only when it
// differs from what was said last, rather than at every key.
const settleMs = 1000;
let settleTimer = 0;
let announced = "";
function announceResult() {
  clearTimeout(settleTimer);
  settleTimer = setTimeout(() => {
    const text = statusLine.textContent;
    if (text !== announced) announce(announced = text);
  }, settleMs);
}

/** @param {Result} result */
function show(result) {
  const started = performance.now();
  current = result;
  ++runs;
  editor.show(result);
  hexView.show(result);
  const error = result.messages.find((m) => m.kind === "error");
  if (result.failed !== undefined) {
    statusLine.textContent = `The converter failed: ${result.failed}. Your next edit converts again.`;
    statusLine.className = "failed";
  } else if (result.status === 0) {
    statusLine.textContent = "Exit status 0: the whole file, end record included.";
    statusLine.className = "ok";
  } else if (error && error.located) {
    statusLine.textContent = `Exit status ${result.status}: the conversion stopped at line ${error.boxLine}.`;
    statusLine.className = "failed";
  } else {
    statusLine.textContent = `Exit status ${result.status}: ` +
      (error ? shownBytes(withoutLineFeeds(error.text)) : "the conversion failed.");
    statusLine.className = "failed";
  }
  saveButton.hidden = result.status !== 0;
  saveButton.textContent = "Save " + saveName();
  saveNote.textContent = result.status === 0 ? "" : result.failed !== undefined ?
    "Nothing to save: the conversion failed." :
    "Nothing to save: without the end record the records are no file for a programmer.";
  showFileState();
  statusLine.dataset.run = String(runs);
  statusLine.dataset.status = result.failed !== undefined ? "failed" : String(result.status);
  for (const panel of panels) panel.update(result);
  announceResult();
  // For anyone timing the page: its own work on each result and each input event.
  performance.measure("tamsel:show", { start: started });
}

const converter = createConverter({
  onResult: show,
  onBusy(busy) {
    statusLine.classList.toggle("busy", busy);
    if (busy) statusLine.textContent = "Converting…";
  },
  // A failed conversion is shown as a result with nothing in it: nothing to save or run.
  onFailure(reason) {
    const none = new Uint8Array(0);
    show({ failed: reason, status: null, stdout: none, stderr: none, bytes: none, messages: [],
           records: 0, boxLines: listing.value.split("\n").length, memory: 0,
           words: { length: 0, address: new Uint16Array(0), word: new Uint16Array(0),
                    offset: new Uint32Array(0), boxLine: new Uint32Array(0) } });
  },
});

function convertBox() {
  converter.request(() => opened && !opened.edited ? { bytes: opened.bytes } : { text: listing.value });
}

listing.addEventListener("input", () => {
  const started = performance.now();
  changing();
  readFailure = "";
  if (opened) opened.edited = true;
  convertBox();
  keeper.changed();
  performance.measure("tamsel:input", { start: started });
});

fileInput.addEventListener("change", () => {
  const file = fileInput.files[0];
  if (!file) return;
  changing();
  const mine = action;
  // Cleared, so that choosing the same file again reads it again; the name stays shown.
  fileInput.value = "";
  readFile(file).then((bytes) => {
    if (mine !== action) return;
    const text = decoder.decode(bytes);
    listing.value = text;
    readFailure = "";
    opened = { name: file.name, bytes, edited: false,
               inexact: !sameBytes(encoder.encode(listing.value), bytes) };
    for (const listener of openListeners) listener(file.name);
    convertBox();
    keeper.changed(file.name);
  }, (reason) => {
    if (mine !== action) return;
    readFailure = `${file.name} could not be read: ${reason && reason.message || reason}.`;
    convertBox();
  });
});

saveButton.addEventListener("click", () => {
  if (current && current.status === 0) saveBytes(current.stdout, saveName());
});
saveListingButton.addEventListener("click", () => {
  saveBytes(opened && !opened.edited ? opened.bytes : encoder.encode(listing.value), listingName());
});

function base64(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// The one entry for tests, for what the page does not show: the shown result's raw bytes,
// its status, the run counter, and the converter's memory in bytes (failed: the reason a
// conversion failed); and a way to make the worker's next conversion fail.
window.tamselTest = Object.freeze(/** @type {TamselTest} */ ({
  // The Run panel's pin trace as a VCD file's text (null before the first run).
  vcd: () => runPanel.vcd(),
  last() {
    return current && { stdout: base64(current.stdout), stderr: base64(current.stderr),
                        status: current.status, run: runs, memory: current.memory,
                        failed: current.failed === undefined ? null : current.failed };
  },
  failNext(how) {
    if (!["throw", "reject", "uncaught"].includes(how)) throw new Error("failNext: " + how);
    converter.failNext(how);
  },
}));

createAsmField({ listing, input: /** @type {HTMLInputElement} */ ($("asm-input")), words: $("asm-words"), error: $("asm-error"), insert: /** @type {HTMLButtonElement} */ ($("asm-insert")) });

const kept = keeper.restore();
if (kept !== null) listing.value = kept;
showFileState();
convertBox();
