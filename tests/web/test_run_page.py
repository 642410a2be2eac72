#!/usr/bin/python3
"""What the Run panel shows of a run, on listings written here: every kind of byte the serial
output can hold; the USART's setting at the first byte, every divisor width, parity and frame;
the line a stop names (a word set twice, lines inserted while running); the transmitter-off
note's first write; a sleep with interrupts on; Run disabled while a change converts, and a
run that never goes on with old words.

The programs follow the ATmega328P datasheet where the page's simulator might differ: each
waits for UDRE0 before writing UDR0 and for TXC0 before it stops, and stops with SE set in
SMCR, interrupts off and a sleep (sleep mode for good), so that they mean the same on a chip.

Usage: test_run_page.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, RunPanel, arguments, check, finish  # noqa: E402
from avr_words import CLI, SLEEP, ldi, lds, out, rjmp, sbrs, sts, words_of  # noqa: E402

UCSR0A, UCSR0B, UCSR0C, UBRR0L, UBRR0H, UDR0 = 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6
SMCR = 0x33  # an I/O address


class Program:
    """A listing, one instruction a line, each line's words and comment kept."""

    def __init__(self):
        self.lines = []
        self.address = 0

    def add(self, words, comment):
        words = words_of(words)
        self.lines.append((self.address, words, comment))
        self.address += len(words)
        return len(self.lines)  # its line

    def store(self, address, value, what):
        self.add(ldi(16, value), f"ldi r16, 0x{value:02X}")
        return self.add(sts(address, 16), what)

    def wait_flag(self, bit, what):
        self.add(lds(17, UCSR0A), "lds r17, UCSR0A")
        self.add(sbrs(17, bit), f"sbrs r17, {bit}")
        self.add(rjmp(-4), f"rjmp .-8: until {what}")

    def send(self, byte):
        self.wait_flag(5, "UDRE0")
        return self.store(UDR0, byte, f"sts UDR0, r16: 0x{byte:02X}")

    def halt(self, frame_out=True):
        """Waits for the last frame to go (`frame_out`), then sleeps for good."""
        if frame_out:
            self.wait_flag(6, "TXC0")
        self.add(ldi(16, 1), "ldi r16, 1")
        self.add(out(SMCR, 16), "out SMCR, r16: SE")
        self.add(CLI, "cli")
        return self.add(SLEEP, "sleep")

    def text(self):
        return "".join(" ".join(f"{w:04X}" for w in words).ljust(10) + f" ; {comment}\n"
                       for _, words, comment in self.lines)


def serial_program(setting, payload, stop=True):
    """Sets UBRR0 (high, low), U2X0 and UCSR0C, the transmitter on, sends `payload`, and
    stops (`stop`)."""
    high, low, u2x, frame = setting
    p = Program()
    p.store(UBRR0H, high, "sts UBRR0H, r16")
    p.store(UBRR0L, low, "sts UBRR0L, r16")
    if u2x:
        p.store(UCSR0A, 0x02, "sts UCSR0A, r16: U2X0")
    p.store(UCSR0C, frame, "sts UCSR0C, r16")
    p.store(UCSR0B, 0x08, "sts UCSR0B, r16: TXEN0")
    for b in payload:
        p.send(b)
    if stop:
        p.halt()
    return p


# Each byte as the serial output shows it: printable ASCII and line feeds as they are, the
# rest as \xNN in upper case.
BYTES = [(0x00, "\\x00"), (0x09, "\\x09"), (0x0A, "\n"), (0x0D, "\\x0D"), (0x1B, "\\x1B"), (0x1F, "\\x1F"),
         (0x20, " "), (0x41, "A"), (0x5C, "\\"), (0x7E, "~"), (0x7F, "\\x7F"), (0x80, "\\x80"),
         (0xC3, "\\xC3"), (0xA9, "\\xA9"), (0xFF, "\\xFF")]

# (UBRR0H, UBRR0L, U2X0, UCSR0C) and what #usart must say of it: the rate is 16 MHz over
# 16 (8 with U2X0) times UBRR0 + 1, named after a standard rate within 3.5 %, with how far off.
SETTINGS = [
    ((0x00, 0x67, False, 0x06), ["9600 baud, 0.2 % off (9615 exactly, UBRR0 103)", "8 data bits", "no parity", "1 stop bit"]),
    ((0x0D, 0x04, False, 0x06), ["300 baud (UBRR0 3332)"]),
    ((0x01, 0x40, False, 0x06), ["3115 baud (UBRR0 320)"]),
    ((0x0F, 0xFF, False, 0x0E), ["244 baud (UBRR0 4095)", "2 stop bits"]),
    ((0x00, 0x10, True, 0x26), ["115200 baud, 2.1 % off (117647 exactly, UBRR0 16, U2X0 on)", "even parity", "1 stop bit"]),
    ((0x00, 0x22, True, 0x06), ["57600 baud, 0.8 % off (57143 exactly, UBRR0 34, U2X0 on)"]),
    ((0x00, 0x67, False, 0x36), ["odd parity", "1 stop bit"]),
    ((0x00, 0x67, False, 0x3E), ["odd parity", "2 stop bits"]),
    ((0x00, 0x67, False, 0x04), ["7 data bits", "no parity"]),
    ((0x00, 0x67, False, 0x02), ["6 data bits"]),
    ((0x00, 0x67, False, 0x00), ["5 data bits"]),
]


def run_text(run, text, limit=1):
    """The listing typed, then a run of it to its stop; the state then."""
    check(run.page.type_text(text) is not None, f"no result for {text!r}")
    return run.run(limit)


def running(run, limit=1000):
    """Run pressed; the state once that run goes on and has run a cycle."""
    before = run.start(limit)
    return run.wait("s.run > a[0] && s.state === 'running' && s.cycles > 0", before)


def pause(page, ms):
    page.js("return new Promise((done) => setTimeout(done, arguments[0]))", ms)


def main():
    page_path, program, source, out_dir = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        run = RunPanel(page)

        # Every kind of byte, as the serial output shows it.
        p = serial_program((0, 0, False, 0x06), [b for b, _ in BYTES])
        s = run_text(run, p.text())
        want = "".join(shown for _, shown in BYTES)
        check(s["reason"] == "sleep" and s["serial"] == want, f"the bytes show as {s['serial']!r}, not {want!r} ({s})")

        # The setting at the first byte, for each divisor, parity and frame.
        for setting, phrases in SETTINGS:
            s = run_text(run, serial_program(setting, [0x55]).text())
            missing = [ph for ph in phrases if ph not in s["usart"]]
            check(s["reason"] == "sleep" and s["serial"] == "U" and not missing,
                  f"UBRR0H 0x{setting[0]:02X}, UBRR0L 0x{setting[1]:02X}, U2X0 {setting[2]}, UCSR0C "
                  f"0x{setting[3]:02X}: {s['usart']!r} lacks {missing} ({s['reason']}, {s['serial']!r})")
        # A later change of speed and frame leaves the setting shown at the first byte.
        p = serial_program((0, 0x67, False, 0x06), [0x61], stop=False)
        p.wait_flag(6, "TXC0")
        p.store(UBRR0L, 0x33, "sts UBRR0L, r16: 19200 baud")
        p.store(UCSR0C, 0x26, "sts UCSR0C, r16: even parity")
        p.send(0x62)
        p.halt()
        s = run_text(run, p.text())
        check(s["serial"] == "ab" and "9600 baud" in s["usart"] and "no parity" in s["usart"]
              and "19200" not in s["usart"], f"the setting after a change: {s['usart']!r} ({s['serial']!r})")

        # A stop names the last line that set its word.
        p = Program()
        p.halt(frame_out=False)
        sleep = p.address - 1
        text = p.text() + f"!{sleep:X} ; the sleep again\n9588 ; sleep\n"
        last = len(p.lines) + 2
        s = run_text(run, text)
        check((s["reason"], s["pc"], s["line"]) == ("sleep", f"0x{sleep:04X}", last) and f"line {last}" in s["text"],
              f"a word set twice: stopped at {s['pc']} line {s['line']}, not line {last}: {s['text']!r}")

        # Lines inserted or removed while running: the stop names the line as the box holds it.
        hello = (source / "examples" / "hello.lst").read_text()
        loop = next(n for n, line in enumerate(hello.split("\n"), 1) if line.startswith("CFFF"))
        page.type_text(hello)
        for what, text, line in (("two comment lines inserted", "; one\n; two\n" + hello, loop + 2),
                                 ("a comment line removed", hello.split("\n", 1)[1], loop - 1)):
            page.type_text(hello)
            running(run)
            page.type_text(text)
            s = run.state()
            check(s["state"] == "running", f"{what}: the run stopped: {s}")
            run.press("stop")
            s = run.state()
            check((s["reason"], s["pc"], s["line"]) == ("stop", "0x0003", line) and f"line {line}" in s["text"],
                  f"{what}: the stop names line {s['line']} ({s['text']!r}), not {line}")

        # The transmitter-off note names the first write.
        p = Program()
        p.add(ldi(16, 0x41), "ldi r16, 'A'")
        first = p.add(sts(UDR0, 16), "sts UDR0, r16 with the transmitter off")
        p.add(ldi(16, 0x42), "ldi r16, 'B'")
        p.add([0, 0, 0, 0], "nops")
        p.add(sts(UDR0, 16), "sts UDR0, r16 again")
        p.halt(frame_out=False)
        s = run_text(run, p.text())
        note = s["txOff"] or ""
        check(s["serial"] == "" and "0x0001" in note and f"line {first}" in note and "0x0007" not in note,
              f"the transmitter-off note: {note!r}")

        # Interrupts on, SE clear: the sleep is no stop (the datasheet's sleep needs SE).
        s = run_text(run, "9478 ; sei\n9588 ; sleep\nCFFE ; rjmp .-4\n", limit=0.01)
        check(s["reason"] == "limit" and s["pc"] in ("0x0001", "0x0002") and s["cycles"] >= 160000,
              f"sei; sleep; rjmp stopped for {s['reason']} at {s['pc']} after {s['cycles']} cycles")

        # While a change converts (held on its way), Run is disabled and a run does not go on.
        page.type_text(hello)
        page.hold_requests(2000)
        page.set_text(hello + "; more\n")
        check(run.state()["runDisabled"], "Run is enabled while a change converts")
        pause(page, 300)
        check(run.state()["runDisabled"], "Run is enabled while a change converts, 300 ms on")
        page.wait_result()
        check(not run.state()["runDisabled"], "Run stays disabled after the result")
        page.release_requests()
        for what, change, reason in (("a comment", "; and more\n", "running"), ("a word", "0000\n", "changed")):
            page.type_text(hello)
            running(run)
            page.hold_requests(800)
            page.set_text(hello + change)
            at_change = run.state()["cycles"]
            pause(page, 500)
            held = run.state()
            check(held["cycles"] == at_change and held["runDisabled"],
                  f"{what}: the run went on from {at_change} to {held['cycles']} cycles with the old words")
            page.wait_result()
            page.release_requests()
            if reason == "running":
                later = run.wait("s.cycles > a[0]", at_change)
                check(bool(later) and later["state"] == "running", f"{what}: the run does not go on: {run.state()}")
                run.press("stop")
            else:
                s = run.state()
                check((s["state"], s["reason"], s["cycles"]) == ("stopped", "changed", at_change),
                      f"{what}: after the result: {s}")
    finish("the Run panel's display")


if __name__ == "__main__":
    main()
