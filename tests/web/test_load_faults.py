#!/usr/bin/python3
"""The Load panel's refusals and failures in headless Chromium, through the stand-in Web Serial
and (where a board must answer) the simulated board: another chip's signature, a page read
back otherwise (in its first byte and in a later one), no answer, a port that will not open, a
program into the boot loader's section or past the flash (refused before any port is asked
for), and the page without Web Serial with its avrdude note. Each is said, the port given
back, and nothing written before the fault.

Usage: test_load_faults.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from load_harness import (Board, Browser, Page, Relay, boot_loader_hex, check, choose,  # noqa: E402
                          flash_of, load, setup)
from page_harness import LoadPanel, finish  # noqa: E402


def main():
    page_path, program, source, out, board_program, scratch, standin = setup(__doc__)
    boot_hex = boot_loader_hex("optiboot", scratch)
    count = source / "examples" / "count.lst"
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        relay = Relay(page)
        flash = flash_of(page.open_file(count)["stdout"].decode(), 0x80)
        said_verify = lambda at: f"at 0x{at:04X} {flash[at]:02X} was written and {flash[at] ^ 1:02X} read"  # noqa: E731
        # What goes wrong on the way: each said, the port given back, and (where a board is
        # there) nothing written before the fault.
        for what, setting, with_board, reason, said in [
                ("another chip's signature", {"signature": [0x1E, 0x95, 0x14]}, True, "signature", "1E 95 14"),
                ("a page's first byte read back otherwise", {"corrupt": 0}, True, "verify",
                 said_verify(0)),
                ("a page's second byte read back otherwise", {"corrupt": 1}, True, "verify",
                 said_verify(1)),
                ("a page's last byte read back otherwise", {"corrupt": 127}, True, "verify", said_verify(127)),
                ("no answer", {"mute": True}, False, "no-answer", "reset button"),
                ("a port that will not open", {"openError": True}, False, "open", "Failed to open serial port")]:
            board = Board(board_program, boot_hex, scratch) if with_board else None
            relay.attach(board)
            page.js("window.__serialStandin.configure(arguments[0])", setting)
            r, _ = load(page, relay, "optiboot")
            check(r is not None and (r["state"], r["reason"]) == ("failed", reason),
                  f"{what}: {r and (r['state'], r['reason'])}, not failed with {reason}")
            check(r is not None and said in r["text"], f"{what}: the page says {r and r['text']!r}")
            check(not relay.last["port"]["open"], f"{what}: the port stays open")
            check(r is not None and r["load"] and not r["disconnect"],
                  f"{what}: Load {r and r['load']}, Disconnect {r and r['disconnect']} after the failure")
            page.js("window.__serialStandin.configure({signature: null, corrupt: null, mute: false, "
                    "openError: false})")
            relay.detach()
            if board is not None:
                status, flash, _ = board.stop()
                written = flash[:0x7E00] != b"\xff" * 0x7E00
                check(written == (reason == "verify"), f"{what}: the flash was {'' if written else 'not '}written")

        # Into the boot loader's section or past the flash: refused before any port is asked for.
        # Just below it: the port is asked for (and the prompt closed here).
        page.js("window.__serialStandin.configure({cancel: true})")
        for boot_loader, word, refused in [("optiboot", 0x3F00, True), ("optiboot", 0x3EFF, False),
                                           ("atmegaboot", 0x3C00, True), ("atmegaboot", 0x3BFF, False),
                                           ("atmegaboot", 0x3F00, True), ("optiboot", 0x4000, True)]:
            what = f"a word at 0x{word:04X} with {boot_loader}"
            page.type_text(f"!{word:X}\n0000\n")
            relay.snapshot()
            r, _ = load(page, relay, boot_loader)
            requests = [e for e in relay.events if e["t"] == "request"]
            if refused:
                check(r is not None and (r["state"], r["reason"]) == ("failed", "boot-section"),
                      f"{what}: not refused: {r and (r['state'], r['reason'])}")
                check(requests == [], f"{what}: the port was asked for")
                check(r is not None and ("past" in r["text"]) == (word >= 0x4000),
                      f"{what}: the refusal says {r and r['text']!r}")
            else:
                check(r is not None and (r["state"], r["reason"]) == ("failed", "cancelled"),
                      f"{what}: {r and (r['state'], r['reason'])}, not the closed prompt's")
                check(len(requests) == 1, f"{what}: the port was not asked for")
        page.js("window.__serialStandin.configure({cancel: false})")
        relay.close()

    # Without Web Serial the panel says so and shows the avrdude command instead.
    with Browser(before_scripts=["window.__serialStandinMode = 'none';\n" + standin]) as driver:
        page = Page(driver, page_path)
        panel = LoadPanel(page)
        state = [panel.state()[k] for k in ("state", "reason")]
        check(state == ["failed", "no-serial"], f"without Web Serial the state is {state}")
        check(page.shown_element("avrdude-note"), "without Web Serial no avrdude note shows")
        check(not panel.enabled("load"), "without Web Serial Load is enabled")
        page.open_file(count)
        for boot_loader, baud in (("optiboot", 115200), ("atmegaboot", 57600)):
            choose(driver, "boot-loader", boot_loader)
            shown = panel.avrdude_command()
            want = f"avrdude -p m328p -c arduino -P /dev/ttyUSB0 -b {baud} -U flash:w:count.hex:i"
            check(shown == want, f"the avrdude note for {boot_loader} says {shown!r}, not {want!r}")
        check(not panel.enabled("load"), "without Web Serial Load is enabled")
        page.js("document.getElementById('load-panel').scrollIntoView()")
        driver.save_screenshot(str(out / "load-no-serial.png"))
    finish("the Load panel's refusals and failures")


if __name__ == "__main__":
    main()
