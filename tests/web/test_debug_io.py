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
from page_harness import DEADLINE, Browser, By, Page, arguments, check, finish, wait_until  # noqa: E402


def sbi(a, b): return 0x9A00 | (a << 3) | b
def cbi(a, b): return 0x9800 | (a << 3) | b
def out(a, r): return 0xB800 | ((a & 0x30) << 5) | (r << 4) | (a & 0x0F)
def ldi(d, k): return 0xE000 | ((k & 0xF0) << 4) | ((d - 16) << 4) | (k & 0x0F)
def cpi(d, k): return 0x3000 | ((k & 0xF0) << 4) | ((d - 16) << 4) | (k & 0x0F)
def dec(d): return 0x940A | (d << 4)
def inc(d): return 0x9403 | (d << 4)
def brne(k): return 0xF401 | ((k & 0x7F) << 3)
def rjmp(k): return 0xC000 | (k & 0x0FFF)
def sbrs(r, b): return 0xFE00 | (r << 4) | b
def lds(d, k): return [0x9000 | (d << 4), k]
def sts(k, r): return [0x9200 | (r << 4), k]


NOP, CLI, SLEEP, SMCR = 0x0000, 0x94F8, 0x9588, 0x33
CALL_ROUTINE = [0x940E, 0x0200]
DDRB, PORTB, DDRD, PORTD = 0x04, 0x05, 0x0A, 0x0B
UCSR0A, UCSR0B, UCSR0C, UBRR0L, UDR0 = 0xC0, 0xC1, 0xC2, 0xC4, 0xC6
PERIOD = 16384   # the page's steps between copies of the chip: the loop below runs past one


def listing(title, *items):
    """A listing from (word or [words], comment) pairs, one line each; also the line of each
    comment's first word."""
    lines = [f"; {title}"]
    for words, text in items:
        words = words if isinstance(words, list) else [words]
        lines.append(f"{' '.join(f'{w:04X}' for w in words):<10} ; {text}")
    return "\n".join(lines) + "\n"


def line_with(text, comment):
    return next(i for i, line in enumerate(text.splitlines(), 1) if line.endswith("; " + comment))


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

def sbiw(p, k): return 0x9700 | ((k & 0x30) << 2) | (((p - 24) // 2) << 4) | (k & 0x0F)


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
# pins and the trace.
SNAPSHOT_JS = """
window.debugIoSnapshot = (vcd) => {
  const d = document.getElementById('run-state').dataset;
  const regs = [...document.querySelectorAll('#registers [data-reg]')].map(e => e.dataset.reg + '=' + e.dataset.value).join(' ');
  const si = document.getElementById('serial-in-state').dataset;
  const pins = [...document.querySelectorAll('#pins [data-pin]')].map(e => e.dataset.pin + '=' + e.dataset.value + e.dataset.direction).join(' ');
  return {state: d.state || null, steps: Number(d.steps), cycles: Number(d.cycles), regs,
          serial: document.getElementById('serial').textContent,
          input: [si.queued, si.received, si.read, si.overrun, si.rxOff].join('/'),
          pins, vcd: vcd ? window.tamselTest.vcd() : null};
};
"""

# Clicks `id` up to n times, a snapshot before and after each (with the VCD text at the steps
# named in `at`, or at each when `at` is null); stops early where `until` (a step count) is
# reached or the page is no longer paused.
CLICKS_JS = SNAPSHOT_JS + """
const [id, n, vcd, at, until] = arguments;
const want = (s) => vcd && (at === null || at.includes(s));
const steps = () => Number(document.getElementById('run-state').dataset.steps);
const rows = [window.debugIoSnapshot(want(steps()))];
for (let k = 0; k < n; k++) {
  if (until !== null && steps() === until) break;
  document.getElementById(id).click();
  const row = window.debugIoSnapshot(want(steps()));
  rows.push(row);
  if (row.state !== 'paused') break;
}
return rows;
"""

# Presses Continue up to n times, each time waiting for the next pause (a snapshot with the VCD
# text), in the page rather than one poll from here each time; ends early if the run stops or
# no pause comes within `patience` ms.
CONTINUES_JS = SNAPSHOT_JS + """
const [n, patience, done] = arguments;
const d = document.getElementById('run-state').dataset;
const rows = [];
let last = Number(d.steps), since = 0;
const press = () => {
  if (rows.length === n) return done(rows);
  since = performance.now();
  document.getElementById('continue').click();
  wait();
};
const wait = () => {
  if (d.state === 'paused' && Number(d.steps) !== last) {
    last = Number(d.steps);
    rows.push(window.debugIoSnapshot(true));
    press();
  } else if (d.state === 'stopped' || performance.now() - since > patience) {
    rows.push(window.debugIoSnapshot(true));
    done(rows);
  } else setTimeout(wait, 0);
};
press();
"""


class Panel:
    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def load(self, text, pace="fast", limit=1000):
        result = self.page.type_text(text)
        check(result is not None and result["status"] == 0, f"a listing does not convert: {text[:60]!r}")
        self.page.choose("pace", pace)
        self.page.set_value("run-limit", limit)

    def snapshot(self, vcd=True):
        return self.page.js(SNAPSHOT_JS + "return window.debugIoSnapshot(arguments[0]);", vcd)

    def clicks(self, button, n, vcd=False, at=None, until=None):
        self.driver.set_script_timeout(600)
        return self.page.js(CLICKS_JS, button, n, vcd, at, until)

    def continues(self, n):
        self.driver.set_script_timeout(600)
        return self.driver.execute_async_script(CONTINUES_JS, n, DEADLINE * 1000)

    def click(self, button):
        self.driver.find_element(By.ID, button).click()

    def clock(self):
        return self.page.js("const c = document.getElementById('run-clock').dataset;"
                            "return [Number(c.chipSeconds), Number(c.wallSeconds)];")

    def wait_paused(self, after):
        """Waits for a pause at a step count other than `after`."""
        def paused():
            s = self.snapshot(False)
            return s if s["state"] == "paused" and s["steps"] != after else None
        return wait_until(paused) or self.snapshot(False)

    def breakpoint(self, line, on=True):
        """Toggles a breakpoint with the key on the listing's line (the caret put there)."""
        self.page.js("""
            const t = document.getElementById('listing'), line = arguments[0];
            const lines = t.value.split('\\n');
            let at = 0;
            for (let i = 0; i < line - 1; i++) at += lines[i].length + 1;
            t.focus();
            t.setSelectionRange(at, at);
            t.dispatchEvent(new KeyboardEvent('keydown', {key: 'F8', shiftKey: true, bubbles: true}));""", line)
        shown = self.page.js("return document.querySelectorAll(\"[data-breakpoint='on']\").length")
        check(shown == (1 if on else 0), f"{shown} breakpoints shown after the key on line {line}")

    def send(self, text):
        self.page.choose("serial-mode", "text")
        self.page.choose("serial-eol", "none")
        self.page.js("document.getElementById('serial-echo').checked = false;"
                     "document.getElementById('serial-input').value = arguments[0];", text)
        self.click("serial-send")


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
    panel.load(BLINK)
    panel.click("step")
    wait_until(lambda: panel.snapshot(False)["state"] == "paused")
    panel.breakpoint(line_with(BLINK, "cbi PORTB, 5"))
    first = {s["steps"]: s for s in panel.continues(192) if s["state"] == "paused"}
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
    rows = panel.clicks("step-back", points[-1] - back_to, True, points[-6:])
    check(rows[-1]["steps"] == back_to, f"step back did not reach step {back_to}: {rows[-1]['steps']}")
    for row in rows:
        if row["steps"] in first:
            for key in ("cycles", "regs", "pins", "vcd"):
                check(row[key] == first[row["steps"]][key],
                      f"after stepping back to step {row['steps']}, {key} differs from the first time:\n"
                      + differ(row[key], first[row["steps"]][key]))
    rows = panel.clicks("step", points[-1] - back_to, True, points[-6:])
    check(rows[-1]["steps"] == points[-1], f"stepping forward did not reach step {points[-1]}: {rows[-1]['steps']}")
    for row in rows:
        if row["steps"] in first:
            for key in ("cycles", "regs", "pins", "vcd"):
                check(row[key] == first[row["steps"]][key],
                      f"after stepping back and forward again to step {row['steps']}, {key} differs:\n"
                      + differ(row[key], first[row["steps"]][key]))
    # On to the end: the VCD as a run without the debugger leaves it.
    panel.breakpoint(line_with(BLINK, "cbi PORTB, 5"), on=False)
    panel.click("continue")
    wait_until(lambda: panel.snapshot(False)["state"] == "stopped")
    stepped = panel.snapshot()
    run = lambda: panel.page.js("return Number(document.getElementById('run-state').dataset.run)")  # noqa: E731
    runs = run()
    panel.click("run")
    wait_until(lambda: run() > runs and panel.snapshot(False)["state"] == "stopped")
    plain = panel.snapshot()
    check((stepped["vcd"], stepped["pins"]) == (plain["vcd"], plain["pins"]),
          "the trace after stepping back and on differs from a plain run's:\n" + differ(stepped["vcd"], plain["vcd"]))
    print(f"pins' trace: {len(first)} passes, back {points[-1] - back_to} steps over the copy at "
          f"{PERIOD} and forward again, the same VCD and #pins", flush=True)


def check_serial(panel):
    """Bytes sent while paused, stepped past their receipt and echo, back to before the send
    and forward again: each step as the first time."""
    panel.load(ECHO)
    panel.click("step")
    wait_until(lambda: panel.snapshot(False)["state"] == "paused")
    before = panel.clicks("step", 30)
    sent_at = before[-1]["steps"]
    check(sent_at == 30, f"30 steps from power-on: {sent_at}")
    panel.send("ab")
    # Until the third byte has gone out again, and a few steps on.
    first = [panel.snapshot(False)]
    for _ in range(80):
        first += panel.clicks("step", 100)[1:]
        if first[-1]["serial"] == ECHOED:
            break
    check(first[-1]["serial"] == ECHOED, f"the echo does not send back what was sent: {first[-1]['serial']!r}")
    first += panel.clicks("step", 20)[1:]
    check(first[0]["input"].startswith("2/0/0/0"), f"after the send, before a step: {first[0]['input']}")
    end = first[-1]["steps"]
    by_step = {row["steps"]: row for row in first}
    by_step.update({row["steps"]: row for row in before if row["steps"] < sent_at})
    back = panel.clicks("step-back", end - (sent_at - 5))
    check(back[-1]["steps"] == sent_at - 5, f"stepping back to step {sent_at - 5}: {back[-1]['steps']}")
    check(back[-1]["input"].startswith("0/0/0/0") and back[-1]["serial"] == "",
          f"before the send, the input and serial text: {back[-1]['input']} {back[-1]['serial']!r}")
    forward = panel.clicks("step", end - (sent_at - 5))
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
    panel.clicks("step-back", end - (sent_at - 5))
    panel.click("continue")
    wait_until(lambda: panel.snapshot(False)["serial"] == ECHOED)
    panel.click("pause")
    s = panel.wait_paused(-1)
    check(s["serial"] == ECHOED and s["input"].startswith("0/2/2/0"),
          f"Continue from before the send: {s['serial']!r} {s['input']}")
    panel.click("stop")
    print(f"serial input: 'ab' sent at step {sent_at}, {end - sent_at + 5} steps back and forward again, "
          "each step as the first time", flush=True)


PROGRAM_TEXT_JS = """
const box = document.getElementById('serial').cloneNode(true);
for (const e of box.querySelectorAll('[data-echo]')) e.remove();
return box.textContent;
"""


def check_echo_after_step_back(panel):
    """With local echo on, the box after a step back holds what the program sent, each byte
    once: a rewrite of the box takes the echoes with it rather than repeat what came before
    the last of them."""
    panel.load(ECHO)
    panel.click("step")
    wait_until(lambda: panel.snapshot(False)["state"] == "paused")
    panel.clicks("step", 30)
    sent = ""
    for c in "ab":
        panel.page.choose("serial-mode", "text")
        panel.page.choose("serial-eol", "none")
        panel.page.js("document.getElementById('serial-echo').checked = true;"
                      "document.getElementById('serial-input').value = arguments[0];", c)
        panel.click("serial-send")
        sent += f"{ord(c):08b}\n"
        for _ in range(80):
            panel.clicks("step", 100)
            if panel.page.js(PROGRAM_TEXT_JS) == sent:
                break
    echoes = panel.page.js("return [...document.querySelectorAll('#serial [data-echo]')].map(e => e.textContent)")
    check(panel.page.js(PROGRAM_TEXT_JS) == sent and echoes == ["a", "b"],
          f"the echo listing with local echo on: {panel.page.js(PROGRAM_TEXT_JS)!r}, echoes {echoes}")
    panel.clicks("step-back", 3)
    after = panel.page.js(PROGRAM_TEXT_JS)
    check(after == sent, f"3 steps back with local echo on, the program's text is {after!r}, not {sent!r}")
    panel.click("stop")


def check_continue_over_input(panel):
    """Bytes sent past the copy at PERIOD, a step back to that copy, and Continue: the steps
    from the copy on are run one by one up to the send, not in one stretch past it."""
    panel.load(LATE_ECHO)
    panel.click("step")
    wait_until(lambda: panel.snapshot(False)["state"] == "paused")
    marker = line_with(LATE_ECHO, "marker: nop")
    panel.breakpoint(marker)
    panel.click("continue")
    s = panel.wait_paused(0)
    check(s["state"] == "paused" and s["steps"] > PERIOD, f"Continue to the marker past step {PERIOD}: {s}")
    sent_at = s["steps"]
    panel.send("ab")
    # Back to the copy itself: Continue from there would run the next PERIOD steps at once.
    back = panel.clicks("step-back", sent_at - PERIOD)
    check(back[-1]["steps"] == PERIOD, f"stepping back to the copy: {back[-1]['steps']}")
    panel.breakpoint(marker, on=False)
    panel.click("continue")
    check(wait_until(lambda: panel.snapshot(False)["serial"] == ECHOED),
          f"Continue from before the copy does not feed the bytes sent at step {sent_at}: "
          f"{panel.snapshot(False)['serial']!r}")
    panel.click("pause")
    s = panel.wait_paused(-1)
    check(s["input"].startswith("0/2/2/0"), f"after Continue over the send: {s['input']}")
    panel.click("stop")
    print(f"Continue from step {PERIOD} over bytes sent at step {sent_at}: echoed", flush=True)


def check_pace(panel):
    # Slow: Continue stops at a breakpoint 30 instructions on (8 nops and a jump a pass).
    panel.load(NOPS, pace="slow")
    panel.page.set_value("pace-rate", 200)
    panel.click("step")
    wait_until(lambda: panel.snapshot(False)["state"] == "paused")
    panel.breakpoint(line_with(NOPS, "nop 3"))
    last = 0
    for steps in (3, 12, 21):
        panel.click("continue")
        s = panel.wait_paused(last)
        check((s["state"], s["steps"]) == ("paused", steps), f"Continue at the slow pace: {s}")
        last = s["steps"]
    panel.click("stop")
    panel.breakpoint(line_with(NOPS, "nop 3"), on=False)

    # Real: a pause of two seconds is no wall-clock time of the run, and chip time does not
    # catch up after it.
    panel.load(NOPS, pace="real")
    panel.click("run")
    check(wait_until(lambda: panel.clock()[0] >= 0.3), f"the real pace does not go: {panel.clock()}")
    panel.click("pause")
    s = panel.wait_paused(-1)
    check(s["state"] == "paused", f"Pause at the real pace: {s}")
    chip0, wall0 = panel.clock()
    time.sleep(2)
    check(panel.clock() == [chip0, wall0], "the clocks go on while paused")
    t0 = time.monotonic()
    panel.click("continue")
    check(wait_until(lambda: panel.clock()[1] > wall0 + 0.3), f"Continue does not go on: {panel.clock()}")
    chip1, wall1 = panel.clock()
    took = time.monotonic() - t0
    check(wall1 - wall0 <= took + 0.1,
          f"the wall clock counted the pause: {wall1 - wall0:.3f} s of it in {took:.3f} s after Continue")
    check(chip1 - chip0 <= (wall1 - wall0) + 0.1,
          f"chip time caught up after the pause: {chip1 - chip0:.3f} s of it in {wall1 - wall0:.3f} s")
    panel.click("stop")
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
        panel = Panel(page)
        for part in parts:
            for section in SECTIONS[part]:
                section(panel)
    finish("step back with the pins' trace and the serial input, and the pace with the debugger: "
           + ", ".join(parts))

if __name__ == "__main__":
    main()
