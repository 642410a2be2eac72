#!/usr/bin/python3
"""The page by keyboard: the Tab order over the whole page with a 300-line listing (the
words view one stop), the arrow keys in the words view, Enter and a click selecting the line
with the focus left in the view; the words view at 360 and 1280 pixels.

Usage: test_page_keys.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# What has the focus: its id, "entry N" for the Nth words entry (from 0), "line-button N"
# for a message's Line button, else its tag.
FOCUSED = """
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    const entries = [...document.querySelectorAll('#words .w-entry')];
    if (entries.includes(e)) return 'entry ' + entries.indexOf(e);
    if (e.closest('#messages')) return 'line-button ' + e.closest('li').dataset.line;
    return e.id || e.tagName.toLowerCase();"""

def focused(page):
    return page.js(FOCUSED)


def tab_cycle(page, driver, presses=60):
    """The focus after each Tab from the page's start, up to its first repeat."""
    page.js("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);"
            "document.body.tabIndex = -1; document.body.focus(); document.body.removeAttribute('tabindex');")
    seen = []
    for _ in range(presses):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        f = focused(page)
        if f in seen or f is None:
            break
        seen.append(f)
    return seen


def press(driver, *keys):
    ActionChains(driver).send_keys(*keys).perform()


def selected_line(page):
    return page.js("const t = document.getElementById('listing');"
                   "return t.value.slice(0, t.selectionStart).split('\\n').length")


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        serial = page.js("return 'serial' in navigator")

        # A 300-line listing with one fault: Tab from the start reaches each control once, in
        # the page's reading order, the words view once.
        lines = [f"{(0xE000 + i) & 0xFFFF:04X} ; word {i}" for i in range(299)] + ["zz"]
        page.type_text("\n".join(lines) + "\n")
        order = tab_cycle(page, driver)
        # The Run panel's pace, waveform and serial input, and the monitor's send box (their
        # buttons that need a run or a port are disabled; of the debugger's, Step and Step over
        # start a paused run, so they are there with a listing that converts).
        # The inputs on the pins, the ADC's voltage fields and the stimulus (its record button,
        # the waveform's pan buttons and #vcd-save need a run).
        hand = ["input-pin", "input-kind", "input-to", "input-bounce", "input-add"] + \
            [f"adc-adc{n}" for n in range(6)] + ["adc-aref", "stimulus"]
        run_watch = ["pace"] + hand + ["waveform-zoom-in", "waveform-zoom-out", "waveform-zoom-all", "serial-input",
                     "serial-mode", "serial-eol", "serial-echo"]
        monitor_send = ["monitor-hex", "monitor-input", "monitor-mode", "monitor-eol"]
        expected = ["file", "listing", "forget", "line-button 300", "run-limit", "serial"] + run_watch + \
            ["save-listing", "hex-first", "hex-box", "asm-input", "entry 0", "words-all"] + \
            ["boot-loader", "monitor-baud", "monitor"] + monitor_send
        check(order == expected, f"Tab order with a failed 300-line listing: {order}, expected {expected}")
        lines[-1] = "0000"
        page.type_text("\n".join(lines) + "\n")
        order = tab_cycle(page, driver)
        expected = ["file", "listing", "forget", "run", "run-limit", "step", "step-over", "serial"] + run_watch + \
            ["save", "save-listing", "hex-first", "hex-box", "asm-input", "entry 0", "words-all"] + \
            ["boot-loader"] + (["load"] if serial else []) + ["monitor-baud", "monitor"] + monitor_send
        check(order == expected, f"Tab order with a 300-line listing: {order}, expected {expected}")

        # The arrow keys move within the view; Enter selects the entry's line and leaves the
        # focus there; Tab leaves the view and Shift+Tab comes back to the same entry.
        driver.find_element(By.CSS_SELECTOR, "#words .w-entry").click()
        check(focused(page) == "entry 0" and selected_line(page) == 1,
              f"a click on the first entry: focus {focused(page)}, line {selected_line(page)}")
        moves = [((Keys.ARROW_DOWN,), "entry 1"), ((Keys.ARROW_DOWN, Keys.ARROW_DOWN), "entry 3"),
                 ((Keys.ARROW_UP,), "entry 2"), ((Keys.END,), "entry 255"), ((Keys.ARROW_DOWN,), "entry 255"),
                 ((Keys.HOME,), "entry 0"), ((Keys.ARROW_UP,), "entry 0"), ((Keys.PAGE_DOWN,), None)]
        for keys, where in moves:
            press(driver, *keys)
            f = focused(page)
            if where is None:
                check(f is not None and f.startswith("entry ") and int(f.split()[1]) > 3,
                      f"Page Down moves the focus by a view's height, not to {f}")
            else:
                check(f == where, f"after {keys!r}: the focus is on {f}, not {where}")
        press(driver, Keys.HOME, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ENTER)
        check(focused(page) == "entry 2" and selected_line(page) == 3,
              f"Enter on the third entry: focus {focused(page)}, line {selected_line(page)}")
        current = page.js("return [...document.querySelectorAll('#words [aria-current]')].map(e => e.dataset.line)")
        check(current == ["3"], f"aria-current on {current}")
        stops = page.js("return [...document.querySelectorAll('#words .w-entry')].filter(e => e.tabIndex === 0)"
                        ".map(e => e.dataset.line)")
        check(stops == ["3"], f"the view's Tab stop is on lines {stops}")
        press(driver, Keys.TAB)
        check(focused(page) == "words-all", f"Tab from the view goes to {focused(page)}")
        ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        check(focused(page) == "entry 2", f"Shift+Tab back into the view goes to {focused(page)}")
        # A new result keeps the entry's place as the view's stop.
        page.type_text("\n".join(lines) + "\n; end\n")
        stops = page.js("return [...document.querySelectorAll('#words .w-entry')].filter(e => e.tabIndex === 0)"
                        ".map(e => e.dataset.line)")
        check(stops == ["3"], f"after an edit the view's Tab stop is on lines {stops}")

        count = (source / "examples" / "count.lst").read_text()
        # The words view at a phone's width: each column readable, the target under the
        # instruction; at 1280 px beside it.
        page.type_text(count)
        layout = """
            const rows = [...document.querySelectorAll('#words [data-target]')].map(e => {
              const ins = e.querySelector('.w-ins').getBoundingClientRect();
              const t = e.querySelector('.w-target'), r = t.getBoundingClientRect();
              return [e.dataset.address, Math.round(r.width), Math.round(r.height), Math.round(ins.height),
                      t.scrollWidth <= t.clientWidth + 1, Math.round(r.top - ins.top)];
            });
            const w = document.getElementById('words');
            return [rows, w.scrollWidth <= w.clientWidth, document.documentElement.scrollWidth];"""
        for width, under in ((360, True), (1280, False)):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": 780, "deviceScaleFactor": 1, "mobile": width < 600})
            rows, fits, page_width = page.js(layout)
            check(fits and page_width <= width, f"at {width} px the words view is wider than the page: {page_width}")
            for address, w, h, ins_h, whole, below in rows:
                check(w >= 140 and h <= 20 and ins_h <= 20 and whole,
                      f"at {width} px the target of {address} is {w} px wide and {h} px high "
                      f"(instruction {ins_h} px high)")
                check((below >= 16) == under, f"at {width} px the target of {address} is {below} px below "
                      f"its instruction")
            if width == 360:
                panel = driver.find_element(By.ID, "words-panel")
                driver.execute_script("arguments[0].scrollIntoView()", panel)
                panel.screenshot(str(out / "words-360.png"))
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    finish("keyboard and the words view's width")


if __name__ == "__main__":
    main()
