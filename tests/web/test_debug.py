#!/usr/bin/python3
"""The Run panel's debugger in headless Chromium, through the page's contract.

Each example and a generated listing (printed seed) stepped from power-on and on from a
breakpoint past the routine's first return, each step's PC, SP, SREG, cycles and r0-r31 against
a libsimavr stepper's trace of the same file; breakpoints (a line holding a second word, two
records on one address, lines moved by edits above them, the key on the caret's line); Step
over and Step out with an interrupt taken inside; a step onto a vector naming its interrupt;
Step back over more than 10,000 instructions, each state (registers, serial text, memory rows)
as it was on the way there; Pause during a long run; the memory rows; the chip view's X, Y, Z,
T and I and a row's last byte, and rcall stepped out of by Shift+F2 and stepped over; the keys.
Writes the README's screenshot, debug-count.png.

Usage: test_debug.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_RUN_SEED=N repeats a generated listing; TAMSEL_STEPPER names the stepper (else
  tests/tamsel_stepper beside PROGRAM).
"""
import os
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, RunPanel, arguments, check, finish, native  # noqa: E402
from avr_words import NOP, RET, SEI, inc, ldi, listing, rjmp, sts  # noqa: E402
from test_run import generated_listing, line_of  # noqa: E402

IN_CI = os.environ.get("CI") == "true"

# The state a paused page shows, in the stepper's own line format (null unless paused), read
# through the harness's panel (PANEL_JS).
ROW_JS = """
const debugRow = () => {
  const s = panel.runState();
  if (s.state !== 'paused') return null;
  const reg = {};
  for (const [name, value] of panel.registers()) reg[name] = value;
  let r = '';
  for (let i = 0; i < 32; i++) r += reg['r' + i].slice(2);
  return `pc=${reg.pc.slice(2)} sp=${reg.sp.slice(2)} sreg=${reg.sreg.slice(2)} cycles=${s.cycles} r=${r}` +
    (s.interrupt ? ` entered=${s.interrupt}` : '');
};
"""

# A step's row; with a[0] (more), the serial text and, every a[1] steps, the memory rows too.
STEP_ROW = "((k, a) => {" + ROW_JS + """
  const [more, every] = a, row = debugRow();
  if (row === null) return null;
  return row + (!more ? '' : ' serial=' + JSON.stringify($('serial').textContent) +
    (k % every ? '' : ' memory=' + panel.memory().map(([, bytes]) => bytes).join('|')));
})"""


def row(dbg):
    return dbg.js(ROW_JS + "return debugRow();")


def steps(dbg, count, button="step", more=False, every=100):
    """Steps `count` times (or back) in the page, each state as a row."""
    return dbg.clicks(button, count, STEP_ROW, None, [more, every])


# --- The stepper ---------------------------------------------------------------------------

def stepper_path(program, source):
    given = os.environ.get("TAMSEL_STEPPER")
    path = Path(given) if given else Path(program).resolve().parent / "tests" / "tamsel_stepper"
    if path.exists():
        return path
    what = f"the libsimavr stepper ({path}, target tamsel_stepper, needs libsimavr-dev)"
    if IN_CI:
        check(False, f"{what} is missing")
    else:
        print(f"skipped: the comparison with {what}, which is missing")
    return None


def stepper_trace(stepper, program, listing, count, scratch, name):
    """The stepper's rows for the converted listing, and the flash's words (for the rules)."""
    out, err, status = native(program, listing.encode())
    if not check(status == 0, f"{name} does not convert: {err!r}"):
        return [], []
    hex_path = scratch / f"{name}.hex"
    hex_path.write_bytes(out)
    r = subprocess.run([str(stepper), str(hex_path), str(count)], capture_output=True, text=True, timeout=300)
    check(r.returncode == 0, f"the stepper ended with {r.returncode} on {name}: {r.stderr}")
    return [line for line in r.stdout.splitlines() if line.startswith("pc=")], flash_words(out)


def flash_words(hex_bytes):
    """The flash as words from Intel HEX data records (a later record wins), erased 0xFFFF."""
    flash = bytearray(b"\xff" * 0x8000)
    for line in hex_bytes.decode().split():
        data = bytes.fromhex(line[1:])
        if data[3] == 0:
            at = (data[1] << 8) | data[2]
            flash[at:at + data[0]] = data[4:4 + data[0]]
    return [flash[2 * w] | (flash[2 * w + 1] << 8) for w in range(0x4000)]


def parse(row):
    fields = dict(f.split("=", 1) for f in row.split())
    return {"pc": int(fields["pc"], 16), "sp": fields["sp"], "sreg": fields["sreg"],
            "cycles": int(fields["cycles"]), "r": fields["r"], "entered": "entered" in fields}


def as_simavr_steps(rows):
    """The page's rows as simavr steps: an interrupt entry (a step of its own on the page) taken
    together with the instruction before it, as tests/chip/conformance.mjs does."""
    merged = []
    for row in rows:
        p = parse(row)
        if p["entered"] and merged:
            merged[-1] = p
        else:
            merged.append(p)
    return merged


def shown(p):
    return f"pc={p['pc']:04X} sp={p['sp']} sreg={p['sreg']} cycles={p['cycles']} r={p['r']}"


def is_poll(prog, at):
    """lds rd, UCSR0A; sbrs rd, b; rjmp back to the lds: a wait for the USART."""
    return at + 3 < len(prog) and (prog[at] & 0xFE0F) == 0x9000 and prog[at + 1] == 0x00C0 and \
        (prog[at + 2] & 0xFC08) == 0xFC00 and prog[at + 3] == 0xCFFC


def is_call(op):
    return (op & 0xF000) == 0xD000 or (op & 0xFE0E) == 0x940E or op == 0x9509


def compare(name, page_rows, trace, prog, start=0):
    """The page's rows against the stepper's from its row `start` (None: the row that holds the
    page's first state), with the conformance test's allow-list (tests/chip/conformance.mjs) for
    where the datasheet settles a difference against simavr: an interrupt entry of 4 cycles goes
    on with the cycles apart; a difference the list ends a comparison at (a wait for the USART,
    the instruction after sei or reti, a timer's interrupt an instruction apart, a sleep) ends
    it there. Returns how many steps agreed, and the rule that ended it (or None)."""
    page = as_simavr_steps([r for r in page_rows if r is not None])
    sim = [parse(t) for t in trace]
    same = lambda p, t: (p["pc"], p["sp"], p["sreg"], p["r"]) == (t["pc"], t["sp"], t["sreg"], t["r"])
    if not page:
        return 0, None
    if start is None:
        matches = [j for j, t in enumerate(sim) if same(page[0], t)]
        if not check(matches, f"{name}: no state of the stepper's is the page's {shown(page[0])}"):
            return 0, None
        start = min(matches, key=lambda j: abs(sim[j]["cycles"] - page[0]["cycles"]))
    offset = page[0]["cycles"] - sim[start]["cycles"]
    if not check(same(page[0], sim[start]) and (start > 0 or offset == 0),
                 f"{name}: the page starts at {shown(page[0])}, the stepper at {shown(sim[start])}"):
        return 0, None
    previous_op = -1
    for k in range(1, len(page)):
        j = start + k
        if j >= len(sim):
            return k, "the stepper's rows end"
        p, t = page[k], sim[j]
        at = page[k - 1]["pc"]
        op = prog[at]
        if same(p, t) and p["cycles"] - offset == t["cycles"]:
            previous_op = op
            continue
        sim_entered = t["sp"] == f"{int(sim[j - 1]['sp'], 16) - 2:04X}" and t["pc"] < 0x34 and t["pc"] % 2 == 0 \
            and not is_call(prog[sim[j - 1]["pc"]])
        if p["entered"] and sim_entered and same(p, t) and p["cycles"] - offset - t["cycles"] == 4:
            offset = p["cycles"] - t["cycles"]  # interrupt entry in 4 cycles (simavr: 0)
            previous_op = op
            continue
        if p["entered"] and not sim_entered and previous_op in (0x9478, 0x9518):
            return k, "one instruction after sei/reti"
        if p["entered"] != sim_entered:
            return k, "a timer's interrupt an instruction apart"
        if is_poll(prog, at):
            return k, "UDRE0 set at once after a write to an idle transmitter"
        if op == 0x9588:
            return k, "a sleep"
        check(False, f"{name}, after step {k} (the word at {at:04X}): the page shows\n  {shown(p)}\n"
              f"  the stepper\n  {shown(t)}\n  after\n  {shown(sim[j - 1])}")
        return k, "differs"
    return len(page), None


# --- Listings ------------------------------------------------------------------------------

# A timer 0 overflow every 256 cycles counts in r20 while the main program calls a delay.
TIMER = """; timer 0 overflows while a call runs
940C 0040   ; 0x0000 jmp 0x0040
!20
9543        ; 0x0020 TIMER0_OVF: inc r20
9518        ; 0x0021 reti
!40
E001        ; 0x0040 ldi r16, 1
BD05        ; 0x0041 out TCCR0B, r16    clock / 1
9300 006E   ; 0x0042 sts TIMSK0, r16    overflow interrupt on
9478        ; 0x0044 sei
940E 0050   ; 0x0045 call 0x0050
9553        ; 0x0047 inc r21
E015        ; 0x0048 ldi r17, 5    power-down with SE
BF13        ; 0x0049 out SMCR, r17
94F8        ; 0x004A cli
9588        ; 0x004B sleep
!50
EF1F        ; 0x0050 ldi r17, 0xFF
951A        ; 0x0051 dec r17
F7F1        ; 0x0052 brne 0x0051
9508        ; 0x0053 ret
"""

# Sends A to Z over and over at UBRR0 0 (1 Mbaud), waiting for UDRE0 each time, and keeps
# timer 0's count (clock / 1) in r19 and at 0x0100: a step back must put the timer back too.
SENDER = """; A to Z on the serial port, for good
E008        ; 0x0000 ldi r16, TXEN0
9300 00C1   ; 0x0001 sts UCSR0B, r16
E041        ; 0x0003 ldi r20, 1
BD45        ; 0x0004 out TCCR0B, r20
E411        ; 0x0005 ldi r17, 'A'
9120 00C0   ; 0x0006 lds r18, UCSR0A
B536        ; 0x0008 in r19, TCNT0
FF25        ; 0x0009 sbrs r18, UDRE0
CFFB        ; 0x000A rjmp 0x0006
9310 00C6   ; 0x000B sts UDR0, r17
9513        ; 0x000D inc r17
351B        ; 0x000E cpi r17, 'Z' + 1
F409        ; 0x000F brne 0x0011
E411        ; 0x0010 ldi r17, 'A'
9330 0100   ; 0x0011 sts 0x0100, r19
9503        ; 0x0013 inc r16
CFF1        ; 0x0014 rjmp 0x0006
"""

STORES = """; bytes to SRAM
EA05        ; ldi r16, 0xA5
9300 0100   ; sts 0x0100, r16
E31C        ; ldi r17, 0x3C
9310 010F   ; sts 0x010F, r17
9310 08A0   ; sts 0x08A0, r17
E005        ; ldi r16, 5    power-down with SE
BF03        ; out SMCR, r16
94F8        ; cli
9588        ; sleep
"""

# The chip view while paused: X, Y and Z; T and I; a memory row's last byte; rcall left by
# Shift+F2 and stepped over.
VIEWS = listing(
    "the chip view while paused",
    (ldi(26, 0x34), "0x0000 ldi r26, 0x34"),
    (ldi(27, 0x12), "0x0001 ldi r27, 0x12"),
    (ldi(28, 0x56), "0x0002 ldi r28, 0x56"),
    (0x9468, "0x0003 set"),
    (SEI, "0x0004 sei"),
    (ldi(16, 0x77), "0x0005 ldi r16, 0x77"),
    (sts(0x010F, 16), "0x0006 sts 0x010F, r16: the row at 0x0100, its last byte"),
    (NOP, "0x0008 nop"),
    (0xD002, "0x0009 rcall 0x000C"),
    (0xD001, "0x000A rcall 0x000C"),
    (rjmp(-1), "0x000B rjmp .-1"),
    (inc(17), "0x000C inc r17"),
    (RET, "0x000D ret"),
)

SECOND_WORD = """; a call whose second word is on a line of its own
E000        ; 0x0000 ldi r16, 0
940E        ; 0x0001 call 0x0200
0200        ; 0x0002 its second word
9503        ; 0x0003 inc r16
3002        ; 0x0004 cpi r16, 2
F7D9        ; 0x0005 brne 0x0001
E015        ; 0x0006 ldi r17, 5    power-down with SE
BF13        ; 0x0007 out SMCR, r17
94F8        ; 0x0008 cli
9588        ; 0x0009 sleep
"""

TWICE = """E001        ; 0x0000 ldi r16, 1
!0
E002        ; 0x0000 again: ldi r16, 2
E005
BF03
94F8
9588
"""


STARTED = time.time()


def lap(what):
    print(f"{time.time() - STARTED:6.1f} s  {what}", flush=True)


def walk(c):
    """The README's walk-through on count.lst, Stop while paused."""
    driver, page, dbg, source, out = c.driver, c.page, c.dbg, c.source, c.out
    count_text, inc_line = c.count_text, c.inc_line
    # --- The README's walk-through on count.lst --------------------------------------------
    page.open_file(source / "examples" / "count.lst")
    dbg.press("step")
    s = dbg.state()
    check((s["state"], s["reason"], s["pc"], s["line"], s["cycles"], s["steps"]) ==
          ("paused", "start", "0x0000", 6, 0, 0), f"Step from no run: {s}")
    regs = dbg.registers()
    check(regs["sp"][0] == "0x08FF" and regs["pc"][0] == "0x0000" and not any(c for _, c in regs.values()),
          f"at power-on: {regs}")
    dbg.gutter_click(inc_line)
    check(dbg.breakpoints() == {inc_line: "yes"}, f"a click on line {inc_line}: {dbg.breakpoints()}")
    dbg.press("continue")
    s = dbg.wait_paused(0)
    # The line feed still waits in UDR0 behind the last digit in the shift register.
    check((s["reason"], s["pc"], s["line"], s["serial"]) == ("breakpoint", "0x0043", inc_line, "@00000000"),
          f"Continue to the inc line's breakpoint: {s}")
    regs = dbg.registers()
    check(regs["r16"][0] == "0x00" and regs["sp"][0] == "0x08FF", f"at the breakpoint: {regs}")
    io = dbg.io()
    check((io["UCSR0B"], io["UBRR0"], io["UCSR0C"], io["UDR0 sent"]) == ("0x08", "0x0067", "0x0E", "0x30"),
          f"the USART's registers after the routine: {io}")
    check(dbg.next_word()
          == "0x0043", "the words view does not mark the next instruction's entry")
    check(dbg.next_line()
          == str(inc_line), "the gutter does not mark the next instruction's line")
    dbg.press("step")  # inc r16
    regs = dbg.registers()
    check(regs["r16"] == ("0x01", True) and regs["pc"] == ("0x0044", True) and not regs["r17"][1]
          and not regs["sp"][1], f"after inc: {regs}")
    dbg.press("step")  # cpi r16, 5: 1 - 5 borrows, from bit 3 too
    check(dbg.flags_set() == "HSNC" and dbg.registers()["sreg"] == ("0x35", True), f"after cpi: {dbg.flags_set()}")
    dbg.press("step")  # brne
    s = dbg.state()
    check((s["pc"], s["line"]) == ("0x0041", line_of(count_text, "940E")), f"after brne: {s}")
    before = s["steps"]
    dbg.press("step-over")
    s = dbg.wait_paused(before)
    check((s["reason"], s["pc"], s["line"], s["serial"]) ==
          ("step-over", "0x0043", inc_line, "@00000000\n00000001"), f"Step over the call: {s}")
    driver.execute_script("document.getElementById('run-panel').scrollIntoView()")
    driver.save_screenshot(str(out / "debug-count.png"))

    # One step back: onto the routine's ret, its last word.
    rows_back = steps(dbg, 1, "step-back", True)
    check(rows_back[-1] is not None and dbg.state()["pc"] == "0x0232"
          and dbg.state()["serial"] == "@00000000\n00000001", f"one step back from the call's return: {dbg.state()}")
    dbg.press("stop")
    s = dbg.state()
    check((s["state"], s["reason"]) == ("stopped", "stop"), f"Stop while paused: {s}")


def against_stepper(c, only=None):
    """Each step against the stepper, from power-on and past the routine's first return, and back;
    `only`: the listings' names (count, hello, first_use, generated, timer), else all."""
    page, dbg, source = c.page, c.dbg, c.source
    stepper, program, scratch, seed = c.stepper, c.program, c.scratch, c.seed
    lap("Each step against the stepper")
    # --- Each step against the stepper ---------------------------------------------------
    # Each with the line of the first instruction after the routine's first return.
    examples = {p.stem: p.read_text() for p in sorted((source / "examples").glob("*.lst"))}
    returns = {"count": "9503", "hello": "CFFF", "first_use": "9100"}
    listings = [(name, text, line_of(text, returns[name])) for name, text in examples.items()]
    generated = generated_listing(seed)
    first_call = next(n for n, line in enumerate(generated.split("\n"), 1) if line.startswith("940E"))
    listings.append((f"generated-{seed}", generated, first_call + 1))
    listings.append(("timer", TIMER, line_of(TIMER, "9553")))
    if only is not None:
        listings = [x for x in listings if x[0].split("-")[0] in only]
        check(len(listings) == len(only), f"the stepper's listings {only}: only {[x[0] for x in listings]}")
    for name, text, after in listings:
        page.type_text(text)
        dbg.clear_breakpoints()
        dbg.press("step")
        rows = steps(dbg, 300)
        check(len(rows) == 301 or dbg.state()["state"] == "stopped", f"{name}: {len(rows)} rows")
        # On from past the routine's first return: a breakpoint on the word after the call,
        # 200 steps, then 250 back (past the breakpoint).
        later, back, first = [], [], None
        if check(after > 0, f"{name}: no line after the routine's first call"):
            dbg.gutter_click(after)
            dbg.press("continue")
            s = dbg.wait_paused(300)
            if check(s["state"] == "paused" and s["reason"] == "breakpoint", f"{name}: no breakpoint after the call: {s}"):
                first = s["steps"]
                later = steps(dbg, 200)
                # The first row is where it is now (none if it stopped): the steps back follow.
                back = steps(dbg, 250, "step-back")[1:]
            dbg.clear_breakpoints()
        dbg.press("stop")
        # Back, each state as it was on the way there (a step back says no interrupt taken).
        plain = lambda rows: [r.split(" entered=")[0] for r in rows if r is not None]
        check(len(back) == 250 and plain(back)[:len(later) - 1] == plain(later[::-1][1:]),
              f"{name}: stepping back from past the breakpoint, the states differ from the way there")
        if stepper is None:
            continue
        trace, prog = stepper_trace(stepper, program, text, 2 * (first or 0) + 1000, scratch, name)
        agreed, rule = compare(name, rows, trace, prog)
        print(f"  {name}: from power-on, {agreed} steps agree with the stepper" +
              (f", up to {rule}" if rule else ""), flush=True)
        if first is not None:
            agreed, rule = compare(f"{name} past the first return", later, trace, prog, None)
            print(f"  {name}: from the breakpoint past the routine's first return, {agreed} steps agree" +
                  (f", up to {rule}" if rule else ""), flush=True)
    if stepper:
        print(f"compared with the stepper: {', '.join(n for n, _, _ in listings)}", flush=True)


def breakpoints(c):
    """Breakpoints: a second word's line, two records on one address, lines moved, Shift+F8."""
    page, dbg, count_text, inc_line = c.page, c.dbg, c.count_text, c.inc_line
    lap("Breakpoints")
    # --- Breakpoints -----------------------------------------------------------------------
    # A line that holds only a second word stops nothing; the next instruction's line does.
    page.type_text(SECOND_WORD)
    dbg.gutter_click(4)
    dbg.gutter_click(5)
    check(dbg.breakpoints() == {4: "no", 5: "yes"}, f"breakpoints on a second word and inc: {dbg.breakpoints()}")
    # The mark on its line; a click anywhere in a line number's 18 pixels toggles that line.
    offsets = [dbg.breakpoint_offset(4), dbg.breakpoint_offset(5)]
    check(all(abs(o) < 1 for o in offsets), f"the marks of lines 4 and 5 sit {offsets} px below their lines")
    for at in (1, 17):
        dbg.gutter_click(6, at)
        dbg.gutter_click(6, at)
        check(dbg.breakpoints() == {4: "no", 5: "yes"}, f"two clicks {at} px into line 6: {dbg.breakpoints()}")
    dbg.gutter_click(6, 17)
    check(dbg.breakpoints() == {4: "no", 5: "yes", 6: "yes"}, f"a click on line 6's lower half: {dbg.breakpoints()}")
    dbg.gutter_click(6, 1)
    dbg.press("run")
    s = dbg.wait_paused()
    check((s["reason"], s["pc"], s["line"], s["serial"]) == ("breakpoint", "0x0003", 5, "@00000000"),
          f"the second word's line is no place to stop: {s}")
    dbg.press("continue")
    s = dbg.wait_paused(s["steps"])
    check((s["pc"], s["line"], s["serial"]) == ("0x0003", 5, "@00000000\n00000001"), f"Continue: {s}")
    dbg.press("continue")
    s = dbg.wait_stopped()
    check(s["reason"] == "sleep", f"after the last breakpoint: {s}")

    # Two records on one address: the later line's.
    page.type_text(TWICE)
    dbg.gutter_click(1)
    dbg.gutter_click(3)
    check(dbg.breakpoints() == {1: "no", 3: "yes"}, f"two records at 0x0000: {dbg.breakpoints()}")
    dbg.press("run")
    s = dbg.wait_paused()
    check((s["reason"], s["pc"], s["line"], s["cycles"]) == ("breakpoint", "0x0000", 3, 0),
          f"a breakpoint on the first instruction: {s}")
    dbg.press("stop")

    # Lines moved by edits above them; the key on the caret's line.
    page.type_text(count_text)
    dbg.clear_breakpoints()
    dbg.gutter_click(inc_line)
    page.type_text("; one line more\n; and another\n" + count_text)
    check(dbg.breakpoints() == {inc_line + 2: "yes"}, f"after two lines above: {dbg.breakpoints()}")
    dbg.press("run")
    s = dbg.wait_paused()
    check((s["pc"], s["line"]) == ("0x0043", inc_line + 2), f"the moved breakpoint: {s}")
    dbg.press("stop")
    lines = count_text.split("\n")
    page.type_text("\n".join(lines[:2] + lines[3:]))  # a line above taken away
    check(dbg.breakpoints() == {inc_line - 1: "yes"}, f"after a line above removed: {dbg.breakpoints()}")
    cpi_line = line_of(count_text, "3005") - 1
    dbg.toggle_breakpoint(cpi_line)
    check(dbg.breakpoints() == {inc_line - 1: "yes", cpi_line: "yes"}, f"Shift+F8 on line {cpi_line}: {dbg.breakpoints()}")
    dbg.key("breakpoint")
    check(dbg.breakpoints() == {inc_line - 1: "yes"}, f"Shift+F8 again: {dbg.breakpoints()}")
    dbg.clear_breakpoints()


def over(c):
    """Step over and Step out with an interrupt inside; a step onto a vector."""
    page, dbg = c.page, c.dbg
    lap("Step over and Step out")
    # --- Step over and Step out with an interrupt inside -----------------------------------
    page.type_text(TIMER)
    dbg.press("step")
    steps(dbg, 5)  # to the call
    s = dbg.state()
    check(s["pc"] == "0x0045" and dbg.registers()["r20"][0] == "0x00", f"before the call: {s}")
    dbg.press("step-over")
    s = dbg.wait_paused(s["steps"])
    regs = dbg.registers()
    check((s["reason"], s["pc"], regs["sp"][0]) == ("step-over", "0x0047", "0x08FF") and regs["r20"][0] != "0x00",
          f"Step over a call with interrupts inside: {s}, r20 {regs['r20']}")
    over = row(dbg)
    dbg.press("stop")
    dbg.press("step")
    steps(dbg, 7)  # into the call, and two steps on
    s = dbg.state()
    check(s["pc"] == "0x0051" and dbg.registers()["sp"][0] == "0x08FD", f"inside the call: {s}")
    stack = dbg.stack()
    check(stack == [["0x08FE", "0x00"], ["0x08FF", "0x47"]], f"the stack holds the return to 0x0047: {stack}")
    # Timer 0 counts every cycle: between two pauses, its shown count moves with the cycles.
    t0, c0 = dbg.io()["TCNT0"], s["cycles"]
    steps(dbg, 20)
    t1, c1 = dbg.io()["TCNT0"], dbg.state()["cycles"]
    check((int(t1, 16) - int(t0, 16)) % 256 == (c1 - c0) % 256 and t0 != "0x00",
          f"TCNT0 {t0} at {c0} cycles, {t1} at {c1}")
    dbg.press("step-out")
    s = dbg.wait_paused(s["steps"])
    regs = dbg.registers()
    check((s["reason"], s["pc"], regs["sp"][0]) == ("step-out", "0x0047", "0x08FF") and regs["r20"][0] != "0x00",
          f"Step out with interrupts inside: {s}")
    check(row(dbg) == over, f"Step out ends where Step over did: {row(dbg)} and {over}")
    # Stepping onto the vector says which interrupt.
    dbg.press("stop")
    dbg.press("step")
    rows = steps(dbg, 400)
    entered = [k for k, r in enumerate(rows) if r.startswith("pc=0020")]
    if check(entered, "no step onto the TIMER0_OVF vector in 400 steps"):
        dbg.press("stop")
        dbg.press("step")
        steps(dbg, entered[0])
        s = dbg.state()
        check(s["pc"] == "0x0020" and s["interrupt"] == "TIMER0_OVF" and "TIMER0_OVF" in s["text"],
              f"onto the vector: {s}")
    dbg.press("stop")


def back(c):
    """Step back over 10,000 instructions, and from a stop."""
    page, dbg, count_text = c.page, c.dbg, c.count_text
    lap("Step back, over")
    # --- Step back, over 10,000 instructions -----------------------------------------------
    page.type_text(SENDER)
    dbg.press("step")
    n = 12000
    forward = steps(dbg, n, "step", True, 250)
    check(len(forward) == n + 1, f"{len(forward)} rows stepping forward")
    sent = dbg.state()["serial"]
    check(len(sent) > 100 and sent.startswith("ABCDEFGHIJKLMNOPQRSTUVWXYZABC"), f"the sender sent {sent[:40]!r}")
    back = steps(dbg, n, "step-back", True, 250)
    check(len(back) == n + 1, f"{len(back)} rows stepping back")
    bad = [k for k, (a, b) in enumerate(zip(forward[::-1], back)) if a != b]
    check(not bad, f"step back {bad[0] if bad else 0}: {back[bad[0]] if bad else ''}\n  not as on the way: "
          f"{forward[::-1][bad[0]] if bad else ''}")
    check(dbg.state()["steps"] == 0 and dbg.state()["serial"] == "", f"back at power-on: {dbg.state()}")
    check(dbg.disabled("step-back"), "Step back enabled at power-on")
    # After going back, the same steps again.
    again = steps(dbg, 300, "step", True, 250)
    check(again == forward[:301], "the steps after going back differ from the first time")
    dbg.press("stop")
    # From a stop (the sleep), back to before it.
    page.type_text(count_text)
    dbg.press("run")
    s = dbg.wait_stopped()
    check(s["reason"] == "sleep" and s["pc"] == "0x004D", f"count.lst's run: {s}")
    # The last step was the sleep itself: back before it.
    dbg.press("step-back")
    s = dbg.state()
    check((s["state"], s["pc"], s["line"]) == ("paused", "0x004D", line_of(count_text, "9588")),
          f"a step back from the sleep: {s}")
    dbg.press("stop")


def memory(c):
    """The run's notes stepped back; the memory rows."""
    page, dbg = c.page, c.dbg
    lap("Memory rows")
    # The run's notes go back too: a sleep without SE, stepped over and back.
    page.type_text("9588        ; sleep, SE clear: runs on\nE011\nCFFF\n")
    dbg.press("step")
    dbg.press("step")
    notes = lambda: [n["note"] for n in dbg.notes()]  # noqa: E731
    check(notes() == ["sleep-without-se"], f"the note after the sleep: {notes()}")
    dbg.press("step-back")
    check(notes() == [] and dbg.notes_hidden(),
          f"a step back before the sleep leaves its note: {notes()}")
    dbg.press("stop")

    # --- Memory rows ------------------------------------------------------------------------
    page.type_text(STORES)
    dbg.press("step")
    steps(dbg, 5)
    memory = dbg.memory()
    check(len(memory) == 128 and min(memory) == "0x0100" and max(memory) == "0x08F0", f"rows {sorted(memory)[:3]}")
    zero = " ".join(["00"] * 16)
    want = {"0x0100": "A5 " + " ".join(["00"] * 14) + " 3C", "0x08A0": "3C " + " ".join(["00"] * 15)}
    for address, row in memory.items():
        check(row == want.get(address, zero), f"memory row {address}: {row}")
    check("0x08A0" in dbg.memory_changed(),
          "the row the last step wrote is not marked")
    dbg.press("stop")


def views(c):
    """The chip view while paused (X, Y, Z, the flags, a row's last byte); Shift+F2 and Step
    over on rcall."""
    page, dbg = c.page, c.dbg
    lap("The chip view")
    page.type_text(VIEWS)
    dbg.press("step")
    steps(dbg, 3)
    regs = dbg.registers()
    check((regs["x"][0], regs["y"][0], regs["z"][0]) == ("0x1234", "0x0056", "0x0000"),
          f"X, Y and Z after r26 to r28: {regs['x']}, {regs['y']}, {regs['z']}")
    dbg.press("step")  # set
    check(dbg.flags_set() == "T" and dbg.registers()["sreg"][0] == "0x40", f"after set: {dbg.flags_set()}")
    dbg.press("step")  # sei
    check(dbg.flags_set() == "IT" and dbg.registers()["sreg"][0] == "0xC0", f"after sei: {dbg.flags_set()}")
    steps(dbg, 2)      # ldi, sts 0x010F
    row = dbg.memory()["0x0100"]
    check(row == " ".join(["00"] * 15) + " 77" and dbg.memory_changed() == ["0x0100"],
          f"a write to a row's last byte: {row}, marked {dbg.memory_changed()}")
    dbg.press("step")  # nop
    check(dbg.memory_changed() == [], f"a step that wrote nothing leaves rows marked: {dbg.memory_changed()}")
    dbg.press("step")  # rcall: into it
    s = dbg.state()
    check((s["pc"], dbg.registers()["sp"][0]) == ("0x000C", "0x08FD"), f"into the rcall: {s}")
    page.js("document.activeElement.blur()")
    dbg.key("step-out")
    s = dbg.wait_paused(s["steps"])
    check((s["reason"], s["pc"], dbg.registers()["sp"][0]) == ("step-out", "0x000A", "0x08FF"), f"Shift+F2: {s}")
    dbg.press("step-over")
    s = dbg.wait_paused(s["steps"])
    check((s["reason"], s["pc"], dbg.registers()["r17"][0]) == ("step-over", "0x000B", "0x02"),
          f"Step over the rcall: {s}, r17 {dbg.registers()['r17']}")
    dbg.press("stop")


def pause(c):
    """Pause during a long run; the keys; the panel's focus order."""
    page, dbg, source = c.page, c.dbg, c.source
    lap("Pause during")
    # --- Pause during a long run, the keys --------------------------------------------------
    hello = (source / "examples" / "hello.lst").read_text()
    page.type_text(hello)
    dbg.set_limit(1000)
    dbg.press("run")
    check(bool(dbg.wait("s.serial === a[0]", "@01010101\n")), "hello.lst sent nothing")
    dbg.press("pause")
    s = dbg.state()
    check((s["state"], s["reason"], s["pc"], s["line"]) == ("paused", "pause", "0x0003", line_of(hello, "CFFF")),
          f"Pause: {s}")
    check(dbg.registers()["r16"][0] == "0x55" and "0x0003" in s["text"], f"paused: {dbg.registers()['r16']}")
    page.js("document.activeElement.blur()")
    dbg.key("continue")
    check(dbg.wait("s.state === 'running' && s.cycles > a[0]", s["cycles"]),
          f"F8 did not continue: {dbg.state()}")
    dbg.key("pause")
    s = dbg.wait_paused()
    check(s["reason"] == "pause", f"F8 while running: {s}")
    dbg.key("step")
    t = dbg.state()
    check(t["steps"] == s["steps"] + 1 and t["reason"] == "step", f"F4: {t}")
    dbg.key("step-back")
    check(dbg.state()["steps"] == s["steps"], f"Shift+F4: {dbg.state()}")
    order = dbg.order()
    check(order[:8] == ["run", "stop", "step", "step-over", "step-out", "continue", "pause", "step-back"],
          f"the panel's focus order: {order}")
    dbg.press("stop")
    check(dbg.disabled("step-out") and dbg.disabled("continue"),
          "Step out or Continue enabled with no paused run")


SECTIONS = {"walk": walk, "stepper": against_stepper, "breakpoints": breakpoints, "over": over, "back": back,
            "memory": memory, "views": views, "pause": pause}


def main(parts=("walk", "breakpoints", "over", "memory", "views", "pause"), listings=None):
    """Runs the named sections in their order, in one browser (test_debug_*.py run the others,
    side by side); `listings` picks the stepper's listings by name."""
    page_path, program, source, out = arguments(__doc__)
    seed = int(os.environ.get("TAMSEL_RUN_SEED") or random.randrange(1 << 32))
    if "stepper" in parts:
        print(f"generated listing: seed {seed} (TAMSEL_RUN_SEED={seed} repeats it)", flush=True)
    scratch = out / "scratch"
    scratch.mkdir(parents=True, exist_ok=True)
    count_text = (source / "examples" / "count.lst").read_text()
    c = SimpleNamespace(program=program, source=source, out=out, seed=seed, scratch=scratch,
                        stepper=stepper_path(program, source), count_text=count_text,
                        inc_line=line_of(count_text, "9503"))
    with Browser(height=1600) as driver:
        c.driver = driver
        c.page = Page(driver, page_path)
        c.dbg = RunPanel(c.page)
        for k, name in enumerate(parts):
            if k:
                # Each section starts from no run and no breakpoints, whichever ran before it.
                if not c.dbg.disabled("stop"):
                    c.dbg.press("stop")
                c.dbg.clear_breakpoints()
            if name == "stepper":
                against_stepper(c, listings)
            else:
                SECTIONS[name](c)
    shutil.rmtree(scratch, ignore_errors=True)
    finish(f"the debugger's checks ({', '.join(parts)})" + (f", the generated listing (seed {seed})" if "stepper" in parts else ""))


if __name__ == "__main__":
    main()
