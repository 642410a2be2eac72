#!/usr/bin/python3
"""The Run panel's pins, pace, waveform and serial input in headless Chromium, against the
simulated board of the flashing tests (tests/avr/board.c, libsimavr) run from power-on on the
same file.

What must hold: at the fast pace, every pin change in window.tamselTest.vcd() equals the
board's pin record of the same listing, edge for edge and cycle for cycle (PB5 by sbi, cbi,
out and a PINB write, PORTD counting, OC0A toggled by Timer0 in hardware); #led and #pins at
a pause; the LED's share of high time on a 25 % duty loop; the real pace keeps chip time
within 10 % of wall-clock time over a few seconds, and the slow one its instructions a second;
the VCD file saved equals the test entry's text, and a trace of over a million changes keeps
the newest million and says the rest are gone. Serial in: an echo listing fed the same bytes,
in each mode and line ending, through #serial-input and through the board's terminal, sends
the same bytes back; bytes sent with RXEN0 clear are not received; bytes the program leaves
unread overrun as on a chip (DOR0 set with the byte after the lost ones). Writes a
screenshot of blink, run-blink.png.

Usage: test_pins.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import base64
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import (DEADLINE, Browser, By, LoadPanel, Page, RunPanel, arguments, check, finish, missing,  # noqa: E402
                          native, wait_until)
from avr_words import (CLI, NOP, SLEEP, andi, brne, cbi, cpi, dec, inc, ldi, lds, listing, mov, out, rjmp,  # noqa: E402
                       sbi, sbiw, sbrs, sts)
from browsers import chromium_only  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

CLOCK_HZ = 16_000_000
PS_PER_CYCLE = 62_500
IN_CI = os.environ.get("CI") == "true"
PIN_NAMES = [f"PB{i}" for i in range(8)] + [f"PC{i}" for i in range(7)] + [f"PD{i}" for i in range(8)]
UNO = {"PB5": "D13", "PB0": "D8", "PC0": "A0", "PD0": "D0", "PC6": "RESET"}

SMCR = 0x33
CALL_ROUTINE = [0x940E, 0x0200]
DDRB, PORTB, PINB, DDRC, PORTC, DDRD, PORTD = 0x04, 0x05, 0x03, 0x07, 0x08, 0x0A, 0x0B
TCCR0A, TCCR0B, OCR0A = 0x24, 0x25, 0x27
UCSR0A, UCSR0B, UCSR0C, UBRR0L, UDR0 = 0xC0, 0xC1, 0xC2, 0xC4, 0xC6


# Each ends in cli and sleep, which stops the page's run and ends the board: with SMCR's SE
# bit set first, without which a chip's sleep does nothing.
BLINK_SBI_CBI = listing(
    "PB5 by sbi and cbi, PORTD counting from 0 to 31",
    (sbi(DDRB, 5), "sbi DDRB, 5"), (ldi(16, 0xFF), "ldi r16, 0xFF"), (out(DDRD, 16), "out DDRD, r16"),
    (ldi(18, 0), "ldi r18, 0"),
    (sbi(PORTB, 5), "loop: sbi PORTB, 5"), (out(PORTD, 18), "out PORTD, r18"), (ldi(19, 5), "ldi r19, 5"),
    (dec(19), "dec r19"), (brne(-2), "brne .-4"), (cbi(PORTB, 5), "cbi PORTB, 5"), (inc(18), "inc r18"),
    (cpi(18, 0x20), "cpi r18, 0x20"), (brne(-9), "brne loop"), (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))
BLINK_OUT = listing(
    "PB5 by out and by writes to PINB, which toggle it",
    (ldi(16, 0x20), "ldi r16, 0x20"), (out(DDRB, 16), "out DDRB, r16"), (ldi(17, 0), "ldi r17, 0"),
    (ldi(18, 12), "ldi r18, 12"),
    (out(PORTB, 16), "loop: out PORTB, r16"), (NOP, "nop"), (out(PORTB, 17), "out PORTB, r17"),
    (out(PINB, 16), "out PINB, r16"), (sbi(PINB, 5), "sbi PINB, 5"), (dec(18), "dec r18"),
    (brne(-7), "brne loop"), (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))
TIMER = listing(
    "OC0A (PD6) toggled by Timer0 in CTC mode every 10 cycles while the program counts",
    (sbi(DDRD, 6), "sbi DDRD, 6"), (ldi(16, 0x42), "ldi r16, 0x42 (COM0A0, WGM01)"),
    (out(TCCR0A, 16), "out TCCR0A, r16"), (ldi(16, 9), "ldi r16, 9"), (out(OCR0A, 16), "out OCR0A, r16"),
    (ldi(16, 1), "ldi r16, 1 (no prescaler)"), (out(TCCR0B, 16), "out TCCR0B, r16"),
    (ldi(24, 200), "ldi r24, 200"), (dec(24), "dec r24"), (brne(-2), "brne .-4"),
    (sbi(DDRB, 0), "sbi DDRB, 0"), (sbi(PORTB, 0), "sbi PORTB, 0"),
    (ldi(24, 100), "ldi r24, 100"), (dec(24), "dec r24"), (brne(-2), "brne .-4"),
    (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))
# sbi and cbi take 2 cycles (the instruction set manual), as in libsimavr and in the page's
# avr8js with the tree's patch (0.21.1 itself counts 1 for cbi).
COMPARED = {"sbi_cbi": BLINK_SBI_CBI, "out": BLINK_OUT, "timer": TIMER}

# At its sleep: PB5 out and high, PC0 an input with its pull-up (reads high), PD7 out low.
AT_REST = listing(
    "pins left set",
    (sbi(DDRB, 5), "sbi DDRB, 5"), (sbi(PORTB, 5), "sbi PORTB, 5"), (sbi(PORTC, 0), "sbi PORTC, 0"),
    (sbi(DDRD, 7), "sbi DDRD, 7"), (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))
# PB5 high 2 cycles of every 8.
DUTY = listing(
    "PB5 high a quarter of the time",
    (ldi(16, 0x20), "ldi r16, 0x20"), (ldi(17, 0), "ldi r17, 0"), (out(DDRB, 16), "out DDRB, r16"),
    (out(PORTB, 16), "loop: out PORTB, r16"), (NOP, "nop"), (out(PORTB, 17), "out PORTB, r17"),
    (NOP, "nop"), (NOP, "nop"), (NOP, "nop"), (rjmp(-7), "rjmp loop"))
# PB5 toggled every 6 * 65536 * 4 cycles (about 98 ms) by a write to PINB, for good.
BLINK_SLOW = listing(
    "blink: the LED on pin 13 toggled about ten times a second",
    (ldi(16, 0x20), "ldi r16, 0x20"), (out(DDRB, 16), "out DDRB, r16"),
    (out(PINB, 16), "loop: out PINB, r16"), (ldi(18, 6), "ldi r18, 6"),
    (ldi(24, 0), "outer: ldi r24, 0"), (ldi(25, 0), "ldi r25, 0"), (sbiw(24, 1), "inner: sbiw r24, 1"),
    (brne(-2), "brne inner"), (dec(18), "dec r18"), (brne(-6), "brne outer"), (rjmp(-9), "rjmp loop"))
# One-cycle words and a jump: 9 instructions in 10 cycles.
NOPS = listing("a loop of nops", *[(NOP, "nop")] * 8, (rjmp(-9), "rjmp .-18"))
# Two cycles an instruction: the page runs it well ahead of a chip, even on a busy machine.
JUMPS = listing("a loop of jumps to the next word", *[(rjmp(0), "rjmp .+0")] * 8, (rjmp(-9), "rjmp .-18"))
# PB5 toggled every 3 cycles: over five million changes a second of chip time.
FLOOD = listing(
    "PB5 toggled as fast as a loop can",
    (ldi(16, 0x20), "ldi r16, 0x20"), (out(DDRB, 16), "out DDRB, r16"),
    (out(PINB, 16), "loop: out PINB, r16"), (rjmp(-2), "rjmp loop"))


def usart_setup(control):
    """9600 baud 8N1 (UBRR0 103), UCSR0B as given: with TXEN0 set the routine skips its own
    set-up and sends at this setting."""
    return [(ldi(16, 103), "ldi r16, 103"), (sts(UBRR0L, 16), "sts UBRR0L, r16"),
            (ldi(16, 0x06), "ldi r16, 0x06 (8N1)"), (sts(UCSR0C, 16), "sts UCSR0C, r16"),
            (ldi(16, control), f"ldi r16, 0x{control:02X}"), (sts(UCSR0B, 16), "sts UCSR0B, r16")]


def echo_listing(control, title):
    """Waits for RXC0, reads UDR0 and sends the byte back through the routine, for good."""
    return listing(
        title, *usart_setup(control),
        (lds(17, UCSR0A), "wait: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, 7 (RXC0)"), (rjmp(-4), "rjmp wait"),
        (lds(16, UDR0), "lds r16, UDR0"), (CALL_ROUTINE, "call 0x0200"), (rjmp(-9), "rjmp wait"))


ECHO = echo_listing(0x18, "echo: receiver and transmitter on, each byte sent back through the routine")
DEAF = echo_listing(0x08, "the echo with the receiver off: RXEN0 clear")
# Waits for a first byte, leaves it unread for 16 ms of chip time (over 15 frames at 9600
# 8N1), then reads the buffer out: each UCSR0A (RXC0 and DOR0 kept) and byte sent back.
OVERRUN = listing(
    "overrun: bytes left unread",
    *usart_setup(0x18),
    (lds(17, UCSR0A), "wait: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, 7 (RXC0)"), (rjmp(-4), "rjmp wait"),
    (ldi(24, 0), "ldi r24, 0"), (ldi(25, 0), "ldi r25, 0"), (sbiw(24, 1), "delay: sbiw r24, 1"),
    (brne(-2), "brne delay"),
    (lds(17, UCSR0A), "read: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, 7 (RXC0)"), (rjmp(9), "rjmp done"),
    (andi(17, 0x88), "andi r17, 0x88 (RXC0, DOR0)"), (mov(16, 17), "mov r16, r17"), (CALL_ROUTINE, "call 0x0200"),
    (lds(16, UDR0), "lds r16, UDR0"), (CALL_ROUTINE, "call 0x0200"), (rjmp(-13), "rjmp read"),
    (lds(17, UCSR0A), "done: lds r17, UCSR0A"), (sbrs(17, 6), "sbrs r17, 6 (TXC0: the last byte out,"),
    (rjmp(-4), "rjmp done   as power-down stops the USART's clock)"),
    (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"),
    (CLI, "cli"), (SLEEP, "sleep"))


def frame_listing(ubrr, control_c):
    """The receiver on at UBRR0 and UCSR0C as given; PB5 toggled at each byte read."""
    return listing(
        f"PB5 toggled at each byte received, UBRR0 {ubrr}, UCSR0C 0x{control_c:02X}",
        (ldi(16, ubrr), f"ldi r16, {ubrr}"), (sts(UBRR0L, 16), "sts UBRR0L, r16"),
        (ldi(16, control_c), f"ldi r16, 0x{control_c:02X}"), (sts(UCSR0C, 16), "sts UCSR0C, r16"),
        (ldi(16, 0x10), "ldi r16, 0x10 (RXEN0)"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
        (ldi(17, 0x20), "ldi r17, 0x20"), (out(DDRB, 17), "out DDRB, r17"),
        (lds(18, UCSR0A), "wait: lds r18, UCSR0A"), (sbrs(18, 7), "sbrs r18, 7 (RXC0)"), (rjmp(-4), "rjmp wait"),
        (lds(16, UDR0), "lds r16, UDR0"), (out(PINB, 17), "out PINB, r17"), (rjmp(-8), "rjmp wait"))


# (UBRR0, UCSR0C, cycles a frame): 16 * (UBRR0 + 1) cycles a bit (the datasheet's asynchronous
# normal mode), a start bit, 8 data bits and the stop bits.
FRAMES = [(103, 0x06, 104 * 16 * 10), (103, 0x0E, 104 * 16 * 11), (16, 0x06, 17 * 16 * 10)]


def routine_text(data):
    """What the routine sends for each byte: its eight bits as 0 and 1, high bit first, and a
    line feed."""
    return "".join(f"{b:08b}\n" for b in data)


# --- The VCD file, read here -----------------------------------------------------------------

def vcd_changes(text):
    """(names in order, [(cycle, name, value)] after the start, start values, end cycle)."""
    names, ids, changes, start = [], {}, [], {}
    time_ps, defined, dumping, end = 0, False, False, 0
    timescale = None
    for line in text.split("\n"):
        words = line.split()
        if not words:
            continue
        if not defined:
            if words[0] == "$timescale":
                timescale = words[1]
            if words[0] == "$var":
                check(words[1:3] == ["wire", "1"], f"a VCD variable is not one wire: {line}")
                ids[words[3]] = words[4]
                names.append(words[4])
            if words[0] == "$enddefinitions":
                defined = True
            continue
        if words[0] == "$dumpvars":
            dumping = True
        elif words[0] == "$end":
            dumping = False
        elif words[0].startswith("$comment"):
            continue
        elif line[0] == "#":
            time_ps = int(line[1:])
            check(time_ps % PS_PER_CYCLE == 0, f"a VCD time between cycles: {line}")
            end = time_ps // PS_PER_CYCLE
        elif line[0] in "01" and dumping:
            start[ids[line[1:]]] = int(line[0])
        elif line[0] in "01":
            changes.append((time_ps // PS_PER_CYCLE, ids[line[1:]], int(line[0])))
    check(timescale == "1ps", f"the VCD timescale is {timescale!r}")
    return names, changes, start, end


# --- The simulated board ---------------------------------------------------------------------

def board_program(program):
    board = os.environ.get("TAMSEL_BOARD") or str(Path(program).resolve().parent / "tests" / "tamsel_board")
    return board if board and os.access(board, os.X_OK) else None


class Board:
    """The board from power-on on a converted listing, its terminal held here."""

    def __init__(self, board, program, text, scratch, name, terminal=False):
        self.dir = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=scratch))
        out, err, status = native(program, text.encode())
        check(status == 0, f"{name} does not convert: {err!r}")
        (self.dir / "prog.hex").write_bytes(out)
        self.out = open(self.dir / "board.out", "w")
        self.process = subprocess.Popen(
            [board, "--no-poll-sleep", "--program", "--pins", str(self.dir / "pins.txt"),
             str(self.dir / "prog.hex"), str(self.dir / "flash.bin"), str(self.dir / "serial.txt"), "120"],
            stdout=self.out, stderr=subprocess.STDOUT)
        self.fd = None
        report = wait_until(lambda: "program: 0\n" in (self.dir / "board.out").read_text()
                            or self.process.poll() is not None)
        check(report, "the board did not start: " + (self.dir / "board.out").read_text())
        for line in (self.dir / "board.out").read_text().splitlines():
            if line.startswith("pty: ") and terminal:
                self.fd = os.open(line[5:], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                tty.setraw(self.fd)
        check(self.fd is not None or not terminal, "the board gave no terminal")

    def write(self, data):
        while data:
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                time.sleep(0.001)

    def drain(self):
        """Reads what came back on the terminal, so that its buffer never fills."""
        while self.fd is not None and select.select([self.fd], [], [], 0)[0]:
            try:
                if not os.read(self.fd, 4096):
                    break
            except (BlockingIOError, OSError):
                break

    def serial(self):
        return (self.dir / "serial.txt").read_bytes()

    def wait_serial(self, size):
        def enough():
            self.drain()
            return len(self.serial()) >= size or self.process.poll() is not None
        wait_until(enough)
        return self.serial()

    def finish(self):
        """Waits for the program's sleep to end the board; its pin record."""
        try:
            status = self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            status = self.process.wait(timeout=DEADLINE)
        return status, self.pins()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=DEADLINE)
        if self.fd is not None:
            os.close(self.fd)
        self.out.close()

    def pins(self):
        changes = []
        for line in (self.dir / "pins.txt").read_text().splitlines():
            words = line.split()
            if len(words) == 3 and words[1][0] == "P":
                changes.append((int(words[0]), words[1], int(words[2])))
        return changes


# --- The page ----------------------------------------------------------------------------------

def run_listing(panel, text, pace="fast", limit=10):
    """The listing typed, the pace and limit set, and Run pressed; back once that run is on."""
    panel.set_listing(text, pace, limit)
    panel.wait("s.run > a[0]", panel.start())


def compare_with_board(panel, board, program, scratch):
    """Every pin change the page records equals the board's, up to the page's last cycle."""
    for name, text in COMPARED.items():
        b = Board(board, program, text, scratch, name)
        status, board_pins = b.finish()
        b.stop()
        check(status == 0, f"{name}: the board ended with status {status}")
        run_listing(panel, text)
        s = panel.wait_stopped()
        check(s["reason"] == "sleep", f"{name}: the page's run stopped for {s['reason']}")
        names, changes, start, end = vcd_changes(panel.vcd())
        check(names == PIN_NAMES, f"{name}: the VCD's variables are {names}")
        check(set(start.values()) == {0} and len(start) == len(PIN_NAMES),
              f"{name}: the VCD does not start with every pin low: {start}")
        check(end == s["cycles"], f"{name}: the VCD ends at cycle {end}, the run at {s['cycles']}")
        check(len(changes) > 20, f"{name}: only {len(changes)} changes")
        board_pins = [c for c in board_pins if c[0] < s["cycles"]]
        if changes != board_pins:
            first = next((i for i, (a, c) in enumerate(zip(changes, board_pins)) if a != c),
                         min(len(changes), len(board_pins)))
            check(False, f"{name}: the page's change {first} of {len(changes)} is "
                         f"{changes[first] if first < len(changes) else None}, the board's of {len(board_pins)} "
                         f"{board_pins[first] if first < len(board_pins) else None}")
        else:
            print(f"{name}: {len(changes)} changes, the same on the board, to the cycle")


def check_pins_at_rest(panel, out):
    run_listing(panel, AT_REST)
    s = panel.wait_stopped()
    check(s["reason"] == "sleep", f"the resting listing stopped for {s['reason']}")
    pins = panel.pins()
    check(list(pins) == PIN_NAMES, f"#pins holds {list(pins)}")
    expected = {name: ("0", "in") for name in PIN_NAMES}
    expected.update({"PB5": ("1", "out"), "PC0": ("1", "in"), "PD7": ("0", "out")})
    got = {name: (v, d) for name, (v, d, _) in pins.items()}
    check(got == expected, f"#pins at the sleep: {sorted(set(got.items()) - set(expected.items()))}")
    for name, uno in UNO.items():
        check(uno in pins[name][2], f"{name} is not labelled {uno}: {pins[name][2]!r}")
    check(panel.led()[0] == "1", f"the LED is {panel.led()} with PB5 high")

    # The blink listing at its sleep: PB5 low after its last cbi, PORTD at 31.
    run_listing(panel, BLINK_SBI_CBI)
    panel.wait_stopped()
    got = {name: (v, d) for name, (v, d, _) in panel.pins().items()}
    for i in range(8):
        check(got[f"PD{i}"] == ("1" if i < 5 else "0", "out"), f"PD{i} after counting to 31: {got[f'PD{i}']}")
    check(got["PB5"] == ("0", "out") and panel.led()[0] == "0", f"PB5 {got['PB5']}, LED {panel.led()}")

    # A quarter of the time high: the lamp at about a quarter, at any pace, and at Stop.
    run_listing(panel, DUTY, pace="real")
    shares = []
    wait_until(lambda: shares.append(panel.led()[1]) or len(shares) > 20, step=0.05)
    middle = sorted(shares[5:])[len(shares[5:]) // 2]
    check(abs(middle - 0.25) < 0.03, f"the LED's share on a 25 % duty loop is {middle} ({shares})")
    panel.driver.execute_script("document.getElementById('run-panel').scrollIntoView()")
    panel.driver.find_element(By.ID, "run-panel").screenshot(str(out / "run-duty.png"))
    s = panel.stop()
    check(s["reason"] == "stop", f"the duty run stopped for {s['reason']}")
    check(panel.pins()["PB5"][1] == "out", "PB5 is not an output at Stop")


def fast_speed(panel):
    """How many times a chip's pace the page runs JUMPS at the fast pace, by its own clocks (a
    second of chip time, after a first run that warms the page up). A loaded machine may not
    run it well ahead of a chip, as the real pace needs, and no pace can make up for that."""
    for _ in range(2):
        run_listing(panel, JUMPS, pace="fast", limit=1)
        s = panel.wait_stopped(timeout=DEADLINE * 2)
    speed = s["chip"] / s["wall"] if s["wall"] > 0 else 0
    print(f"the fast pace: {speed * CLOCK_HZ / 1e6:.1f} million cycles a second (a chip: 16)")
    return speed


def check_pace(panel):
    # Real: chip time follows the wall clock, seen from here and in the panel's own clocks.
    real = fast_speed(panel) >= 1.2
    if not real:
        print("skipped: the real pace against the wall clock (this machine runs the page too slowly now)")
    run_listing(panel, JUMPS, pace="real", limit=100)
    time.sleep(0.5)
    t0, s0 = time.monotonic(), panel.state()
    # A machine loaded meanwhile may hold the page below a chip's pace; it must then say so.
    lagged = []
    wait_until(lambda: lagged.append(panel.lagging()) or time.monotonic() - t0 > 3,
               timeout=10, step=0.05)
    t1, s1 = time.monotonic(), panel.state()
    chip = (s1["cycles"] - s0["cycles"]) / CLOCK_HZ
    wall = t1 - t0
    said = any(lagged)
    check(chip / wall < 1.1, f"at the real pace {chip:.3f} s of chip time went in {wall:.3f} s")
    check(chip / wall > 0.9 or said,
          f"at the real pace {chip:.3f} s of chip time went in {wall:.3f} s, and the page did not say it lagged")
    if real and not said:
        check(abs(s1["chip"] / s1["wall"] - 1) < 0.1,
              f"the panel's clocks say chip {s1['chip']} s, wall {s1['wall']} s")
    if said:
        print("real pace: the page said it could not keep up (the machine is loaded)")
    panel.stop()

    # A page held back (the CPU throttled a hundredfold, well below a chip's pace on any machine
    # that runs this page: fourfold, the page's chip keeps a chip's pace) falls behind a chip's
    # pace and says so.
    if chromium_only("a page held back by DevTools' CPU throttling says it lags"):
        panel.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 100})
        try:
            run_listing(panel, NOPS, pace="real", limit=100)
            said = panel.wait("$('run-clock').dataset.lagging === 'yes'", timeout=DEADLINE)
            text = panel.clock_text()
            check(said and "cannot keep up" in text, f"a throttled page at the real pace: {text!r}")
        finally:
            panel.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    print(f"real pace: {chip:.3f} s of chip time in {wall:.3f} s of wall-clock time")
    panel.stop()

    # Slow: 40 instructions a second, 9 of every 10 cycles one instruction.
    panel.set_rate(40)
    run_listing(panel, NOPS, pace="slow", limit=100)
    time.sleep(0.3)
    t0, s0 = time.monotonic(), panel.state()
    wait_until(lambda: time.monotonic() - t0 > 2.5, timeout=10)
    t1, s1 = time.monotonic(), panel.state()
    rate = (s1["cycles"] - s0["cycles"]) * 0.9 / (t1 - t0)
    check(abs(rate / 40 - 1) < 0.2, f"the slow pace of 40 ran {rate:.1f} instructions a second")
    panel.stop()
    panel.set_rate(0)
    panel.set_pace("slow")
    check(panel.page.shown_element("pace-rate-note"), "a slow pace of 0 is not questioned")
    panel.set_rate(10)
    check(not panel.page.shown_element("pace-rate-note"), "a slow pace of 10 is questioned")
    panel.set_pace("fast")


def sigrok_changes(saved):
    """The changes libsigrok (PulseView's reader) finds in a VCD file, as it writes them back
    out: [(cycle, name, value)] after the start; None without sigrok-cli outside CI."""
    if shutil.which("sigrok-cli") is None:
        if IN_CI:
            check(False, "sigrok-cli is missing (.ci/run installs it)")
        else:
            print("skipped: the VCD file through libsigrok (sigrok-cli is missing)")
        return None
    r = subprocess.run(["sigrok-cli", "-I", "vcd", "-i", str(saved), "-O", "vcd"], capture_output=True,
                       text=True, timeout=DEADLINE)
    check(r.returncode == 0, f"sigrok-cli cannot read the VCD file: {r.stderr}")
    ids, changes, time_ps, started, defined = {}, [], None, False, False
    words = r.stdout.split()
    for i, word in enumerate(words):
        if word == "$var":
            ids[words[i + 3]] = words[i + 4]
        elif word == "$enddefinitions":
            defined = True
        elif defined and word[0] == "#" and word[1:].isdigit():
            started = time_ps is not None
            time_ps = int(word[1:])
        elif time_ps is not None and word[0] in "01" and word[1:] in ids and started:
            changes.append((time_ps // PS_PER_CYCLE, ids[word[1:]], int(word[0])))
    return changes


def check_vcd(panel, downloads):
    run_listing(panel, BLINK_SBI_CBI)
    panel.wait_stopped()
    text = panel.vcd()
    panel.press("vcd-save")
    saved = downloads / "listing.vcd"
    check(wait_until(lambda: saved.exists() and saved.read_text() == text),
          "the saved listing.vcd differs from tamselTest.vcd()")
    theirs = sigrok_changes(saved)
    if theirs is not None:
        ours = vcd_changes(text)[1]
        check(len(ours) > 100 and theirs == ours, f"libsigrok reads {len(theirs)} changes from the VCD file, the page wrote "
                              f"{len(ours)}: first {theirs[:3]} against {ours[:3]}")
    shown = panel.waveform()["pins"]
    check(shown == "PB5 PD0 PD1 PD2 PD3 PD4", f"the waveform shows {shown!r}")
    span = lambda: (lambda w: w["to"] - w["from"])(panel.waveform())  # noqa: E731
    zoom = [span()]
    panel.press("waveform-zoom-in")
    zoom.append(span())
    panel.press("waveform-zoom-all")
    zoom.append(span())
    check(abs(zoom[1] * 2 - zoom[0]) <= 1 and zoom[2] == zoom[0], f"zoom spans (all, in, all again): {zoom}")
    # Paused just after steps (drawn at most every 200 ms): the VCD, shown and saved, ends at
    # the chip's cycle.
    saved.unlink()
    state, text = panel.js("""
        for (let i = 0; i < 41; i++) $('step').click();
        const s = panel.runState(), text = window.tamselTest.vcd();
        $('vcd-save').click();
        return [s, text];""")
    check(wait_until(lambda: saved.exists() and saved.read_text() == text), "the VCD saved while paused differs")
    end = vcd_changes(text)[3]
    check(state["state"] == "paused" and state["steps"] == 40 and end == state["cycles"],
          f"paused after 40 steps at cycle {state['cycles']}: the VCD ends at {end}")
    panel.press("stop")

    # Over a million changes: the newest million and more kept, the rest said to be gone.
    run_listing(panel, FLOOD, limit=0.25)
    s = panel.wait_stopped(timeout=DEADLINE * 4)
    # The trace counted in the page: over a million lines are not worth carrying here.
    changes, comment = panel.js("""
        const lines = window.tamselTest.vcd().split('\\n');
        return [lines.filter(l => l[0] === '0' || l[0] === '1').length - 23, lines.some(l => l.startsWith('$comment'))];""")
    w = panel.waveform()
    kept = [changes, w["dropped"], w["noteHidden"], comment]
    check(s["cycles"] > 3_300_000, f"the flood ran only {s['cycles']} cycles")
    check(kept[0] >= 1_000_000 and kept[1] > 0 and not kept[2] and kept[3],
          f"a trace of {s['cycles']} cycles kept {kept[0]} changes, dropped {kept[1]}, note hidden {kept[2]}")
    # Its start: the time of the last change dropped, where the waveform's whole run starts too,
    # PB5 there the opposite of its first change kept; its end the chip's last cycle.
    start, first, pb5, last = panel.js("""
        const lines = window.tamselTest.vcd().split('\\n');
        const times = lines.filter(l => l[0] === '#');
        const at = lines.indexOf('$dumpvars');
        return [Number(times[0].slice(1)) / 62500, lines.slice(at + 24).find(l => l === '0&' || l === '1&'),
                lines[at + 1 + 5], Number(times[times.length - 1].slice(1)) / 62500];""")
    check(start > 0 and start == panel.waveform()["from"] and pb5[1] == "&" and int(pb5[0]) == 1 - int(first[0])
          and last == s["cycles"], f"the flood's VCD starts at cycle {start} with {pb5} (its first change {first}), "
          f"ends at {last} of {s['cycles']}; the whole-run view from {panel.waveform()['from']}")
    # Edges every 3 cycles crowd every pixel: PB5's row is a band, filled half-way between its
    # high and low lines (the canvas: 22 pixels of axis, then rows of 22, high at a quarter of
    # the row and low at 0.8 of it).
    pixel = panel.page.js("""
        const w = document.getElementById('waveform'), r = window.devicePixelRatio || 1;
        const d = w.getContext('2d').getImageData(Math.round(w.width / 2), Math.round(33 * r), 1, 1).data;
        return [d[0], d[1], d[2]];""")
    check(sum(pixel) < 600 and pixel[2] > pixel[0], f"the flood's row is not a band: pixel {pixel}")


def check_frames(panel):
    """Bytes sent together reach the receiver one frame time apart at the USART's setting."""
    for ubrr, control_c, frame in FRAMES:
        run_listing(panel, frame_listing(ubrr, control_c), pace="fast", limit=1000)
        panel.send("01 02 03 04", "hex", "none")
        panel.wait("panel.serialIn().read === 4")
        panel.stop()
        _, changes, _, _ = vcd_changes(panel.vcd())
        edges = [cycle for cycle, name, _ in changes if name == "PB5"]
        gaps = [b - a for a, b in zip(edges, edges[1:])]
        # The wait loop sees RXC0 up to 5 cycles late.
        check(len(gaps) == 3 and all(abs(g - frame) <= 5 for g in gaps),
              f"UBRR0 {ubrr}, UCSR0C 0x{control_c:02X}: bytes {gaps} cycles apart, not {frame}")


def check_serial(panel, board, program, scratch):
    cases = [("Hi", "text", "none", b"Hi"), ("A", "text", "lf", b"A\n"), ("é", "text", "cr", "é".encode() + b"\r"),
             ("00 7f", "hex", "crlf", b"\x00\x7f\r\n"), ("FF", "hex", "lf", b"\xff\n")]
    expected = "".join(routine_text(data) for *_, data in cases)
    b = Board(board, program, ECHO, scratch, "echo", terminal=True)
    sent = b""
    for *_, data in cases:
        sent += data
        b.write(data)
        b.wait_serial(len(routine_text(sent)))
    got = b.serial()
    b.stop()
    check(got.decode() == expected, f"the board's echo: {got!r}, not {expected!r}")

    run_listing(panel, ECHO, pace="fast", limit=1000)
    sent = b""
    for text, mode, eol, data in cases:
        panel.send(text, mode, eol)
        sent += data
        panel.wait("s.serial === a[0]", routine_text(sent))
    s = panel.state()
    check(s["serial"] == expected, f"the page's echo: {s['serial']!r}, not {expected!r}")
    r = panel.serial_in()
    check(r["received"] == r["read"] == len(sent) and r["overrun"] == 0 and r["queued"] == 0,
          f"after the echo: {r}")
    # What hex cannot say is refused whole, the field marked and the note saying why; the next
    # good send clears both.
    for text, why in (("zz", "only the digits"), ("414", "two digits a byte")):
        panel.send(text, "hex", "none")
        invalid, hidden, note = panel.serial_input_field()
        check(invalid == "true" and not hidden and note.startswith("Not sent: ") and why in note,
              f"hex {text!r}: aria-invalid {invalid}, note {'hidden' if hidden else repr(note)}")
        check(panel.serial_in()["received"] == len(sent), f"hex {text!r} sent something")
    panel.send("41", "hex", "none")
    sent += b"A"
    expected += routine_text(b"A")
    panel.wait("s.serial === a[0]", routine_text(sent))
    invalid, hidden, _ = panel.serial_input_field()
    check(invalid is None and hidden, f"after a good send the field is still marked: {invalid}, note hidden {hidden}")

    # Local echo: what is sent shows in the output, apart from what the program sent.
    panel.set_echo(True)
    panel.send("Z", "text", "none")
    panel.wait("s.serial.endsWith(a[0])", "Z" + routine_text(b"Z"))
    parts = panel.serial_parts()
    check(parts == [["Z"], expected + routine_text(b"Z")], f"with local echo: {parts}")
    panel.set_echo(False)
    panel.send("zz", "hex", "none")
    check(panel.page.shown_element("serial-input-note"), "hex \"zz\" is not questioned")
    panel.stop()

    # The receiver off: nothing received, and the bytes lost as on a chip, which the page says.
    run_listing(panel, DEAF, pace="fast", limit=1000)
    panel.send("A", "text", "lf")
    panel.wait("s.cycles > a[0]", 2 * 16640 * 4)
    r = panel.serial_in()
    check(r["received"] == 0 and r["queued"] == 0 and r["lostOff"] == 2 and r["rxOff"] == "1" and "RXEN0" in r["text"],
          f"with RXEN0 clear: {r}")
    notes = [n for n in panel.state()["notes"] if n["note"] == "rx-off"]
    check(len(notes) == 1 and notes[0]["text"].startswith("2 bytes came in with the receiver off"),
          f"the rx-off note: {notes}")
    check(panel.state()["serial"] == "", "the program got a byte with its receiver off")
    panel.stop()

    # Left unread: A and B in the buffer, C in the shift register, lost when D starts, D lost
    # when E starts; E comes with DOR0 set (the datasheet: frames were lost before it).
    run_listing(panel, OVERRUN, pace="fast", limit=1000)
    panel.send("41 42 43 44 45", "hex", "none")
    s = panel.wait_stopped()
    want = routine_text(bytes([0x80, 0x41, 0x80, 0x42, 0x88, 0x45]))
    check(s["reason"] == "sleep" and s["serial"] == want, f"the overrun listing sent {s['serial']!r}, not {want!r}")
    r = panel.serial_in()
    check(r["received"] == 5 and r["read"] == 3 and r["overrun"] == 2, f"after the overrun: {r}")


# --- The Load panel's monitor sending, through the stand-in Web Serial onto the board ---------

def check_monitor_send(page_path, board, program, source, scratch):
    """The echo listing loaded through optiboot by the page (load_harness.py carries the bytes
    to the board), then sent to from the monitor in each mode, by Send and by Enter: the same
    bytes back, the field emptied after each; the hex checkbox shows its view while checked."""
    from load_harness import Board as ResetBoard, Relay, boot_loader_hex, load  # noqa: E402
    for tool in ("avr-gcc", "avr-objcopy"):
        if shutil.which(tool) is None:
            missing(f"{tool} (Debian's gcc-avr and binutils-avr)")
    if not Path("/usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot.c").exists():
        missing("the boot loaders (Debian's arduino-core-avr)")
    standin = (source / "tests" / "web" / "serial_standin.js").read_text()
    b = ResetBoard(board, boot_loader_hex("optiboot", scratch), scratch)
    starts = lambda: (b.dir / "board.out").read_text().count("\nprogram: ")  # noqa: E731
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        monitor = LoadPanel(page)
        page.type_text(ECHO)
        check(not monitor.enabled("monitor-send"), "the monitor sends before a load")
        page.choose("monitor-baud", "9600 8N1")
        relay = Relay(page)
        relay.attach(b)
        r, _ = load(page, relay, "optiboot")
        check(r is not None and r["state"] == "loaded", f"the echo listing was not loaded: {r and r['state']}")
        sending = lambda: monitor.enabled("monitor-send")  # noqa: E731
        check(wait_until(sending), "the monitor's Send is not enabled while it listens")
        # The monitor's reset starts optiboot, which hands over to the program a second later.
        count = starts()
        check(wait_until(lambda: starts() > count), "the echo listing did not start after the monitor's reset")
        monitor.press("monitor-hex")
        sent = b""
        for text, mode, eol, data in [("Hi", "text", "lf", b"Hi\n"), ("00 FF", "hex", "cr", b"\x00\xff\r"),
                                      ("é", "text", "crlf", "é".encode() + b"\r\n")]:
            monitor.send(text, mode, eol)
            sent += data
            relay.until(lambda r: r["monitor"] == routine_text(sent), 30)
            field = page.js("return document.getElementById('monitor-input').value")
            check(field == "", f"the monitor's field after sending {text!r}: {field!r}")
        # Enter in the field sends it too.
        page.choose("monitor-mode", "text")
        page.choose("monitor-eol", "lf")
        field = driver.find_element(By.ID, "monitor-input")
        field.send_keys("ok" + Keys.ENTER)
        sent += b"ok\n"
        relay.until(lambda r: r["monitor"] == routine_text(sent), 30)
        check(field.get_attribute("value") == "", f"the monitor's field after Enter: {field.get_attribute('value')!r}")
        # The hex checkbox shows the hex view while it is checked, each time it changes.
        def hex_shown():
            return (driver.find_element(By.ID, "monitor-hex").is_selected(),
                    page.js("return !document.getElementById('monitor-hex-view').hidden"))
        shown = [hex_shown()]
        for _ in range(2):
            monitor.press("monitor-hex")
            shown.append(hex_shown())
        check(shown == [(True, True), (False, False), (True, True)], f"the hex checkbox and its view: {shown}")
        want = routine_text(sent)
        check(relay.last["monitor"] == want, f"the monitor shows {relay.last['monitor']!r}, not {want!r}")
        written = b"".join(base64.b64decode(e["data"]) for e in relay.events if e["t"] == "bytes")
        check(written.endswith(sent), f"the port was written {written[-20:]!r}, not ending in {sent!r}")
        hex_view = " ".join(f"{c:02X}" for c in want.encode()) + " "
        shown_hex = monitor.monitor()["hex"]
        check(shown_hex == hex_view, f"the hex view shows {shown_hex[:60]!r}")
        check(monitor.sent() == str(len(sent)),
              "the monitor's count of bytes sent")
        # Disconnect closes the port (the stand-in refuses to while a stream is locked).
        monitor.press("disconnect")
        r = relay.until(lambda r: not r["port"]["open"], 10)
        check(r is not None and relay.events[-1]["t"] == "close", "the port did not close after the sends")
        check(not sending(), "the monitor's Send is enabled after Disconnect")
        relay.close()
    status, _, _ = b.stop()
    check(status == 0, f"the monitor's board ended with status {status}")
    print(f"monitor: {len(sent)} bytes sent through the stand-in port onto the board, echoed back")


def check_blink_screenshot(panel, out):
    """A screenshot of blink at a chip's pace, stopped after six toggles (over half a second)
    with the LED lit (a run or two more if it went out before Stop took)."""
    driver = panel.driver
    panel.page.choose("serial-mode", "text")
    panel.page.choose("serial-eol", "lf")
    for _ in range(5):
        run_listing(panel, BLINK_SLOW, pace="real")
        check(panel.wait("panel.waveform().changes >= 6 && $('led').dataset.on === '1'"),
              "blink did not toggle PB5 six times")
        t = panel.state()
        check(t["state"] == "running" and t["chip"] / t["wall"] < 1.1,
              f"blink at the real pace: chip {t['chip']} s, wall {t['wall']} s")
        panel.stop()
        if panel.led()[0] == "1":
            break
    driver.execute_script("document.getElementById('run-panel').scrollIntoView()")
    driver.find_element(By.ID, "run-panel").screenshot(str(out / "run-blink.png"))


# The parts, each run in a browser of its own by a test_pins*.py file, so that CTest runs them
# side by side; in the order of the list they share one browser.
PARTS = {
    "board": lambda c: compare_with_board(c.panel, c.board, c.program, c.scratch),
    "rest": lambda c: check_pins_at_rest(c.panel, c.out),
    "pace": lambda c: check_pace(c.panel),
    "vcd": lambda c: check_vcd(c.panel, c.downloads),
    "serial": lambda c: check_serial(c.panel, c.board, c.program, c.scratch),
    "frames": lambda c: check_frames(c.panel),
    "blink": lambda c: check_blink_screenshot(c.panel, c.out),
}


def main(parts=("board", "rest", "blink"), monitor=False):
    """The named parts in one browser; with `monitor`, the Load panel's monitor sending onto the
    board, in a browser of its own."""
    page_path, program, source, out = arguments(__doc__)
    board = board_program(program)
    if board is None:
        missing("the simulated board tamsel_board (libsimavr-dev and libelf-dev)")
    scratch = Path(tempfile.mkdtemp(prefix="tamsel-pins-", dir=out))
    downloads = scratch / "downloads"
    downloads.mkdir()
    c = SimpleNamespace(board=board, program=program, out=out, scratch=scratch, downloads=downloads)
    if parts:
        with Browser(download_dir=downloads) as driver:
            page = Page(driver, page_path)
            c.panel = RunPanel(page)
            check(c.panel.pace() == "real", "the pace is not real by default")
            check(c.panel.vcd() is None, "a VCD before any run")
            for name in parts:
                PARTS[name](c)
    if monitor:
        check_monitor_send(page_path, board, program, source, scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    finish(f"pins, pace, waveform and serial input: {', '.join(parts + (('monitor',) if monitor else ()))}")


if __name__ == "__main__":
    main()
