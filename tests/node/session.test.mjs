// run/session.js: one run's states and transitions on the page's chip, with no page: a
// fake clock and a queue of scheduled slices that the test runs. Idle, then running or
// paused at power-on; Step, Step over and out, Continue, Pause, breakpoints and Step back
// while paused; waiting for a conversion while the listing changes; stopped with a reason.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { Session, lineAt } = await loadWeb("run/session.js");
const { createPaceCore } = await loadWeb("run/pace.js");

// Programs as words from word 0, the rest of the flash erased.
function flash(words) {
  const image = new Uint8Array(0x8000).fill(0xff);
  words.forEach((w, i) => { image[2 * i] = w & 0xff; image[2 * i + 1] = w >> 8; });
  return image;
}
const NOP = 0x0000, LOOP = 0xcfff;          // rjmp .-1
// 0: call 0x0004; 2: nop; 3: rjmp .-1; 4: nop; 5: ret
const CALLS = [0x940e, 0x0004, NOP, LOOP, NOP, 0x9508];
// 0: ldi r16, 5; 1: out SMCR, r16 (power-down, SE); 2: cli; 3: sleep
const SLEEPS = [0xe005, 0xbf03, 0x94f8, 0x9588];
const NOPS = [NOP, NOP, NOP, NOP, 0xcffb];  // four nops, then rjmp to 0
const OK = { status: 0 };

// A session on a fast pace whose clock goes 1 ms a look, its slices run by `drain`.
function session({ stops = [] } = {}) {
  const clock = { ms: 0 };
  const queue = [];
  const flags = new Uint8Array(0x4000);
  for (const a of stops) flags[a] = 1;
  const s = new Session({
    pace: createPaceCore({ now: () => clock.ms, mode: "fast" }),
    stops: { flags, none: () => stops.length === 0 },
    now: () => ++clock.ms,
    schedule: (fn, wait) => queue.push({ fn, wait }),
  });
  const events = [];
  s.subscribe((event) => events.push(event));
  // Runs the scheduled slices, at most `most` of them.
  const drain = (most = 100) => {
    for (let i = 0; i < most && queue.length; i++) queue.shift().fn();
  };
  return { s, events, queue, drain, flags };
}

const start = (s, words, held, until = 16e6) =>
  s.start({ image: flash(words), bytes: new Uint8Array([1]), words: null, until, held });

test("idle until a start; a start held is paused at power-on, before the first instruction", () => {
  const { s, events, queue } = session();
  assert.equal(s.state, "idle");
  assert.equal(s.canStart(OK), true);
  assert.equal(s.canStart({ status: 1 }), false);
  assert.equal(s.canStart(null), false);
  start(s, CALLS, true);
  assert.equal(s.state, "paused");
  assert.deepEqual(s.pausedFor, { reason: "start", fresh: true, interrupt: "" });
  assert.deepEqual(events, ["start", "progress", "paused"]);
  assert.equal(queue.length, 0, "nothing scheduled while paused");
  assert.equal(s.chip.nextPc, 0);
  assert.equal(s.recorder.count, 0);
  assert.equal(s.runs, 1);
  assert.equal(s.canStepBack(), false, "no step to go back to");
});

test("a start going runs in slices until its stop, and says why", () => {
  const { s, events, drain } = session();
  start(s, SLEEPS, false);
  assert.equal(s.state, "running");
  assert.deepEqual(events, ["start", "running", "progress"]);
  assert.equal(s.canStart(OK), false, "no second run while one goes");
  drain();
  assert.equal(s.state, "stopped");
  assert.equal(s.reason, "sleep");
  assert.equal(s.chip.pc, 3);
  assert.deepEqual(events.slice(-2), ["progress", "stopped"]);
  assert.equal(s.canStart(OK), true);
  assert.equal(s.canStepBack(), true, "a stopped run steps back");
});

test("the time limit stops a run at its cycle", () => {
  const { s, drain } = session();
  start(s, NOPS, false, 1000);
  drain();
  assert.equal(s.state, "stopped");
  assert.equal(s.reason, "limit");
  assert.equal(s.chip.cycles, 1000);
});

test("Step: one instruction; Step over a call: on to its return; Step out: on past the ret", () => {
  const { s, drain } = session();
  start(s, CALLS, true);
  s.stepOver();
  assert.equal(s.state, "running", "a call steps over in slices");
  drain();
  assert.equal(s.state, "paused");
  assert.equal(s.pausedFor.reason, "step-over");
  assert.equal(s.chip.nextPc, 2);
  assert.equal(s.chip.sp, 0x08ff);
  // Back at power-on by a new run: Step into the call, then out.
  start(s, CALLS, true);
  s.step();
  assert.equal(s.pausedFor.reason, "step");
  assert.equal(s.chip.nextPc, 4);
  assert.equal(s.chip.sp, 0x08fd, "the return address pushed");
  s.stepOut();
  drain();
  assert.equal(s.pausedFor.reason, "step-out");
  assert.equal(s.chip.nextPc, 2);
  // Step over what is no call is a step.
  s.stepOver();
  assert.equal(s.state, "paused");
  assert.equal(s.pausedFor.reason, "step");
  assert.equal(s.chip.nextPc, 3);
});

test("Continue runs to a breakpoint, and from it leaves it first", () => {
  const { s, drain } = session({ stops: [2] });
  start(s, NOPS, true);
  s.resume();
  drain();
  assert.equal(s.pausedFor.reason, "breakpoint");
  assert.equal(s.chip.nextPc, 2);
  assert.equal(s.recorder.count, 2);
  s.resume();
  drain();
  assert.equal(s.chip.nextPc, 2, "once round the loop");
  assert.equal(s.recorder.count, 7);
});

test("Pause holds a running run; the operations of a paused run do nothing while it runs", () => {
  const { s, drain } = session();
  start(s, NOPS, false);
  s.step();
  s.stepOut();
  s.resume();
  s.stepBack();
  assert.equal(s.state, "running");
  s.pause();
  assert.equal(s.state, "paused");
  assert.equal(s.pausedFor.reason, "pause");
  const at = s.recorder.count;
  drain();
  assert.equal(s.recorder.count, at, "a slice scheduled before the pause runs nothing");
});

test("Step back: the chip as it was a step before, the serial text and notes going back with it", () => {
  const { s, events } = session();
  start(s, CALLS, true);
  s.step();
  s.step();
  assert.equal(s.chip.nextPc, 5);
  events.length = 0;
  s.stepBack();
  assert.deepEqual(events, ["rewound", "progress", "paused"]);
  assert.equal(s.pausedFor.reason, "step-back");
  assert.equal(s.chip.nextPc, 4);
  assert.equal(s.recorder.count, 1);
  s.stepBack();
  assert.equal(s.chip.nextPc, 0);
  assert.equal(s.canStepBack(), false, "at power-on");
  s.stepBack();
  assert.equal(s.recorder.count, 0);
});

test("a change while running waits for its conversion: the same bytes go on, others stop it", () => {
  const { s, events, drain } = session();
  start(s, NOPS, false);
  drain(1);
  s.changing();
  assert.equal(s.state, "waiting");
  assert.equal(s.resumes, "running");
  assert.equal(s.going, true);
  assert.equal(s.canStart(OK), false);
  const at = s.recorder.count;
  drain();
  assert.equal(s.recorder.count, at, "no slice runs while waiting");
  s.changing();
  assert.equal(s.resumes, "running", "a second change waits on");
  s.update({ same: true, words: null });
  assert.equal(s.state, "running");
  assert.ok(events.includes("words"));
  drain(1);
  assert.ok(s.recorder.count > at, "it goes on");
  s.changing();
  s.update({ same: false, words: null });
  assert.equal(s.state, "stopped");
  assert.equal(s.reason, "changed");
  assert.equal(s.stale, true);
  assert.equal(s.canStepBack(), false, "another listing's run does not step back");
});

test("a change while paused waits, then is paused again; Stop while waiting stops it", () => {
  const { s } = session();
  start(s, CALLS, true);
  s.changing();
  assert.equal(s.state, "waiting");
  assert.equal(s.held, true);
  s.step();
  assert.equal(s.recorder.count, 0, "no step while waiting");
  s.update({ same: true, words: null });
  assert.equal(s.state, "paused");
  s.changing();
  s.stop();
  assert.equal(s.state, "waiting", "the conversion is still on its way");
  assert.equal(s.live, false);
  s.update({ same: true, words: null });
  assert.equal(s.state, "stopped");
  assert.equal(s.reason, "stop");
});

test("a stopped run's lines follow the edits while its bytes stay, then go stale", () => {
  const { s, events, drain } = session();
  start(s, SLEEPS, false);
  drain();
  const words = { length: 1, address: Uint16Array.of(3), boxLine: Uint32Array.of(7) };
  events.length = 0;
  s.changing();
  s.update({ same: true, words });
  assert.deepEqual(events, ["waiting", "stopline", "words"]);
  assert.equal(s.lineAt(s.chip.pc), 7);
  s.update({ same: false, words: null });
  assert.equal(s.stale, true);
  events.length = 0;
  s.update({ same: true, words });
  assert.deepEqual(events, [], "a stale run's lines are no more this listing's");
});

test("a refused file: stopped with no chip, nothing to stop or step back", () => {
  const { s, events } = session();
  s.refuse({ pc: 0, line: 0, text: "Not run", noPc: true });
  assert.equal(s.state, "stopped");
  assert.equal(s.reason, "refused");
  assert.equal(s.chip, null);
  assert.equal(s.live, false);
  assert.equal(s.canStepBack(), false);
  assert.deepEqual(events, ["refused"]);
  s.update({ same: false, words: null });
  assert.equal(s.state, "stopped");
});

test("a new run's slices are its own: one scheduled for the run before runs nothing", () => {
  const { s, queue } = session();
  start(s, NOPS, false);
  const old = queue.shift();
  start(s, NOPS, false);
  old.fn();
  assert.equal(s.recorder.count, 0);
  assert.equal(queue.length, 1, "the new run's first slice");
});

test("lineAt: the last listing word at an address gives its line", () => {
  const words = { length: 3, address: Uint16Array.of(0, 1, 0), boxLine: Uint32Array.of(1, 2, 3) };
  assert.equal(lineAt(words, 0), 3);
  assert.equal(lineAt(words, 1), 2);
  assert.equal(lineAt(words, 2), 0);
  assert.equal(lineAt(null, 0), 0);
});

test("one slice at a time: a conversion that comes back before the slice due adds no second", () => {
  const { s, queue, drain } = session();
  start(s, NOPS, false);
  assert.equal(queue.length, 1);
  s.changing();
  s.update({ same: true, words: null });
  assert.equal(queue.length, 1, "the slice already due goes on alone");
  drain(1);
  assert.equal(queue.length, 1, "and schedules the next");
});

test("Step over takes each kind of call as one step; Step out ends after a ret or a handler's reti", () => {
  // Each program calls the routine at word 8 (a nop and its return) from the word `call`.
  // Step over there pauses at the word after the call; stepping in and then Step out pauses
  // there too. icall takes Z (r31:r30), set by two ldi.
  const routine = { 8: [NOP, 0x9508] };
  const callers = [
    ["call 8", [NOP, 0x940e, 0x0008, LOOP], 1, 3],
    ["rcall .+6", [NOP, 0xd006, LOOP], 1, 2],
    ["icall", [0xe0e8 /* ldi r30, 8 */, 0xe0f0 /* ldi r31, 0 */, 0x9509, LOOP], 2, 3],
  ];
  const place = (parts) => {
    const words = new Array(10).fill(0xffff);
    for (const [at, ws] of Object.entries(parts)) ws.forEach((w, i) => { words[Number(at) + i] = w; });
    return words;
  };
  for (const [name, words, call, after] of callers) {
    for (const how of ["over", "out"]) {
      const { s, drain } = session();
      start(s, place({ 0: words, ...routine }), true);
      while (s.chip.nextPc !== call) s.step();
      if (how === "over") {
        s.stepOver();
      } else {
        s.step();
        assert.equal(s.chip.nextPc, 8, `${name}: stepped in`);
        s.stepOut();
      }
      drain();
      assert.deepEqual([s.state, s.pausedFor.reason, s.chip.nextPc, s.chip.sp], ["paused", `step-${how}`, after, 0x08ff],
        `${name}, Step ${how}`);
    }
  }
  // An interrupt's handler left by Step out: Timer0's overflow (clk/1, every 256 cycles) at
  // its vector (word 0x20), a nop and reti; the main program loops at word 0x36.
  const { s, drain } = session();
  const program = new Array(0x38).fill(0xffff);
  program[0] = 0xc02f;                                          // rjmp 0x30
  program[0x20] = NOP;
  program[0x21] = 0x9518;                                       // reti
  [0xe001, 0x9300, 0x0045, 0x9300, 0x006e, 0x9478, LOOP].forEach((w, i) => { program[0x30 + i] = w; });
  start(s, program, true);   // ldi r16, 1; sts TCCR0B, r16; sts TIMSK0, r16; sei; rjmp .-1
  for (let i = 0; i < 1000 && s.chip.nextPc !== 0x20; i++) s.step();
  assert.equal(s.chip.nextPc, 0x20, "the handler entered");
  s.stepOut();
  drain();
  assert.deepEqual([s.state, s.pausedFor.reason, s.chip.nextPc, s.chip.sp], ["paused", "step-out", 0x36, 0x08ff],
    "Step out of the handler");
});

test("breakpoints keep the chip's fast run: Continue to one, its step count exact for Step back", () => {
  // 0-1: r25:r24 = n (ldi); 2: sbiw r24, 1; 3: brne .-2; 4: nop, the breakpoint; 5: rjmp .-1.
  // With n 0x1FFF word 4 comes at step 16384, where a stretch ends (rewind.js's PERIOD), so
  // the next starts on the breakpoint; with 0x4000 it comes inside one.
  const ldi = (d, k) => 0xe000 | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
  for (const n of [0x1fff, 0x4000]) {
    const { s, drain } = session({ stops: [4] });
    start(s, [ldi(24, n & 0xff), ldi(25, n >> 8), 0x9701, 0xf7f1, NOP, LOOP], true);
    let oneAtATime = 0;
    const step = s.chip.step.bind(s.chip);
    s.chip.step = (until) => {
      oneAtATime++;
      return step(until);
    };
    s.resume();
    drain();
    assert.equal(s.pausedFor.reason, "breakpoint");
    assert.deepEqual([s.chip.nextPc, s.recorder.count, s.chip.cycles], [4, 2 + 2 * n, 2 + 4 * n - 1], `n ${n}`);
    assert.ok(oneAtATime < 10, `${oneAtATime} of ${s.recorder.count} steps taken one at a time`);
    s.stepBack();
    assert.deepEqual([s.chip.nextPc, s.recorder.count, s.chip.cycles], [3, 1 + 2 * n, 2 + 4 * n - 2], `n ${n}, a step back`);
  }
});

test("a breakpoint on a loop of one word: each Continue leaves it and stops on it again, one step on", () => {
  const { s, drain } = session({ stops: [0] });
  start(s, [LOOP], true);
  for (let k = 1; k <= 3; k++) {
    s.resume();
    drain();
    assert.deepEqual([s.state, s.pausedFor.reason, s.chip.nextPc, s.recorder.count, s.chip.cycles],
      ["paused", "breakpoint", 0, k, 2 * k]);
  }
});
