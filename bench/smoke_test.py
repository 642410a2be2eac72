#!/usr/bin/python3
"""The simulator benchmarks run, on a tiny chip time: they print every row of their tables with
a figure in each cell, the figures agree with one another, and the simulators send the same
bytes. Their speed is not looked at.

Usage: bench/smoke_test.py node|page BUILD_DIR
  node: bench/chip_speed.sh --no-build on BUILD_DIR (node, esbuild, the page's build and
  tamsel_avr_speed, which needs libsimavr); page: bench/page.py --chip-only on BUILD_DIR's page
  (Chromium, chromedriver, selenium, and the harness). Both check the bench programs' words
  against the page tests' encoder (tests/web/avr_words.py) first.
Exit status 0, 1 when a check fails, 77 when a tool is missing (1 under CI=true).
"""
import os
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "web"))
import avr_words as w  # noqa: E402

SKIPPED = 77
failures = []

# The rows every table has, in order.
ROWS = ["15 `nop`s and an `rjmp`", "the routine called in a loop at 9600 baud",
        "a Timer0 overflow interrupt every 256 cycles", "`count.lst`", "`first_use.lst`", "`hello.lst`"]
FIGURE = re.compile(r"^(\d+\.\d) \((\d+\.\d\d)x\)$")


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def missing(what):
    print(f"missing: {what}", flush=True)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)


# The I/O registers the listings name: I/O addresses for in and out, a data address for sts
# (the ATmega328P datasheet's register summary).
IO = {"SREG": 0x3F, "TCCR0B": 0x25}
DATA = {"TIMSK0": 0x6E}


def number(text):
    return int(text, 0)


def reg(text):
    check(text.startswith("r"), f"a register: {text}")
    return int(text[1:])


def encode(at, mnemonic, operands):
    """The words of the instruction at word address `at`, from avr_words."""
    if mnemonic == "nop":
        return [w.NOP]
    if mnemonic in ("rjmp", "call"):
        target = number(operands[0])
        return [w.rjmp(target - at - 1)] if mnemonic == "rjmp" else w.call(target)
    simple = {"sei": w.SEI, "reti": w.RETI, "cli": w.CLI, "sleep": w.SLEEP, "ret": w.RET}
    if mnemonic in simple:
        return [simple[mnemonic]]
    if mnemonic == "ldi":
        return [w.ldi(reg(operands[0]), number(operands[1]))]
    if mnemonic == "inc":
        return [w.inc(reg(operands[0]))]
    if mnemonic == "in":
        return [w.in_(reg(operands[0]), IO[operands[1]])]
    if mnemonic == "out":
        return [w.out(IO[operands[0]], reg(operands[1]))]
    if mnemonic == "sts":
        return w.sts(DATA[operands[0]], reg(operands[1]))
    check(False, f"an instruction the check does not know: {mnemonic}")
    return []


def check_listings():
    """Each line "WORDS ; 0xADDR  mnemonic operands ..." of bench/programs/*.lst: the words are
    the instruction's (a line of nops repeats nop's word)."""
    for listing in sorted((root / "bench" / "programs").glob("*.lst")):
        lines = 0
        for line in listing.read_text().splitlines():
            m = re.match(r"^([0-9A-F ]+?)\s*;\s*(0x[0-9A-F]{4})\s+(\w+)[ \t]*([^\s,]+(?:,\s*[^\s,]+)?)?", line)
            if not m:
                continue
            lines += 1
            words = [int(x, 16) for x in m.group(1).split()]
            at, mnemonic = int(m.group(2), 16), m.group(3)
            operands = [o.strip() for o in m.group(4).split(",")] if m.group(4) else []
            expected = encode(at, mnemonic, operands)
            if mnemonic == "nop":
                expected = expected * len(words)
            check(words == expected, f"{listing.name}: {line.strip()}: the words of {mnemonic} "
                  f"{', '.join(operands)} are {' '.join(f'{x:04X}' for x in expected)}")
        check(lines > 0, f"{listing.name}: no instruction lines")


def table(out, header_start):
    """The rows (cells) of the table whose header starts so."""
    lines = out.splitlines()
    at = next((i for i, line in enumerate(lines) if line.startswith(header_start)), None)
    if not check(at is not None, f"a table headed {header_start!r}"):
        return []
    rows = []
    for line in lines[at + 2:]:
        if not line.startswith("| "):
            break
        rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    check([r[0] for r in rows] == ROWS[:len(rows)] and len(rows) in (3, 6),
          f"the rows of {header_start!r}: {[r[0] for r in rows]}")
    return rows


def rate(cell, where):
    """A figure cell's rate, its multiple of 16 MHz checked."""
    m = FIGURE.match(cell)
    if not check(m, f"{where}: a figure, not {cell!r}"):
        return None
    value, multiple = float(m.group(1)), float(m.group(2))
    check(value > 0 and abs(value / 16 - multiple) <= 0.01, f"{where}: {cell}: {value} is {value / 16:.3f} times 16")
    return value


def check_ratio(page, sim, cell, where):
    if page is None or sim is None:
        return
    # Each rate has lost up to 0.05 in its one decimal.
    low, high = (page - 0.05) / (sim + 0.05), (page + 0.05) / (sim - 0.05)
    check(re.fullmatch(r"\d+\.\d\d", cell) and low - 0.005 <= float(cell) <= high + 0.005,
          f"{where}: the ratio {cell} of {page} to {sim}")


# At 9600 baud with 2 stop bits a byte takes 11 bits of 16e6 / 9615.4 cycles (UBRR0 = 103):
# 18,304 cycles. In 0.05 s of chip time (800,000 cycles) that is 43.7 bytes, and the
# transmitter holds two when the time runs out.
SERIAL_BYTES = range(43, 47)


def run(command, env=None):
    r = subprocess.run(command, capture_output=True, text=True, env={**os.environ, **(env or {})}, timeout=1200)
    print(r.stdout, end="", flush=True)
    print(r.stderr, end="", file=sys.stderr, flush=True)
    if r.returncode == SKIPPED:
        missing(f"what {command[1]} needs (it said so above)")
    check(r.returncode == 0, f"{' '.join(command)} ended with status {r.returncode}")
    return r.stdout


def node(build):
    out = run(["bash", str(root / "bench" / "chip_speed.sh"), "--no-build", str(build)],
              {"CHIP_SECONDS": "0.05", "ROUNDS": "1"})
    rows = table(out, "| program | measured on | the page's chip in node |")
    check(len(rows) == 6, "six rows in node's table")
    for r in rows:
        check(len(r) == 6 and r[1] != "", f"{r[0]}: six cells, the commit in the second: {r}")
        if len(r) != 6:
            continue
        page, _, sim = (rate(r[k], f"{r[0]}, column {k + 1}") for k in (2, 3, 4))
        check_ratio(page, sim, r[5], r[0])
    lines = {m.group(1): [int(m.group(k)) for k in (2, 3, 4)] for m in
             re.finditer(r"^(.*): bytes sent page (\d+), avr8js (\d+), libsimavr (\d+)", out, re.M)}
    serial = lines.get(ROWS[1])
    check(serial is not None and len(set(serial)) == 1 and serial[0] in SERIAL_BYTES,
          f"the routine's loop: the three send the same {SERIAL_BYTES.start}-{SERIAL_BYTES.stop - 1} bytes: {serial}")
    # "@", then 01010101 and a line feed.
    check(lines.get(ROWS[5]) == [10, 10, 10], f"hello.lst: ten bytes from each: {lines.get(ROWS[5])}")


def page(build):
    if not (build / "web" / "tamsel.html").exists():
        missing(f"the page {build / 'web' / 'tamsel.html'} (built with emscripten)")
    out = run([sys.executable, str(root / "bench" / "page.py"), "--chip-only", "--seconds", "0.05", "--rounds", "1",
               "--real-seconds", "0.3", "--harness", str(build / "bench" / "tamsel_avr_speed"),
               str(build / "web" / "tamsel.html")])
    rows = table(out, "| program | measured on | the page's chip in Chromium |")
    check(len(rows) == 6, "six rows in Chromium's table")
    for r in rows:
        if not check(len(r) == 5, f"{r[0]}: five cells: {r}"):
            continue
        page_rate, sim = (rate(r[k], f"{r[0]} in Chromium, column {k + 1}") for k in (2, 3))
        check_ratio(page_rate, sim, r[4], r[0] + " in Chromium")
    serial = re.search(r"serial\.lst: bytes sent: the page (\d+), libsimavr (\d+)", out)
    check(serial and serial.group(1) == serial.group(2) and int(serial.group(1)) in SERIAL_BYTES,
          f"the routine's loop: the page and libsimavr send the same bytes: {serial and serial.groups()}")
    real = table(out, "| program | measured on | chip seconds a wall-clock second, CPU throttled 4x |")
    check(len(real) == 3, "three rows at the real pace")
    for r in real:
        check(len(r) == 4 and re.match(r"^\d+\.\d{3} \(0\.30 s in \d+\.\d\d s; #run-clock \d+\.\d{3}\)$", r[2])
              and re.match(r"^(no|yes, \d+\.\d\d s of \d+\.\d\d s)$", r[3]), f"{r[0]} at the real pace: {r}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("node", "page"):
        sys.exit(__doc__)
    build = Path(sys.argv[2]).resolve()
    check_listings()
    {"node": node, "page": page}[sys.argv[1]](build)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)
    print("all checks passed", flush=True)


if __name__ == "__main__":
    main()
