#!/usr/bin/python3
"""The debugger's extras and two run notes in headless Chromium, through the DOM contract:
Run to the caret's line (from power-on, from a pause, once round from its own line, to the next
line with an instruction from one without), the cycles since the pause before (#debug-since),
registers, SREG flags and SRAM bytes set while paused (#edit-at, #edit-value, #edit-set, a
click on a flag) with Step back taking each edit back at the same step before it steps, and
the notes for a stack grown down past SRAM (data-note="stack") and for a program waiting on a
register of a peripheral the chip does not run (data-note="unmodelled", data-register), and
the words view's mark on a two-word instruction whose second word is an interrupt's vector.

Usage: test_debug_extras.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from avr_words import NOP, inc, in_, listing, line_with, ldi, rcall, rjmp, sbrs  # noqa: E402
from page_harness import Browser, Page, RunPanel, arguments, check, finish  # noqa: E402


# 0 ldi r16, 0; loop: 1 inc r16; 2 nop; 3 nop; 4 rjmp loop (2 cycles)
LOOP = listing("a counting loop", (ldi(16, 0), "ldi r16, 0"), (inc(16), "loop: inc r16"),
               (NOP, "nop"), (NOP, "nop again"), (rjmp(-4), "rjmp loop"))
LOOP = LOOP.replace("; nop again\n", "; nop again\n; a comment line\n")


def run_to(c):
    dbg = c.dbg
    dbg.set_listing(LOOP)
    nop_line = line_with(LOOP, "nop again")
    check(dbg.disabled("run-to-line"), "Run to the caret's line is enabled with no run paused")
    dbg.press("step")                                    # a run paused at power-on
    s = dbg.run_to_line(nop_line)
    check(s["state"] == "paused" and s["reason"] == "run-to" and s["pc"] == "0x0003" and s["line"] == nop_line,
          f"run to line {nop_line} from power-on: {s}")
    check(dbg.since()[0] == 3, f"ldi, inc, nop: 3 cycles since power-on, not {dbg.since()}")
    check(dbg.registers()["r16"][0] == "0x01", f"r16 after one inc: {dbg.registers()['r16']}")
    s = dbg.run_to_line(nop_line)
    check(s["pc"] == "0x0003" and s["steps"] == 7, f"run to its own line goes once round: {s}")
    check(dbg.since() == [5, "5 cycles since the pause before"], f"nop, rjmp (2), inc, nop: {dbg.since()}")
    # A line with no instruction: on to the next line that has one (the rjmp).
    s = dbg.run_to_line(line_with(LOOP, "nop again") + 1)
    check(s["pc"] == "0x0004" and s["line"] == line_with(LOOP, "rjmp loop"), f"from the comment line: {s}")
    dbg.press("step")
    check(dbg.since()[0] == 2, f"a step over the rjmp: {dbg.since()}")
    dbg.press("step-back")
    check(dbg.since()[0] == -2 and "back" in dbg.since()[1], f"a step back: {dbg.since()}")
    dbg.stop()
    check(dbg.disabled("edit-set") and dbg.disabled("run-to-line"), "Set or Run to the caret's line enabled once stopped")


def edits(c):
    dbg = c.dbg
    dbg.set_listing(LOOP)
    check(dbg.disabled("edit-set"), "Set is enabled with no run")
    dbg.press("step")                                    # a run paused at power-on
    dbg.press("step")
    dbg.press("step")                                    # ldi, inc: r16 is 1
    steps = dbg.run_state()["steps"]
    check(dbg.edit("r16", "0x40") is None, "r16 not set")
    regs = dbg.registers()
    check(regs["r16"] == ("0x40", True), f"r16 set by hand: {regs['r16']}")
    dbg.flip_flag("Z")
    check(dbg.flags()["Z"] == "1", f"Z not set by its click: {dbg.flags()}")
    check(dbg.edit("0x0105", "171") is None, "an SRAM byte not set")
    check(dbg.memory()["0x0100"].split()[5] == "AB", f"0x0105 set: {dbg.memory()['0x0100']}")
    for at, value, says in [("r32", "1", "r0 to r31"), ("0x0025", "1", "r0 to r31"), ("r1", "256", "0 to 255"),
                            ("r1", "x", "0 to 255")]:
        note = dbg.edit(at, value)
        check(note is not None and says in note, f"{at} = {value}: {note!r}")
    check(dbg.registers()["r1"][0] == "0x00", "a refused edit changed r1")
    check(dbg.run_state()["steps"] == steps, "an edit is no step")
    dbg.press("step")                                    # nop
    dbg.press("step")                                    # nop
    dbg.press("step")                                    # rjmp
    dbg.press("step")                                    # inc r16
    check(dbg.registers()["r16"][0] == "0x41", f"the program goes on from the value set: {dbg.registers()['r16']}")
    for _ in range(4):
        dbg.press("step-back")
    s = dbg.run_state()
    check(s["steps"] == steps and dbg.registers()["r16"][0] == "0x40" and dbg.flags()["Z"] == "1",
          f"steps back to the edits' step keep them: {s}, {dbg.registers()['r16']}, {dbg.flags()}")
    # The newest edit first: the SRAM byte, the flag, r16.
    for k, want in enumerate([("00", "1", "0x40"), ("00", "0", "0x40"), ("00", "0", "0x01")]):
        dbg.press("step-back")
        got = (dbg.memory()["0x0100"].split()[5], dbg.flags()["Z"], dbg.registers()["r16"][0])
        check(dbg.run_state()["steps"] == steps, f"step back {k + 1} took a step, not an edit")
        check(got == want, f"step back {k + 1} over the edits: {got}, not {want}")
    dbg.press("step-back")
    check(dbg.run_state()["steps"] == steps - 1 and dbg.registers()["r16"][0] == "0x00",
          f"then a step: {dbg.run_state()}, {dbg.registers()['r16']}")
    dbg.stop()


def notes(c):
    dbg = c.dbg
    # loop: rcall next; next: rjmp loop — two bytes pushed each time round, never popped.
    stack = listing("a call that never returns", (rcall(0), "loop: rcall next"), (rjmp(-2), "next: rjmp loop"))
    dbg.set_listing(stack)
    s = dbg.run(limit=0.01)
    found = [n for n in s["notes"] if n["note"] == "stack"]
    check(len(found) == 1 and found[0]["pc"] == "0x0000" and found[0]["line"] == line_with(stack, "loop: rcall next")
          and "0x0100" in found[0]["text"], f"no stack note: {s['notes']}")
    # wait: in r16, SPSR; sbrs r16, 7 (SPIF); rjmp wait
    spi = listing("waiting for SPI", (in_(16, 0x2D), "wait: in r16, SPSR"), (sbrs(16, 7), "sbrs r16, SPIF"),
                  (rjmp(-3), "rjmp wait"))
    dbg.set_listing(spi)
    s = dbg.run(limit=0.01)
    found = [n for n in s["notes"] if n["note"] == "unmodelled"]
    check(s["reason"] == "limit" and len(found) == 1 and found[0]["pc"] == "0x0000" and "SPSR" in found[0]["text"]
          and "SPI" in found[0]["text"] and found[0]["count"] > 1000, f"no note for SPSR: {s['notes']}")
    check(dbg.note_registers() == {"unmodelled": "SPSR"}, f"data-register: {dbg.note_registers()}")
    dbg.set_listing(LOOP)
    s = dbg.run(limit=0.01)
    check(s["notes"] == [], f"a loop with no such read has notes: {s['notes']}")


def vector_mark(c):
    # nop at 0, then jmp on words 1 and 2: INT0's vector (word 2) holds the jmp's second word;
    # a program with a sei, whose vectors matter (hello.lst's call on words 1 and 2 has none).
    text = listing("a jmp across a vector", (NOP, "nop"), ([0x940C, 0x0034], "jmp 0x68"), (NOP, "nop"),
                   (0x9478, "sei"))
    c.dbg.set_listing(text)
    marks = c.page.js("return [...document.querySelectorAll('#words [data-address]')].filter((e) => "
                      "e.querySelector('[data-mark=\"vector-second-word\"]')).map((e) => "
                      "[e.dataset.address, e.querySelector('[data-mark=\"vector-second-word\"]').textContent])")
    check(len(marks) == 1 and marks[0][0] == "0x0001" and "INT0" in marks[0][1] and "0x0002" in marks[0][1],
          f"the vector mark: {marks}")


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser(height=1600) as driver:
        c = type("Context", (), {})()
        c.page = Page(driver, page_path)
        c.dbg = RunPanel(c.page)
        for section in (run_to, edits, notes, vector_mark):
            section(c)
    finish("the debugger's extras and the notes for the stack and for peripherals not run")


if __name__ == "__main__":
    main()
