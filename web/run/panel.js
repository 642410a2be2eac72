// The Run panel: the converted file on a simulated ATmega328P, with what it sends on the
// serial port. One run is a session (session.js), which owns the chip, its recorder and the
// pace; this panel starts it and hands each view its elements. The chip runs on the page's
// own thread in short slices, one task each, so typing and Stop get their turn between them.
import { FLASH_BYTES } from "../chip/memory.js";
import { $ } from "../ui/dom.js";
import { hexWord } from "../ui/display.js";
import { sameBytes } from "../ui/files.js";
import { HexError, loadHex } from "../chip/hexload.js";
import { CLOCK_HZ } from "../chip/config.js";
import { createBreakpoints } from "./breakpoints.js";
import { createDebugger } from "./debugger.js";
import { createPaceCore } from "./pace.js";
import { createRunOutput } from "./output.js";
import { createRunState } from "./run_state.js";
import { createRunWatch } from "./run_watch.js";
import { createInputsPanel } from "./inputs_panel.js";
import { Session, lineAt } from "./session.js";

// A slice in a task of its own: at once through a message, later through a timer.
function scheduler() {
  const channel = new MessageChannel();
  const soon = [];
  channel.port1.onmessage = () => soon.shift()();
  return (fn, wait) => {
    if (wait > 0) setTimeout(fn, wait);
    else {
      soon.push(fn);
      channel.port2.postMessage(null);
    }
  };
}

// What the file gives the chip: { image }, or { refusal } saying why it does not load; one
// image a result, so that a Run again starts on the words its last run decoded.
const files = new WeakMap();
function loadFile(result) {
  if (!files.has(result)) files.set(result, readFile(result));
  return files.get(result);
}

function readFile(result) {
  let loaded;
  try {
    loaded = loadHex(result.stdout, FLASH_BYTES);
  } catch (e) {
    if (!(e instanceof HexError)) throw e;
    return { refusal: { pc: 0, line: 0, noPc: true, text: `Not run: the file does not load. ${e.message}.` } };
  }
  if (!loaded.outside) return { image: loaded.image };
  const word = loaded.outside.address >>> 1;
  const line = lineAt(result.words, word);
  return { refusal: { pc: word, line, text: `Not run: the word at ${hexWord(word)}${line ? ` (line ${line})` : ""} ` +
    `is past the ATmega328P's 32 KiB of flash, which ends at word ${hexWord(FLASH_BYTES / 2 - 1)}.` } };
}

// The views over the session, each handed its elements.
function createViews(page, session, breakpoints, begin) {
  createRunState({ state: $("run-state"), where: $("run-where") }, session, page.selectLine);
  const output = createRunOutput({ serialBox: $("serial"), serialCut: $("serial-cut"), usart: $("usart"),
    txOffNote: $("tx-off-note"), runNotes: $("run-notes") }, session);
  const watch = createRunWatch(session, { echo: output.echo, saveName: page.saveName });
  const hand = createInputsPanel({
    list: $("inputs"), pin: /** @type {HTMLSelectElement} */ ($("input-pin")),
    kind: /** @type {HTMLSelectElement} */ ($("input-kind")), to: /** @type {HTMLSelectElement} */ ($("input-to")),
    bounce: /** @type {HTMLInputElement} */ ($("input-bounce")), add: /** @type {HTMLButtonElement} */ ($("input-add")),
    adc: $("adc"), stimulus: /** @type {HTMLTextAreaElement} */ ($("stimulus")), stimulusNote: $("stimulus-note"),
    record: /** @type {HTMLButtonElement} */ ($("stimulus-record")),
  }, session);
  const buttons = {};
  for (const id of ["step", "step-over", "step-out", "continue", "pause", "step-back", "run-to-line"]) buttons[id] = $(id);
  const debug = createDebugger({
    buttons,
    view: { box: $("debug-view"), registers: $("registers"), sreg: $("sreg"), stack: $("stack"),
            memory: $("memory"), io: $("io"), eeprom: $("eeprom") },
    since: $("debug-since"),
    edit: { at: /** @type {HTMLInputElement} */ ($("edit-at")), value: /** @type {HTMLInputElement} */ ($("edit-value")),
            set: /** @type {HTMLButtonElement} */ ($("edit-set")), note: $("edit-note") },
  }, { session, breakpoints, page, begin });
  return { watch, debug, hand };
}

export function createRunPanel(page) {
  const runButton = /** @type {HTMLButtonElement} */ ($("run"));
  const stopButton = /** @type {HTMLButtonElement} */ ($("stop"));
  const eraseButton = /** @type {HTMLButtonElement} */ ($("eeprom-erase"));
  const limitInput = /** @type {HTMLInputElement} */ ($("run-limit"));
  const limitNote = $("run-limit-note");
  const limitScope = $("run-limit-scope");
  // Untouched, the limit is the fast pace's alone: a blink at the real or slow pace goes on
  // until Stop. Once the field is typed in, the limit holds at every pace.
  let limitTyped = false;
  const breakpoints = createBreakpoints({ listing: $("listing"), gutter: $("gutter"), layer: $("gutter-debug"),
    note: $("breakpoint-note"), onChange: () => {} });
  const session = new Session({ pace: createPaceCore({ now: () => performance.now() }), stops: breakpoints,
    now: () => performance.now(), schedule: scheduler() });

  function limitSeconds() {
    const v = Number(limitInput.value);
    return limitInput.value.trim() !== "" && Number.isFinite(v) && v > 0 ? v : NaN;
  }

  function showButtons() {
    runButton.disabled = !session.canStart(page.current());
    stopButton.disabled = !session.live;
    // Something to erase, and no run using it.
    eraseButton.disabled = session.live || session.eeprom.every((b) => b === 0xff);
  }

  // `held`: paused at power-on, for the debugger's first step.
  function start(held) {
    const result = page.current();
    if (!session.canStart(result)) return;
    const limit = limitSeconds();
    limitNote.hidden = !Number.isNaN(limit);
    if (Number.isNaN(limit)) {
      limitInput.setAttribute("aria-invalid", "true");
      return;
    }
    limitInput.removeAttribute("aria-invalid");
    const stimulus = hand.stimulus();
    if (!stimulus) return;
    const { image, refusal } = loadFile(result);
    if (refusal) session.refuse(refusal);
    // The limit as it is now: typing over it during the run changes the next run's.
    else session.start({ image, bytes: result.stdout, words: result.words, held,
      until: limitTyped || session.pace.mode === "fast" ? Math.round(limit * CLOCK_HZ) : Infinity,
      stimulus, setup: (chip) => hand.setup(chip) });
  }

  function showScope() {
    limitScope.dataset.every = limitTyped ? "yes" : "no";
    limitScope.textContent = limitTyped ? "The limit holds at every pace." :
      "At the fast pace only: at the real and slow paces a run goes on until Stop (or a sleep for good).";
  }

  const { watch, debug, hand } = createViews(page, session, breakpoints, () => start(true));
  session.subscribe((event) => { if (event !== "progress" && event !== "sliced") showButtons(); });

  runButton.addEventListener("click", () => start(false));
  stopButton.addEventListener("click", () => session.stop());
  eraseButton.addEventListener("click", () => session.eraseEeprom());
  limitInput.addEventListener("input", () => {
    limitTyped = true;
    showScope();
    if (!Number.isNaN(limitSeconds())) {
      limitNote.hidden = true;
      limitInput.removeAttribute("aria-invalid");
    }
  });
  page.onChange(() => session.changing());
  page.onOpen((name) => breakpoints.opened(name));

  showButtons();
  showScope();
  debug.showButtons();
  return {
    vcd: () => watch.vcd(),
    update(result) {
      session.update({ same: !!session.chip && result.status === 0 && sameBytes(result.stdout, session.bytes),
        words: result.words });
      debug.update(result);
      showButtons();
    },
  };
}
