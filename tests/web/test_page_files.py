#!/usr/bin/python3
"""The page's files and status: the status gone in the same task as a change; a file read
overtaken by typing or by another file, and a read that fails; a long conversion said to run;
the save name and the saved bytes; "Nothing to save" and a message's Line button.

Usage: test_page_files.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import By, Browser, Page, arguments, check, finish, native, no_requests, wait_until, fresh_dirs, scratch_writer  # noqa: E402

def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")
    examples = source / "examples"
    count = examples / "count.lst"

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch, ".lst")
        page.scratch = scratch_file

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
        check(page.listing() == "1234\n" and
              page.shown_run() == page.run, "a slow read replaced what was typed after it")
        page.choose_file(scratch_file("slow2", b"AAAA\n"))
        r = page.open_file(scratch_file("fast", b"BBBB\n"))
        time.sleep(1.2)
        check(page.listing() == "BBBB\n" and
              page.file_name() == "fast.lst" and page.shown_run() == page.run,
              "a slow file overtook a fast one opened after it")
        page.choose_file(scratch_file("broken", b"1\n"))
        check(wait_until(lambda: "broken.lst could not be read: the disk is gone" in page.file_note()),
              f"a failed read says {page.file_note()!r}")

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
        check(page.text_of("save") == "Save count.hex" and page.file_name() == "count.lst",
              f"after opening count.lst: {page.text_of('save')!r}, {page.file_name()!r}")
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
        check(page.text_of("save") == "Save listing.hex" and "edited" in page.file_name(),
              f"after typing into count.lst: {page.text_of('save')!r}, {page.file_name()!r}")

        # The "Nothing to save" note goes once the listing is fixed; "Line N" selects line N.
        page.type_text("1\n2\n3 zz\n")
        check("Nothing to save" in page.text_of("save-note"), "no note after a failure")
        driver.find_element(By.CSS_SELECTOR, "#messages li button").click()
        selected = page.selection()
        check(selected == "3 zz", f"'Line 3' selects {selected!r}")
        page.type_text("1\n2\n3\n")
        check(page.text_of("save-note") == "" and page.messages() == [] and page.marks() == {},
              "the failure's note, message or mark stays after the fix")
        no_requests(driver)
    finish('files, status and save')


if __name__ == "__main__":
    main()
