#!/usr/bin/python3
"""The page as a screen reader hears it: which elements are live regions, and what they say
while typing, when results come one after another, over a run, and Run refused again and again.

Usage: test_page_heard.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, RunPanel, arguments, check, finish, wait_until  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# Every change of a live region's text, from now on, into window.heard.
LISTEN = """
    window.heard = [];
    const live = document.querySelectorAll('[aria-live], [role=status], [role=alert], [role=log], output');
    window.hearing = new MutationObserver(() => {
      for (const r of live) if (r.textContent !== r.dataset.lastHeard) {
        r.dataset.lastHeard = r.textContent;
        window.heard.push([r.id, r.textContent]);
      }
    });
    for (const r of live) {
      r.dataset.lastHeard = r.textContent;
      window.hearing.observe(r, {childList: true, subtree: true, characterData: true});
    }"""


def heard(page):
    return [tuple(h) for h in page.js("return window.heard")]


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)

        # The live regions: the one announcer (and the Load panel's state), never the
        # elements that change at every key or slice of a run.
        live = page.js("return [...document.querySelectorAll('[aria-live], [role=status], [role=alert], "
                       "[role=log], output')].map(e => e.id)")
        check("announce" in live and not {"status", "run-state", "words-summary"} & set(live),
              f"the live regions are {live}")
        inside = page.js("return ['status', 'run-state', 'words-summary'].filter(id => "
                         "document.getElementById(id).parentElement.closest('[aria-live], [role=status]'))")
        check(inside == [], f"inside a live region: {inside}")

        # What is heard while typing: one announcement once the keys pause, not one a key,
        # and only of a result that reads otherwise than the one heard before.
        count = (source / "examples" / "count.lst").read_text()
        page.type_text(count)
        page.js(LISTEN)
        box = driver.find_element(By.ID, "listing")
        page.js("document.getElementById('listing').focus()")
        page.set_caret(None)
        box.send_keys("\nzz 1 2 3 4 5 6 7 8 9")
        page.wait_result()
        said = wait_until(lambda: heard(page), timeout=10)
        page.js("return new Promise((done) => setTimeout(done, 1200))")
        zz_line = len(count.split("\n")) + 1  # the line after the text's last line feed, and one more
        check(heard(page) == [("announce", f"Exit status 1: the conversion stopped at line {zz_line}.")],
              f"21 keys were heard as {heard(page)}")
        # Results shown one after another, a fault, a fix, a fault, 50 ms apart: heard once, at
        # the pause.
        page.js(LISTEN)
        page.js("""const t = document.getElementById('listing'), s = document.getElementById('status');
            const texts = ['1\\nzz\\n', '1\\n2\\n', '1\\nzz\\n', '1\\n', '1\\n2 zz\\n'];
            return new Promise((done) => {
              (function edit(i) {
                if (i === texts.length) { done(); return; }
                t.value = texts[i];
                t.dispatchEvent(new Event('input', {bubbles: true}));
                (function wait() {
                  if (s.hasAttribute('data-status')) setTimeout(() => edit(i + 1), 50);
                  else setTimeout(wait, 1);
                })();
              })(0);
            });""")
        page.wait_result()
        said = wait_until(lambda: heard(page), timeout=10)
        page.js("return new Promise((done) => setTimeout(done, 1200))")
        check(heard(page) == [("announce", "Exit status 1: the conversion stopped at line 2.")],
              f"five results 50 ms apart were heard as {heard(page)}")
        # The fault taken away, another typed and taken away before the keys pause: only the
        # result at the pause is heard.
        page.js(LISTEN)
        box.send_keys(Keys.BACKSPACE * 21 + "zz" + Keys.BACKSPACE * 2)
        page.wait_result()
        page.js("return new Promise((done) => setTimeout(done, 1500))")
        check(heard(page) == [("announce", "Exit status 0: the whole file, end record included.")],
              f"keys that fixed the fault were heard as {heard(page)}")
        # A fault is heard with its line; the same result again is not heard again.
        page.js(LISTEN)
        page.type_text("1\n2\n3 zz\n")
        said = wait_until(lambda: heard(page), timeout=10)
        check(said == [("announce", "Exit status 1: the conversion stopped at line 3.")], f"a fault heard as {said}")
        page.js(LISTEN)
        page.type_text("1\n2\n3 zz\n\n")
        page.js("return new Promise((done) => setTimeout(done, 1500))")
        check(heard(page) == [], f"an unchanged result was heard again: {heard(page)}")

        # A run is heard twice: its start and its stop.
        page.type_text((source / "examples" / "hello.lst").read_text())
        run = RunPanel(page)
        run.set_limit(2)
        page.js("return new Promise((done) => setTimeout(done, 1500))")
        page.js(LISTEN)
        run.press("run")
        run.wait_stopped(timeout=60)
        said = heard(page)
        changes = run.state()["text"]
        check(len(said) == 2 and said[0] == ("announce", "Running.") and said[1][1].startswith("Stopped after")
              and said[1][1] == changes, f"a 2 s run was heard as {said}")

        # Run pressed three times on a listing it refuses (a word past the flash): each refusal
        # is heard, the same words each time.
        page.type_text("0000\n!4000\n1234\n")
        page.js("return new Promise((done) => setTimeout(done, 1500))")
        page.js(LISTEN)
        for _ in range(3):
            run.press("run")
            page.js("return new Promise((done) => setTimeout(done, 200))")
        said = heard(page)
        refused = run.state()["text"]
        check(len(said) == 3 and all(h[0] == "announce" and h[1].strip("\u00a0") == refused for h in said),
              f"Run pressed three times on a refused listing was heard as {said}, its state {refused!r}")

    finish("what the live regions say")


if __name__ == "__main__":
    main()
