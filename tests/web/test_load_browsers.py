#!/usr/bin/python3
"""The Load panel in a browser without Web Serial (TAMSEL_BROWSER's): it says plainly that
loading needs a Chromium-based browser, and how to load from the command line instead (tamsel
and avrdude, the command for the chosen boot loader and the saved file's name), and Load stays
disabled. WebKit has no Web Serial; Firefox is started with it turned off (its pref
dom.webserial.enabled); Chromium has the stand-in port's "none" mode, without navigator.serial.

Usage: test_load_browsers.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, missing  # noqa: E402
import browsers  # noqa: E402


def without_serial(source):
    if browsers.name() == "chromium":
        standin = (source / "tests" / "web" / "serial_standin.js").read_text()
        return Browser(before_scripts=["window.__serialStandinMode = 'none';\n" + standin])
    return browsers.started(missing, settings=("no-serial",))


def main():
    page_path, program, source, out = arguments(__doc__)
    with without_serial(source) as driver:
        page = Page(driver, page_path)
        check(page.js("return 'serial' in navigator") is False, f"{browsers.name()} has Web Serial here")
        state = page.js("const s = document.getElementById('load-state'); return [s.dataset.state, s.dataset.reason]")
        check(state == ["failed", "no-serial"], f"without Web Serial the state is {state}")
        said = page.text_of("load-state")
        check("no Web Serial" in said and "avrdude" in said, f"the state does not say why and what instead: {said!r}")
        check(page.shown_element("avrdude-note"), "without Web Serial no avrdude note shows")
        note = " ".join(page.text_of("avrdude-note").split())
        for words in ("needs a Chromium-based browser", "From the command line", "tamsel < listing.lst > listing.hex",
                      "load it with avrdude"):
            check(words in note, f"the note does not say {words!r}: {note!r}")
        check(not driver.find_element(By.ID, "load").is_enabled(), "without Web Serial Load is enabled")
        # The command for the chosen boot loader and the name Save gives the opened file.
        page.open_file(source / "examples" / "count.lst")
        for boot_loader, baud in (("optiboot", 115200), ("atmegaboot", 57600)):
            page.choose("boot-loader", boot_loader)
            shown = page.text_of("avrdude-command")
            want = f"avrdude -p m328p -c arduino -P /dev/ttyUSB0 -b {baud} -U flash:w:count.hex:i"
            check(shown == want, f"the avrdude note for {boot_loader} says {shown!r}, not {want!r}")
            check(shown in page.text_of("avrdude-note").replace("\n", " "), "the command is not in the note")
        check(not driver.find_element(By.ID, "load").is_enabled(), "without Web Serial Load is enabled")
        # The note at a phone's width: within the page.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 360, "height": 780, "deviceScaleFactor": 1, "mobile": True})
        width = page.js("document.getElementById('load-panel').scrollIntoView();"
                        "return [document.documentElement.scrollWidth,"
                        " document.getElementById('avrdude-note').getBoundingClientRect().right]")
        check(width[0] <= 360 and width[1] <= 360, f"at 360 px the page and the note are {width} px wide")
        driver.save_screenshot(str(out / "load-no-serial-360.png"))
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    finish(f"the Load panel without Web Serial in {browsers.name()}")


if __name__ == "__main__":
    main()
