#!/usr/bin/python3
"""The Run panel on a sleep with the USART still sending: in idle (the I/O clock runs) the
run ends after the last stop bit, both bytes in #serial; in power-down (it stops) the run
ends at once, and the note data-note="tx-cut" says how many bytes went unsent.

Usage: test_usart_sleep.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, RunPanel, arguments, check, finish  # noqa: E402


def listing(smcr):
    # TXEN0; UBRR0 103 (9600 baud, 8N1); "A" into the shift register, "B" waiting in UDR0;
    # SMCR; cli; sleep (at word 0x000F).
    return "!0\n" + "\n".join(["E008", "9300 00C1", "E607", "9300 00C4", "E401", "9300 00C6", "E402",
                               "9300 00C6", f"E00{smcr}", "BF03", "94F8", "9588"]) + "\n"


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        panel = RunPanel(page)
        panel.set_listing(listing(1), pace="fast")
        s = panel.run()
        cut = [n for n in s["notes"] if n["note"] == "tx-cut"]
        check(s["reason"] == "sleep" and s["serial"] == "AB" and not cut,
              f"idle: {s['reason']}, serial {s['serial']!r}, notes {s['notes']}")
        check(s["cycles"] >= 2 * 16640, f"idle: asleep at cycle {s['cycles']}, before the last stop bit ({2 * 16640})")
        panel.set_listing(listing(5), pace="fast")
        s = panel.run()
        cut = [n for n in s["notes"] if n["note"] == "tx-cut"]
        check(s["reason"] == "sleep" and s["cycles"] < 100, f"power-down: {s['reason']} at cycle {s['cycles']}")
        check(len(cut) == 1 and cut[0]["pc"] == "0x000F" and
              "power-down stopped the USART with 2 bytes unsent: wait for TXC0 before sleeping" in cut[0]["text"],
              f"the tx-cut note: {cut}")
    finish("a sleep with the USART sending: idle finishes the frames, power-down cuts them with a note")


if __name__ == "__main__":
    main()
