#!/usr/bin/python3
"""The learner's bench: the page at 360 and 1280 pixels while paused (nothing wider than the
window, the registers readable, the listing and the chip view side by side, Run a screen away),
the status bar on a phone and the error after many warnings, breakpoints cleared by another file,
the slow pace followed as it goes, the text of a pause by Pause, Save of the listing, the time
limit at each pace and a long words view shown in full. Each case prints what it measured
(times are printed, never checked).

Usage: test_bench.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import struct
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from avr_words import inc, ldi, line_with, listing, out, rjmp  # noqa: E402
from page_harness import (By, Browser, Page, RunPanel, arguments, check, finish, fresh_dirs,  # noqa: E402
                          no_requests, scratch_writer, wait_until)

NOP = 0x0000
# A loop a learner watches go round: r16 counts on PORTB.
COUNT = listing("count on PORTB", (ldi(16, 0), "ldi r16, 0"), (inc(16), "inc r16"), (out(0x05, 16), "out PORTB, r16"),
                (NOP, "nop"), (rjmp(-4), "rjmp .-8"))

# Every element whose box reaches past the window's sides, unless a box that scrolls or clips
# within the window holds it; the page's own width beside the window's.
OVERFLOW_JS = """
const width = document.documentElement.clientWidth, wide = [];
const held = (e, r) => {
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    const q = p.getBoundingClientRect();
    if (getComputedStyle(p).overflowX !== 'visible' && q.left >= -0.5 && q.right <= width + 0.5) return true;
  }
  return false;
};
for (const e of document.querySelectorAll('body *')) {
  const r = e.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) continue;
  if ((r.right > width + 0.5 || r.left < -0.5) && !held(e, r))
    wide.push(`${e.id || e.tagName.toLowerCase() + '.' + e.className} ${Math.round(r.left)} to ${Math.round(r.right)}`);
}
return { width, scrollWidth: document.documentElement.scrollWidth, wide };
"""

# A register's cell: its text cut when the cell is narrower than what it holds.
REGISTERS_JS = """
return [...document.querySelectorAll('#registers [data-reg]')].map(e => ({
  reg: e.dataset.reg, width: e.clientWidth, needs: e.scrollWidth,
  cut: [...e.children].some(c => c.getBoundingClientRect().right > e.getBoundingClientRect().right + 0.5) }));
"""

# An element's box in the window: [left, top, right, bottom].
BOX_JS = "const r = document.getElementById(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"


def png_width(path):
    """A PNG's width, from its IHDR chunk."""
    data = Path(path).read_bytes()[:24]
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return struct.unpack(">I", data[16:20])[0]


def screenshot(page, out, name):
    """A screenshot, with the page's overflow as the test sees it and the shot's width."""
    over = page.js(OVERFLOW_JS)
    path = out / name
    page.driver.save_screenshot(str(path))
    return over, png_width(path)


def paused_on(panel, text, steps):
    """The listing typed, a run started paused and stepped `steps` times."""
    panel.set_listing(text, pace="fast")
    panel.press("step")
    s = panel.wait_paused()
    for _ in range(steps):
        panel.press("step")
        s = panel.wait_paused(s["steps"])
    return s


def check_phone(page, panel, out):
    # 360 px while paused: nothing wider than the window, every register readable.
    s = paused_on(panel, COUNT, 3)
    check(s["state"] == "paused" and s["steps"] == 3, f"three steps: {s}")
    page.js("document.getElementById('registers').scrollIntoView()")
    over, shot = screenshot(page, out, "paused-360.png")
    print(f"360 px, paused: page {over['scrollWidth']} px wide in a {over['width']} px window, screenshot {shot} px")
    check(over["scrollWidth"] <= over["width"] and not over["wide"] and shot == 360,
          f"at 360 px the page scrolls sideways: {over}, screenshot {shot} px")
    cells = page.js(REGISTERS_JS)
    cut = [c for c in cells if c["cut"] or c["needs"] > c["width"]]
    widths = sorted({c["width"] for c in cells if c["reg"].startswith("r")})
    print(f"360 px: register cells {widths} px wide, {len(cut)} cut")
    check(len(cells) == 38 and not cut, f"at 360 px registers are cut: {cut}")
    check(panel.registers()["r16"][0] == "0x01", f"r16 after ldi and inc: {panel.registers()['r16']}")
    panel.press("stop")
    panel.wait_stopped()

    # The status bar: a small share of the screen; the error in sight after twelve warnings.
    page.type_text("!200 1\n" * 12 + "zz\n")
    page.js("window.scrollTo(0, 0); document.getElementById('listing').focus()")
    bar = page.js(BOX_JS, "bar")
    height = page.js("return innerHeight")
    share = (bar[3] - bar[1]) / height
    error = page.js("""const e = document.querySelector('#messages li.error').getBoundingClientRect(),
                     b = document.getElementById('bar').getBoundingClientRect();
                     return [e.top >= b.top - 0.5 && e.bottom <= b.bottom + 0.5, Math.round(e.bottom - b.bottom)]""")
    kinds = [m[0] for m in page.messages()]
    print(f"360 px: the status bar {bar[3] - bar[1]:.0f} px, {share:.0%} of {height} px; the error in it: {error}")
    check(kinds == ["warning"] * 12 + ["error"], f"twelve warnings and the error: {kinds}")
    check(share <= 0.13, f"the status bar takes {share:.0%} of a phone's screen")
    check(error[0], f"after twelve warnings the error is out of the bar's sight: {error}")


def check_wide(page, panel, out):
    # 1280 px: Run a screen away; while paused, the listing and the registers in sight together.
    page.js("window.scrollTo(0, 0)")
    panel.set_listing(COUNT, pace="fast")
    run_top = page.js("return document.getElementById('run').getBoundingClientRect().top + scrollY")
    height = page.js("return innerHeight")
    total = page.js("return document.documentElement.scrollHeight")
    print(f"1280 px: Run at {run_top:.0f} px of a {total} px page, window {height} px")
    check(run_top + 40 < height, f"Run is {run_top:.0f} px down a {total} px page, out of the first {height} px")
    s = paused_on(panel, COUNT, 2)
    line = s["line"]
    page.js("document.getElementById('registers').scrollIntoView({block: 'center'})")
    listing_box = page.js(BOX_JS, "listing")
    registers = page.js(BOX_JS, "registers")
    marker = page.js("const e = document.querySelector('#gutter-debug [data-next-line]').getBoundingClientRect();"
                     "return [e.top, e.bottom]")
    inside = lambda box: box[1] >= -0.5 and box[3] <= height + 0.5  # noqa: E731
    print(f"1280 px, paused on line {line}: the listing {listing_box[0]:.0f}-{listing_box[2]:.0f} px across, "
          f"{listing_box[1]:.0f}-{listing_box[3]:.0f} down; the registers {registers[0]:.0f}-{registers[2]:.0f} "
          f"across, {registers[1]:.0f}-{registers[3]:.0f} down")
    check(inside(listing_box) and inside(registers) and listing_box[2] <= registers[0],
          f"the listing {listing_box} and the registers {registers} are not side by side in a {height} px window")
    check(listing_box[1] <= marker[0] and marker[1] <= listing_box[3], f"the next-line marker {marker} is out of sight")
    over, shot = screenshot(page, out, "paused-1280.png")
    print(f"1280 px, paused: page {over['scrollWidth']} px wide in a {over['width']} px window, screenshot {shot} px")
    check(over["scrollWidth"] <= over["width"] and not over["wide"] and shot == 1280,
          f"at 1280 px something is wider than the window: {over}, screenshot {shot} px")
    panel.press("stop")
    panel.wait_stopped()


def check_breakpoints(page, panel, count):
    # A breakpoint on a line whose text count.lst also has, at another line: opening count.lst
    # clears it rather than moving it there, and says so; a typed edit keeps it.
    tail = count.read_text().splitlines(keepends=True)[-3:]
    text = "E000 ; ldi r16, 0\n" * 10 + "".join(tail)
    panel.set_listing(text)
    panel.gutter_click(11)
    check(panel.breakpoints() == {11: "yes"}, f"a breakpoint on line 11: {panel.breakpoints()}")
    page.type_text("E001 ; ldi r16, 1\n" + text)
    check(panel.breakpoints() == {12: "yes"}, f"a line typed above: {panel.breakpoints()}")
    page.open_file(count)
    note = page.js("const n = document.getElementById('breakpoint-note'); return [n.hidden, n.textContent, n.dataset.cleared]")
    print(f"breakpoints after opening count.lst: {panel.breakpoints()}, note {note}")
    check(panel.breakpoints() == {}, f"count.lst opened: the breakpoints are {panel.breakpoints()}")
    check(not note[0] and "count.lst" in note[1] and note[2] == "1", f"the gutter's note: {note}")
    s = panel.run(limit=1)
    check(s["reason"] == "sleep", f"count.lst with no breakpoint runs to its sleep: {s['reason']} at {s['pc']}")
    panel.gutter_click(5)
    check(page.js("return document.getElementById('breakpoint-note').hidden"), "the note stays after a new breakpoint")
    panel.gutter_click(5)


def check_slow(page, panel):
    # The slow pace at 200 instructions a second: the next-line marker, the words entry and the
    # registers follow the run as it goes.
    panel.set_listing(COUNT)
    panel.set_pace("slow", 200)
    before = panel.start()
    # Looks from the first slice on: before it the run has run nothing and shows its start.
    panel.wait("s.run > a[0] && s.state === 'running' && document.querySelector('#gutter-debug [data-next-line]')",
               before)
    seen = []
    for _ in range(40):
        seen.append(page.js("""
            const line = document.querySelector('#gutter-debug [data-next-line]');
            const entry = document.querySelector('#words [data-next="yes"]');
            const pc = document.querySelector('#registers [data-reg="pc"]');
            const state = document.getElementById('run-state');
            return [state.dataset.state, line && line.dataset.nextLine, entry && entry.dataset.line,
                    entry && entry.dataset.address, pc && pc.dataset.value,
                    document.getElementById('debug-view').hidden, state.textContent]"""))
        time.sleep(0.02)
    panel.press("stop")
    panel.wait_stopped()
    running = [s for s in seen if s[0] == "running"]
    lines = {s[1] for s in running}
    print(f"slow pace at 200 a second: {len(running)} looks while running, next lines {sorted(lines, key=str)}")
    check(len(running) >= 30, f"the run did not go on at the slow pace: {seen[-1]}")
    for state, line, entry_line, address, pc, hidden, text in running:
        check(line is not None and line == entry_line and address == pc and not hidden and
              f"line {line}" in text and f"word at {pc}" in text,
              f"at the slow pace the views disagree: marker {line}, entry {entry_line} at {address}, pc {pc}, "
              f"chip view hidden {hidden}: {text!r}")
    check(len(lines) >= 3, f"the marker does not follow the loop: {lines}")
    check(page.js("return document.querySelector('#gutter-debug [data-next-line]')") is None,
          "the marker stays after Stop")


def check_pause_text(panel):
    # A limit past the press: check_limit's 0.5 s holds at every pace, and a WebDriver click
    # takes a few tenths of a second while the chip runs.
    panel.set_listing(COUNT, pace="real", limit="10")
    panel.start()
    panel.wait("s.state === 'running' && s.cycles > 1000")
    panel.press("pause")
    s = panel.wait_paused()
    print(f"after Pause: {s['text']!r}")
    check(s["reason"] == "pause" and s["text"].startswith(f"Paused where Pause was pressed: next is the word at {s['pc']}"),
          f"the text after Pause: {s['text']!r}")
    panel.press("stop")
    panel.wait_stopped()


def check_save(page, downloads, scratch_file):
    # Typed text saves as listing.lst; an opened file unedited as its own bytes (CR LF kept),
    # edited as the box's text, under its name.
    def save(name, data):
        button = page.driver.find_element(By.ID, "save-listing")
        check(button.text == f"Save {name}", f"the listing's save button: {button.text!r}, not for {name}")
        saved = downloads / name
        if saved.exists():
            saved.unlink()
        # In the window's middle: WebKitWebDriver scrolls a button only just in, its box past
        # the window's bottom by a fraction of a pixel, and its click there is lost.
        page.js("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()
        check(wait_until(lambda: saved.exists() and saved.read_bytes() == data),
              f"{name}: {saved.read_bytes() if saved.exists() else None!r}, not {data!r}")

    page.type_text("E505 ; ldi r16, 0x55\nCFFF\n")
    save("listing.lst", b"E505 ; ldi r16, 0x55\nCFFF\n")
    mine = scratch_file("blink", b"9A25\r\nCFFF\r\n")
    page.open_file(mine)
    save(mine.name, b"9A25\r\nCFFF\r\n")
    page.type_text("9A25 ; sbi DDRB, 5\nCFFF\n")
    save(mine.name, b"9A25 ; sbi DDRB, 5\nCFFF\n")


def check_limit(page, panel):
    # Untouched: a limit at the fast pace alone, and the panel says so; once typed, at every pace.
    scope = lambda: page.js("const e = document.getElementById('run-limit-scope'); return [e.dataset.every, e.textContent]")  # noqa: E731
    every, text = scope()
    check(panel.limit() == "10" and every == "no" and "fast pace" in text and "Stop" in text,
          f"the untouched limit's note: {every} {text!r}")
    panel.set_listing(COUNT, pace="fast")
    s = panel.run()
    # The limit ends the run at the instruction that reaches it: a cycle or two past it.
    check(s["reason"] == "limit" and 160000000 <= s["cycles"] < 160000004, f"fast, untouched: {s['reason']} after {s['cycles']}")
    panel.set_pace("real")
    panel.start()
    going = panel.wait("s.chip >= 10.3", timeout=40)
    s = panel.state()
    print(f"real pace, untouched limit: {s['state']} at {s['chip']} s of chip time")
    check(going is not None and s["state"] == "running", f"the real pace stopped at the fast pace's limit: {s}")
    panel.press("stop")
    panel.wait_stopped()
    panel.set_limit("0.5")
    check(scope()[0] == "yes", f"a typed limit's note: {scope()}")
    s = panel.run()
    check(s["reason"] == "limit" and 8000000 <= s["cycles"] < 8000004, f"real, 0.5 s typed: {s['reason']} after {s['cycles']}")


def check_long_words(page):
    # 16,000 lines shown in full: a key within a line lays out the entries of its block (128)
    # anew, not all 16,000. The view's time for each key (the page's measure "tamsel:words") is
    # printed, not checked.
    lines = [f"{0xE000 + (i * 37) % 4096:04X} ; word {i}" for i in range(16000)]
    page.type_text("\n".join(lines) + "\n")
    t0 = time.monotonic()
    page.show_all("words")
    shown = page.js("return [document.querySelectorAll('#words .w-entry').length, document.getElementById('words').dataset.shown]")
    print(f"Show all of 16,000 entries: {time.monotonic() - t0:.2f} s")
    check(shown == [16000, None], f"Show all: {shown}")
    page.js("""window.benchMade = 0;
        window.benchWatch = new MutationObserver((records) => { for (const r of records) for (const n of r.addedNodes)
          if (n.nodeType === 1) window.benchMade += n.matches('.w-entry') ? 1 : n.querySelectorAll('.w-entry').length; });
        window.benchWatch.observe(document.getElementById('words'), { childList: true, subtree: true });""")
    times, made = [], []
    for k in range(4):
        lines[100 + k] = f"E{k:03X} ; typed"
        page.js("performance.clearMeasures('tamsel:words'); window.benchMade = 0;")
        page.type_text("\n".join(lines) + "\n")
        times.append(page.js("return performance.getEntriesByName('tamsel:words')[0].duration"))
        made.append(page.js("return window.benchMade"))
    page.js("window.benchWatch.disconnect()")
    entries = page.js("""const v = document.getElementById('words');
        return [v.querySelectorAll('.w-entry').length, v.querySelectorAll('[tabindex="0"]').length,
                v.querySelector('[data-line="104"]').dataset.instruction]""")
    print(f"a key within a line, all 16,000 shown: the view's work {[round(t) for t in times]} ms, "
          f"entries made anew {made}")
    check(entries == [16000, 1, "ldi r16, 0x03"], f"after the keys: {entries}")
    check(all(0 < n <= 128 for n in made), f"a key within a line of 16,000 entries made {made} entries anew")


def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")
    scratch_file = scratch_writer(scratch, ".lst")
    with Browser(downloads) as driver:
        page = Page(driver, page_path)
        panel = RunPanel(page)
        check_limit(page, panel)
        check_save(page, downloads, scratch_file)
        check_pause_text(panel)
        check_breakpoints(page, panel, source / "examples" / "count.lst")
        check_slow(page, panel)
        check_wide(page, panel, out)
        check_long_words(page)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
        check_phone(page, panel, out)
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        no_requests(driver)
    finish("the learner's bench")


if __name__ == "__main__":
    main()
