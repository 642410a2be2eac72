#!/usr/bin/python3
"""The words view in headless Chromium: each listing word's address, instruction and target.

count.lst and hello.lst through the view, with the instructions as the README's avr-objdump
run shows them; one listing per mark; a two-word instruction split by a directive; selecting
an entry; a full flash, timed. Writes a screenshot of the view on count.lst.

Usage: test_words.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, native  # noqa: E402


def entries(page):
    """The view's elements in order: (address, line, instruction, target, [marks], text) for
    an instruction, ("second", line, address, text) for a second word on a line of its own."""
    return [("second", e["line"], e["second"], e["ins"]) if e["second"] is not None else
            (e["address"], e["line"], e["instruction"], e["target"], e["marks"], e["target_text"])
            for e in page.words()]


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
    ("split by the end of the listing: the flash is erased there, and the call's word address taken modulo the flash",
     "0000 940E\n", [("0x0001", ["split", "wraps", "empty-target"])], [("0x0001", "call 0x1fffe", "0x3FFF")]),
    ("a target that holds no word", "C010\n", [("0x0000", ["empty-target"])], [("0x0000", "rjmp .+32", "0x0011")]),
    ("a jmp past the flash lands at its address modulo the flash: here on itself",
     "940C 4000\n", [("0x0000", ["wraps", "self-loop"])], [("0x0000", "jmp 0x8000", "0x0000")]),
    ("a target before word 0 wraps round the flash", "CFFE\n", [("0x0000", ["wraps", "empty-target"])],
     [("0x0000", "rjmp .-4", "0x3FFF")]),
    ("rcall .-3722 at word 3 goes to 0x38BF, the 14-bit program counter wrapping", "0000 0000 0000 D8BB\n",
     [("0x0003", ["wraps", "empty-target"])], [("0x0003", "rcall .-3722", "0x38BF")]),
    ("a relative target past the end wraps to the start", "!3FFF C001\n", [("0x3FFF", ["wraps", "empty-target"])],
     [("0x3FFF", "rjmp .+2", "0x0001")]),
    ("a call into the middle of a two-word instruction", "!40\n9100 0100\n940E 0041\n",
     [("0x0042", ["mid-instruction"])], [("0x0042", "call 0x82", "0x0041")]),
    ("a call into the routine's body, and a jump to its last word", "940E 0205\nC22F\n",
     [("0x0000", ["inside-routine"]), ("0x0002", ["inside-routine"])],
     [("0x0000", "call 0x40a", "0x0205"), ("0x0002", "rjmp .+1118", "0x0232")]),
    ("a later line changes a call's second word: the flash's call", "!40\n940E 0200\n!41\n0300\n",
     [("0x0040", ["empty-target"]), ("0x0041", ["overwrite"])], [("0x0040", "call 0x600", "0x0300")]),
    ("a jmp to itself stops there, as an rjmp does; an rcall to itself does not", "940C 0000\nDFFF\n",
     [("0x0000", ["self-loop"])], [("0x0000", "jmp 0", "0x0000"), ("0x0002", "rcall .-2", "0x0002")]),
    ("a two-word instruction's second word draws its own marks", "!3FFF 940C 0000\n",
     [("0x3FFF", ["past-flash"])], [("0x3FFF", "jmp 0", "0x0000")]),
    ("a word on the routine's last word", "!232 0000\n", [("0x0232", ["routine"])], []),
    ("a word past the flash", "!3FFF 0000 0000\n", [("0x4000", ["past-flash"])], []),
    ("a word on the routine, and one on an image nop, which is meant to be overwritten",
     "!40 0000\n!200 0000\n", [("0x0200", ["routine"])], []),
    ("a word on an address an earlier line set, and one mark each on one word",
     "E000\n!0 E001\n!200 0000\n!200 0000\n",
     [("0x0000", ["overwrite"]), ("0x0200", ["routine"]), ("0x0200", ["routine", "overwrite"])], []),
    ("self-loops: shown as stopping there", "CFFF\nF3F9\nCFFE\n",
     [("0x0000", ["self-loop"]), ("0x0001", ["self-loop"])], [("0x0002", "rjmp .-4", "0x0001")]),
]


# Targets' names and texts as shown: (what, listing, address, "-> ..." as shown).
TARGET_TEXTS = [
    ("a target at word 0 is 0x0000, with no sign", "!1 CFFE\n", "0x0001", "-> 0x0000, the image's nop"),
    ("a target named after the last line that set it", "C001\n!2 0000\n!2 0000\n", "0x0000", "-> 0x0002, line 3"),
    ("the routine's entry", "940E 0200\n", "0x0000", "-> 0x0200, the serial routine"),
    ("the routine's last word", "C231\n", "0x0000", "-> 0x0232, inside the serial routine"),
]

# The split mark's text: what the second word is taken from.
SPLITS = [
    ("0000 940E\n", "the listing ends before 0x0002: its second word is what the flash holds there, 0xFFFF"),
    ("940E\n!10 E000\n!1 0200\n", "the listing's next word is not at 0x0001: its second word is what the flash holds there, 0x0200"),
]

# The comment check: (listing, the comment-differs marks' texts in order).
COMMENTS = [
    ("E505 ; ldi r16, 0x55\n", []),
    ("E505    ; ldi  r16, 0x55     the byte to send\n", []),
    ("E505 ; 0x0000 ldi r16,0x55\n", []),
    ("E505 # LDI R16, 85\n", []),
    ("E505 ; ldi r16, 0x05\n", ['the comment says "ldi r16, 0x05"; the words say "ldi r16, 0x55"']),
    ("E505 ; 0x0000  ldi r16, 0x56   prose after it\n", ['the comment says "ldi r16, 0x56"; the words say "ldi r16, 0x55"']),
    ("0CF0 ; add r24, r0\n", ['the comment says "add r24, r0"; the words say "add r15, r0"']),
    ("0D80 ; add r24, r0\n", []),
    ("9508 ; ret\n", []),
    ("0895 ; ret\n", ['the comment says "ret"; the words say "sbc r9, r5"']),
    ("940E 0200 ; call 0x0200  the routine, by its word address\n", []),
    ("940E 0200 ; call 0x400\n", []),
    ("940E 0200 ; call 0x0201\n", ['the comment says "call 0x0201"; the words say "call 0x400"']),
    ("940E\n0200 ; the second word\n", []),
    ("C03F ; 0x0000  rjmp 0x0040  a word address, as the examples write it\n", []),
    ("C03F ; rjmp .+126\n", []),
    ("C03F ; rjmp .+124\n", ['the comment says "rjmp .+124"; the words say "rjmp .+126"']),
    ("!45 F7D9 ; brne 0x0041\n", []),
    ("!45 F7D9 ; brne 0x0042\n", ['the comment says "brne 0x0042"; the words say "brne .-10"']),
    ("94F8 ; cli              yes: stop\n", []),
    ("94F8 ; sei  and then\n", ['the comment says "sei"; the words say "cli"']),
    ("0000 ; set the flag, in prose\n", []),
    ("0000 ; load the byte\n", []),
    ("9300 00C1 ; sts UCSR0B, r16  a name, not a number: not checked\n", []),
    ("E505 ; ldi r16, 0x55\nE505 ; ldi r16, 0x56\n", ['the comment says "ldi r16, 0x56"; the words say "ldi r16, 0x55"']),
    ("E505 E606 ; ldi r16, 0x55  the line's first instruction\n", []),
    ("E505\n; ldi r16, 0x56 on a line of its own\n", []),
]


def bits_agree(encoding, words):
    """The format's 0 and 1 characters against the words' bits, the others letters."""
    bits = "".join(format(w, "016b") for w in words)
    return len(encoding) == len(bits) and all(
        (c in "01" and c == b) or (c not in "01" and c.isalpha()) for c, b in zip(encoding, bits))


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
        words = [e["words"] for e in page.instructions()]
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
            # A screen reader hears each marked entry with its marks, in their order.
            unheard = page.js("""return [...document.querySelectorAll('#words .w-entry')].map(e => [
                e.getAttribute('aria-label'), [...e.querySelectorAll('[data-mark]')].map(m => '; ' + m.textContent).join('')])
                .filter(([label, said]) => said && !label.endsWith(said))""")
            check(unheard == [], f"{what}: entries named without their marks: {unheard}")
            by_address = {e[0]: e for e in entries(page) if e[0] != "second"}
            for address, instruction, target in instructions:
                e = by_address.get(address)
                check(e is not None and (e[2], e[3]) == (instruction, target),
                      f"{what}: {address} is {e and (e[2], e[3])}, expected {(instruction, target)}")

        # Targets as shown, and the split mark's texts.
        for what, listing, address, text in TARGET_TEXTS:
            shown(page, listing)
            e = {e[0]: e for e in entries(page) if e[0] != "second"}.get(address)
            check(e is not None and e[5] == text, f"{what}: {e and e[5]!r}, expected {text!r}")
        for listing, text in SPLITS:
            shown(page, listing)
            texts = page.js("return [...document.querySelectorAll('#words [data-mark=\"split\"]')].map(m => m.textContent)")
            check(texts == [text], f"{listing!r}: split {texts}, expected {text!r}")

        # The image's words are read as the HEX holds them, low byte first: the second word
        # of a jmp at 0x01FF is the routine's first word.
        result = shown(page, "!1FF 940C\n")
        records = result["stdout"].decode().split("\n")
        first = next(r for r in records if r.startswith(":02040000"))
        routine = first[11:13] + first[9:11]
        words = page.js("return document.querySelector('#words [data-address=\"0x01FF\"] .w-words').textContent")
        check(words == "940C " + routine, f"the image's word at 0x0200 is {routine}: the view shows {words}")

        # The comment check.
        for listing, expected in COMMENTS:
            shown(page, listing)
            texts = page.js("return [...document.querySelectorAll('#words [data-mark=\"comment-differs\"]')].map(m => m.textContent)")
            check(texts == expected, f"comment check on {listing!r}: {texts}, expected {expected}")
        for example in sorted(examples.glob("*.lst")):
            page.open_file(example)
            marked = [m for m in marks_of(page) if m[1] != ["self-loop"]]
            check(marked == [], f"{example.name} carries no mark: {marked}")

        # Each entry's format and cycles: count.lst's, from the manual and the datasheet.
        page.open_file(examples / "count.lst")
        seen = [[e["encoding"], e["cycles"]] for e in page.instructions()]
        expected = [["1100kkkkkkkkkkkk", "2"], ["1110KKKKddddKKKK", "1"], ["1001010kkkkk111kkkkkkkkkkkkkkkkk", "4"],
                    ["1001010ddddd0011", "1"], ["0011KKKKddddKKKK", "1"], ["111101kkkkkkk001", "1/2"],
                    ["1001000ddddd0000kkkkkkkkkkkkkkkk", "2"], ["1111111rrrrr0bbb", "1/2/3"],
                    ["1100kkkkkkkkkkkk", "2"], ["1110KKKKddddKKKK", "1"], ["10111AArrrrrAAAA", "1"],
                    ["1001010011111000", "1"], ["1001010110001000", "1"]]
        check(seen == expected, f"count.lst's formats and cycles: {seen}")
        # Selected, an entry shows its format with its fields and their values.
        driver.find_element(By.CSS_SELECTOR, '#words [data-address="0x0040"]').click()
        fields = page.js("const e = document.querySelector('#words [data-address=\"0x0040\"] .w-encoding');"
                         "return [getComputedStyle(e).display, [...e.querySelectorAll('.field-value')].map(f => f.textContent),"
                         " getComputedStyle(document.querySelector('#words [data-address=\"0x0041\"] .w-encoding')).display]")
        check(fields == ["block", ["K = 0x0", "d = 0x0"], "none"], f"the selected entry's fields: {fields}")
        cycles = [["FFFF", None], ["95D8", None], ["F3F9", "1/2"], ["FDF7", "1/2/3"], ["9508", "4"], ["900C", "2"],
                  ["95E8", None], ["9598", None], ["9700", "2"], ["9100 0100", "2"], ["9AF8", "2"], ["0300", "2"]]
        shown(page, "\n".join(w for w, _ in cycles) + "\n")
        seen = [[e["words"], e["cycles"]] for e in page.instructions()]
        check(seen == cycles, f"cycles (none where the chip lacks it, or the datasheet gives none): {seen}")

        # Instructions the chip lacks: their own formats, fields marked, and their comments
        # checked against the words; a word that is no instruction shows its bits.
        shown(page, "94FB ; des 15\n9007 ; elpm r0, Z+\n9304 ; xch Z, r17\n0001\n")
        seen = [[e["instruction"], e["encoding"]] for e in page.instructions()]
        lacking = [["des 15", "10010100KKKK1011"], ["elpm r0, Z+", "1001000ddddd0111"], ["xch Z, r16", "1001001rrrrr0100"],
                   [".word 0x0001", "0000000000000001"]]
        check(seen == lacking, f"the formats of instructions the chip lacks: {seen}")
        texts = page.js("return [...document.querySelectorAll('#words [data-mark=\"comment-differs\"]')].map(m => m.textContent)")
        check(texts == ['the comment says "xch Z, r17"; the words say "xch Z, r16"'],
              f"comments naming instructions the chip lacks: {texts}")

        # Random listings: every format's 0 and 1 are its words' bits.
        rng = random.Random(32)
        for round in range(3):
            words = [rng.randrange(0x10000) for _ in range(400)] + [0x940E, 0x1234, 0x9100, 0xFFFF, 0x95FD]
            shown(page, "\n".join(f"{w:04X}" for w in words) + "\n")
            # Show all stays on across edits while the view is this long: press it where it is offered.
            page.show_all("words", if_offered=True)
            seen = [[e["encoding"], e["words"]] for e in page.instructions()]
            bad = [(enc, ws) for enc, ws in seen if not bits_agree(enc, [int(w, 16) for w in ws.split()])]
            check(len(seen) > 300 and bad == [], f"random listing {round}: {len(seen)} entries, formats off their words: {bad[:5]}")

        # Pressing entries: only the last pressed is current. A change marks the view busy
        # until its result; "stops here" is no mark in the summary; no words, no entries.
        page.open_file(examples / "hello.lst")
        summary = page.text_of("words-summary")
        check(summary.endswith("none marked."), f"hello.lst's summary counts no marks: {summary!r}")
        for address in ("0x0000", "0x0001", "0x0003"):
            driver.find_element(By.CSS_SELECTOR, f'#words [data-address="{address}"]').click()
        current = page.js("return [...document.querySelectorAll('#words [aria-current]')].map(e => e.dataset.address)")
        check(current == ["0x0003"], f"only the last pressed entry is current: {current}")
        busy = page.js("const t = document.getElementById('listing'); t.value = 'E000\\n';"
                       "t.dispatchEvent(new Event('input', {bubbles: true}));"
                       "return document.getElementById('words').getAttribute('aria-busy');")
        page.wait_result()
        check(busy == "true" and page.js("return document.getElementById('words').getAttribute('aria-busy')") is None,
              f"aria-busy from the change ({busy}) until the result")
        shown(page, "; no words at all\n")
        left = len(page.words())
        check(left == 0 and page.text_of("words-summary") == "The listing holds no words.",
              f"a listing with no words leaves no entries: {left}")

        # A full flash: hello.lst's four words over and over, one group a line, 16,384 words.
        full = "".join("E505 940E 0200 CFFF\n" for _ in range(0x4000 // 4))
        # (How fast it is shown, bench/page.py measures.)
        page.set_text(full)
        page.wait_result()
        part = page.js("const w = document.getElementById('words'); return [w.dataset.shown, w.dataset.total,"
                       " w.querySelectorAll('[data-instruction]').length]")
        check(part == ["256", str(3 * 0x1000), 256], f"a full flash is not shown in part at first: {part}")
        page.show_all("words")
        count, last, loops = page.js(
            "const all = document.querySelectorAll('#words [data-instruction]');"
            "return [all.length, all[all.length - 1].dataset.address,"
            " document.querySelectorAll('#words [data-mark=\"self-loop\"]').length];")
        check((count, last, loops) == (3 * 0x1000, "0x3FFF", 0x1000),
              f"a full flash: {count} instructions, the last at {last}, {loops} self-loops")

    finish("the words view")


if __name__ == "__main__":
    main()
