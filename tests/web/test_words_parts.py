#!/usr/bin/python3
"""The words view shown in full in parts: "Show all" on 16,000 entries lays them out a few
blocks a task (the longest task measured and printed, from Chromium's 'longtask' entries: a
figure, which bench/page.py gives too, not a check); #words tells how far it is meanwhile;
other tasks get their turn between the parts; a
new result or an edit meanwhile leaves no entry of the old one; the Tab stop, the focus and
the accessible names come through.

Usage: test_words_parts.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import SHOW_ALL_TIMED, Browser, Page, arguments, check, finish  # noqa: E402

def zeros(n):
    return "0000\n" * n


def check_timed(page):
    page.type_text(zeros(16000))
    check(page.view_part("words") == ["256", "16000", True], f"16,000 entries at first: {page.view_part('words')}")
    longest, count, measured, took, pressed, between = page.driver.execute_async_script(SHOW_ALL_TIMED)
    if measured:
        print(f"Show all of 16,000 entries: the longest task {longest:.0f} ms ({count} of 50 ms or more; "
              f"0 is none), done in {took:.0f} ms")
    else:
        print(f"Show all of 16,000 entries: done in {took:.0f} ms (no 'longtask' entries in this browser)")
    # After the first part, #words tells how far it is and offers no Show all, as all is coming;
    # a task queued at the press runs before the last part.
    check(pressed[1] == "16000" and pressed[2] and 0 < int(pressed[0]) < 16000,
          f"as the press left it: {pressed}")
    check(between is not None and between[1] == "16000" and int(pressed[0]) <= int(between[0]) < 16000,
          f"a task queued at the press ran between the parts: {between}")
    entries = page.js("""const all = [...document.querySelectorAll('#words .w-entry')];
        return [all.length, all.filter(e => e.getAttribute('aria-label').startsWith(`Line ${e.dataset.line}, ${e.dataset.address}: nop`)).length,
                all[15999].dataset.line, document.querySelectorAll('#words [tabindex="0"]').length,
                document.querySelectorAll('#words .w-block:empty').length]""")
    check(entries == [16000, 16000, "16000", 1, 0],
          f"[entries, named 'Line N, 0x....: nop...', the last's line, Tab stops, blocks left empty]: {entries}")


# Once a result after run `after` is being laid out in parts and a later part has come, the
# text box's text replaced by `text`; gives [data-shown then, the status's run counter].
EDIT_DURING_PARTS = """
const [text, after, done] = arguments, w = document.getElementById('words'), s = document.getElementById('status');
let first = null;
(function poll() {
  const filling = w.dataset.shown !== undefined && document.getElementById('words-all').hidden;
  if (filling && Number(s.dataset.run) > after) {
    if (first === null) first = w.dataset.shown;
    else if (w.dataset.shown !== first) {
      const shown = w.dataset.shown, run = Number(s.dataset.run), t = document.getElementById('listing');
      t.value = text;
      t.dispatchEvent(new Event('input', {bubbles: true}));
      done([shown, run]);
      return;
    }
  }
  setTimeout(poll, 1);
})();
"""


def edit_during_parts(page, text, newer=True):
    """The text replaced while a result's entries are still being laid out (one newer than the
    last waited for, unless not `newer`: the one shown); waits for the new result and gives
    data-shown as the edit found it."""
    shown, run = page.driver.execute_async_script(EDIT_DURING_PARTS, text, page.run if newer else page.run - 1)
    page.run = run
    page.wait_result()
    return int(shown)


def check_cancelled(page):
    # Show all, then another listing while the parts are still coming: only the new one's entries.
    page.reload()  # no Show all pressed yet
    page.type_text(zeros(16000))
    page.js("document.getElementById('words-all').click()")
    shown = edit_during_parts(page, "E505\n" * 300, newer=False)
    page.js("return new Promise(r => setTimeout(r, 300))")
    seen = page.js("""const all = [...document.querySelectorAll('#words .w-entry')];
        return [all.length, all.filter(e => e.dataset.instruction === 'ldi r16, 0x55').length,
                document.getElementById('words').dataset.shown || null]""")
    check(shown < 16000 and seen == [300, 300, None],
          f"a new result at {shown} of 16,000: [entries, of the new listing, data-shown] {seen}")

    # All 16,000 shown, a comment at the start remakes every block; a new text during its
    # parts: no entry of the old text.
    page.type_text(zeros(16000))
    page.show_all("words")
    page.set_text("; mine\n" + zeros(16000))
    shown = edit_during_parts(page, "; mine\n; again\n" + "E505\n" * 16000)
    page.js("return new Promise(r => setTimeout(r, 300))")
    seen = page.js("""const all = [...document.querySelectorAll('#words .w-entry')];
        return [all.length, all.filter(e => e.dataset.instruction === 'ldi r16, 0x55').length,
                all[0].dataset.line, all[15999].dataset.line, document.getElementById('words').dataset.shown || null]""")
    check(shown < 16000 and seen == [16000, 16000, "3", "16002", None],
          f"a new text at {shown} of 16,000: [entries, ldi, first line, last line, data-shown] {seen}")


def check_focus(page):
    # The focus on entry 5000, then a comment at the start remakes every block: the focus and
    # the Tab stop come back to the 5000th entry once it is laid out again.
    page.type_text(zeros(16000))
    page.show_all("words")
    page.js("const e = document.querySelectorAll('#words .w-entry')[4999]; e.scrollIntoView(); e.click(); e.focus();")
    page.set_text("; mine\n" + zeros(16000))
    page.wait_result()
    at = page.js("""const all = [...document.querySelectorAll('#words .w-entry')];
        return [all.indexOf(document.activeElement), all.filter(e => e.tabIndex === 0).map(e => all.indexOf(e)),
                document.activeElement.dataset.line]""")
    check(at == [4999, [4999], "5001"], f"[focused entry, Tab stops, its line] after a remake in parts: {at}")


def main():
    page_path, _program, _source, _out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        check_timed(page)
        check_cancelled(page)
        check_focus(page)
    finish("the words view shown in parts")


if __name__ == "__main__":
    main()
