// The Run panel's debugger: Step, Step over, Step out, Run to the caret's line, Continue, Pause
// and Step back on the session's run (session.js decides what each does), breakpoints on
// listing lines, and the chip's registers and memory while it is paused, with the cycles since
// the pause before and the edits (chip_edit.js). It shows the session's state; it changes it
// only through the session's operations.
import { createChipView } from "./chipview.js";
import { createChipEdit } from "./chip_edit.js";
import { stopAddresses } from "./breakpoints.js";

// Keys no browser takes for itself (F1, F3, F5-F7 and F10-F12 all do something somewhere).
const KEYS = [
  { key: "F4", shift: false, id: "step" },
  { key: "F2", shift: false, id: "step-over" },
  { key: "F2", shift: true, id: "step-out" },
  { key: "F8", shift: false, id: "continue" },
  { key: "F8", shift: false, id: "pause" },
  { key: "F4", shift: true, id: "step-back" },
];

// A key: Shift+F8 a breakpoint on the focused line (the text box's caret line, or a words
// entry's), the others the enabled button they stand for.
function onKey(event, { buttons, actions, breakpoints, page }) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === "F8" && event.shiftKey) {
    const line = page.focusedLine();
    if (breakpoints.caretFocused()) breakpoints.toggleAtCaret();
    else if (line) breakpoints.toggleLine(line);
    else return;
    event.preventDefault();
    return;
  }
  const key = KEYS.find((k) => k.key === event.key && k.shift === event.shiftKey && !buttons[k.id].disabled);
  if (!key) return;
  event.preventDefault();
  actions[key.id]();
}

// Where Run to the caret's line stops: the first instruction that starts on the line in the
// flash, as a breakpoint's, or on the first line after it that has one.
export function runToAddresses(words, line) {
  if (!words || line < 1) return [];
  const lines = new Set();
  for (let i = 0; i < words.length; i++) if (words.boxLine[i] >= line) lines.add(words.boxLine[i]);
  let first = 0, address = 0;
  for (const [l, a] of stopAddresses(words, lines)) if (!first || l < first) [first, address] = [l, a];
  return first ? [address] : [];
}

// The cycles since the pause before, in #debug-since.
function showSince(since, session) {
  const n = session.since;
  since.dataset.cycles = String(n);
  since.textContent = n < 0 ? `${-n} cycle${n === -1 ? "" : "s"} back since the pause before` :
    `${n} cycle${n === 1 ? "" : "s"} since the pause before`;
}

// `elements`: the buttons by id, the chip view's (see chipview.js), #debug-since and the edit's
// (chip_edit.js); `breakpoints` the listing's (breakpoints.js); `page` the page facade
// (markNext, focusedLine, current); `begin()` starts a run held at power-on.
export function createDebugger({ buttons, view: viewElements, since, edit: editElements },
  { session, breakpoints, page, begin }) {
  const view = createChipView(viewElements);
  const edit = createChipEdit({ ...editElements, registers: viewElements.registers, sreg: viewElements.sreg,
    memory: viewElements.memory }, session);

  function markNext(line, pc) {
    breakpoints.markNext(line);
    page.markNext(pc);
  }

  function showNext() {
    const pc = session.chip.nextPc;
    markNext(session.lineAt(pc), pc);
  }

  function showButtons() {
    const held = session.state === "paused";
    const fresh = session.canStart(page.current());
    buttons.step.disabled = !(held || fresh);
    buttons["step-over"].disabled = !(held || fresh);
    buttons["step-out"].disabled = !held;
    buttons.continue.disabled = !held;
    buttons.pause.disabled = session.state !== "running";
    buttons["step-back"].disabled = !session.canStepBack();
    buttons["run-to-line"].disabled = !held;
    edit.show();
  }

  // Step and Step over from an idle or stopped state: a run paused at power-on.
  const orBegin = (act) => () => {
    if (session.state === "paused") act();
    else if (session.state !== "waiting") begin();
  };
  const actions = {
    step: orBegin(() => session.step()),
    "step-over": orBegin(() => session.stepOver()),
    "step-out": () => session.stepOut(),
    continue: () => session.resume(),
    pause: () => session.pause(),
    "step-back": () => session.stepBack(),
    "run-to-line": () => session.runTo(runToAddresses(session.words, breakpoints.caretLine())),
  };
  for (const [id, act] of Object.entries(actions)) buttons[id].addEventListener("click", act);

  document.addEventListener("keydown", (event) => onKey(event, { buttons, actions, breakpoints, page }));

  // At the slow pace the run is there to be watched: the next line, its words entry and the
  // chip view follow each slice, as at a pause.
  let following = false;
  function follow() {
    if (session.pace.mode === "slow") {
      following = true;
      showNext();
      view.show(session.chip.read(), false);
    } else if (following) {
      following = false;
      view.hide();
      markNext(0, null);
    }
  }

  const handlers = {
    start: () => { following = false; view.hide(); markNext(0, null); },
    sliced: follow,
    paused: () => {
      showNext();
      view.show(session.chip.read(), session.pausedFor.fresh);
      showSince(since, session);
    },
    edited: () => view.show(session.chip.read(), false),
    stopped: () => { following = false; markNext(0, null); },
    waiting: () => { breakpoints.edited(); markNext(0, null); },
    words: () => { if (session.state === "paused") showNext(); },
  };
  session.subscribe((event) => {
    if (handlers[event]) handlers[event]();
    if (event !== "progress" && event !== "sliced") showButtons();
  });

  return {
    showButtons,
    // A new result: its words decide where each breakpoint stops.
    update(result) {
      breakpoints.update(result);
      showButtons();
    },
  };
}
