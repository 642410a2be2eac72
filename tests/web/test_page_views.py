#!/usr/bin/python3
"""The HEX view and the words view across edits: the HEX view's first part at its boundary,
the highlight of a selected line's records, the jump to the listing's first record, a line
past the first part; "Show all" and the scroll position kept across edits while the length
allows it.

Usage: test_page_views.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, native, fresh_dirs, scratch_writer  # noqa: E402

IMAGE_RECORDS = 59  # the built-in image's records, ahead of the listing's (tests/golden/empty)
FIRST_PART = 4096   # records the HEX view lays out at first (the contract's data-shown)

def record(address, word):
    """The Intel HEX data record of one word at a word address, low byte first."""
    data = [2, (address * 2) >> 8, (address * 2) & 0xFF, 0, word & 0xFF, word >> 8]
    return ":" + "".join(f"{b:02X}" for b in data) + f"{(-sum(data)) & 0xFF:02X}"


def highlighted(page):
    """The HEX view's lines under the highlight, or None when none is shown."""
    r = page.js("""const m = document.getElementById('hex-mark');
        if (m.hidden) return null;
        const lines = [...document.getElementById('hex').children].map(c => c.textContent).join('\\n').split('\\n');
        const first = (m.offsetTop - 6) / 18, n = m.offsetHeight / 18;
        return [first, n, lines.slice(first, first + n)];""")
    return None if r is None else r[2]


def words_listing(count, per_line=8):
    words = [f"{(i * 40503) & 0xFFFF:04X}" for i in range(count)]
    return "!0\n" + "".join(" ".join(words[i:i + per_line]) + "\n" for i in range(0, count, per_line))


def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch)

        # The HEX view's first part at its boundary: every word one record after the image's,
        # and the end record.
        for words, shown in ((FIRST_PART - IMAGE_RECORDS - 1, None), (FIRST_PART - IMAGE_RECORDS, FIRST_PART)):
            text = words_listing(words)
            page.type_text(text)
            total = len(native(program, text.encode())[0].split(b"\n")) - 1
            part = page.view_part("hex")
            want = [None, None, False] if shown is None else [str(shown), str(total), True]
            check(part == want, f"{total} records: the HEX view says {part}, not {want}")

        # The highlight: the selected line's own records; the jump: the listing's first record;
        # a line past the first part: laid out, and its records highlighted.
        listing = "E000\n!10 0000 0001 0002\n; a comment\n940E 0200\n!5 C000\n"
        page.type_text(listing)
        lines = {2: [(0x10, 0), (0x11, 1), (0x12, 2)], 4: [(0x13, 0x940E), (0x14, 0x0200)], 5: [(0x5, 0xC000)],
                 1: [(0, 0xE000)]}
        for line, words in lines.items():
            driver.find_element(By.CSS_SELECTOR, f'#words [data-line="{line}"]').click()
            want = [record(a, w) for a, w in words]
            check(highlighted(page) == want, f"line {line}: highlighted {highlighted(page)}, not {want}")
        # The jump is offered only where the listing has a record of its own.
        jumps = [("no words", "; nothing\n", False), ("one word", "1\n", True), ("a fault first", "zz\n", False),
                 ("a word, then a fault", "1\nzz\n", True)]
        for what, text, offered in jumps:
            page.type_text(text)
            enabled = page.js("return !document.getElementById('hex-first').disabled")
            check(enabled == offered, f"{what}: 'Go to your first record' {'en' if enabled else 'dis'}abled")
        page.type_text(listing)
        driver.find_element(By.ID, "hex-first").click()
        check(highlighted(page) == [record(0, 0xE000)], f"the jump highlights {highlighted(page)}")
        long_listing = "".join(f"{n & 0xFFFF:04X}\n" for n in range(5000))
        page.type_text(long_listing)
        page.show_all("words")
        entry = driver.find_element(By.CSS_SELECTOR, '#words [data-line="4500"]')
        driver.execute_script("arguments[0].scrollIntoView()", entry)
        entry.click()
        check(highlighted(page) == [record(4499, 4499)] and page.view_part("hex")[0] != str(FIRST_PART),
              f"line 4500 (record {IMAGE_RECORDS + 4499}): highlighted {highlighted(page)}, "
              f"the view {page.view_part('hex')}")

        # "Show all" kept across edits while the length allows it (at most twice what was
        # shown), and each view's reading position with it.
        page.type_text(words_listing(30000))  # past any earlier Show all's reach
        text = words_listing(6000)
        page.type_text(text)
        check(page.view_part("hex")[2] and page.view_part("words")[2], "no Show all for 6,000 words")
        driver.find_element(By.ID, "hex-all").click()
        page.show_all("words")
        page.js("document.getElementById('hex-box').scrollTop = 40000;"
                "document.getElementById('words').scrollTop = 5000;")
        scrolled = page.js("return [document.getElementById('hex-box').scrollTop, document.getElementById('words').scrollTop]")
        edits = [("a word at the end", text + "0001\n"), ("a comment at the start", "; mine\n" + text + "0001\n"),
                 ("a comment inside", text.replace("\n", "\n; here\n", 300) + "0001\n")]
        for what, edited in edits:
            page.type_text(edited)
            parts = [page.view_part("hex"), page.view_part("words")]
            now = page.js("return [document.getElementById('hex-box').scrollTop, document.getElementById('words').scrollTop]")
            check(parts == [[None, None, False]] * 2, f"after {what}: Show all is undone: {parts}")
            check(now == scrolled, f"after {what}: the views scrolled from {scrolled} to {now}")
        page.type_text(words_listing(16000))
        parts = [page.view_part("hex")[0], page.view_part("words")[0]]
        check(parts == [str(FIRST_PART), "256"], f"a listing over twice as long is shown in full: {parts}")
    finish("the HEX and words views across edits")


if __name__ == "__main__":
    main()
