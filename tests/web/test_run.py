#!/usr/bin/python3
"""The Run panel in headless Chromium: the converted file on the page's simulated ATmega328P.

Every example must send its .serial text, with the "@" that the routine sends on a chip's
first call (simavr starts with the transmitter on, so the .serial files lack it); a listing
generated from a printed seed must send what simavr sends for the same file, flattened as the
README does; then each reason a run stops, where it stopped, and the notes. Also runs the HEX
loader's own cases in node. Prints the page's size and the simulator's speed.

Usage: test_run.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_RUN_SEED=N repeats a generated listing.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import (Browser, Page, RunPanel, arguments, check, finish, missing,  # noqa: E402
                          native)
from avr_words import (CLI, IMMEDIATE, ONE_REGISTER, SLEEP, TWO_REGISTER, adiw, call, immediate, ldi,  # noqa: E402
                       lds, line_with, listing as listing_of, mov, movw, one_register, out, rjmp, sbiw, sbrs, sts, two_register,
                       words_of)

CLOCK_HZ = 16_000_000
IN_CI = os.environ.get("CI") == "true"

# Where each example stops: its last word's address, from the listing's own comments.
STOPS = {"count": ("sleep", "0x004D"), "first_use": ("sleep", "0x000D"), "hello": ("limit", "0x0003")}


def with_first_call(serial):
    """What a chip sends: the routine's first call sends "@" after setting up the USART."""
    return serial if serial.startswith(b"@") else b"@" + serial


def line_of(text, first_word):
    """The listing line (from 1) whose first word is `first_word`, the last such line."""
    found = 0
    for n, line in enumerate(text.split("\n"), 1):
        words = line.split(";")[0].split()
        if words and words[0].upper() == first_word:
            found = n
    return found


# --- A listing of random register operations --------------------------------------------

def generated_listing(seed, count=60):
    """Every register set, `count` random operations (carries and flags carried between
    them), every register stored in SRAM, then each sent through the routine from there (so
    that sending one cannot change the next), then the wait for the last byte out, power-down
    with SE, cli and sleep."""
    rng = random.Random(seed)
    lines = [f"; generated from seed {seed}"]

    def put(words, text):
        words = " ".join(f"{w:04X}" for w in words_of(words))
        lines.append(f"{words:<10} ; {text}")

    for d in range(16, 32):
        k = rng.randrange(256)
        put(ldi(d, k), f"ldi r{d}, 0x{k:02X}")
    for d in range(16):
        r = rng.randrange(16, 32)
        put(mov(d, r), f"mov r{d}, r{r}")
    for _ in range(count):
        kind = rng.choice(("two", "two", "one", "imm", "imm", "word", "movw"))
        if kind == "two":
            name, d, r = rng.choice(sorted(TWO_REGISTER)), rng.randrange(32), rng.randrange(32)
            put(two_register(name, d, r), f"{name} r{d}, r{r}")
        elif kind == "one":
            name, d = rng.choice(sorted(ONE_REGISTER)), rng.randrange(32)
            put(one_register(name, d), f"{name} r{d}")
        elif kind == "imm":
            name, d, k = rng.choice(sorted(IMMEDIATE)), rng.randrange(16, 32), rng.randrange(256)
            put(immediate(name, d, k), f"{name} r{d}, 0x{k:02X}")
        elif kind == "word":
            name, p, k = rng.choice(("adiw", "sbiw")), rng.randrange(4), rng.randrange(64)
            put((adiw if name == "adiw" else sbiw)(24 + 2 * p, k), f"{name} r{24 + 2 * p}, {k}")
        else:
            d, r = rng.randrange(16), rng.randrange(16)
            put(movw(2 * d, 2 * r), f"movw r{2 * d}, r{2 * r}")
    for d in range(32):
        put(sts(0x100 + d, d), f"sts 0x{0x100 + d:04X}, r{d}")
    for d in range(32):
        put(lds(16, 0x100 + d), f"lds r16, 0x{0x100 + d:04X}")
        put(call(0x0200), "call 0x0200")
    put(lds(16, 0xC0), "lds r16, UCSR0A: wait for TXC0, the last byte out")
    put(sbrs(16, 6), "sbrs r16, 6")
    put(rjmp(-4), "rjmp .-8")
    put(ldi(16, 0x05), "ldi r16, 0x05")
    put(out(0x33, 16), "out SMCR, r16")
    put(CLI, "cli")
    put(SLEEP, "sleep")
    return "\n".join(lines) + "\n"


def simavr_serial(program, listing, scratch):
    """What simavr shows the USART sending for the converted listing, the file flattened
    first as the README does; None when a tool is missing outside CI."""
    for tool in ("simavr", "avr-objcopy", "timeout"):
        if shutil.which(tool) is None:
            if IN_CI:
                check(False, f"{tool} is missing (.ci/run installs it)")
            else:
                print(f"skipped: the listing against simavr ({tool} is missing)")
            return None
    out, err, status = native(program, listing.encode())
    if not check(status == 0 and err == b"", f"the generated listing does not convert cleanly: {err!r}"):
        return None
    (scratch / "gen.hex").write_bytes(out)
    subprocess.run(["avr-objcopy", "-I", "ihex", "-O", "binary", "gen.hex", "gen.bin"], cwd=scratch, check=True)
    subprocess.run(["avr-objcopy", "-I", "binary", "-O", "ihex", "gen.bin", "gen-flat.hex"], cwd=scratch, check=True)
    r = subprocess.run(["timeout", "20", "simavr", "-m", "atmega328p", "-f", "16000000", "gen-flat.hex"],
                       cwd=scratch, capture_output=True)
    check(r.returncode == 0, f"simavr ended with status {r.returncode}")
    # Each line between colour codes, its line feed shown as '.': the routine sends only
    # digits and line feeds.
    shown = re.sub(rb"\x1b\[[0-9;]*m", b"", r.stderr)
    return shown.replace(b".\n", b"\n")


# One program per way the chip departs from what a simulator may do, with what a chip sends,
# where it stops (reason, word, cycles when they matter) and the notes the page gives
# ({kind: (word, count)}). Words are ATmega328P encodings, checked by hand against the
# instruction set manual; each listing line holds one instruction.
ROUTINE_A = "E401\n940E 0200"                     # ldi r16, 'A'; call the routine
WAIT_TXC = "9110 00C0\nFF16\nCFFC"                # lds r17, UCSR0A; sbrs r17, 6 (TXC0); rjmp back
STOP = "E005\nBF03\n94F8\n9588"                   # SMCR = power-down with SE; cli; sleep
CHIP_CASES = [
    # The PC has 14 bits: rjmp .-2 at word 0 goes to 0x3FFF, whose rjmp .+2 goes on to word 1.
    ("the PC wraps", "CFFE\nE505\n940E 0200\nCFFF\n!3FFF\nC001\n", 0.05,
     "@01010101\n", ("limit", "0x0004"), None, {"wrapped": ("0x0000", 2)}),
    # sleep with SE clear does nothing: the program runs on and sends.
    ("sleep without SE", "94F8\n9588\nE505\n940E 0200\nCFFF\n", 0.05,
     "@01010101\n", ("limit", "0x0005"), None, {"sleep-without-se": ("0x0001", 1)}),
    # SE set, idle, Timer1's overflow (clk/1024: every 4.194 s) wakes it: two lines in 10 s.
    ("idle sleep woken by Timer1", "940C 0040\n!1A\n9518\n!40\nE005\n9300 0081\nE001\n9300 006F\n"
     "BF03\n9478\n9588\n" + ROUTINE_A + "\nCFFB\n", 10,
     "@01000001\n01000001\n", ("limit", "0x0048"), None, {}),
    # SE set, power-down, interrupts off: nothing can wake it, after 2 + 2 + 4 cycles.
    ("power-down for good", "98F0\n98F0\n" + STOP + "\n", 10, "", ("sleep", "0x0005"), 8, {}),
    # The watchdog's reset resets the USART too: each run sends "@" again; WDRF keeps WDE on.
    # 16 ms a run (256,000 cycles), 11.4 ms of it sending: six runs in 95 ms, five resets.
    ("watchdog resets", "E108\n9300 0060\nE008\n9300 0060\n" + ROUTINE_A + "\nCFFF\n", 0.095,
     "@01000001\n" * 6, ("limit", "0x0009"), None, {"watchdog-reset": ("0x0009", 5)}),
    # UCSR0A's UDRE0 is read-only: writing U2X0 and TXC0 (clearing it) keeps it set, so a poll
    # on it goes on: "Hi" at 115200 baud (UBRR0 16 with U2X0).
    ("UCSR0A written", "E100\n9300 00C4\nE008\n9300 00C1\nE402\n9300 00C0\n"
     "9110 00C0\nFF15\nCFFC\nE408\n9300 00C6\n9110 00C0\nFF15\nCFFC\nE609\n9300 00C6\n"
     + WAIT_TXC + "\n" + STOP + "\n", 10, "Hi", ("sleep", "0x001E"), None, {}),
    # Three bytes at once: one into the shift register, one into UDR0, the third dropped.
    ("UDR0 while UDRE0 is clear", "E008\n9300 00C1\nE401\n9300 00C6\nE402\n9300 00C6\n"
     "E403\n9300 00C6\n" + WAIT_TXC + "\n" + STOP + "\n", 10, "AB", ("sleep", "0x0013"), None,
     {"udr-dropped": ("0x000A", 1)}),
    # TXC0 stays set when UDR0 is written: 'A' out, then 'B' written, TXC0 still set: 'Y';
    # TXC0 cleared by writing 1 before the last byte, whose end the program then waits for.
    ("TXC0 kept by a UDR0 write", "E008\n9300 00C1\nE401\n9300 00C6\n" + WAIT_TXC + "\n"
     "E402\n9300 00C6\nE49E\n9110 00C0\nFD16\nE599\n"
     "9110 00C0\nFF15\nCFFC\nE440\n9340 00C0\n9390 00C6\n" + WAIT_TXC + "\n" + STOP + "\n", 10, "ABY",
     ("sleep", "0x0022"),
     None, {}),
    # MCUSR reads PORF after power-on: sent through the routine.
    ("MCUSR at power-on", "B704\n940E 0200\n" + WAIT_TXC + "\n" + STOP + "\n", 10, "@00000001\n",
     ("sleep", "0x000A"), None, {}),
    # H is the carry from bit 3: 0x08 + 0x08 sets H only; SREG sent through the routine.
    ("H from bit 3", "E008\n0F00\nB70F\n940E 0200\n" + WAIT_TXC + "\n" + STOP + "\n", 10,
     "@00100000\n", ("sleep", "0x000C"), None, {}),
    # The instruction after sei runs before the pending Timer0 overflow, the entry takes 4
    # cycles, and the handler's sleep (I clear on entry) stops it: jmp 3, ldi, out, ldi, sts 2,
    # out, sei, nop: 13 cycles, the entry 4, the sleep 1.
    ("interrupt after sei", "940C 0040\n!20\n9588\n!40\nE005\nBF03\nEF0F\nBD06\nE001\n"
     "9300 006E\nBD05\n9478\n0000\nCFFF\n", 10, "", ("sleep", "0x0020"), 18, {}),
    # Synchronous mode (UMSEL0 01): XCK0 clocks the bits, and the setting says so.
    ("synchronous mode", "E406\n9300 00C2\nE008\n9300 00C1\n" + ROUTINE_A.split("\n")[0] +
     "\n9300 00C6\n" + WAIT_TXC + "\n" + STOP + "\n", 10, "A", ("sleep", "0x0010"), None, {}),
]
# The USART's setting as the panel names it, for the cases where it matters.
USART_SHOWN = {
    "UCSR0A written": "115200 baud, 2.1 % off (117647 exactly, UBRR0 16, U2X0 on), 8 data bits, no parity, "
                      "1 stop bit",
    "synchronous mode": "synchronous mode (UMSEL0 01), not a serial line a terminal can read: 8000000 bits a "
                        "second on XCK0's clock (UBRR0 0), 8 data bits, no parity, 1 stop bit",
}


def check_chip_cases(run, page):
    for name, listing, limit, serial, (reason, pc), cycles, notes in CHIP_CASES:
        page.type_text(listing)
        s = run.run(limit)
        check(s["serial"] == serial, f"{name}: sent {s['serial']!r}, not {serial!r}")
        check((s["reason"], s["pc"]) == (reason, pc), f"{name}: stopped for {s['reason']} at {s['pc']}, "
              f"not {reason} at {pc}")
        if cycles is not None:
            check(s["cycles"] == cycles, f"{name}: {s['cycles']} cycles, not {cycles}")
        if name in USART_SHOWN:
            check(s["usart"].endswith(USART_SHOWN[name]), f"{name}: the USART shown as {s['usart']!r}")
        seen = {n["note"]: (n["pc"], n["count"]) for n in s["notes"]}
        check(seen == notes, f"{name}: notes {seen}, not {notes}")
        check(s["notesHidden"] == (not notes), f"{name}: #run-notes hidden is {s['notesHidden']}")
        for n in s["notes"]:
            line = n["line"]
            check(n["pc"] in n["text"] and (line is None or f"line {line}" in n["text"]),
                  f"{name}: the note does not say where: {n['text']!r}")


def main():
    page_path, program, source, out = arguments(__doc__)
    if shutil.which("node") is None:
        missing("node (for the HEX loader's cases)")
    r = subprocess.run(["node", str(source / "tests" / "web" / "hexload_check.mjs")], capture_output=True, text=True)
    print(r.stdout, end="")
    check(r.returncode == 0, "the HEX loader's cases in node")

    seed = int(os.environ.get("TAMSEL_RUN_SEED") or random.randrange(1 << 32))
    print(f"generated listing: seed {seed} (TAMSEL_RUN_SEED={seed} repeats it)", flush=True)
    scratch = Path(tempfile.mkdtemp(prefix="tamsel-run-", dir=out))
    examples = sorted(p for p in (source / "examples").glob("*.lst") if p.with_suffix(".serial").exists())
    with Browser() as driver:
        page = Page(driver, page_path)
        run = RunPanel(page)
        s = run.state()
        check(run.limit() == "10",
              "the time limit is not 10 s by default")
        # These runs go as fast as the page can; the chip's own pace has its test in test_pins.py.
        run.set_pace("fast")
        check(s["state"] is None and not s["runDisabled"] and s["stopDisabled"],
              f"before any run: {s}")

        # Every example sends its .serial text, after the "@" of the routine's first call.
        for example in examples:
            text = example.read_text()
            result = page.open_file(example)
            check(result is not None and result["status"] == 0, f"{example.name} does not convert")
            stop = STOPS.get(example.stem)
            limit = 0.5 if stop and stop[0] == "limit" else 10
            s = run.run(limit)
            expected = with_first_call(example.with_suffix(".serial").read_bytes()).decode()
            check(s["serial"] == expected, f"{example.name}: sent {s['serial']!r}, not {expected!r}")
            check(s["usart"].endswith("9600 baud, 0.2 % off (9615 exactly, UBRR0 103), 8 data bits, no parity, 2 stop bits"),
                  f"{example.name}: USART shown as {s['usart']!r}")
            check(s["txOff"] is None, f"{example.name}: a note on the transmitter: {s['txOff']!r}")
            if stop:
                reason, pc = stop
                line = line_of(text, "9588" if reason == "sleep" else "CFFF")
                check((s["reason"], s["pc"], s["line"]) == (reason, pc, line),
                      f"{example.name}: stopped for {s['reason']} at {s['pc']} line {s['line']}, "
                      f"not {reason} at {pc} line {line}")
                if reason == "limit":
                    check(limit * CLOCK_HZ <= s["cycles"] < limit * CLOCK_HZ + 5,
                          f"{example.name}: {s['cycles']} cycles at a {limit} s limit")
                    check(f"line {line}" in s["text"], f"{example.name}: the line is not said: {s['text']!r}")
            else:
                check(s["reason"] in ("sleep", "limit"), f"{example.name}: stopped for {s['reason']}")
            if example.stem == "count" and check(page.shown_element("run-where"), "no button for the stop's line"):
                driver.save_screenshot(str(out / "run-count.png"))
                # The line's button selects it in the text box.
                run.press("run-where")
                selected = page.selected_line()
                check(selected == s["line"], f"the stop's line button selects line {selected}")

        # A generated listing sends what simavr sends for the same file.
        listing = generated_listing(seed)
        (out / "generated.lst").write_text(listing)
        expected = simavr_serial(program, listing, scratch)
        if expected is not None:
            page.type_text(listing)
            s = run.run(10)
            want = with_first_call(expected).decode()
            check(s["serial"] == want and s["reason"] == "sleep",
                  f"generated listing (seed {seed}): sent {s['serial']!r} and stopped for {s['reason']}, "
                  f"simavr sent {want!r}")

        # A program per way a chip departs from a simpler simulator.
        check_chip_cases(run, page)
        page.type_text("94F8\n9588\nCFFF\n")
        s = run.run(0.01)
        n = s["notes"][0] if s["notes"] else {}
        check(n.get("text") == "`sleep` at 0x0001 (line 2) did nothing: SMCR's SE bit is clear, so a chip "
              "runs on. Set SE (and the sleep mode) in SMCR first." and n.get("line") == 2,
              f"the sleep note reads {n}")

        # After the stop, its line and the notes' follow an edit that keeps the bytes (a line
        # put before them), and say when the bytes are another's.
        listing = "94F8\n9588 ; no SE\n" + STOP + "\n"
        page.type_text(listing)
        s = run.run(10)
        check((s["reason"], s["pc"], s["line"], [(n["note"], n["line"]) for n in s["notes"]]) ==
              ("sleep", "0x0005", 6, [("sleep-without-se", 2)]), f"before the edits: {s}")
        page.type_text("; a comment line first\n" + listing)
        s = run.wait("s.line === 7") or run.state()
        check(s["line"] == 7 and "line 7" in s["text"] and page.text_of("run-where") == "Show line 7" and
              [(n["note"], n["line"]) for n in s["notes"]] == [("sleep-without-se", 3)] and "line 3" in s["notes"][0]["text"],
              f"after a line put before: {s}")
        page.type_text(listing.replace("94F8", "94F8\n0000"))
        s = run.wait("s.line === null") or run.state()
        check(s["line"] is None and "changed since" in s["text"] and not page.shown_element("run-where") and
              s["notes"][0]["line"] is None and "changed since" in s["notes"][0]["text"],
              f"after the bytes changed: {s}")

        # A flood at 2 Mbaud (UBRR0 0, U2X0): 200,000 bytes a second of chip time; the box keeps
        # the last part and says how much went before.
        flood = ("E002\n9300 00C0\nE008\n9300 00C1\nE505\n9110 00C0\nFF15\nCFFC\n9300 00C6\nCFF9\n")
        page.type_text(flood)
        page.js("window.tamselLongest = 0; new PerformanceObserver((l) => { for (const e of l.getEntries()) "
                "window.tamselLongest = Math.max(window.tamselLongest, e.duration); }).observe({type: 'longtask'});")
        s = run.run(1)
        shown = run.serial()
        shown_from, cut = shown["from"], shown["cut"]
        check(s["reason"] == "limit" and shown_from is not None and 0 < len(s["serial"]) <= 2 * 65536 and
              set(s["serial"]) == {"U"} and cut is not None and f"{int(shown_from):,} bytes before" in cut,
              f"the flood: from {shown_from}, {len(s['serial'])} characters shown, {cut!r}")
        check(s["usart"].endswith("2000000 baud (UBRR0 0, U2X0 on), 8 data bits, no parity, 1 stop bit"),
              f"the flood's setting: {s['usart']!r}")
        longest = page.js("return window.tamselLongest")
        print(f"benchmark: a 2 Mbaud flood, 1 s of chip time ({int(shown_from) + len(s['serial']):,} bytes): "
              f"the page's longest task over 50 ms: {f'{longest:.0f} ms' if longest else 'none'}")

        # The time limit is read when Run is pressed: typing over it during a run leaves it.
        # (A limit long enough that the run goes on well past the typing: hello waits in a
        # jump to itself, which the page runs at thousands of times a chip's speed.)
        hello = (source / "examples" / "hello.lst").read_text()
        page.type_text(hello)
        run.start(1000)
        run.wait("s.cycles > 0")
        run.set_limit("0.0001")
        later = run.wait("s.cycles > a[0] || s.state === 'stopped'", CLOCK_HZ // 2)
        check(bool(later) and later["state"] == "running", f"a new limit typed during the run stopped it: {run.state()}")
        run.press("stop")
        run.set_limit(10)

        # Stop, once the routine has sent its line; the loop's word is where it stops.
        page.type_text(hello)
        run.start(1000)
        running = run.wait("s.state === 'running' && s.serial === '@01010101\\n'")
        check(bool(running) and running["runDisabled"] and not running["stopDisabled"],
              f"while running: {run.state()}")
        run.press("stop")
        s = run.state()
        check((s["state"], s["reason"], s["pc"], s["line"]) == ("stopped", "stop", "0x0003", line_of(hello, "CFFF")),
              f"after Stop: {s}")
        check(0 < s["cycles"] < 1000 * CLOCK_HZ and not s["runDisabled"] and s["stopDisabled"], f"after Stop: {s}")

        # A changed comment leaves the bytes as they were: the run goes on; changed words stop it.
        run.start(1000)
        run.wait("s.cycles > 0")
        page.type_text(hello.replace("jump to itself", "jump to itself, for good"))
        first = run.state()["cycles"]
        later = run.wait("s.cycles > a[0]", first)
        check(bool(later) and later["state"] == "running", f"a comment's edit stopped the run: {run.state()}")
        changed = hello.replace("E505", "E506")
        page.set_text(changed)
        s = run.state()  # in the same task as the input event: no more slices on the old words
        after = run.wait("s.state === 'stopped'")
        check(bool(after) and after["reason"] == "changed" and after["line"] is None,
              f"changed words: {run.state()}")
        check(bool(after) and after["cycles"] == s["cycles"], "the run went on after the listing changed")
        page.wait_result()

        # Not run: a word past the flash; the last word of the flash runs.
        page.type_text("0000\n!4000\n1234\n")
        s = run.run(10)
        check((s["reason"], s["pc"], s["line"], s["serial"]) == ("refused", "0x4000", 3, ""),
              f"a word past the flash: {s}")
        check("0x4000" in s["text"] and "32 KiB" in s["text"], f"the refusal says {s['text']!r}")
        page.type_text("E005 ; ldi r16, 5\nBF03 ; out SMCR, r16\n940C 3FFF ; jmp 0x3FFF\n!3FFF\n9588\n")
        s = run.run(10)
        check((s["reason"], s["pc"], s["line"]) == ("sleep", "0x3FFF", 5), f"the last flash word: {s}")

        # A return with an empty stack takes its address from past the top of SRAM.
        page.type_text("0000\n9508 ; ret\n")
        s = run.run(10)
        check((s["reason"], s["pc"], s["line"]) == ("lost", "0x0001", 2), f"a return with an empty stack: {s}")

        # Sent with the transmitter off: not on the serial line, and the page says so.
        page.type_text("E401 ; ldi r16, 'A'\n9300 00C6 ; sts UDR0, r16\nE005\nBF03\n94F8\n9588\n")
        s = run.run(10)
        check(s["serial"] == "" and s["txOff"] is not None and "transmitter off" in s["txOff"],
              f"a byte with the transmitter off: {s}")
        check(run.tx_off_count() == "1", "tx-off count")
        # Two bytes with the transmitter off, turned on and off between them: the note names
        # the first one's word and line; a refused Run after it leaves no note box.
        two = listing_of("two bytes with the transmitter off",
                         (ldi(16, 0x41), "ldi r16, 'A'"), (sts(0xC6, 16), "sts UDR0, r16: the first"),
                         (ldi(17, 0x08), "ldi r17, TXEN0"), (sts(0xC1, 17), "sts UCSR0B, r17"),
                         (ldi(17, 0), "ldi r17, 0"), (sts(0xC1, 17), "sts UCSR0B, r17: off again"),
                         (ldi(16, 0x42), "ldi r16, 'B'"), (sts(0xC6, 16), "sts UDR0, r16: the second"),
                         (rjmp(-1), "rjmp .-1"))
        page.type_text(two)
        s = run.run(0.01)
        check(s["txOff"] is not None and "wrote 2 bytes to UDR0" in s["txOff"]
              and f"the first by the word at 0x0001 (line {line_with(two, 'sts UDR0, r16: the first')})" in s["txOff"]
              and s["txOff"].endswith(": AB"), f"two bytes with the transmitter off: {s['txOff']!r}")
        # Under a second, the clock shows chip time to the microsecond.
        check(run.clock_text().startswith("Chip time 0.010000 s, wall-clock time 0."),
              f"a 10 ms run's clock: {run.clock_text()!r}")
        # Line after line at 1 Mbaud: the serial text follows them to its end.
        lines = listing_of("A and a line feed, again and again",
                           (ldi(16, 0x08), "ldi r16, TXEN0"), (sts(0xC1, 16), "sts UCSR0B, r16"),
                           (lds(17, 0xC0), "lds r17, UCSR0A"), (sbrs(17, 5), "sbrs r17, UDRE0"), (rjmp(-4), "rjmp .-4"),
                           (ldi(18, 0x41), "ldi r18, 'A'"), (sts(0xC6, 18), "sts UDR0, r18"),
                           (lds(17, 0xC0), "lds r17, UCSR0A"), (sbrs(17, 5), "sbrs r17, UDRE0"), (rjmp(-4), "rjmp .-4"),
                           (ldi(18, 0x0A), "ldi r18, LF"), (sts(0xC6, 18), "sts UDR0, r18"), (rjmp(-15), "rjmp to the first lds"))
        page.type_text(lines)
        s = run.run(0.01)
        end = run.js("const b = $('serial'); return [b.scrollTop, b.clientHeight, b.scrollHeight];")
        check(s["serial"].startswith("A\nA\nA\n") and end[2] > 2 * end[1] and end[0] + end[1] >= end[2] - 4,
              f"the serial text of {s['serial'].count('A')} lines is scrolled to {end} (top, height, whole)")
        page.type_text("0000\n!4000\n1234\n")
        s = run.run(10)
        check(s["reason"] == "refused" and s["txOff"] is None, f"a refused Run after the note: {s}")
        # Transmitter on, a byte that is not printable, straight to UDR0.
        page.type_text("E008\n9300 00C1 ; TXEN0\nE007\n9300 00C6 ; BEL\nE00A\n9300 00C6 ; LF\nCFFF\n")
        s = run.run(0.01)
        check(s["serial"] == "\\x07\n" and s["txOff"] is None, f"a control byte shows as {s['serial']!r}")
        check(s["usart"].endswith("1000000 baud (UBRR0 0), 8 data bits, no parity, 1 stop bit"),
              f"the reset setting shows as {s['usart']!r}")

        # No run after a failed conversion; a limit that is no number starts nothing.
        page.type_text("zz\n")
        check(run.state()["runDisabled"], "Run is enabled after a failed conversion")
        page.type_text(hello)
        before = run.state()["run"]
        run.set_limit("0")
        run.press("run")
        check(run.state()["run"] == before and page.shown_element("run-limit-note"), "a 0 s limit started a run")
        # Corrected, the limit's note goes at once, before Run is pressed.
        run.set_limit("2")
        invalid = page.js("return document.getElementById('run-limit').getAttribute('aria-invalid')")
        check(not page.shown_element("run-limit-note") and invalid is None and run.state()["run"] == before,
              f"a limit corrected to 2 s: its note shown {page.shown_element('run-limit-note')}, aria-invalid {invalid}")

        # (The page's size, the simulator's speed and its frames while it runs: bench/page.py.)
    shutil.rmtree(scratch, ignore_errors=True)
    finish(f"{len(examples)} examples, the generated listing (seed {seed}) and the run panel's checks")


if __name__ == "__main__":
    main()
