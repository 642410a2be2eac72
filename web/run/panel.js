// The Run panel: the converted file on a simulated ATmega328P, with what it sends on the
// serial port. The chip runs on the page's own thread in short slices, one task each, so
// typing and Stop get their turn between them.
import { announce } from "../ui/announce.js";
import { FLASH_BYTES } from "../chip/memory.js";
import { $ } from "../ui/dom.js";
import { hexWord, shownSerial } from "../ui/display.js";
import { createSerialBox } from "../ui/serial_box.js";
import { sameBytes } from "../ui/files.js";
import { HexError, loadHex } from "../chip/hexload.js";
import { CLOCK_HZ, Chip, describeSetting } from "../chip/chip.js";
import { createRunWatch } from "./run_watch.js";
import { createDebugger } from "./debugger.js";

const SLICE_MS = 8;
const STEPS = 16384;          // instructions between looks at the clock: a step-back stretch

const REASONS = {
  sleep: "the chip sleeps with nothing enabled that could wake it, for good",
  limit: "the time limit",
  stop: "Stop was pressed",
  changed: "the converted bytes changed",
  lost: "a return with an empty stack: its address came from past the top of SRAM (0x08FF), " +
    "where the simulator has no memory to read, so it cannot go on",
};

const times = (n, one, many) => (n === 1 ? one : `${n} ${many}`);

// A note in words a learner understands: what happened where, and what a chip does.
function noteText(n, line) {
  const where = `${hexWord(n.pc)}${line ? ` (line ${line})` : ""}`;
  switch (n.kind) {
    case "tx-off":
      return `The word at ${where} wrote UDR0 with the transmitter off (TXEN0 clear in UCSR0B): ` +
        `a chip sends nothing then (${times(n.count, "1 byte", "bytes in all")}).`;
    case "sleep-without-se":
      return `\`sleep\` at ${where} did nothing: SMCR's SE bit is clear, so a chip runs on` +
        `${n.count > 1 ? ` (${n.count} times)` : ""}. Set SE (and the sleep mode) in SMCR first.`;
    case "udr-dropped":
      return `The word at ${where} wrote UDR0 while UDRE0 was clear (the byte before still waiting ` +
        `to go): a chip drops such a byte, so it is not in the serial output ` +
        `(${times(n.count, "one byte", "bytes dropped")}). Wait for UDRE0 in UCSR0A before each write.`;
    case "watchdog-reset":
      return `The watchdog reset the chip at ${where}: the program starts again from word 0 with ` +
        `every I/O register as after a reset (the transmitter off), and WDRF in MCUSR keeps the ` +
        `watchdog on until the program clears WDRF and then WDE (${times(n.count, "one reset", "resets")}).`;
    case "wrapped":
      return `The program counter went past its ends at ${where}: it has 14 bits, so below word 0 ` +
        `is word 0x3FFF and after 0x3FFF comes word 0, as on a chip` +
        `${n.count > 1 ? ` (${n.count} times)` : ""}.`;
    default:
      return `${n.kind} at ${where}`;
  }
}

// The listing line of the word the chip holds at a word address: the last listing word
// there, as the later record is the one in flash.
function lineAt(words, address) {
  if (!words) return 0;
  for (let i = words.length - 1; i >= 0; --i) if (words.address[i] === address) return words.boxLine[i];
  return 0;
}

function seconds(cycles) {
  const s = cycles / CLOCK_HZ;
  return s >= 1 ? s.toFixed(3) : s >= 0.001 ? s.toFixed(4) : s.toFixed(7);
}

export function createRunPanel(page) {
  const runButton = $("run");
  const stopButton = $("stop");
  const limitInput = $("run-limit");
  const limitNote = $("run-limit-note");
  const state = $("run-state");
  const where = $("run-where");
  const usart = $("usart");
  const txOffNote = $("tx-off-note");
  const runNotes = $("run-notes");
  const serial = createSerialBox({ box: $("serial"), cut: $("serial-cut"), what: "sent" });
  // Bytes sent into the chip, shown in the output with local echo on, in elements of their own.
  const watch = createRunWatch({
    echo: (bytes) => serial.echo(shownSerial(bytes)),
    saveName: page.saveName,
  });

  let run = null;       // { chip, bytes, words, until, notes, paused, going }
  let runs = 0;
  const channel = new MessageChannel();
  channel.port1.onmessage = slice;

  function limitSeconds() {
    const v = Number(limitInput.value);
    return limitInput.value.trim() !== "" && Number.isFinite(v) && v > 0 ? v : NaN;
  }

  function canRun() {
    const result = page.current();
    return !!result && result.status === 0 && !(run && run.going);
  }

  function showButtons() {
    runButton.disabled = !canRun();
    stopButton.disabled = !(run && (run.going || run.held));
    debug.showButtons();
  }

  function showWhere(line) {
    where.hidden = !line;
    where.dataset.line = line || "";
    where.textContent = line ? `Show line ${line}` : "";
  }

  function showProgress() {
    const { chip } = run;
    // Of a flood, the last part only (serial_box.js): no slice lays out megabytes of text.
    if (chip.sent.length > serial.total) serial.append(chip.sent.slice(serial.total));
    watch.show();
    usart.textContent = chip.setting ? "USART0 at its first byte: " + describeSetting(chip.setting)
      : "USART0: nothing sent yet.";
    state.dataset.cycles = chip.cycles;
    showNotes();
    if (chip.unsent.length > 0) {
      const first = chip.unsent[0];
      const line = lineAt(run.words, first.pc);
      const n = chip.unsent.length;
      txOffNote.textContent = `The program wrote ${n} byte${n === 1 ? "" : "s"} to UDR0 with the ` +
        `transmitter off (TXEN0 clear in UCSR0B), the first by the word at ${hexWord(first.pc)}` +
        `${line ? ` (line ${line})` : ""}. A chip sends nothing then, so ${n === 1 ? "it is" : "they are"} ` +
        `not in the serial output: ${shownSerial(chip.unsent.map((u) => u.byte).slice(0, 64), 0)}` +
        `${n > 64 ? " …" : ""}`;
      txOffNote.dataset.count = n;
      txOffNote.hidden = false;
    } else if (!txOffNote.hidden) {
      // A step back to before the first such byte.
      txOffNote.hidden = true;
      delete txOffNote.dataset.count;
    }
  }

  // The run's notes, one element per kind, each in its first time's words.
  function showNotes() {
    const { chip } = run;
    for (let i = 0; i < chip.notes.length; i++) {
      const n = chip.notes[i];
      let el = run.notes[i];
      if (!el) {
        el = document.createElement("li");
        el.dataset.note = n.kind;
        el.dataset.pc = hexWord(n.pc);
        const line = lineAt(run.words, n.pc);
        if (line) el.dataset.line = line;
        run.notes.push(el);
        runNotes.append(el);
        runNotes.hidden = false;
      }
      if (el.dataset.count !== String(n.count)) {
        el.dataset.count = n.count;
        el.textContent = noteText(n, Number(el.dataset.line) || 0);
      }
    }
  }

  // The serial text again from the start: a step back took bytes away.
  function redraw() {
    serial.rewrite(run.chip.sent);
    for (const el of run.notes.splice(run.chip.notes.length)) el.remove();
    runNotes.hidden = run.notes.length === 0;
    showProgress();
  }

  function setStopped(reason, pc, line, text) {
    state.dataset.state = "stopped";
    state.dataset.reason = reason;
    state.dataset.pc = hexWord(pc);
    if (line) state.dataset.line = line;
    else delete state.dataset.line;
    state.textContent = text;
    announce(text);
    showWhere(line);
  }

  // The stop's words, with its line in the listing as it is now (`words`), or, once the
  // listing's bytes are another's, saying so.
  function showStop() {
    const { chip, reason, stale } = run;
    const line = stale ? 0 : lineAt(run.words, chip.pc);
    setStopped(reason, chip.pc, line,
      `Stopped after ${seconds(chip.cycles)} s of chip time (${chip.cycles.toLocaleString("en")} cycles): ` +
      `${REASONS[reason]}, at word ${hexWord(chip.pc)}` +
      (line ? `, line ${line}.` : stale ? " of the listing as it was: it has changed since." : ", not a word of the listing."));
  }

  function finish(reason) {
    run.going = false;
    run.held = false;
    run.reason = reason;
    // After a change the text box holds another listing: its lines are not this run's.
    run.stale = reason === "changed";
    debug.stopped(run);
    showProgress();
    watch.end();
    showStop();
    showButtons();
  }

  // The notes' lines again, for the listing as it is now, or none once it is another's.
  function relabelNotes() {
    run.notes.forEach((el, i) => {
      const n = run.chip.notes[i];
      const line = run.stale ? 0 : lineAt(run.words, n.pc);
      if (line) el.dataset.line = line;
      else delete el.dataset.line;
      el.textContent = noteText(n, line) + (run.stale ? " (The listing has changed since.)" : "");
    });
  }

  function slice() {
    if (!run || !run.going || run.paused) return;
    const { until } = run;
    const end = performance.now() + SLICE_MS;
    let why = null;
    let reached = true;
    // The pace says how far each part of the slice may go; a stop at its mark is no limit.
    for (;;) {
      const due = watch.pace.budget(run.chip, until, STEPS);
      if (due.steps === 0) break;
      why = debug.advance(run, due.until, due.steps);
      if (why === "held") break;
      if (why === "limit" && run.chip.cycles < until) {
        why = null;
        break;
      }
      if (!why) watch.pace.ran(due.steps);
      if (why) break;
      if (performance.now() >= end) {
        reached = false;
        break;
      }
    }
    if (why === "held") {
      // Paused by the debugger: the wall clock waits too.
      watch.pause();
      watch.show();
      return;
    }
    if (why) {
      finish(why);
      return;
    }
    showProgress();
    state.textContent = `Running: ${seconds(run.chip.cycles)} s of chip time.`;
    const wait = watch.pace.wait(reached);
    const current = run;
    if (wait > 0) setTimeout(() => { if (run === current) slice(); }, wait);
    else channel.port2.postMessage(null);
  }

  // `held`: paused at power-on, for the debugger's first step.
  function start(held) {
    const result = page.current();
    if (!canRun()) return null;
    const limit = limitSeconds();
    limitNote.hidden = !Number.isNaN(limit);
    if (Number.isNaN(limit)) {
      limitInput.setAttribute("aria-invalid", "true");
      return;
    }
    limitInput.removeAttribute("aria-invalid");
    ++runs;
    state.dataset.run = runs;
    serial.clear();
    txOffNote.hidden = true;
    txOffNote.textContent = "";
    delete txOffNote.dataset.count;
    runNotes.replaceChildren();
    runNotes.hidden = true;
    usart.textContent = "";
    let loaded;
    try {
      loaded = loadHex(result.stdout, FLASH_BYTES);
    } catch (e) {
      if (!(e instanceof HexError)) throw e;
      run = null;
      setStopped("refused", 0, 0, `Not run: the file does not load. ${e.message}.`);
      delete state.dataset.pc;
      state.dataset.cycles = 0;
      showButtons();
      return null;
    }
    if (loaded.outside) {
      const word = loaded.outside.address >>> 1;
      const line = lineAt(result.words, word);
      run = null;
      state.dataset.cycles = 0;
      setStopped("refused", word, line,
        `Not run: the word at ${hexWord(word)}${line ? ` (line ${line})` : ""} is past the ` +
        `ATmega328P's 32 KiB of flash, which ends at word ${hexWord(FLASH_BYTES / 2 - 1)}.`);
      showButtons();
      return null;
    }
    // A new chip each time: a run starts from power-on.
    // The limit as it is now: typing over it during the run changes the next run's.
    run = { chip: new Chip(loaded.image), bytes: result.stdout, words: result.words,
            until: Math.round(limit * CLOCK_HZ), notes: [], paused: false, going: !held };
    run.riders = watch.begin(run.chip);
    debug.started(run);
    if (held) return run;
    state.dataset.state = "running";
    for (const key of ["reason", "pc", "line", "steps", "interrupt"]) delete state.dataset[key];
    state.dataset.cycles = 0;
    state.textContent = "Running: 0 s of chip time.";
    announce("Running.");
    showWhere(0);
    showProgress();
    showButtons();
    channel.port2.postMessage(null);
    return run;
  }

  // A paused run goes on (Continue, or the rest of a Step over or out).
  function resume() {
    run.going = true;
    state.dataset.state = "running";
    for (const key of ["reason", "pc", "line", "interrupt"]) delete state.dataset[key];
    state.textContent = `Running: ${seconds(run.chip.cycles)} s of chip time.`;
    showWhere(0);
    showButtons();
    channel.port2.postMessage(null);
  }

  const debug = createDebugger(page, {
    current: () => run,
    canStart: canRun,
    begin: () => start(true),
    resume,
    finish,
    progress: showProgress,
    redraw,
    showWhere,
    showButtons,
    // The pace's wall clock waits while the debugger holds the run.
    held: () => watch.pause(),
    lineAt: (pc) => lineAt(run && run.words, pc),
  });

  runButton.addEventListener("click", () => start(false));
  stopButton.addEventListener("click", () => {
    if (run && (run.going || run.held)) finish("stop");
  });
  where.addEventListener("click", () => {
    const line = Number(where.dataset.line);
    if (line) page.selectLine(line);
  });
  limitInput.addEventListener("input", () => {
    if (!Number.isNaN(limitSeconds())) {
      limitNote.hidden = true;
      limitInput.removeAttribute("aria-invalid");
    }
  });

  // A run never goes on with old words: it waits for the new result, and goes on only if
  // the bytes are the same (a comment edited, say).
  page.onChange(() => {
    if (run && run.going) {
      run.paused = true;
      watch.pause();
      state.textContent = `Paused at ${seconds(run.chip.cycles)} s of chip time: the listing changed, ` +
        "waiting for its conversion.";
    }
    runButton.disabled = true;
    debug.changing();
  });

  showButtons();
  return {
    vcd: () => watch.vcd(),
    update(result) {
      const same = !!run && result.status === 0 && sameBytes(result.stdout, run.bytes);
      if (run && (run.going || run.held)) {
        if (same) {
          // The lines follow the edit: the notes' too.
          run.words = result.words;
          relabelNotes();
          if (run.paused) {
            run.paused = false;
            channel.port2.postMessage(null);
          }
        } else {
          finish("changed");
          relabelNotes();
        }
      } else if (run && !run.stale) {
        // After the stop: "Show line N" and the notes follow the listing's edits while its
        // bytes stay this run's, and say when they are another's.
        if (same) run.words = result.words;
        else run.stale = true;
        showStop();
        relabelNotes();
      }
      debug.update(result);
      showButtons();
    },
  };
}
