#!/usr/bin/python3
"""The converter's page in headless Chromium, read through its DOM contract: every golden case
converts exactly as the program does, each message on its own entry with the text box's line;
bytes that text boxes mangle; the lines of lone CRs and of a byte order mark; bytes in
messages; a UTF-8 file. The page's other checks are in test_page_*.py, each its own browser,
so that CTest runs them side by side. (How fast the page is: bench/page.py.)

Usage: test_page.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_cases import check_result, expected_out, kinds, message_lines, text_box_keeps  # noqa: E402
from page_harness import By, Browser, Page, arguments, check, finish, no_requests, fresh_dirs, scratch_writer  # noqa: E402

def main():
    page_path, program, source, out = arguments(__doc__)
    golden = source / "tests" / "golden"
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch, ".lst")
        page.scratch = scratch_file

        # Every golden case, byte for byte, each message with its line and kind.
        cases = sorted(p for p in golden.iterdir() if (p / "input.lst").exists())
        for case in cases:
            data = (case / "input.lst").read_bytes()
            r = page.type_text(data.decode()) if text_box_keeps(data) else page.open_file(case / "input.lst")
            if not check(r is not None, f"{case.name}: no result"):
                continue
            check(r["stdout"] == expected_out(golden, case), f"{case.name}: the HEX differs")
            check(r["stderr"] == (case / "expected.err").read_bytes(), f"{case.name}: the messages differ")
            check(r["status"] == int((case / "expected.status").read_text()), f"{case.name}: the status differs")
            lines = message_lines(program, data)
            shown = [(k, line) for k, line, _ in page.messages()]
            check(shown == list(zip(kinds(r["stderr"]), lines)),
                  f"{case.name}: messages shown as {shown}, not at lines {lines}")
            if case.name == "invalid_data_stops_the_run":
                driver.save_screenshot(str(out / "error.png"))

        # Listings whose bytes or lines a text box or a decoder tends to get wrong.
        long_comment = b"1\n;" + b"c" * 70000 + b"\n2 zz\n"
        cases = [
            ("typed_utf8", "type", "1 \u00e9\n".encode()),
            ("warnings_then_error_on_one_line", "type", b"!200 1 2 zz\n"),
            ("warnings_on_two_lines_then_error", "type", b"!200 1\n\n2\n3 zz\n4\n"),
            ("warning_in_a_successful_run", "type", b"!200 1\n"),
            ("last_line_fails_without_line_feed", "type", b"1\n2\nzz"),
            ("comment_of_70000_characters_is_one_line", "type", long_comment),
            ("file_latin1_byte", "file", b"1 \xe9\n"),
            ("file_nul", "file", b"12\x0034\n"),
            ("file_high_bytes_in_comment", "file", b"1 ;" + bytes(range(0x80, 0x100)) + b"\n2\n"),
            ("file_crlf", "file", b"1\r\n2\r\nzz\r\n"),
            ("file_lone_cr_line_ends", "file", b"1\r2\rzz\r3\n"),
            ("file_byte_order_mark", "file", b"\xef\xbb\xbf1234\n"),
        ]
        for name, how, data in cases:
            check_result(page, program, data, name, how)

        # The lone CR case, on the box's line 3, where the program counts line 1.
        page.open_file(scratch_file("lone_cr", b"1\r2\rzz\r3\n"))
        check(page.messages() == [("error", 3, "Invalid data: zz\\x0D3")] and page.marks() == {3: "error"},
              f"lone CRs: {page.messages()} {page.marks()}")

        # Bytes in messages: control characters, DEL and a byte order mark as \xNN, UTF-8 as text.
        shown_as = [
            (b"zz\x10\n", "Invalid data: zz\\x10"),
            (b"zz\x7f\n", "Invalid data: zz\\x7F"),
            (b"zz\x01\x1f\n", "Invalid data: zz\\x01\\x1F"),
            (b"zz\t\xe9\n", "Invalid data: zz\t\\xE9"),
            ("zz \u00e9\u20ac\n".encode(), "Invalid data: zz \u00e9\u20ac"),
            (b"\xef\xbb\xbf1234\n", "Invalid data: \\xEF\\xBB\\xBF1234"),
            (b"zz\xc2\x85\n", "Invalid data: zz\\xC2\\x85"),
        ]
        for data, text in shown_as:
            page.open_file(scratch_file("shown", data))
            got = [t for _, _, t in page.messages()]
            check(got == [text], f"{data!r} shows as {got}, not {text!r}")

        # The byte order mark stays part of the listing: noted, and still rejected after an edit.
        page.open_file(scratch_file("bom", b"\xef\xbb\xbf1234\n"))
        check("byte order mark" in page.text_of("file-note"), "no note on the byte order mark")
        page.js("document.getElementById('listing').focus()")
        driver.find_element(By.ID, "listing").send_keys(" ")
        r = page.wait_result()
        check(r is not None and r["status"] == 1 and r["stderr"].startswith(b"Invalid data: \xef\xbb\xbf1234"),
              f"after an edit the byte order mark is lost: {r and r['stderr']!r}")

        # A UTF-8 file shows as UTF-8 in the text box, not as Latin-1.
        page.open_file(scratch_file("utf8", "1 ; caf\u00e9 \u20ac\n".encode()))
        check(page.js("return document.getElementById('listing').value") == "1 ; caf\u00e9 \u20ac\n",
              "a UTF-8 file is not shown as UTF-8")
        no_requests(driver)
    finish('golden cases and the bytes text boxes mangle')


if __name__ == "__main__":
    main()
