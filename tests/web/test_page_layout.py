#!/usr/bin/python3
"""The page's layout: the gutter's numbers and marks on their lines; the layout at 1280 pixels
(an 80-column line fits, nothing moves as messages come and go) and at 360; the HEX view of a
long output; a line chosen out of view brought into it, the HEX highlight on its record and gone
after an edit, the gutter of a taller text box; every control's accessible name.

Usage: test_page_layout.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import (By, Browser, Page, arguments, check, finish, no_requests, fresh_dirs, scratch_writer,  # noqa: E402
                          wait_until)

def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")
    examples = source / "examples"
    count = examples / "count.lst"

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch, ".lst")
        page.scratch = scratch_file

        # The gutter: numbers follow removed lines; a mark sits on its line with the text box
        # scrolled to the end under a horizontal scroll bar.
        page.type_text("".join(f"{i}\n" for i in range(1, 41)))
        page.type_text("1\n2\n")
        numbers = page.js("return document.getElementById('gutter-numbers').textContent").split("\n")
        check(numbers[-1] == "3", f"after removing lines the gutter still counts to {numbers[-1]}")
        text = "".join(f"{i:X}\n" for i in range(1, 60)) + "zz " + "0" * 400 + "\n"
        page.type_text(text)
        offset = page.js("""
            const t = document.getElementById('listing'); t.scrollTop = t.scrollHeight; t.scrollLeft = 0;
            t.dispatchEvent(new Event('scroll'));
            const mark = document.querySelector('#gutter [data-line="60"]').getBoundingClientRect();
            const box = t.getBoundingClientRect();
            // Line 60's top: the box's top, its padding, 59 lines of 18 px, less the scroll.
            return mark.top - (box.top + 6 + 59 * 18 - t.scrollTop);""")
        check(abs(offset) < 1, f"under a horizontal scroll bar the mark is {offset} px off its line")

        # Layout at 1280 pixels: an 80-column line fits; a key press that brings messages and
        # notes moves nothing, sideways neither.
        page.type_text(";" + "x" * 79 + "\n" + "1\n" * 30)
        fits = page.js("const t = document.getElementById('listing'); return t.scrollWidth <= t.clientWidth")
        check(fits, "an 80-column line does not fit the listing box at 1280 px")
        geometry = ("const t = document.getElementById('listing').getBoundingClientRect();"
                    "return [t.left, t.top, t.width, window.scrollX, window.scrollY, document.documentElement.clientWidth,"
                    " document.documentElement.scrollWidth]")
        page.js("window.scrollTo(0, 0)")
        before = page.js(geometry)
        for text in ("!", "!200 1 2 3 4 5 6 7 8 9 zz\n" * 3, "0x", "1\n" * 400, "1\n"):
            page.type_text(text)
            after = page.js(geometry)
            check(after == before, f"typing {text[:12]!r} moved the page: {before} to {after}")
        page.open_file(scratch_file("notes", b"\xef\xbb\xbf1\r\n2\n"))
        check(page.js(geometry) == before, "a file note moved the page")

        # The HEX view: the image explained, a jump to the listing's first record, a long output
        # shown in part, the children joined giving the output (or its first part).
        words = [f"{(i * 40503) & 0xFFFF:04X}" for i in range(16384)]
        full = "!0\n" + "\n".join(" ".join(words[i:i + 8]) for i in range(0, len(words), 8)) + "\n"
        r = page.type_text(full)
        hex_view = page.view_part("hex")[:2]
        shown_text = page.hex_text()
        all_lines = r["stdout"].decode().split("\n")[:-1]
        if hex_view[0] is None:
            check(shown_text == "\n".join(all_lines), "the HEX view is not the output")
        else:
            n = int(hex_view[0])
            check(int(hex_view[1]) == len(all_lines) and shown_text == "\n".join(all_lines[:n]),
                  f"the HEX view's first part is not the output's: {hex_view}")
        check("built-in image" in page.text_of("hex-note"), "the HEX view does not say what its first records are")
        driver.find_element(By.ID, "hex-first").click()
        mark_top = page.js("const m = document.getElementById('hex-mark'), b = document.getElementById('hex-box');"
                           "return m.hidden ? null : [m.offsetTop - b.scrollTop, b.clientHeight]")
        check(mark_top is not None and 0 <= mark_top[0] < mark_top[1],
              f"the jump to the first record does not show it: {mark_top}")
        big = "!0\n" + "1 2 3 4 5 6 7 8\n" * 2000
        r = page.type_text(big)
        hex_view = page.view_part("hex")[:2]
        all_lines = r["stdout"].decode().split("\n")[:-1]
        check(hex_view[0] is not None and int(hex_view[1]) == len(all_lines) and
              page.hex_text() == "\n".join(all_lines[:int(hex_view[0])]),
              f"a long output is not shown as its first part: {hex_view}")
        driver.find_element(By.ID, "hex-all").click()
        check(page.hex_text() == "\n".join(all_lines), "'Show all' does not show the whole output")

        # A line chosen below the text box's view is scrolled into it, and its records into
        # the HEX view's, the highlight on them; an edit takes the highlight away; the text box
        # made taller numbers the lines that come into view.
        lines = "!240\n" + "1\n" * 300
        page.type_text(lines)
        entry = "#words .w-entry[data-line='251']"
        check(wait_until(lambda: page.js("return !!document.querySelector(arguments[0])", entry)),
              "no words entry for line 251")
        page.js("document.querySelector(arguments[0]).click()", entry)
        seen = page.js("""
            const t = document.getElementById('listing'), top = 250 * 18;
            return [top >= t.scrollTop && top + 18 <= t.scrollTop + t.clientHeight, t.scrollTop, t.clientHeight];""")
        check(page.selected_line() == 251 and seen[0], f"line 251 chosen: selected {page.selected_line()}, view {seen}")
        # The record of line 251's word: word address 0x240 + 249, byte address 0x0672. Measured
        # as a learner sees it: the HEX view brought into the window and drawn (a block of lines
        # out of sight is not laid out, and WebKit gives its text no place until it is), the
        # record's characters by their own boxes (WebKit adds an empty one at the end of the
        # line before a range that starts a line).
        frames = "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))"
        page.js("document.getElementById('hex-box').scrollIntoView({block: 'nearest'})")
        page.js(frames)
        offset = page.js("""
            const m = document.getElementById('hex-mark'), view = document.getElementById('hex');
            if (m.hidden) return null;
            const walk = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
            let node, at = -1;
            while (at < 0 && (node = walk.nextNode())) at = node.data.indexOf(':02067200');
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + 9);
            const line = [...range.getClientRects()].find((r) => r.width > 0), mark = m.getBoundingClientRect();
            const box = document.getElementById('hex-box').getBoundingClientRect();
            if (!line) return null;
            return [mark.top - line.top, line.top >= box.top && line.bottom <= box.bottom];""")
        # (The characters' box sits a pixel or so inside their 18 px line.)
        check(offset is not None and abs(offset[0]) < 3 and offset[1],
              f"the HEX highlight of line 251's record: {offset} (px off its record, in view)")
        page.type_text(lines + "2\n")
        check(page.js("return document.getElementById('hex-mark').hidden"), "the HEX highlight stays after an edit")
        page.js("document.getElementById('listing').scrollTop = 0")
        page.js(frames)
        page.js("document.getElementById('listing').style.height = '1400px'")
        numbers = page.js("""return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
            const t = document.getElementById('listing');
            done([document.getElementById('gutter-numbers').textContent.split('\\n').map(Number),
                  Math.ceil(t.clientHeight / 18)]);
        })))""")
        check(numbers[0][0] == 1 and numbers[0][-1] >= numbers[1], f"the gutter of a taller text box: "
              f"{numbers[0][:2]}..{numbers[0][-1:]} for {numbers[1]} lines in view")
        page.js("document.getElementById('listing').style.height = ''")

        # Every control has an accessible name (on a short listing: the browser names no entry
        # that a long view has not laid out).
        page.type_text(count.read_text())
        for element in driver.find_elements(By.CSS_SELECTOR, "input, textarea, button, select, [tabindex]"):
            if not element.is_displayed():
                continue
            name = element.accessible_name
            check(bool(name and name.strip()), f"{element.tag_name}#{element.get_attribute('id')} has no accessible name")

        # A phone's width: the status line and the first message in view while the listing is edited.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 360, "height": 780, "deviceScaleFactor": 1, "mobile": True})
        page.type_text("1\n2\nzz\n")
        page.js("window.scrollTo(0, 0); document.getElementById('listing').focus()")
        in_view = page.js("""
            const inside = (e) => { const r = e.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && r.height > 0; };
            return [inside(document.getElementById('status')), inside(document.querySelector('#messages li')),
                    document.documentElement.scrollWidth <= 360];""")
        check(in_view == [True, True, True], f"at 360 px (status, first message, width): {in_view}")
        driver.save_screenshot(str(out / "phone-360.png"))
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        no_requests(driver)
    finish("the page's layout")


if __name__ == "__main__":
    main()
