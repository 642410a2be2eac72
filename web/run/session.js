// One run of the Run panel's chip, as a state machine with no DOM: the views subscribe to it
// and show what it says; only its operations change it.
//
//   new Session({ pace, stops, now, schedule })
//     pace       the pace's core (pace.js createPaceCore): how far each part of a slice may go
//     stops      the breakpoints: { flags: Uint8Array (1 at a word address that stops), none() }
//     now        the wall clock in milliseconds (performance.now)
//     schedule   schedule(fn, ms): fn later, in a task of its own (0: as soon as it can)
//
// States (session.state):
//   idle      no run yet
//   running   the chip runs in slices, one task each, at the pace
//   paused    held by the debugger: pausedFor { reason, fresh, interrupt } says why, and
//             `since` the cycles run since the pause before (negative after a step back)
//   waiting   the listing changed and its conversion is on its way; `resumes` is the state
//             it left, which the result takes it back to (or to stopped, "changed")
//   stopped   `reason`: sleep, limit, lost, stop, changed, refused (the file did not load:
//             no chip then)
//
// The EEPROM's cells (session.eeprom) are the page's: erased (0xFF) at first, every run's chip
// reads and writes them, so they are kept from one press of Run to the next, as a chip keeps
// them over a reset; eraseEeprom() erases them while no run is live.
//
// Operations: start({ image, bytes, words, until, held, stimulus, setup }) (stimulus: the
// changes of stimulus.js, at their chip times; setup(chip): the inputs on it at power-on),
// refuse(info), stop(), step(), stepOver(), stepOut(), runTo(addresses), resume(), pause(),
// edit(address, value), stepBack(), changing(), update({ ok, same, words })
// and, inside, slice(), advance(until, steps) and finish(reason).
//
// Events, to subscribe(listener) as listener(event, session):
//   start      a new run: its chip, trace and receiver are the session's now
//   refused    Run pressed, the file did not load: refusal { pc, line, text, noPc }
//   running    going (again): `fresh` true at a run's start
//   progress   the chip went on (a slice, a pause, a step back, the stop)
//   sliced     a slice ended and the run goes on
//   paused     held: see pausedFor
//   stopped    the run ended: see reason
//   waiting    a change: waiting for its conversion
//   words      the run's listing words changed, or became another listing's (stale)
//   stopline   a stopped run's line, for the listing as it is now
//   rewound    a step back: what the chip sent and met is shorter
//   edited     while paused, a register, SREG or an SRAM byte was set by hand
//   eeprom     the EEPROM's cells were erased
//
// An edit is an input of the recorder's (rewind.js), taken again when the steps are run
// again: Step back first takes back the edits made at the pause, newest first, then steps.
import { Chip, erasedEeprom } from "../chip/chip.js";
import { SREG_I, VECTORS } from "../chip/config.js";
import { isCall, isReturn } from "../chip/instructions.js";
import { PinTrace } from "../chip/pin_trace.js";
import { Receiver } from "../chip/usart_rx.js";
import { PERIOD, Recorder } from "./rewind.js";
import { scheduleStimulus } from "./stimulus.js";

export const SLICE_MS = 8;
const STEPS = 16384;          // instructions between looks at the clock: a step-back stretch

// The listing line of the word the chip holds at a word address: the last listing word
// there, as the later record is the one in flash.
export function lineAt(words, address) {
  if (!words) return 0;
  for (let i = words.length - 1; i >= 0; --i) if (words.address[i] === address) return words.boxLine[i];
  return 0;
}

export class Session {
  constructor({ pace, stops, now, schedule }) {
    this.pace = pace;
    this.stops = stops;
    this.now = now;
    this.schedule = schedule;
    this.listeners = [];
    this.state = "idle";
    this.resumes = null;
    this.runs = 0;
    this.pending = null;      // the slice scheduled, if any
    // The run: its chip and what goes with it, from start on.
    this.chip = null;
    this.trace = null;
    this.receiver = null;
    this.recorder = null;
    this.bytes = null;        // the converted file it runs
    this.words = null;        // the listing's words, for its lines
    this.until = 0;           // the time limit, in cycles
    this.reason = null;
    this.stale = false;       // its listing is another's now
    this.goal = null;         // where a Step over or Step out ends: { kind, sp }
    this.leaving = false;     // Continue leaves its own breakpoint first
    this.pausedFor = null;
    this.since = 0;           // cycles from the pause before to this one
    this.heldAt = 0;          // the cycles at the last pause
    this.eeprom = erasedEeprom();
  }

  eraseEeprom() {
    if (this.live) return;
    this.eeprom.fill(0xff);
    this.emit("eeprom");
  }

  subscribe(listener) { this.listeners.push(listener); }
  emit(event, detail) { for (const l of this.listeners) l(event, this, detail); }

  // The state under a wait for a conversion.
  get underlying() { return this.state === "waiting" ? this.resumes : this.state; }
  get going() { return this.underlying === "running"; }
  get held() { return this.underlying === "paused"; }
  get live() { return this.going || this.held; }
  lineAt(pc) { return lineAt(this.words, pc); }

  canStart(result) { return !!result && result.status === 0 && this.state !== "running" && this.state !== "waiting"; }
  canStepBack() {
    return (this.state === "paused" || this.state === "stopped") && !!this.recorder && !this.stale &&
      (this.recorder.count > this.recorder.earliest || this.recorder.edited);
  }

  // A new chip each time: a run starts from power-on, held there for the first step or going.
  start({ image, bytes, words, until, held, stimulus = [], setup = null }) {
    ++this.runs;
    const chip = new Chip(image, this.eeprom);
    if (setup) setup(chip);
    scheduleStimulus(chip, stimulus);
    Object.assign(this, { chip, bytes, words, until, reason: null, stale: false, goal: null, leaving: false,
      since: 0, heldAt: 0 });
    this.trace = new PinTrace(chip);
    this.receiver = new Receiver(chip);
    chip.serialPins.watch(this.receiver);
    this.recorder = new Recorder(chip, () => chip.step(this.until),
      [this.trace, this.receiver, chip.inputs, chip.analog]);
    this.pace.begin();
    this.state = held ? "paused" : "running";
    this.emit("start");
    if (held) {
      this.hold("start", true);
      return;
    }
    this.emit("running", { fresh: true });
    this.emit("progress");
    this.later(0);
  }

  refuse(refusal) {
    ++this.runs;
    Object.assign(this, { chip: null, recorder: null, trace: null, receiver: null, reason: "refused", stale: false });
    this.state = "stopped";
    this.emit("refused", refusal);
  }

  hold(reason, fresh, interrupt = "") {
    this.goal = null;
    this.state = "paused";
    this.pausedFor = { reason, fresh, interrupt };
    this.since = this.chip.cycles - this.heldAt;
    this.heldAt = this.chip.cycles;
    this.pace.pause();
    this.emit("progress");
    this.emit("paused");
  }

  finish(reason) {
    if (this.state === "waiting") this.resumes = "stopped";
    else this.state = "stopped";
    this.reason = reason;
    // After a change the text box holds another listing: its lines are not this run's.
    this.stale = reason === "changed";
    this.emit("progress");
    this.emit("stopped");
  }

  stop() {
    if (this.live) this.finish("stop");
  }

  // A paused run goes on (Continue, or the rest of a Step over or out).
  go() {
    this.state = "running";
    this.emit("running", { fresh: false });
    this.later(0);
  }

  later(wait) {
    if (this.pending && this.pending.runs === this.runs) return;
    const token = { runs: this.runs };
    this.pending = token;
    this.schedule(() => {
      if (this.pending !== token) return;
      this.pending = null;
      this.slice();
    }, wait);
  }

  // The pace says how far each part of the slice may go; a stop at its mark is no limit.
  slice() {
    if (this.state !== "running") return;
    const { until, pace, chip } = this;
    const end = this.now() + SLICE_MS;
    let why = null;
    let reached = true;
    for (;;) {
      const due = pace.budget(chip.cycles, until, STEPS);
      if (due.steps === 0) break;
      why = this.advance(due.until, due.steps);
      if (why === "held") break;
      if (why === "limit" && chip.cycles < until) {
        why = null;
        break;
      }
      if (why) break;
      pace.ran(due.steps);
      if (this.now() >= end) {
        reached = false;
        break;
      }
    }
    if (why === "held") {
      // Paused by the debugger: the wall clock waits too.
      pace.pause();
      this.emit("progress");
      return;
    }
    if (why) {
      this.finish(why);
      return;
    }
    this.emit("progress");
    this.emit("sliced");
    this.later(pace.wait(reached));
  }

  // Up to `steps` steps, stopping before a breakpoint's instruction, where a Step over or
  // Step out ends, or at the chip's own stops: null, "held", or the chip's stop.
  //
  // With no goal, the chip runs in stretches, each up to the recorder's next copy (PERIOD
  // steps apart) or to the end of the slice, whichever is first, and stops itself before a
  // breakpoint's word (the breakpoints' flags); the chip counts the steps of a stretch that
  // stops early, so nothing is run twice. Not over a point where an input recorded before a
  // step back is to be taken again, nor the step that leaves a breakpoint (stepOnce).
  advance(until, steps) {
    const { chip, recorder, goal } = this;
    const flags = this.stops.none() ? null : this.stops.flags;
    for (let i = 0; i < steps; i++) {
      // A stretch may start anywhere: one that had to start on a copy would, once a slice
      // stopped at the pace's mark between two, leave every later step to this slow path.
      const stretch = Math.min(PERIOD - (recorder.count % PERIOD), steps - i);
      if (!goal && !this.leaving && stretch > 1 && recorder.quiet(stretch)) {
        const why = chip.run(until, stretch, flags);
        if (chip.ran > 0) recorder.skipped(chip.ran);
        if (why === "break") {
          this.hold("breakpoint", false);
          return "held";
        }
        if (why) return why;
        i += stretch - 1;
        continue;
      }
      const why = this.stepOnce(until);
      if (why) return why;
    }
    return null;
  }

  // One step of advance: "held" where a breakpoint or the goal holds the run.
  stepOnce(until) {
    const { chip, recorder, goal } = this;
    if (chip.cycles >= until) return "limit";
    // Continue leaves its own breakpoint first.
    if (this.leaving) this.leaving = false;
    else if (this.stops.flags[chip.nextPc] === 1) {
      this.hold("breakpoint", false);
      return "held";
    } else if (goal && goal.kind === "run-to" && goal.at.has(chip.nextPc)) {
      this.hold("run-to", false);
      return "held";
    }
    const word = goal ? chip.wordAt(chip.nextPc) : 0;
    const why = chip.step(until);
    if (why === "lost") recorder.stepped();
    if (why) return why;
    recorder.stepped();
    if (goal && goal.kind !== "run-to") {
      const now = chip.sp;
      if (goal.kind === "step-over" ? now >= goal.sp : isReturn(word) && now > goal.sp) {
        this.hold(goal.kind, false);
        return "held";
      }
    }
    return null;
  }

  // One step, saying when it took an interrupt: interrupts on before, off after, the stack
  // lower and the chip on a vector. No single instruction does all of that.
  oneStep() {
    const { chip } = this;
    const before = { sp: chip.sp, sreg: chip.sreg };
    const why = chip.step(this.until);
    if (why === "lost") this.recorder.stepped();
    if (why) return { why };
    this.recorder.stepped();
    const pc = chip.nextPc;
    const entered = (before.sreg & SREG_I) && !(chip.sreg & SREG_I) && chip.sp < before.sp &&
      pc > 0 && VECTORS.has(pc);
    return { why: null, interrupt: entered ? VECTORS.get(pc) : "" };
  }

  // Step, paused: one instruction (or interrupt entry).
  step() {
    if (this.state !== "paused") return;
    const { why, interrupt } = this.oneStep();
    if (why) this.finish(why);
    else this.hold("step", false, interrupt);
  }

  // A call, or an interrupt taken, is one step: on to where the stack is back at its depth.
  stepOver() {
    if (this.state !== "paused") return;
    const { chip } = this;
    const depth = chip.sp;
    const calls = isCall(chip.wordAt(chip.nextPc));
    const { why, interrupt } = this.oneStep();
    if (why) {
      this.finish(why);
    } else if ((calls || interrupt) && chip.sp < depth) {
      this.goal = { kind: "step-over", sp: depth };
      this.go();
    } else {
      this.hold("step", false, interrupt);
    }
  }

  stepOut() {
    if (this.state !== "paused") return;
    this.goal = { kind: "step-out", sp: this.chip.sp };
    this.leaving = true;
    this.go();
  }

  // On to the first of `addresses` (word addresses: a listing line's instructions), or to a
  // breakpoint or stop before it. From the line it is on, once round first.
  runTo(addresses) {
    if (this.state !== "paused" || addresses.length === 0) return;
    this.goal = { kind: "run-to", at: new Set(addresses) };
    this.leaving = true;
    this.go();
  }

  // While paused: a register (0-31), SREG or an SRAM byte set to `value`.
  edit(address, value) {
    if (this.state !== "paused") return;
    const { chip } = this;
    // Taken now, and again wherever the steps are run again over this count.
    this.recorder.input(() => chip.poke(address, value), "edit");
    this.emit("progress");
    this.emit("edited");
  }

  resume() {
    if (this.state !== "paused") return;
    this.goal = null;
    this.leaving = true;
    this.go();
  }

  pause() {
    if (this.state === "running") this.hold("pause", false);
  }

  stepBack() {
    if (!this.canStepBack()) return;
    const { recorder } = this;
    if (recorder.edited) {
      // An edit taken back: the same step, as before it.
      recorder.undoEdit();
      if (this.state === "paused") {
        this.emit("progress");
        this.emit("edited");
        return;
      }
    } else {
      recorder.goTo(recorder.count - 1);
    }
    this.emit("rewound");
    this.hold("step-back", false);
  }

  // The listing changed: a run never goes on with old words, it waits for the new result.
  changing() {
    if (this.state !== "waiting") {
      this.resumes = this.state;
      this.state = "waiting";
      if (this.resumes === "running") this.pace.pause();
    }
    this.emit("waiting");
  }

  // The new result: `same` when its bytes are this run's (a comment edited, say), whose
  // lines the run then follows; else a live run stops and a stopped one's lines go stale.
  update({ same, words }) {
    const was = this.underlying;
    this.state = was;
    this.resumes = null;
    if (was === "running" || was === "paused") {
      if (same) this.words = words;
      else this.finish("changed");
      this.emit("words");
      if (same && was === "running") this.later(0);
    } else if (this.chip && !this.stale) {
      // After the stop: its line and the notes follow the listing's edits while its bytes stay
      // this run's, and say when they are another's.
      if (same) this.words = words;
      else this.stale = true;
      this.emit("stopline");
      this.emit("words");
    }
  }
}
