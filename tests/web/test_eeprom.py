#!/usr/bin/python3
"""The EEPROM in the Run panel: #eeprom's rows while paused, erased (0xFF) at first, a cell a
program wrote shown and marked, kept for the next Run (the program reads it back), put back
by a step back, and erased by #eeprom-erase.

Usage: test_eeprom.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, RunPanel, arguments, check, finish  # noqa: E402

# At 0x000: r16 = EEPROM[0x012] (read first), then EEPROM[0x012] = r16 + 1 written, waited
# for, and a sleep with interrupts off.
WORDS = [
    "E000",        # ldi r16, 0
    "BD02",        # out EEARH, r16
    "E112",        # ldi r17, 0x12
    "BD11",        # out EEARL, r17
    "9AF8",        # sbi EECR, EERE
    "B500",        # in r16, EEDR
    "9503",        # inc r16
    "BD00",        # out EEDR, r16
    "9AFA",        # sbi EECR, EEMPE
    "9AF9",        # sbi EECR, EEPE
    "99F9",        # sbic EECR, EEPE
    "CFFE",        # rjmp .-4
    "E005",        # ldi r16, 0x05
    "BF03",        # out SMCR, r16 (power-down, SE)
    "94F8",        # cli
    "9588",        # sleep
]


def row(panel, address):
    return panel.js("const r = document.querySelector(`#eeprom [data-address='${arguments[0]}']`);"
                    "return r ? [r.dataset.bytes, r.dataset.changed === 'yes'] : null", address)


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        panel = RunPanel(page)
        panel.set_listing("!0\n" + "\n".join(WORDS) + "\n", pace="fast")
        check(panel.disabled("eeprom-erase"), "Erase EEPROM enabled with the EEPROM erased")
        panel.press("step")
        s = panel.wait_paused()
        rows = panel.js("return [...$('eeprom').children].map((e) => e.dataset.address)")
        check(len(rows) == 64 and rows[0] == "0x0000" and rows[-1] == "0x03F0", f"#eeprom's rows: {rows[:2]} .. {rows[-1:]}")
        check(row(panel, "0x0010") == [" ".join(["FF"] * 16), False], f"erased at first: {row(panel, '0x0010')}")
        panel.press("continue")
        s = panel.wait_stopped()
        check(s["reason"] == "sleep", f"the first run: {s}")
        panel.press("step-back")
        panel.wait_paused()
        want = ["FF"] * 16
        want[2] = "00"
        check(row(panel, "0x0010") == [" ".join(want), True], f"0x012 written 0x00 and marked: {row(panel, '0x0010')}")
        # A second run, stepped: it reads 0x00 and writes 0x01 at its tenth instruction (sbi
        # EECR, EEPE); a step back puts the cell back as it was.
        panel.press("stop")
        panel.wait_stopped()
        panel.press("step")
        panel.wait_paused()
        for _ in range(10):
            steps = panel.run_state()["steps"]
            panel.press("step")
            panel.wait_paused(steps)
        want[2] = "01"
        check(row(panel, "0x0010") == [" ".join(want), True], f"kept for the second run, which wrote 0x01: {row(panel, '0x0010')}")
        panel.press("step-back")
        panel.wait_paused()
        want[2] = "00"
        check(row(panel, "0x0010")[0] == " ".join(want), f"a step back over the write: {row(panel, '0x0010')}")
        check(panel.disabled("eeprom-erase"), "Erase EEPROM enabled while a run is paused")
        panel.press("stop")
        panel.wait_stopped()
        check(not panel.disabled("eeprom-erase"), "Erase EEPROM disabled with no run live and a cell written")
        panel.press("eeprom-erase")
        check(panel.disabled("eeprom-erase"), "Erase EEPROM enabled once the EEPROM is erased")
        panel.press("step")
        panel.wait_paused()
        check(row(panel, "0x0010")[0] == " ".join(["FF"] * 16), f"erased by #eeprom-erase: {row(panel, '0x0010')}")
    finish("the EEPROM's view, kept from Run to Run, stepped back and erased")


if __name__ == "__main__":
    main()
