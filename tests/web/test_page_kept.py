#!/usr/bin/python3
"""The listing kept across a reload and Back: typed text and an opened file's text come back
and convert as the program converts them; a long text typed just before leaving; a listing too
large for the storage not leaving the older one kept; Forget; and leaving with text that
nothing keeps (storage full, or none for the page) asks first.

Usage: test_page_kept.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, arguments, check, finish, missing, native, wait_until  # noqa: E402
import browsers  # noqa: E402

EXAMPLE_START = "; hello.lst: sends 0x55 through the serial routine, then loops\n"

# A storage that refuses every write, as a full one does.
FULL_STORAGE = """
    Storage.prototype.setItem = function () {
      throw new DOMException('the quota is used up', 'QuotaExceededError');
    };"""
# A page that the browser gives no storage (site data blocked).
NO_STORAGE = """
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('storage is blocked', 'SecurityError'); } });"""


def asks_before_leaving(page):
    """Whether leaving now would ask first: a beforeunload event that the page cancels."""
    return page.js("const e = new Event('beforeunload', {cancelable: true});"
                   "window.dispatchEvent(e); return e.defaultPrevented;")


def main():
    page_path, program, source, out = arguments(__doc__)
    other = out / "other.html"
    other.write_text("<!doctype html><title>elsewhere</title><p>elsewhere</p>")

    with Browser() as driver:
        page = Page(driver, page_path)
        # A fresh profile: the built-in example, nothing kept, nothing to ask about.
        check(page.listing().startswith(EXAMPLE_START) and page.kept() == "none",
              f"a fresh profile: {page.kept()!r}, {page.listing()[:40]!r}")
        check("file://" in page.keep_note() and not page.shown_element("forget"),
              f"the note does not say where the listing is kept: {page.keep_note()!r}")
        check(not asks_before_leaving(page), "leaving a fresh page asks first")

        # Each way back to the page gives the text as it was, converted afresh.
        typed = "; mine\nE505 940E 0200\nCFFF\n"
        r = page.type_text(typed)
        check(r is not None and page.kept() == "kept" and page.shown_element("forget"),
              f"typed text is not said to be kept: {page.kept()!r}")
        check(not asks_before_leaving(page), "leaving asks first though the text is kept")
        ways = [("reload", lambda: driver.refresh()),
                ("Back", lambda: (driver.get(other.resolve().as_uri()), driver.back()))]
        for what, leave in ways:
            leave()
            page.run = 0
            r = page.wait_result()
            check(r is not None and page.listing() == typed, f"after {what}: the box holds {page.listing()!r}")
            check(r is not None and r["stdout"] == native(program, typed.encode())[0],
                  f"after {what}: the result is not the text's")
            check(page.kept() == "kept" and "came back" in page.keep_note(),
                  f"after {what}: {page.kept()!r}, {page.keep_note()!r}")

        # An opened file's text is the box's text: it is kept as well.
        count = source / "examples" / "count.lst"
        page.open_file(count)
        r = page.reload()
        check(r is not None and page.listing() == count.read_text(),
              "after opening count.lst and a reload the box holds something else")

        # A long text (stored once typing pauses) typed just before the page is left.
        long_text = "".join(f"{i & 0xFFFF:04X} ; word {i}\n" for i in range(40000))
        page.js("const t = document.getElementById('listing'); t.value = arguments[0];"
                "t.dispatchEvent(new Event('input', {bubbles: true})); location.reload();", long_text)
        page.run = 0
        r = page.wait_result()
        check(r is not None and page.listing() == long_text,
              f"a {len(long_text)}-character text typed just before a reload is lost")

        # A listing too large for the storage, after one that was kept: the older one is not
        # kept in its place, so a reload gives the built-in example, not the older listing.
        page.type_text("1 2 3\n")
        check(page.kept() == "kept", f"a short listing: {page.kept()!r}")
        page.js("""const set = Storage.prototype.setItem;
            Storage.prototype.setItem = function (key, value) {
              if (String(value).length > 100000) throw new DOMException('the quota is used up', 'QuotaExceededError');
              return set.call(this, key, value);
            };""")
        page.type_text("0\n" * 60000)
        check(wait_until(lambda: page.kept() == "not-kept", timeout=10) and "too large" in page.keep_note(),
              f"a listing too large for the storage: {page.kept()!r}, {page.keep_note()!r}")
        page.reload()
        check(page.listing().startswith(EXAMPLE_START) and page.kept() == "none",
              f"a reload after a listing too large to keep: {page.kept()!r}, {page.listing()[:40]!r}")
        page.type_text("1\n")

        # Forget: the next reload gives the built-in example; the next edit is kept again.
        page.forget()
        check(page.kept() == "none" and not page.shown_element("forget"), f"after Forget: {page.kept()!r}")
        page.reload()
        check(page.listing().startswith(EXAMPLE_START), f"after Forget and a reload: {page.listing()[:40]!r}")
        page.type_text("1\n")
        page.reload()
        check(page.listing() == "1\n", "after Forget, the next edit is not kept")

    # Text that nothing keeps: the note says so and leaving asks first.
    # In Chromium a stand-in storage run before the page's script; elsewhere the browser's own
    # setting.
    for what, script, setting, state in (("a full storage", FULL_STORAGE, "full-storage", "not-kept"),
                                         ("no storage for the page", NO_STORAGE, "no-storage", "unavailable")):
        if browsers.name() == "chromium":
            browser = Browser(before_scripts=[script])
        elif browsers.has_setting(setting, what):
            browser = browsers.started(missing, settings=(setting,))
        else:
            continue
        with browser as driver:
            page = Page(driver, page_path)
            # A file opened and not edited is still on the disk: nothing to ask about.
            page.open_file(source / "examples" / "count.lst")
            check(page.kept() == state and "count.lst on your disk" in page.keep_note()
                  if state == "not-kept" else page.kept() == state,
                  f"{what}, a file opened: {page.kept()!r}, {page.keep_note()!r}")
            check(not asks_before_leaving(page), f"{what}: leaving asks first with an unedited file open")
            page.type_text("1 2\n")
            check(page.kept() == state and "not kept" in page.keep_note(),
                  f"{what}: {page.kept()!r}, {page.keep_note()!r}")
            check(asks_before_leaving(page), f"{what}: leaving does not ask first")
    finish("the listing kept across reloads")


if __name__ == "__main__":
    main()
