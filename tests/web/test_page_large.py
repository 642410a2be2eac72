#!/usr/bin/python3
"""A large listing (3 MB) on the page: the converter's memory comes back with the next
conversion, the words view's summary says it shows only the first 32,768 words, and a short
text typed while the large one converts wins.

Usage: test_page_large.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, arguments, check, finish, native, no_requests, fresh_dirs, scratch_writer  # noqa: E402

# Long enough that a text box's layout takes a while: for conversions, not for typing.
LARGE_DEADLINE = 120


def large_listing(words):
    """A listing of that many words "0", 128 to a line, each 32,192 from word 0x240 to the
    top of flash, clear of the routine."""
    block, line = 32192, " ".join(["0"] * 128) + "\n"
    parts = []
    for start in range(0, words, block):
        n = min(block, words - start)
        parts.append("!240\n" + line * (n // 128) + (" ".join(["0"] * (n % 128)) + "\n" if n % 128 else ""))
    return "".join(parts)


def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")
    examples = source / "examples"
    count = examples / "count.lst"

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch, ".lst")
        page.scratch = scratch_file

        # A large listing (3 MB) grows the converter past what the page keeps: its memory comes
        # back with the next conversion. A short text typed while the large one converts wins:
        # the large one's result is never shown.
        large = large_listing(1_500_000)
        page.set_text(large)
        r = page.wait_result(LARGE_DEADLINE)
        grown = r and r["memory"]
        check(r is not None and r["status"] == 0 and grown > 32 << 20,
              f"a large listing: {r and (r['status'], r['memory'])}, not status 0 past 32 MiB")
        # The words view shows the first 32,768 words, and its summary says so.
        summary = page.js("return document.getElementById('words-summary').textContent")
        check(summary.endswith(" Only the first 32768 of the listing's 1500000 words are shown."),
              f"the words view's summary of 1,500,000 words: {summary!r}")
        before = page.run
        page.js("const t = document.getElementById('listing');"
                "for (const text of arguments) { t.value = text; t.dispatchEvent(new Event('input', {bubbles: true})); }",
                large + "1\n", count.read_text())
        r = page.wait_result(LARGE_DEADLINE)
        check(r is not None and r["stdout"] == native(program, count.read_bytes())[0] and r["run"] == before + 1,
              "a large listing's result shown, or none, where count.lst was typed after it")
        check(r is not None and r["memory"] <= 32 << 20,
              f"after a listing that grew it to {grown} bytes the converter keeps {r and r['memory']}")
        no_requests(driver)
    finish('a large listing')


if __name__ == "__main__":
    main()
