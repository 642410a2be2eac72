#!/usr/bin/python3
"""Step back with what lies beside the chip, and the pace with the debugger, in headless
Chromium through the page's contract.

What must hold: a blink-like listing paused at a breakpoint on each pass of its loop, then
stepped back over a copy of the chip's state and forward again, shows at each of those points
the same window.tamselTest.vcd() and #pins as the first time (no change recorded twice, none
from the future); an echo listing fed bytes through #serial-input while paused, stepped past
their receipt and echo, back to before the send and forward again, shows at every step the
same #registers, serial text and #serial-in-state as the first time, and Continue from there
echoes them once, also where that runs a stretch of steps past a copy; at the slow pace Continue stops at a breakpoint; at the real pace Pause and
Continue neither count the pause as wall-clock time nor make chip time catch up.

It runs the first of these; test_debug_io_serial.py, test_debug_io_echo.py and
test_debug_io_pace.py the others, each in a browser of its own.

Usage: test_debug_io.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import difflib
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import DEADLINE, Browser, Page, RunPanel, arguments, check, finish  # noqa: E402
from avr_words import (CLI, NOP, SLEEP, brne, call, cbi, cpi, dec, inc, ldi, lds, line_with, listing,  # noqa: E402
                       out, rjmp, sbi, sbiw, sbrs, sts)


SMCR = 0x33
CALL_ROUTINE = call(0x0200)
DDRB, PORTB, DDRD, PORTD = 0x04, 0x05, 0x0A, 0x0B
UCSR0A, UCSR0B, UCSR0C, UBRR0L, UDR0 = 0xC0, 0xC1, 0xC2, 0xC4, 0xC6
PERIOD = 16384   # the page's steps between copies of the chip: the loop below runs past one


# 192 passes of 87 steps: PB5 high then low, PORTD counting; past the copy at step 16384.
BLINK = listing(
    "PB5 by sbi and cbi, PORTD counting, 192 passes",
    (sbi(DDRB, 5), "sbi DDRB, 5"), (ldi(16, 0xFF), "ldi r16, 0xFF"), (out(DDRD, 16), "out DDRD, r16"),
    (ldi(18, 0), "ldi r18, 0"),
    (sbi(PORTB, 5), "loop: sbi PORTB, 5"), (out(PORTD, 18), "out PORTD, r18"), (ldi(19, 40), "ldi r19, 40"),
    (dec(19), "dec r19"), (brne(-2), "brne .-4"), (cbi(PORTB, 5), "cbi PORTB, 5"), (inc(18), "inc r18"),
    (cpi(18, 192), "cpi r18, 192"), (brne(-9), "brne loop"),
    (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))

# 500,000 baud (UBRR0 1), 8N1: a frame is 320 cycles, so bytes come a few dozen steps apart.
ECHO = listing(
    "echo at 500000 baud: wait for RXC0, read UDR0, send it back through the routine",
    (ldi(16, 1), "ldi r16, 1"), (sts(UBRR0L, 16), "sts UBRR0L, r16"),
    (ldi(16, 0x06), "ldi r16, 0x06 (8N1)"), (sts(UCSR0C, 16), "sts UCSR0C, r16"),
    (ldi(16, 0x18), "ldi r16, 0x18 (RXEN0, TXEN0)"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
    (lds(17, UCSR0A), "wait: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, 7 (RXC0)"), (rjmp(-4), "rjmp wait"),
    (lds(16, UDR0), "lds r16, UDR0"), (CALL_ROUTINE, "call 0x0200"), (rjmp(-9), "rjmp wait"))

# The routine sends r16 as eight binary digits and a line feed.
ECHOED = "".join(f"{ord(c):08b}\n" for c in "ab")

# The echo after a delay of 16,400 steps (8,200 passes of sbiw and brne), past the copy at
# step 16384; the nop after the delay takes a breakpoint.
LATE_ECHO = listing(
    "echo at 500000 baud after a delay past the first copy",
    (ldi(16, 1), "ldi r16, 1"), (sts(UBRR0L, 16), "sts UBRR0L, r16"),
    (ldi(16, 0x06), "ldi r16, 0x06 (8N1)"), (sts(UCSR0C, 16), "sts UCSR0C, r16"),
    (ldi(16, 0x18), "ldi r16, 0x18 (RXEN0, TXEN0)"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
    (ldi(24, 8200 & 0xFF), "ldi r24, lo8(8200)"), (ldi(25, 8200 >> 8), "ldi r25, hi8(8200)"),
    (sbiw(24, 1), "delay: sbiw r24, 1"), (brne(-2), "brne delay"), (NOP, "marker: nop"),
    (lds(17, UCSR0A), "wait: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, 7 (RXC0)"), (rjmp(-4), "rjmp wait"),
    (lds(16, UDR0), "lds r16, UDR0"), (CALL_ROUTINE, "call 0x0200"), (rjmp(-9), "rjmp wait"))

NOPS = listing("a loop of nops", *[(NOP, f"nop {i}") for i in range(8)], (rjmp(-9), "rjmp .-18"))

# What a paused page shows: the run's state, the registers, the serial text and input, the
# pins and (with `vcd`) the trace; read through the harness's panel (PANEL_JS).
SNAPSHOT_JS = """
const snapshot = (vcd) => {
  const d = panel.runState(), si = $('serial-in-state').dataset;
  return {state: d.state, steps: d.steps, cycles: d.cycles,
          regs: panel.registers().map(([r, v]) => r + '=' + v).join(' '),
          serial: $('serial').textContent,
          input: [si.queued, si.received, si.read, si.overrun, si.rxOff].join('/'),
          pins: panel.pins().map(([p, v, dir]) => p + '=' + v + dir).join(' '),
          vcd: vcd ? window.tamselTest.vcd() : null};
};
"""
# A row of a walk: the snapshot, with the VCD text at the steps in a[1] (at each when null)
# when a[0] asks for it.
WALK_ROW = "((k, a) => {" + SNAPSHOT_JS + \
    "return snapshot(a[0] && (a[1] === null || a[1].includes(panel.runState().steps))); })"
CONTINUE_ROW = "((k, a) => {" + SNAPSHOT_JS + "return snapshot(true); })"


def load(panel, text, pace="fast", limit=1000):
    panel.set_listing(text, pace, limit)


def snapshot(panel, vcd=True):
    return panel.js(SNAPSHOT_JS + "return snapshot(arguments[0]);", vcd)


def clicks(panel, button, n, vcd=False, at=None, until=None):
    return panel.clicks(button, n, WALK_ROW, until, [vcd, at])


def continues(panel, n):
    return panel.continues(n, CONTINUE_ROW, DEADLINE)


def wait_paused(panel, after):
    """Waits for a pause at a step count other than `after`; the snapshot then."""
    panel.wait_paused(after)
    return snapshot(panel, False)


def breakpoint(panel, line, on=True):
    """Toggles a breakpoint with the key on the listing's line (the caret put there)."""
    panel.toggle_breakpoint(line)
    shown = len(panel.breakpoints())
    check(shown == (1 if on else 0), f"{shown} breakpoints shown after the key on line {line}")


def send(panel, text):
    panel.send(text, "text", "none", echo=False)


def differ(a, b):
    """The first lines where two texts part, for a failure's message."""
    if not isinstance(a, str) or not isinstance(b, str):
        return f"{a!r} against {b!r}"
    return "\n".join(list(difflib.unified_diff(b.splitlines(), a.splitlines(), "first time", "now", lineterm="", n=2))[:24])


def vcd_ok(text):
    """A VCD's changes in time order, none twice: (time, id) pairs strictly after one
    another within a time stamp, times rising."""
    last_time, seen = -1, set()
    for line in text.splitlines():
        if line.startswith("#"):
            t = int(line[1:])
            if t <= last_time:
                return False
            last_time, seen = t, set()
        elif len(line) == 2 and line[0] in "01" and last_time >= 0:
            if line[1] in seen:
                return False
            seen.add(line[1])
    return True


def check_pins_trace(panel):
    """The trace at each pass of the loop, on the way past the copy at PERIOD, back over it and
    forward again."""
    load(panel, BLINK)
    panel.press("step")
    panel.wait_paused()
    breakpoint(panel, line_with(BLINK, "cbi PORTB, 5"))
    first = {s["steps"]: s for s in continues(panel, 192) if s["state"] == "paused"}
    check(len(first) == 192, f"the breakpoint on cbi was not hit on each of the 192 passes: {len(first)}")
    points = sorted(first)
    check(points[-1] > PERIOD and points[-5] < PERIOD,
          f"the passes do not run past the copy at step {PERIOD}: {points[-6:]}")
    for at in points[-6:]:
        check(vcd_ok(first[at]["vcd"]), f"the VCD at step {at} has a change twice or out of order")
    # On the way there the pins' changes only grow: the VCD at a pass is the one before and more.
    check(first[points[-1]]["vcd"].count("\n") > first[points[-2]]["vcd"].count("\n"),
          "the trace does not grow from one pass to the next")

    back_to = points[-6]
    rows = clicks(panel, "step-back", points[-1] - back_to, True, points[-6:])
    check(rows[-1]["steps"] == back_to, f"step back did not reach step {back_to}: {rows[-1]['steps']}")
    for row in rows:
        if row["steps"] in first:
            for key in ("cycles", "regs", "pins", "vcd"):
                check(row[key] == first[row["steps"]][key],
                      f"after stepping back to step {row['steps']}, {key} differs from the first time:\n"
                      + differ(row[key], first[row["steps"]][key]))
    rows = clicks(panel, "step", points[-1] - back_to, True, points[-6:])
    check(rows[-1]["steps"] == points[-1], f"stepping forward did not reach step {points[-1]}: {rows[-1]['steps']}")
    for row in rows:
        if row["steps"] in first:
            for key in ("cycles", "regs", "pins", "vcd"):
                check(row[key] == first[row["steps"]][key],
                      f"after stepping back and forward again to step {row['steps']}, {key} differs:\n"
                      + differ(row[key], first[row["steps"]][key]))
    # On to the end: the VCD as a run without the debugger leaves it.
    breakpoint(panel, line_with(BLINK, "cbi PORTB, 5"), on=False)
    panel.press("continue")
    panel.wait_stopped()
    stepped = snapshot(panel, )
    panel.wait_stopped(panel.start())
    plain = snapshot(panel, )
    check((stepped["vcd"], stepped["pins"]) == (plain["vcd"], plain["pins"]),
          "the trace after stepping back and on differs from a plain run's:\n" + differ(stepped["vcd"], plain["vcd"]))
    print(f"pins' trace: {len(first)} passes, back {points[-1] - back_to} steps over the copy at "
          f"{PERIOD} and forward again, the same VCD and #pins", flush=True)


def check_serial(panel):
    """Bytes sent while paused, stepped past their receipt and echo, back to before the send
    and forward again: each step as the first time."""
    load(panel, ECHO)
    panel.press("step")
    panel.wait_paused()
    before = clicks(panel, "step", 30)
    sent_at = before[-1]["steps"]
    check(sent_at == 30, f"30 steps from power-on: {sent_at}")
    send(panel, "ab")
    # Until the third byte has gone out again, and a few steps on.
    first = [snapshot(panel, False)]
    for _ in range(80):
        first += clicks(panel, "step", 100)[1:]
        if first[-1]["serial"] == ECHOED:
            break
    check(first[-1]["serial"] == ECHOED, f"the echo does not send back what was sent: {first[-1]['serial']!r}")
    first += clicks(panel, "step", 20)[1:]
    check(first[0]["input"].startswith("2/0/0/0"), f"after the send, before a step: {first[0]['input']}")
    end = first[-1]["steps"]
    by_step = {row["steps"]: row for row in first}
    by_step.update({row["steps"]: row for row in before if row["steps"] < sent_at})
    back = clicks(panel, "step-back", end - (sent_at - 5))
    check(back[-1]["steps"] == sent_at - 5, f"stepping back to step {sent_at - 5}: {back[-1]['steps']}")
    check(back[-1]["input"].startswith("0/0/0/0") and back[-1]["serial"] == "",
          f"before the send, the input and serial text: {back[-1]['input']} {back[-1]['serial']!r}")
    forward = clicks(panel, "step", end - (sent_at - 5))
    check(forward[-1]["steps"] == end, f"stepping forward again to step {end}: {forward[-1]['steps']}")
    for way, rows in (("back", back), ("forward again", forward)):
        for row in rows:
            expected = by_step.get(row["steps"])
            if expected is None:
                continue
            for key in ("cycles", "regs", "serial", "input"):
                check(row[key] == expected[key], f"stepping {way}, at step {row['steps']} {key} differs "
                      f"from the first time: {row[key]!r} against {expected[key]!r}")
    # Back before the send again, and Continue: the bytes come again, once.
    clicks(panel, "step-back", end - (sent_at - 5))
    panel.press("continue")
    panel.wait("s.serial === a[0]", ECHOED)
    panel.press("pause")
    s = wait_paused(panel, -1)
    check(s["serial"] == ECHOED and s["input"].startswith("0/2/2/0"),
          f"Continue from before the send: {s['serial']!r} {s['input']}")
    panel.press("stop")
    print(f"serial input: 'ab' sent at step {sent_at}, {end - sent_at + 5} steps back and forward again, "
          "each step as the first time", flush=True)


def check_echo_after_step_back(panel):
    """With local echo on, the box after a step back holds what the program sent, each byte
    once: a rewrite of the box takes the echoes with it rather than repeat what came before
    the last of them."""
    load(panel, ECHO)
    panel.press("step")
    panel.wait_paused()
    clicks(panel, "step", 30)
    sent = ""
    for c in "ab":
        panel.send(c, "text", "none", echo=True)
        sent += f"{ord(c):08b}\n"
        for _ in range(80):
            clicks(panel, "step", 100)
            if panel.program_text() == sent:
                break
    echoes = panel.echoes()
    check(panel.program_text() == sent and echoes == ["a", "b"],
          f"the echo listing with local echo on: {panel.program_text()!r}, echoes {echoes}")
    clicks(panel, "step-back", 3)
    after = panel.program_text()
    check(after == sent, f"3 steps back with local echo on, the program's text is {after!r}, not {sent!r}")
    panel.press("stop")


def check_continue_over_input(panel):
    """Bytes sent past the copy at PERIOD, a step back to that copy, and Continue: the steps
    from the copy on are run one by one up to the send, not in one stretch past it."""
    load(panel, LATE_ECHO)
    panel.press("step")
    panel.wait_paused()
    marker = line_with(LATE_ECHO, "marker: nop")
    breakpoint(panel, marker)
    panel.press("continue")
    s = wait_paused(panel, 0)
    check(s["state"] == "paused" and s["steps"] > PERIOD, f"Continue to the marker past step {PERIOD}: {s}")
    sent_at = s["steps"]
    send(panel, "ab")
    # Back to the copy itself: Continue from there would run the next PERIOD steps at once.
    back = clicks(panel, "step-back", sent_at - PERIOD)
    check(back[-1]["steps"] == PERIOD, f"stepping back to the copy: {back[-1]['steps']}")
    breakpoint(panel, marker, on=False)
    panel.press("continue")
    check(panel.wait("s.serial === a[0]", ECHOED),
          f"Continue from before the copy does not feed the bytes sent at step {sent_at}: "
          f"{snapshot(panel, False)['serial']!r}")
    panel.press("pause")
    s = wait_paused(panel, -1)
    check(s["input"].startswith("0/2/2/0"), f"after Continue over the send: {s['input']}")
    panel.press("stop")
    print(f"Continue from step {PERIOD} over bytes sent at step {sent_at}: echoed", flush=True)


def check_pace(panel):
    # Slow: Continue stops at a breakpoint 30 instructions on (8 nops and a jump a pass).
    load(panel, NOPS, pace="slow")
    panel.set_rate(200)
    panel.press("step")
    panel.wait_paused()
    breakpoint(panel, line_with(NOPS, "nop 3"))
    last = 0
    for steps in (3, 12, 21):
        panel.press("continue")
        s = wait_paused(panel, last)
        check((s["state"], s["steps"]) == ("paused", steps), f"Continue at the slow pace: {s}")
        last = s["steps"]
    panel.press("stop")
    breakpoint(panel, line_with(NOPS, "nop 3"), on=False)

    # Real: a pause of two seconds is no wall-clock time of the run, and chip time does not
    # catch up after it.
    load(panel, NOPS, pace="real")
    panel.press("run")
    check(panel.wait("s.chip >= 0.3"), f"the real pace does not go: {panel.clock()}")
    panel.press("pause")
    s = wait_paused(panel, -1)
    check(s["state"] == "paused", f"Pause at the real pace: {s}")
    chip0, wall0 = panel.clock()
    time.sleep(2)
    check(panel.clock() == [chip0, wall0], "the clocks go on while paused")
    t0 = time.monotonic()
    panel.press("continue")
    check(panel.wait("s.wall > a[0]", wall0 + 0.3), f"Continue does not go on: {panel.clock()}")
    chip1, wall1 = panel.clock()
    took = time.monotonic() - t0
    check(wall1 - wall0 <= took + 0.1,
          f"the wall clock counted the pause: {wall1 - wall0:.3f} s of it in {took:.3f} s after Continue")
    check(chip1 - chip0 <= (wall1 - wall0) + 0.1,
          f"chip time caught up after the pause: {chip1 - chip0:.3f} s of it in {wall1 - wall0:.3f} s")
    panel.press("stop")
    print(f"pace: slow stops at its breakpoint; real after a 2 s pause: chip {chip1 - chip0:.3f} s "
          f"in {wall1 - wall0:.3f} s of wall clock", flush=True)


SECTIONS = {
    "pins": (check_pins_trace,),
    "serial": (check_serial,),
    "echo": (check_echo_after_step_back,),
    "pace": (check_continue_over_input, check_pace),
}


def main(parts=("pins",)):
    """Runs the named sections in one browser (test_debug_io_*.py run the others, side by
    side)."""
    page_path, _program, _source, _out = arguments(__doc__)
    with Browser(height=1600) as driver:
        page = Page(driver, page_path)
        panel = RunPanel(page)
        for part in parts:
            for section in SECTIONS[part]:
                section(panel)
    finish("step back with the pins' trace and the serial input, and the pace with the debugger: "
           + ", ".join(parts))

if __name__ == "__main__":
    main()
