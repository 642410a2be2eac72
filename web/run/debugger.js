// The Run panel's debugger: Step, Step over, Step out, Continue, Pause and Step back on the
// chip of the Run panel's run, breakpoints on listing lines, and the chip's registers and
// memory while it is paused. The run itself (its slices, its stops, its serial text) stays
// the Run panel's; this decides where a run pauses, and what a paused run shows.
import { createBreakpoints } from "./breakpoints.js";
import { createChipView } from "./chipview.js";
import { hexWord } from "../ui/display.js";
import { PERIOD, Recorder } from "./rewind.js";
import { CLOCK_HZ } from "../chip/chip.js";
import { SREG_I, VECTORS } from "../chip/config.js";
import { isCall, isReturn } from "../chip/instructions.js";

const $ = (id) => document.getElementById(id);

function seconds(cycles) {
  const s = cycles / CLOCK_HZ;
  return s >= 1 ? s.toFixed(3) : s >= 0.001 ? s.toFixed(4) : s.toFixed(7);
}

// Keys no browser takes for itself (F1, F3, F5-F7 and F10-F12 all do something somewhere).
const KEYS = [
  { key: "F4", shift: false, id: "step" },
  { key: "F2", shift: false, id: "step-over" },
  { key: "F2", shift: true, id: "step-out" },
  { key: "F8", shift: false, id: "continue" },
  { key: "F8", shift: false, id: "pause" },
  { key: "F4", shift: true, id: "step-back" },
];

export function createDebugger(page, panel) {
  const state = $("run-state");
  const buttons = {};
  for (const id of ["step", "step-over", "step-out", "continue", "pause", "step-back"]) buttons[id] = $(id);
  const words = $("words");
  const view = createChipView({
    box: $("debug-view"), registers: $("registers"), sreg: $("sreg"), stack: $("stack"),
    memory: $("memory"), io: $("io"),
  });
  const breakpoints = createBreakpoints({
    listing: $("listing"), gutter: $("gutter"), layer: $("gutter-debug"), onChange: () => {},
  });
  const flags = breakpoints.flags;
  let waiting = false;   // a change is on its way to a result
  let nextEntry = null;  // the words view's entry marked as next
  let scrolling = false;

  function markNext(line, pc) {
    breakpoints.markNext(line);
    if (nextEntry) {
      nextEntry.classList.remove("w-next");
      delete nextEntry.dataset.next;
    }
    nextEntry = pc === null ? null : words.querySelector(`[data-address="${hexWord(pc)}"]`);
    if (nextEntry) {
      nextEntry.classList.add("w-next");
      nextEntry.dataset.next = "yes";
    }
    // Into view once a frame, not at every step: reading a position lays the page out.
    if (!scrolling) {
      scrolling = true;
      requestAnimationFrame(() => {
        scrolling = false;
        if (!nextEntry) return;
        const top = nextEntry.offsetTop - words.offsetTop;
        if (top < words.scrollTop || top > words.scrollTop + words.clientHeight - 18)
          words.scrollTop = Math.max(0, top - words.clientHeight / 3);
      });
    }
  }

  // Paused: the next instruction's word, line and cycle count, and what the chip holds.
  function hold(run, reason, fresh, interrupt) {
    run.going = false;
    run.held = true;
    run.goal = null;
    if (panel.held) panel.held();
    const chip = run.chip;
    const pc = chip.nextPc;
    const line = showLine(run);
    panel.progress();
    state.dataset.state = "paused";
    state.dataset.reason = reason;
    state.dataset.pc = hexWord(pc);
    state.dataset.cycles = chip.cycles;
    state.dataset.steps = run.recorder.count;
    if (interrupt) state.dataset.interrupt = interrupt;
    else delete state.dataset.interrupt;
    const why = { breakpoint: "at a breakpoint", pause: "Pause was pressed", start: "at power-on, before the first instruction",
      step: "after a step", "step-over": "after stepping over", "step-out": "after stepping out",
      "step-back": "after a step back" }[reason] || reason;
    state.textContent = `Paused ${why}: next is the word at ${hexWord(pc)}` +
      (line ? `, line ${line}` : ", not a word of the listing") +
      `, after ${chip.cycles.toLocaleString("en")} cycles (${seconds(chip.cycles)} s of chip time).` +
      (interrupt ? ` The step took the ${interrupt} interrupt: its vector is at ${hexWord(pc)}.` : "") +
      (chip.sleeping ? ` The chip is asleep (${chip.sleeping.mode.name}) since the sleep at ${hexWord(chip.sleeping.at)}: ` +
        "a step waits for what wakes it." : "");
    view.show(chip.read(), fresh);
    panel.showButtons();
  }

  // The next instruction's line, in the state, the gutter and the words view.
  function showLine(run) {
    const pc = run.chip.nextPc;
    const line = panel.lineAt(pc);
    if (line) state.dataset.line = line;
    else delete state.dataset.line;
    panel.showWhere(line);
    markNext(line, pc);
    return line;
  }

  // The run's slice: up to `steps` steps, stopping before a breakpoint's instruction, where a
  // Step over or Step out ends, or at the Run panel's own stops.
  //
  // With no breakpoint and no goal, the chip runs in stretches, each up to the recorder's
  // next copy (PERIOD steps apart) or to the end of the slice, whichever is first; the chip
  // counts the steps of a stretch that stops early, so nothing is run twice. Not over a point
  // where an input recorded before a step back is to be taken again.
  function advance(run, until, steps) {
    const { chip, recorder } = run;
    const goal = run.goal;
    const fast = !goal && breakpoints.none();
    for (let i = 0; i < steps; i++) {
      // A stretch may start anywhere: one that had to start on a copy would, once a slice
      // stopped at the pace's mark between two, leave every later step to this slow path.
      const stretch = Math.min(PERIOD - (recorder.count % PERIOD), steps - i);
      if (fast && stretch > 1 && recorder.quiet(stretch)) {
        run.leaving = false;
        const why = chip.run(until, stretch);
        if (chip.ran > 0) recorder.skipped(chip.ran);
        if (why) return why;
        i += stretch - 1;
        continue;
      }
      if (chip.cycles >= until) return "limit";
      // Continue leaves its own breakpoint first.
      if (run.leaving) run.leaving = false;
      else if (flags[chip.nextPc] === 1) {
        hold(run, "breakpoint", false);
        return "held";
      }
      const word = goal ? chip.wordAt(chip.nextPc) : 0;
      const why = chip.step(until);
      if (why === "lost") recorder.stepped();
      if (why) return why;
      recorder.stepped();
      if (goal) {
        const now = chip.sp;
        if (goal.kind === "step-over" ? now >= goal.sp : isReturn(word) && now > goal.sp) {
          hold(run, goal.kind, false);
          return "held";
        }
      }
    }
    return null;
  }

  // One step, saying when it took an interrupt: interrupts on before, off after, the stack
  // lower and the chip on a vector. No single instruction does all of that.
  function oneStep(run) {
    const chip = run.chip;
    const before = { sp: chip.sp, sreg: chip.sreg };
    const why = chip.step(run.until);
    if (why === "lost") run.recorder.stepped();
    if (why) return { why };
    run.recorder.stepped();
    const pc = chip.nextPc;
    const entered = (before.sreg & SREG_I) && !(chip.sreg & SREG_I) && chip.sp < before.sp &&
      pc > 0 && VECTORS.has(pc);
    return { why: null, interrupt: entered ? VECTORS.get(pc) : "" };
  }

  function current() {
    const run = panel.current();
    return run && run.held && !waiting ? run : null;
  }

  function step() {
    if (waiting) return;
    let run = current();
    if (!run) {
      // From an idle or stopped state: a paused run from power-on.
      run = panel.begin();
      if (run) hold(run, "start", true);
      return;
    }
    const { why, interrupt } = oneStep(run);
    if (why) panel.finish(why);
    else hold(run, "step", false, interrupt);
  }

  function stepOver() {
    let run = current();
    if (!run) {
      step();
      return;
    }
    const chip = run.chip;
    const depth = chip.sp;
    const calls = isCall(chip.wordAt(chip.nextPc));
    const { why, interrupt } = oneStep(run);
    if (why) {
      panel.finish(why);
      return;
    }
    // A call, or an interrupt taken, is one step: on to where the stack is back at its depth.
    if ((calls || interrupt) && chip.sp < depth) {
      run.goal = { kind: "step-over", sp: depth };
      run.held = false;
      panel.resume();
      return;
    }
    hold(run, "step", false, interrupt);
  }

  function stepOut() {
    const run = current();
    if (!run) return;
    run.goal = { kind: "step-out", sp: run.chip.sp };
    run.leaving = true;
    run.held = false;
    panel.resume();
  }

  function resume() {
    const run = current();
    if (!run) return;
    run.goal = null;
    run.leaving = true;
    run.held = false;
    panel.resume();
  }

  function pause() {
    const run = panel.current();
    if (run && run.going && !run.paused) hold(run, "pause", false);
  }

  function stepBack() {
    const run = panel.current();
    if (!canStepBack(run)) return;
    run.recorder.goTo(run.recorder.count - 1);
    panel.redraw();
    hold(run, "step-back", false);
  }

  function canStepBack(run) {
    return !!run && !waiting && !run.going && !!run.recorder && !run.stale &&
      run.recorder.count > run.recorder.earliest;
  }

  function showButtons() {
    const run = panel.current();
    const held = !!current();
    const going = !!run && run.going;
    const fresh = panel.canStart() && !waiting;
    buttons.step.disabled = !(held || fresh);
    buttons["step-over"].disabled = !(held || fresh);
    buttons["step-out"].disabled = !held;
    buttons.continue.disabled = !held;
    buttons.pause.disabled = !going || !!run.paused;
    buttons["step-back"].disabled = !canStepBack(run);
  }

  const actions = { step, "step-over": stepOver, "step-out": stepOut, continue: resume, pause,
    "step-back": stepBack };
  for (const [id, act] of Object.entries(actions)) buttons[id].addEventListener("click", act);

  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "F8" && event.shiftKey) {
      // A breakpoint on the focused line: the text box's caret line, or a words entry's.
      const focus = document.activeElement;
      if (focus && focus.id === "listing") breakpoints.toggleAtCaret();
      else if (focus && focus.dataset && focus.dataset.line && words.contains(focus))
        breakpoints.toggleLine(Number(focus.dataset.line));
      else return;
      event.preventDefault();
      return;
    }
    const key = KEYS.find((k) => k.key === event.key && k.shift === event.shiftKey && !buttons[k.id].disabled);
    if (!key) return;
    event.preventDefault();
    actions[key.id]();
  });

  return {
    advance,
    showButtons,
    // A new run's chip: its steps counted and copied from power-on.
    started(run) {
      run.recorder = new Recorder(run.chip, () => run.chip.step(run.until), run.riders || []);
      run.held = false;
      run.goal = null;
      view.hide();
      markNext(0, null);
    },
    stopped(run) {
      if (run.recorder) state.dataset.steps = run.recorder.count;
      delete state.dataset.interrupt;
      markNext(0, null);
    },
    changing() {
      waiting = true;
      markNext(0, null);
      showButtons();
    },
    update(result) {
      waiting = false;
      breakpoints.update(result);
      const run = panel.current();
      if (run && run.held) showLine(run);
      showButtons();
    },
  };
}
