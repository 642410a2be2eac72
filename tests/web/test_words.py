#!/usr/bin/python3
"""The words view in headless Chromium: each listing word's address, instruction and target.

count.lst and hello.lst through the view, with the instructions as the README's avr-objdump
run shows them; one listing per mark; a two-word instruction split by a directive; selecting
an entry; a full flash, timed. Writes a screenshot of the view on count.lst.

Usage: test_words.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, native  # noqa: E402


def entries(page):
    """The view's elements in order: (address, line, instruction, target, [marks], text) for
    an instruction, ("second", line, address, text) for a second word on a line of its own."""
    return [tuple(e) for e in page.js("""
        return [...document.querySelectorAll('#words [data-line]')].map(e =>
          e.dataset.secondWord !== undefined ?
            ['second', Number(e.dataset.line), e.dataset.secondWord, e.querySelector('.w-ins').textContent] :
          [e.dataset.address, Number(e.dataset.line), e.dataset.instruction,
           e.dataset.target === undefined ? null : e.dataset.target,
           [...e.children].filter(m => m.dataset.mark !== undefined).map(m => m.dataset.mark),
           e.querySelector('.w-target').textContent]);""")]


def marks_of(page):
    """[(address, [marks])] of the instructions that carry any, in order."""
    return [(e[0], e[4]) for e in entries(page) if e[0] != "second" and e[4]]


def as_text(seen):
    """The view as the README shows it, a column each for line, address, words, instruction
    and target."""
    rows = [f"{'Line':>4} {'Address':<7} {'Words':<9} {'Instruction':<14} Target"]
    for address, line, instruction, _, _, target, words in seen:
        rows.append(f"{line:>4} {address}  {words:<9} {instruction:<14} {target}".rstrip())
    return rows


def readme_view(source):
    """The README's code block of the view on count.lst: the one that starts with its header."""
    blocks = (source / "README.md").read_text().split("```")
    return next((b.strip("\n").split("\n") for b in blocks[1::2] if b.lstrip("\n").startswith("Line Address")), None)


def screenshot(driver, element, path):
    driver.execute_script("arguments[0].scrollIntoView()", element)
    element.screenshot(str(path))


def shown(page, text):
    """Types a listing; its result must be the program's own."""
    result = page.type_text(text)
    check(result is not None, f"a result for {text!r}")
    return result


# (address, line, instruction, target, target as shown): the instructions from the README's
# avr-objdump run on count.hex, its byte addresses halved.
COUNT = [
    ("0x0000", 6, "rjmp .+126", "0x0040", "-> 0x0040, line 9"),
    ("0x0040", 9, "ldi r16, 0x00", None, ""),
    ("0x0041", 10, "call 0x400", "0x0200", "-> 0x0200, the serial routine"),
    ("0x0043", 11, "inc r16", None, ""),
    ("0x0044", 12, "cpi r16, 0x05", None, ""),
    ("0x0045", 13, "brne .-10", "0x0041", "-> 0x0041, line 10"),
    ("0x0046", 14, "lds r16, 0x00C0", None, ""),
    ("0x0048", 15, "sbrs r16, 6", None, ""),
    ("0x0049", 16, "rjmp .-8", "0x0046", "-> 0x0046, line 14"),
    ("0x004A", 17, "ldi r16, 0x05", None, ""),
    ("0x004B", 18, "out 0x33, r16", None, ""),
    ("0x004C", 19, "cli", None, ""),
    ("0x004D", 20, "sleep", None, ""),
]

# One listing per mark, and what the view must show for it: {address: marks} of the marked
# instructions in order (all others unmarked) and, where it matters, (address, instruction, target).
MARKS = [
    ("no instruction", "FFFF\n95D8\n0000\n", [("0x0000", ["no-instruction"]), ("0x0001", ["no-instruction"])],
     [("0x0000", ".word 0xffff", None), ("0x0001", "elpm", None), ("0x0002", "nop", None)]),
    ("split by a directive, decoded with what the flash holds next once the listing is written",
     "940E\n!10 E000\n!1 0200\n", [("0x0000", ["split"])],
     [("0x0000", "call 0x400", "0x0200"), ("0x0001", "muls r16, r16", None)]),
    ("split by the end of the listing: the flash is erased there", "0000 940E\n",
     [("0x0001", ["split", "empty-target"])], [("0x0001", "call 0x1fffe", "0xFFFF")]),
    ("a target that holds no word", "C010\n", [("0x0000", ["empty-target"])], [("0x0000", "rjmp .+32", "0x0011")]),
    ("a target past the flash", "940C 4000\n", [("0x0000", ["empty-target"])], [("0x0000", "jmp 0x8000", "0x4000")]),
    ("a target before word 0, as avr-objdump computes it", "CFFE\n", [("0x0000", ["empty-target"])],
     [("0x0000", "rjmp .-4", "-0x0001")]),
    ("a word past the flash", "!3FFF 0000 0000\n", [("0x4000", ["past-flash"])], []),
    ("a word on the routine, and one on an image nop, which is meant to be overwritten",
     "!40 0000\n!200 0000\n", [("0x0200", ["routine"])], []),
    ("a word on an address an earlier line set, and one mark each on one word",
     "E000\n!0 E001\n!200 0000\n!200 0000\n",
     [("0x0000", ["overwrite"]), ("0x0200", ["routine"]), ("0x0200", ["routine", "overwrite"])], []),
    ("self-loops: shown as stopping there", "CFFF\nF3F9\nCFFE\n",
     [("0x0000", ["self-loop"]), ("0x0001", ["self-loop"])], [("0x0002", "rjmp .-4", "0x0001")]),
]


def main():
    page_path, program, source, out = arguments(__doc__)
    examples = source / "examples"
    with Browser() as driver:
        page = Page(driver, page_path)

        # count.lst: every instruction, its target named, no marks.
        result = page.open_file(examples / "count.lst")
        check(result is not None and result["stdout"] == native(program, (examples / "count.lst").read_bytes())[0],
              "count.lst converts as the program converts it")
        seen = entries(page)
        check([(e[0], e[1], e[2], e[3], e[5]) for e in seen] == COUNT, f"count.lst's view: {seen}")
        check(all(not e[4] for e in seen), "count.lst has no marks")
        words = page.js("return [...document.querySelectorAll('#words [data-instruction] .w-words')].map(w => w.textContent)")
        readme = readme_view(source)
        check(readme == as_text([e + (w,) for e, w in zip(seen, words)]),
              f"the README shows the view as it is: {readme}")
        summary = page.text_of("words-summary")
        check(summary == "13 instructions on 13 lines; none marked.", f"count.lst's summary: {summary!r}")
        panel = driver.find_element(By.ID, "words-panel")
        screenshot(driver, panel, out / "words-count.png")

        # Selecting the call selects line 10 in the text box and marks its two records.
        driver.find_element(By.CSS_SELECTOR, '#words [data-address="0x0041"]').click()
        start, end, text = page.js("const t = document.getElementById('listing');"
                                   "return [t.selectionStart, t.selectionEnd, t.value];")
        check(text[start:end].rstrip("\n").startswith("940E 0200"),
              f"selecting 0x0041 selects line 10: {text[start:end]!r}")
        mark = page.js("const m = document.getElementById('hex-mark');"
                       "return m.hidden ? null : [m.offsetTop, m.offsetHeight];")
        check(mark is not None and mark[1] == 2 * 18, f"the call's two records are highlighted: {mark}")

        # hello.lst: the call's second word on a line of its own, the routine named, the
        # one mark: "stops here".
        page.open_file(examples / "hello.lst")
        seen = entries(page)
        expected = [("0x0000", 8, "ldi r16, 0x55", None, [], ""),
                    ("0x0001", 9, "call 0x400", "0x0200", [], "-> 0x0200, the serial routine"),
                    ("second", 10, "0x0002", "second word of 0x0001"),
                    ("0x0003", 11, "rjmp .-2", "0x0003", ["self-loop"], "-> 0x0003, line 11")]
        check(seen == expected, f"hello.lst's view: {seen}")
        screenshot(driver, panel, out / "words-hello.png")
        stops = page.js("return [...document.querySelectorAll('#words [data-mark]')].map(m => m.textContent)")
        check(stops == ["stops here"], f"hello.lst's one mark says it stops: {stops}")

        # Each mark on a listing of its own.
        for what, listing, marks, instructions in MARKS:
            result = shown(page, listing)
            if result is None:
                continue
            check(result["stdout"] == native(program, listing.encode())[0], f"{what}: the program's output")
            check(marks_of(page) == marks, f"{what}: marks {marks_of(page)}, expected {marks}")
            by_address = {e[0]: e for e in entries(page) if e[0] != "second"}
            for address, instruction, target in instructions:
                e = by_address.get(address)
                check(e is not None and (e[2], e[3]) == (instruction, target),
                      f"{what}: {address} is {e and (e[2], e[3])}, expected {(instruction, target)}")

        # A full flash: hello.lst's four words over and over, one group a line, 16,384 words.
        full = "".join("E505 940E 0200 CFFF\n" for _ in range(0x4000 // 4))
        times, views = [], []
        for _ in range(5):
            page.set_text("")
            page.wait_result()
            started = time.perf_counter()
            page.set_text(full)
            result = page.wait_result()
            times.append((time.perf_counter() - started) * 1000)
            views.append(page.js("const m = performance.getEntriesByName('tamsel:words');"
                                 "return m[m.length - 1].duration;"))
        part = page.js("const w = document.getElementById('words'); return [w.dataset.shown, w.dataset.total,"
                       " w.querySelectorAll('[data-instruction]').length]")
        check(part == ["256", str(3 * 0x1000), 256], f"a full flash is not shown in part at first: {part}")
        page.driver.find_element(By.ID, "words-all").click()
        count, last, loops = page.js(
            "const all = document.querySelectorAll('#words [data-instruction]');"
            "return [all.length, all[all.length - 1].dataset.address,"
            " document.querySelectorAll('#words [data-mark=\"self-loop\"]').length];")
        check((count, last, loops) == (3 * 0x1000, "0x3FFF", 0x1000),
              f"a full flash: {count} instructions, the last at {last}, {loops} self-loops")
        print(f"benchmark: words view on a full flash (16384 words, {count} instructions): shown "
              f"{statistics.median(times):.0f} ms after the change (median of {len(times)}, conversion included), "
              f"of which the view's own work on the page {statistics.median(views):.0f} ms", flush=True)

    finish("the words view")


if __name__ == "__main__":
    main()
