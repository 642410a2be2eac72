#!/usr/bin/python3
"""The listing's result across edits: a converter that fails in its worker (each way it can)
and the next edit converting; only the newest text's result shown, quick edits collapsed into
few requests, "Converting" only for a slow conversion; lines past the line table's first
part; the notes on a file the box cannot show; a failed read overtaken by typing; the gutter
following the box's scroll; save names.

Usage: test_page_converter.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, native, wait_until, fresh_dirs, scratch_writer  # noqa: E402


# Every value #status's data-status takes from now on, into window.statuses.
WATCH_STATUS = """
    window.statuses = [];
    const s = document.getElementById('status');
    window.watching && window.watching.disconnect();
    window.watching = new MutationObserver(() => {
      if (s.hasAttribute('data-status')) window.statuses.push([s.dataset.status, Number(s.dataset.run)]);
    });
    window.watching.observe(s, {attributes: true, attributeFilter: ['data-status']});"""


def words_listing(count, per_line=8):
    words = [f"{(i * 40503) & 0xFFFF:04X}" for i in range(count)]
    return "!0\n" + "".join(" ".join(words[i:i + per_line]) + "\n" for i in range(0, count, per_line))


def main():
    page_path, program, source, out = arguments(__doc__)
    scratch, downloads = fresh_dirs(out, "scratch", "downloads")

    with Browser(downloads) as driver:
        page = Page(driver, page_path)

        scratch_file = scratch_writer(scratch)

        # The converter failing in its worker, each way: said with its reason, nothing to save
        # or run, and the next edit converts as ever.
        for how in ("throw", "reject", "uncaught"):
            page.js("window.tamselTest.failNext(arguments[0])", how)
            page.set_text("E505 940E 0200\n")
            r = page.wait_result()
            state = page.js("""return [document.getElementById('status').textContent,
                document.getElementById('run').disabled, document.getElementById('save').hidden,
                document.getElementById('hex').textContent, window.tamselTest.last().failed]""")
            check(r is not None and page.status() == "failed" and r["status"] is None,
                  f"{how}: the failure is not shown as a failed conversion: {page.status()!r}")
            check(state[0].startswith("The converter failed: ") and state[4] and state[4] in state[0],
                  f"{how}: the failure's reason is not said: {state[0]!r}")
            check(state[1] and state[2] and state[3] == "", f"{how}: something stays usable: {state}")
            text = "1 2 3\n"
            r = page.type_text(text)
            check(r is not None and r["stdout"] == native(program, text.encode())[0] and page.status() == "0",
                  f"{how}: the edit after the failure does not convert")
        # A failure of a text that a newer one overtook is never shown.
        page.hold_requests(300)
        page.js(WATCH_STATUS)
        page.js("window.tamselTest.failNext('throw')")
        page.js("const t = document.getElementById('listing');"
                "for (const text of ['1\\n', '2\\n']) { t.value = text; t.dispatchEvent(new Event('input', {bubbles: true})); }")
        r = page.wait_result()
        page.js("return new Promise((done) => setTimeout(done, 700))")
        statuses = page.js("return window.statuses")
        check(r is not None and r["stdout"] == native(program, b"2\n")[0] and [s for s, _ in statuses] == ["0"],
              f"an overtaken failure: statuses {statuses}")
        page.release_requests()

        # Only the newest text's result, and five quick edits of a 600 KB listing in at most
        # two requests: the one on its way, and the newest.
        big = words_listing(6 * 8192, 16)[:600_000]
        big = big[:big.rindex("\n") + 1]
        page.type_text(big)
        page.hold_requests(1500)
        page.js(WATCH_STATUS)
        texts = [big + f"{n:04X}\n" for n in range(5)]
        # Five edits, a key each, one task after the other.
        page.js("""const t = document.getElementById('listing'), [big, n] = arguments;
            return new Promise((done) => {
              (function edit(i) {
                if (i === n) { done(); return; }
                t.value = big + i.toString(16).toUpperCase().padStart(4, '0') + '\\n';
                t.dispatchEvent(new Event('input', {bubbles: true}));
                setTimeout(() => edit(i + 1), 10);
              })(0);
            });""", big, len(texts))
        r = page.wait_result()
        page.js("return new Promise((done) => setTimeout(done, 500))")
        statuses = page.js("return window.statuses")
        requests = page.js("return window.heldRequests")
        check(requests <= 2, f"five quick edits sent {requests} requests")
        check(r is not None and r["stdout"] == native(program, texts[-1].encode())[0] and len(statuses) == 1,
              f"after five quick edits the shown results were {statuses}")
        page.release_requests()

        # "Converting" is said only of a conversion that takes a while (100 ms or more).
        seen = page.js("""
            const t = document.getElementById('listing'), s = document.getElementById('status');
            const out = [];
            return new Promise((done) => {
              (function edit(i) {
                if (i === 12) { done(out); return; }
                let busy = false;
                const o = new MutationObserver(() => { if (s.textContent.startsWith('Converting')) busy = true; });
                o.observe(s, {childList: true, characterData: true, subtree: true});
                const start = performance.now();
                t.value = '1 2 3\\n' + i + '\\n';
                t.dispatchEvent(new Event('input', {bubbles: true}));
                (function wait() {
                  if (!s.hasAttribute('data-status')) { setTimeout(wait, 1); return; }
                  o.disconnect();
                  out.push([performance.now() - start, busy]);
                  setTimeout(() => edit(i + 1), 20);
                })();
              })(0);
            });""")
        flashed = [ms for ms, busy in seen if busy and ms < 90]
        check(flashed == [], f"'Converting' shown for conversions of {flashed} ms")

        # The text box's lines past the line table's first part (1,024 lines), with each
        # line break a text box knows: the fault's message and mark on its own line.
        cases = [("LF", "\n", 1100, 1), ("LF", "\n", 1100, 1024), ("LF", "\n", 1100, 1025),
                 ("LF", "\n", 3000, 2049), ("CR LF", "\r\n", 1100, 1), ("CR LF", "\r\n", 1100, 1025),
                 ("CR LF", "\r\n", 3000, 2049)]
        for what, eol, count, fault in cases:
            data = eol.join("zz" if n == fault else "; c" for n in range(1, count + 1)) + eol
            path = scratch_file(f"lines-{what.replace(' ', '')}-{count}-{fault}.lst", data.encode())
            r = page.open_file(path)
            shown = page.js("return [...document.getElementById('messages').children].map(m => "
                            "[m.dataset.kind, Number(m.dataset.line)])")
            marks = page.js("return [...document.querySelectorAll('#gutter [data-line]')].map(m => Number(m.dataset.line))")
            check(r is not None and r["status"] == 1 and shown == [["error", fault]] and marks == [fault],
                  f"{what}, {count} lines, a fault on line {fault}: messages {shown}, marks {marks}")

        # Notes on a file: the box cannot show it as it is, it starts with a byte order mark.
        exact = "The text box cannot show this file exactly"
        notes = [("crlf", b"1234\r\n5678\r\n", exact), ("lone-cr", b"1\r2\n", exact),
("latin1", b"1 ; caf\xe9\n", exact),
                 ("bom", b"\xef\xbb\xbf1\n", "byte order mark"), ("plain", b"1234\n5678\n", None)]
        for name, data, note in notes:
            r = page.open_file(scratch_file(name + ".lst", data))
            text = page.text_of("file-note") if page.shown_element("file-note") else None
            check(r is not None and r["stdout"] == native(program, data)[0], f"{name}: not the file's own bytes' result")
            check(text == note if note is None else (text is not None and note in text),
                  f"{name}: the file note says {text!r}")

        # A failed read that typing overtook posts nothing.
        page.js("""const read = window.heldRead = File.prototype.arrayBuffer;
            File.prototype.arrayBuffer = function () {
              return new Promise((_, fail) => setTimeout(() => fail(new DOMException('the disk is gone',
                'NotReadableError')), 800));
            };""")
        page.choose_file(scratch_file("gone.lst", b"1\n"))
        page.type_text("4321\n")
        page.js("return new Promise((done) => setTimeout(done, 1300))")
        check(not page.shown_element("file-note") and page.shown_run() == page.run,
              f"a failed read overtaken by typing says {page.text_of('file-note')!r}")
        # A failed read's note stays until the next change, which takes it away.
        page.js("File.prototype.arrayBuffer = function () {"
                " return Promise.reject(new DOMException('the disk is gone', 'NotReadableError')); };")
        page.choose_file(scratch_file("gone2.lst", b"1\n"))
        said = wait_until(lambda: page.shown_element("file-note") and "gone2.lst could not be read" in page.text_of("file-note"))
        page.type_text("4321 1\n")
        check(said and not page.shown_element("file-note"), f"after a failed read and typing: {page.text_of('file-note')!r}")
        page.js("File.prototype.arrayBuffer = window.heldRead")

        # The gutter's numbers follow the box's scroll, line for line.
        page.type_text("".join(f"{n:X}\n" for n in range(1, 301)))
        for top in (0, 1000, 2345, 99999):
            offsets = page.js("""
                const t = document.getElementById('listing');
                t.scrollTop = arguments[0];
                return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
                  const g = document.getElementById('gutter-numbers'), box = t.getBoundingClientRect();
                  const first = Number(g.textContent.split('\\n')[0]);
                  // Line n's top: the box's top, its padding, n - 1 lines of 18 px, less the scroll.
                  const want = box.top + 6 + (first - 1) * 18 - t.scrollTop;
                  const n = Math.floor((t.scrollTop - 6) / 18) + 1;
                  done([g.getBoundingClientRect().top - want, first <= Math.max(1, n), t.scrollTop]);
                })));""", top)
            check(abs(offsets[0]) < 1 and offsets[1], f"scrolled to {offsets[2]}: the gutter is {offsets}")

        # Save names: the last ending goes, the rest of the name stays.
        names = [("my.count.lst", "my.count.hex"), ("count.lst", "count.hex"), ("notes", "notes.hex"),
                 ("a.b.c.txt", "a.b.c.hex"), (".lst", ".lst.hex")]
        for name, saved in names:
            page.open_file(scratch_file(name, b"1 2\n"))
            check(page.text_of("save") == "Save " + saved, f"{name}: {page.text_of('save')!r}, not Save {saved}")
        driver.find_element(By.ID, "save").click()
        page.open_file(scratch_file("my.count.lst", b"1 2\n"))
        driver.find_element(By.ID, "save").click()
        path = downloads / "my.count.hex"
        check(wait_until(lambda: path.exists() and path.read_bytes() == native(program, b"1 2\n")[0]),
              f"my.count.lst is not saved as my.count.hex: {sorted(p.name for p in downloads.iterdir())}")

    finish("the result across edits")


if __name__ == "__main__":
    main()
