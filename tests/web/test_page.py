#!/usr/bin/python3
"""The converter's page in headless Chromium, read through its DOM contract.

Every golden case converts exactly as the program does, each message on its own entry with
the text box's line; bytes that text boxes mangle; the lines of lone CRs and of a byte order
mark; a file read overtaken by typing or by another file, and a read that fails; the save
name and the saved bytes; the layout at 1280 and 360 pixels; the HEX view of a long output;
the accessible names; a large listing's memory given back and its result overtaken by a
short one's; no request to any server. (How fast the page is: bench/page.py.)

Usage: test_page.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import json
import time
from pathlib import Path

from page_harness import (By, Browser, Page, arguments, check, finish, native, wait_until)


def box_lines(data):
    """The listing cut at each of the text box's line breaks (LF, CR LF, a lone CR), as
    [(line, bytes up to and with its break)]."""
    cuts, i = [], 0
    while i < len(data):
        if data[i:i + 2] == b"\r\n":
            i += 2
        elif data[i] in b"\r\n":
            i += 1
        else:
            i += 1
            continue
        cuts.append(i)
    if not cuts or cuts[-1] != len(data):
        cuts.append(len(data))
    return [(n + 1, data[:cut]) for n, cut in enumerate(cuts)]


def phrases(err):
    """The messages of an error stream, each by its phrase (the text up to the first colon)."""
    return [line.split(b":", 1)[0] for line in err.split(b"\n") if line]


def message_lines(program, data):
    """The text box's line of each message the program writes for a listing: the first line
    whose prefix of the listing already draws that message."""
    wanted = phrases(native(program, data)[1])
    lines = [0] * len(wanted)
    found = 0
    for line, prefix in box_lines(data):
        said = phrases(native(program, prefix)[1])
        while found < len(wanted) and len(said) > found and said[found] == wanted[found]:
            lines[found] = line
            found += 1
        if found == len(wanted):
            break
    return lines


def expected_out(golden, case):
    text = (case / "expected.out").read_bytes()
    marker = b"(built-in image)\n"
    if text.startswith(marker):
        image = (golden / "empty" / "expected.out").read_bytes()
        image = image[:image.rindex(b":")]
        text = image + text[len(marker):]
    return text


def kinds(err):
    return ["warning" if line.startswith(b"Warning: ") else "error" for line in err.split(b"\n") if line]


def text_box_keeps(data):
    """Whether the bytes go in as typed: valid UTF-8 with no CR (a text box turns every CR
    into a line feed), no NUL (which nobody types) and no byte order mark."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return "\r" not in text and "\0" not in text and not text.startswith("\ufeff")


def check_result(page, program, data, name, how):
    r = page.type_text(data.decode()) if how == "type" else page.open_file(page.scratch(name, data))
    out, err, status = native(program, data)
    if not check(r is not None, f"{name}: no result shown"):
        return
    check(r["stdout"] == out, f"{name}: the HEX differs from the program's")
    check(r["stderr"] == err, f"{name}: the messages differ from the program's: {r['stderr']!r}")
    check(r["status"] == status, f"{name}: status {r['status']}, not {status}")
    check(page.status() == str(status), f"{name}: #status says {page.status()}, not {status}")
    shown = page.messages()
    lines = message_lines(program, data)
    expected = list(zip(kinds(err), lines))
    check([(k, line) for k, line, _ in shown] == expected,
          f"{name}: messages shown as {[(k, line) for k, line, _ in shown]}, not {expected}")
    marks = {}
    for kind, line in expected:
        if marks.get(line) != "error":
            marks[line] = kind
    check(page.marks() == marks, f"{name}: gutter marks {page.marks()}, not {marks}")
    if status != 0:
        line = lines[-1]
        check(f"stopped at line {line}." in page.text_of("status"),
              f"{name}: the status names another line than {line}: {page.text_of('status')!r}")
        check(not page.shown_element("save") and "Nothing to save" in page.text_of("save-note"),
              f"{name}: a failed run offers a save")
    else:
        check(page.shown_element("save") and page.text_of("save-note") == "",
              f"{name}: a successful run has no save, or keeps a note")
    check(page.js("return document.getElementById('no-messages').hidden") == bool(err),
          f"{name}: 'No messages.' shown wrongly")


def main():
    page_path, program, source, out = arguments(__doc__)
    golden = source / "tests" / "golden"
    scratch = out / "scratch"
    downloads = out / "downloads"
    for d in (scratch, downloads):
        d.mkdir(parents=True, exist_ok=True)
        for f in d.iterdir():
            f.unlink()
    examples = source / "examples"

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        def scratch_file(name, data):
            path = scratch / (name + ".lst")
            path.write_bytes(data)
            return path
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

        # The status goes in the same task as the change, and comes back with the result.
        gone = page.js("""
            const t = document.getElementById('listing'), s = document.getElementById('status');
            t.value = '1 2\\n'; t.dispatchEvent(new Event('input', {bubbles: true}));
            return s.hasAttribute('data-status');""")
        check(gone is False, "the status stays after an input event")
        check(page.wait_result() is not None, "no result after the input")
        gone = page.js("""
            const f = document.getElementById('file'), s = document.getElementById('status');
            const dt = new DataTransfer(); dt.items.add(new File(['3 4\\n'], 'x.lst'));
            f.files = dt.files; f.dispatchEvent(new Event('change', {bubbles: true}));
            return s.hasAttribute('data-status');""")
        check(gone is False, "the status stays after a file choice")
        check(page.wait_result() is not None, "no result after the file choice")

        # A slow read overtaken by typing, a slow file by a fast one, a failed read: the newest
        # action wins, and a failure says why.
        page.js("""
            const read = File.prototype.arrayBuffer;
            File.prototype.arrayBuffer = function () {
              if (this.name.startsWith('slow')) return new Promise(ok => setTimeout(() => ok(read.call(this)), 800));
              if (this.name.startsWith('broken')) return Promise.reject(new DOMException('the disk is gone', 'NotReadableError'));
              return read.call(this);
            };""")
        page.choose_file(scratch_file("slow", b"AAAA\n"))
        r = page.type_text("1234\n")
        time.sleep(1.2)
        check(page.js("return document.getElementById('listing').value") == "1234\n" and
              page.shown_run() == page.run, "a slow read replaced what was typed after it")
        page.choose_file(scratch_file("slow2", b"AAAA\n"))
        r = page.open_file(scratch_file("fast", b"BBBB\n"))
        time.sleep(1.2)
        check(page.js("return document.getElementById('listing').value") == "BBBB\n" and
              page.text_of("file-name") == "fast.lst" and page.shown_run() == page.run,
              "a slow file overtook a fast one opened after it")
        page.choose_file(scratch_file("broken", b"1\n"))
        check(wait_until(lambda: "broken.lst could not be read: the disk is gone" in page.text_of("file-note")),
              f"a failed read says {page.text_of('file-note')!r}")

        # A conversion that takes a while (here: its request held back on its way to the
        # worker) says it is running, and its result then replaces the note.
        page.js("""const send = window.heldSend = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (...args) { setTimeout(() => send.apply(this, args), 600); };""")
        page.set_text("1 2 3\n")
        busy = wait_until(lambda: page.js("const s = document.getElementById('status');"
                                          "return s.classList.contains('busy') && s.textContent.startsWith('Converting')"),
                          timeout=5, step=0.02)
        r = page.wait_result()
        check(busy and r is not None and page.text_of("status").startswith("Exit status 0"),
              "a long conversion does not say it is running, or its note stays")
        page.js("Worker.prototype.postMessage = window.heldSend")

        # The save name follows the source; the same file opened again converts again.
        count = examples / "count.lst"
        page.open_file(count)
        check(page.text_of("save") == "Save count.hex" and page.text_of("file-name") == "count.lst",
              f"after opening count.lst: {page.text_of('save')!r}, {page.text_of('file-name')!r}")
        before = page.run
        r = page.open_file(count)
        check(r is not None and r["run"] > before, "opening the same file again did not convert again")
        driver.save_screenshot(str(out / "count.png"))
        driver.find_element(By.ID, "save").click()
        saved = downloads / "count.hex"
        wait_until(lambda: saved.exists() and saved.stat().st_size > 0)
        time.sleep(0.3)
        check(saved.exists() and saved.read_bytes() == native(program, count.read_bytes())[0],
              "the saved file is not what the program writes")
        page.js("document.getElementById('listing').focus()")
        driver.find_element(By.ID, "listing").send_keys(" ")
        page.wait_result()
        check(page.text_of("save") == "Save listing.hex" and "edited" in page.text_of("file-name"),
              f"after typing into count.lst: {page.text_of('save')!r}, {page.text_of('file-name')!r}")

        # The "Nothing to save" note goes once the listing is fixed; "Line N" selects line N.
        page.type_text("1\n2\n3 zz\n")
        check("Nothing to save" in page.text_of("save-note"), "no note after a failure")
        driver.find_element(By.CSS_SELECTOR, "#messages li button").click()
        selected = page.js("const t = document.getElementById('listing');"
                           "return t.value.slice(t.selectionStart, t.selectionEnd)")
        check(selected == "3 zz", f"'Line 3' selects {selected!r}")
        page.type_text("1\n2\n3\n")
        check(page.text_of("save-note") == "" and page.messages() == [] and page.marks() == {},
              "the failure's note, message or mark stays after the fix")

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
        hex_view = page.js("const h = document.getElementById('hex'); return [h.dataset.shown, h.dataset.total]")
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
        hex_view = page.js("const h = document.getElementById('hex'); return [h.dataset.shown, h.dataset.total]")
        all_lines = r["stdout"].decode().split("\n")[:-1]
        check(hex_view[0] is not None and int(hex_view[1]) == len(all_lines) and
              page.hex_text() == "\n".join(all_lines[:int(hex_view[0])]),
              f"a long output is not shown as its first part: {hex_view}")
        driver.find_element(By.ID, "hex-all").click()
        check(page.hex_text() == "\n".join(all_lines), "'Show all' does not show the whole output")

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

        # A large listing (3 MB) grows the converter past what the page keeps: its memory comes
        # back with the next conversion. A short text typed while the large one converts wins:
        # the large one's result is never shown.
        large = large_listing(1_500_000)
        page.set_text(large)
        r = page.wait_result(LARGE_DEADLINE)
        grown = r and r["memory"]
        check(r is not None and r["status"] == 0 and grown > 32 << 20,
              f"a large listing: {r and (r['status'], r['memory'])}, not status 0 past 32 MiB")
        before = page.run
        page.js("const t = document.getElementById('listing');"
                "for (const text of arguments) { t.value = text; t.dispatchEvent(new Event('input', {bubbles: true})); }",
                large + "1\n", count.read_text())
        r = page.wait_result(LARGE_DEADLINE)
        check(r is not None and r["stdout"] == native(program, count.read_bytes())[0] and r["run"] == before + 1,
              "a large listing's result shown, or none, where count.lst was typed after it")
        check(r is not None and r["memory"] <= 32 << 20,
              f"after a listing that grew it to {grown} bytes the converter keeps {r and r['memory']}")

        # Nothing but the page itself: no request to any server.
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") in ("Network.requestWillBeSent", "Network.webSocketCreated"):
                url = message["params"].get("request", {}).get("url") or message["params"].get("url", "")
                check(url.split(":", 1)[0].lower() not in ("http", "https", "ws", "wss"), f"the page asked for {url}")
        print(f"page: {page_path.stat().st_size} bytes")
    finish("golden cases and the page's own checks")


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


if __name__ == "__main__":
    main()
