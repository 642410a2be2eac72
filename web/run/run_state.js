// #run-state and #run-where, the one module that writes them: the run's state in words and
// data-* attributes (see web/shell.html), from the session's events.
import { announce } from "../ui/announce.js";
import { hexWord } from "../ui/display.js";
import { CLOCK_HZ } from "../chip/config.js";

const REASONS = {
  sleep: "the chip sleeps with nothing enabled that could wake it, for good",
  limit: "the time limit",
  stop: "Stop was pressed",
  changed: "the converted bytes changed",
  lost: "a return with an empty stack: its address came from past the top of SRAM (0x08FF), " +
    "where the simulator has no memory to read, so it cannot go on",
};

const PAUSES = { breakpoint: "at a breakpoint", pause: "where Pause was pressed",
  start: "at power-on, before the first instruction", step: "after a step", "step-over": "after stepping over",
  "step-out": "after stepping out", "step-back": "after a step back", "run-to": "at the caret's line" };

export function seconds(cycles) {
  const s = cycles / CLOCK_HZ;
  return s >= 1 ? s.toFixed(3) : s >= 0.001 ? s.toFixed(4) : s.toFixed(7);
}

// The paused chip in words: where, after how long, and the interrupt or sleep it is in.
function pausedText(chip, pausedFor, line) {
  const pc = chip.nextPc;
  const { interrupt } = pausedFor;
  return `Paused ${PAUSES[pausedFor.reason] || pausedFor.reason}: next is the word at ${hexWord(pc)}` +
    (line ? `, line ${line}` : ", not a word of the listing") +
    `, after ${chip.cycles.toLocaleString("en")} cycles (${seconds(chip.cycles)} s of chip time).` +
    (interrupt ? ` The step took the ${interrupt} interrupt: its vector is at ${hexWord(pc)}.` : "") +
    (chip.sleeping ? ` The chip is asleep (${chip.sleeping.mode.name}) since the sleep at ${hexWord(chip.sleeping.at)}: ` +
      "a step waits for what wakes it." : "");
}

// The stop in words: after how long, why, and where.
function stoppedText(chip, reason, stale, line) {
  return `Stopped after ${seconds(chip.cycles)} s of chip time (${chip.cycles.toLocaleString("en")} cycles): ` +
    `${REASONS[reason]}, at word ${hexWord(chip.pc)}` +
    (line ? `, line ${line}.` : stale ? " of the listing as it was: it has changed since." : ", not a word of the listing.");
}

// #run-where: "Show line N", which selects the line; returns show(line), 0 to hide it.
function createWhere(where, selectLine) {
  where.addEventListener("click", () => {
    const line = Number(where.dataset.line);
    if (line) selectLine(line);
  });
  return (line) => {
    where.hidden = !line;
    where.dataset.line = line || "";
    where.textContent = line ? `Show line ${line}` : "";
  };
}

// Going (again): the state's attributes of a pause or a stop go, a fresh run's count too.
function writeRunning(state, chip, fresh) {
  const data = state.dataset;
  data.state = "running";
  for (const key of ["reason", "pc", "line", "interrupt", ...(fresh ? ["steps"] : [])]) delete data[key];
  if (fresh) {
    data.cycles = 0;
    state.textContent = "Running: 0 s of chip time.";
    announce("Running.");
  } else {
    state.textContent = `Running: ${seconds(chip.cycles)} s of chip time.`;
  }
}

// Paused: why, the next instruction's word, the cycles and steps, the interrupt it took.
function writePaused(state, { chip, pausedFor, recorder }, line) {
  const data = state.dataset;
  data.state = "paused";
  data.reason = pausedFor.reason;
  data.pc = hexWord(chip.nextPc);
  data.cycles = chip.cycles;
  data.steps = recorder.count;
  if (pausedFor.interrupt) data.interrupt = pausedFor.interrupt;
  else delete data.interrupt;
  state.textContent = pausedText(chip, pausedFor, line);
}

// A run going on in words: at the slow pace, the instruction it comes to next too.
function runningText({ chip, pace, recorder }, line) {
  const time = `${seconds(chip.cycles)} s of chip time`;
  if (pace.mode !== "slow") return `Running: ${time}.`;
  return `Running at the slow pace: next is the word at ${hexWord(chip.nextPc)}` +
    (line ? `, line ${line}` : ", not a word of the listing") +
    `, after ${recorder.count.toLocaleString("en")} instructions (${time}).`;
}

// `state`: #run-state; `where`: #run-where, which selects its line through `selectLine`.
export function createRunState({ state, where }, session, selectLine) {
  const data = state.dataset;

  const showWhere = createWhere(where, selectLine);

  function setLine(line) {
    if (line) data.line = line;
    else delete data.line;
    showWhere(line);
  }

  function setStopped(reason, pc, line, text) {
    data.state = "stopped";
    data.reason = reason;
    data.pc = hexWord(pc);
    setLine(line);
    state.textContent = text;
    announce(text);
  }

  // The stop's words, with its line in the listing as it is now, or, once the listing's bytes
  // are another's, saying so.
  function showStop() {
    const { chip, reason, stale } = session;
    const line = stale ? 0 : session.lineAt(chip.pc);
    setStopped(reason, chip.pc, line, stoppedText(chip, reason, stale, line));
  }

  function showRunning(fresh) {
    writeRunning(state, session.chip, fresh);
    showWhere(0);
  }

  function showPaused() {
    const line = session.lineAt(session.chip.nextPc);
    writePaused(state, session, line);
    setLine(line);
  }

  function showRefused({ pc, line, text, noPc }) {
    setStopped("refused", pc, line, text);
    if (noPc) delete data.pc;
    data.cycles = 0;
  }

  const handlers = {
    start: () => { data.run = session.runs; },
    refused: (refusal) => { data.run = session.runs; showRefused(refusal); },
    running: ({ fresh }) => showRunning(fresh),
    progress: () => { data.cycles = session.chip.cycles; },
    sliced: () => { state.textContent = runningText(session, session.lineAt(session.chip.nextPc)); },
    waiting: () => {
      if (session.resumes !== "running") return;
      state.textContent = `Paused at ${seconds(session.chip.cycles)} s of chip time: the listing changed, ` +
        "waiting for its conversion.";
    },
    paused: showPaused,
    stopped: () => {
      data.steps = session.recorder.count;
      delete data.interrupt;
      showStop();
    },
    stopline: showStop,
    words: () => { if (session.state === "paused") setLine(session.lineAt(session.chip.nextPc)); },
  };
  session.subscribe((event, _, detail) => { if (handlers[event]) handlers[event](detail); });
}
