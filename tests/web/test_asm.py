#!/usr/bin/python3
"""The instruction field in headless Chromium: typed text to its words, bytes and format, or
the reason it has none; Insert puts the words at the listing's caret with the instruction as
their comment, at the word address the line gets.

Usage: test_asm.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import AsmField, Browser, By, Page, arguments, check, finish, native  # noqa: E402
import avr_words as w  # noqa: E402

# (text, listing, caret, data-words, data-bytes, data-address, data-target, data-encoding,
#  {field: value}, warns): the words from the instruction set manual; caret None is the end.
SPELLINGS = [
    ("ldi r16, 0x55", "", None, "E505", "05 E5", "0x0000", None, "1110KKKKddddKKKK", {"K": 0x55, "d": 0}, False),
    ("  LDI  R16 ,85 ", "", None, "E505", "05 E5", "0x0000", None, None, None, False),
    ("ldi r16, 0125", "", None, "E505", "05 E5", "0x0000", None, None, None, False),
    ("ldi r16, -1", "", None, "EF0F", "0F EF", "0x0000", None, None, {"K": 0xFF, "d": 0}, False),
    ("add r24, r0", "", None, "0D80", "80 0D", "0x0000", None, "000011rdddddrrrr", {"r": 0, "d": 24}, False),
    ("ret", "", None, "9508", "08 95", "0x0000", None, "1001010100001000", {}, False),
    ("lsl r16", "", None, "0F00", "00 0F", "0x0000", None, None, None, False),
    ("cbr r16, 0x0F", "", None, "7F00", "00 7F", "0x0000", None, None, {"K": 0xF0, "d": 0}, False),
    ("call 0x400", "!41\n", None, "940E 0200", "0E 94 00 02", "0x0041", "0x0200",
     "1001010kkkkk111kkkkkkkkkkkkkkkkk", {"k": 0x200}, False),
    ("rjmp 0x80", "!40\nE000\n", None, "CFFE", "FE CF", "0x0041", "0x0040", None, {"k": 0xFFE}, False),
    ("brne 0x82", "!45\n", None, "F7D9", "D9 F7", "0x0045", "0x0041", None, None, False),
    ("rjmp .-2", "E000\nE000\n", 5, "CFFF", "FF CF", "0x0001", "0x0001", None, None, False),
    ("ldd r16, Y+5", "", None, "810D", "0D 81", "0x0000", None, "10q0qq0ddddd1qqq", {"q": 5, "d": 16}, False),
    ("ld r26, X+", "", None, "91AD", "AD 91", "0x0000", None, None, None, True),
]

# (text, a part of the reason)
REFUSALS = [
    ("ldi r16, -129", "ldi's constant must be from 0 to 255 (0xFF), or -128 to -1: -129 is out of range"),
    ("ldi r15, 1", "ldi takes r16 to r31, not r15"),
    ("rjmp .+4096", "rjmp reaches .-4096 to .+4094"),
    ("breq .+3", "counts bytes and must be even"),
    ("lds r16, 0x10000", "from 0 to 65535 (0xFFFF)"),
    ("frob r1", 'unknown mnemonic "frob"'),
    ("elpm", "the ATmega328P has no elpm"),
    ("xch Z, r16", "the ATmega328P has no xch"),
]

# (listing, caret, text, the listing after Insert): before the caret's line when the caret
# starts it, else after it; the comment's address is the one the line gets.
INSERTS = [
    ("E000\n9588\n", 5, "inc r16", "E000\n9503            ; 0x0001  inc r16\n9588\n"),
    ("E000\n9588\n", 2, "inc r16", "E000\n9503            ; 0x0001  inc r16\n9588\n"),
    ("E000\n9588\n", 0, "inc r16", "9503            ; 0x0000  inc r16\nE000\n9588\n"),
    ("E000", None, "inc r16", "E000\n9503            ; 0x0001  inc r16\n"),
    ("!40\n", None, "call 0x400", "!40\n940E 0200       ; 0x0040  call 0x400\n"),
    ("!40\nE000\n", None, "rjmp 0x80", "!40\nE000\nCFFE            ; 0x0041  rjmp 0x80\n"),
    ("ZZZZ\n", None, "inc r16", "ZZZZ\n9503            ; inc r16\n"),
]


# (text, the words of avr_words, the tests' own encoder): the instructions the page tests write
# their listings with, each as the instruction field spells it (at word 0: relative targets
# from there, call's a byte address).
TESTS_WORDS = [
    ("ldi r16, 0x05", w.ldi(16, 5)), ("ldi r31, 0xFF", w.ldi(31, 0xFF)), ("cpi r18, 192", w.cpi(18, 192)),
    ("andi r17, 0x88", w.andi(17, 0x88)), ("subi r20, 7", w.immediate("subi", 20, 7)),
    ("sbci r21, 0x80", w.immediate("sbci", 21, 0x80)), ("ori r30, 0x0F", w.immediate("ori", 30, 0x0F)),
    ("add r1, r31", w.two_register("add", 1, 31)), ("adc r16, r0", w.two_register("adc", 16, 0)),
    ("sub r31, r17", w.two_register("sub", 31, 17)), ("sbc r2, r3", w.two_register("sbc", 2, 3)),
    ("and r20, r21", w.two_register("and", 20, 21)), ("or r0, r16", w.two_register("or", 0, 16)),
    ("eor r29, r30", w.two_register("eor", 29, 30)), ("mov r16, r17", w.mov(16, 17)),
    ("cp r5, r25", w.two_register("cp", 5, 25)), ("cpc r18, r19", w.two_register("cpc", 18, 19)),
    ("mul r7, r23", w.two_register("mul", 7, 23)),
    ("com r0", w.one_register("com", 0)), ("neg r31", w.one_register("neg", 31)), ("swap r16", w.one_register("swap", 16)),
    ("inc r18", w.inc(18)), ("asr r9", w.one_register("asr", 9)), ("lsr r24", w.one_register("lsr", 24)),
    ("ror r25", w.one_register("ror", 25)), ("dec r19", w.dec(19)),
    ("movw r30, r24", w.movw(30, 24)), ("movw r0, r2", w.movw(0, 2)),
    ("adiw r30, 63", w.adiw(30, 63)), ("sbiw r24, 1", w.sbiw(24, 1)), ("sbiw r26, 40", w.sbiw(26, 40)),
    ("sbi 0x04, 5", w.sbi(0x04, 5)), ("cbi 0x1F, 7", w.cbi(0x1F, 7)), ("out 0x33, r16", w.out(0x33, 16)),
    ("out 0x3F, r31", w.out(0x3F, 31)), ("in r19, 0x26", w.in_(19, 0x26)), ("sbrs r17, 7", w.sbrs(17, 7)),
    ("brne .-4", w.brne(-2)), ("brne .+126", w.brne(63)), ("rjmp .-18", w.rjmp(-9)), ("rjmp .+0", w.rjmp(0)),
    ("lds r17, 0x00C0", w.lds(17, 0xC0)), ("sts 0x08A0, r31", w.sts(0x8A0, 31)), ("call 0x400", w.call(0x200)),
    ("nop", w.NOP), ("cli", w.CLI), ("sei", w.SEI), ("sleep", w.SLEEP), ("ret", w.RET), ("reti", w.RETI),
]


def set_caret(page, listing, caret):
    page.set_text_at(listing, caret)
    page.wait_result()


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        field = AsmField(page)

        for text, listing, caret, words, bytes_, address, target, encoding, fields, warns in SPELLINGS:
            set_caret(page, listing, caret)
            a = field.answer(text)
            if not check(a and a[0] == "words", f"{text!r} encodes: {a}"):
                continue
            _, d, shown_fields, warned = a
            check((d.get("words"), d.get("bytes"), d.get("address"), d.get("target")) == (words, bytes_, address, target),
                  f"{text!r}: {d}, expected {(words, bytes_, address, target)}")
            bits = "".join(format(int(w, 16), "016b") for w in words.split())
            enc = d.get("encoding", "")
            check(len(enc) == len(bits) and all(c == b for c, b in zip(enc, bits) if c in "01"),
                  f"{text!r}: the format {enc} has the words' bits")
            if encoding is not None:
                check(enc == encoding, f"{text!r}: format {enc}, expected {encoding}")
            if fields is not None:
                check(shown_fields == fields, f"{text!r}: fields {shown_fields}, expected {fields}")
            check(warned == warns, f"{text!r}: a warning {'missing' if warns else 'shown'}")
        a = field.answer("call 0x400")
        check(a and a[1].get("cycles") == "4", f"call takes 4 cycles: {a}")

        # The tests' own encoder gives the words the field gives, and the words of this tree's
        # listings written out by hand.
        for got, want in w.KNOWN:
            check(got == want, f"avr_words encodes {got}, not {want}")
        set_caret(page, "", None)
        for text, words in TESTS_WORDS:
            a = field.answer(text)
            want = " ".join(f"{x:04X}" for x in w.words_of(words))
            check(a and a[0] == "words" and a[1].get("words") == want,
                  f"{text!r}: the field gives {a and a[1].get('words')}, avr_words {want}")

        # Every entry of the words view typed back, with the caret at the start of its line
        # (so at its address), gives its words.
        for example in ("count.lst", "hello.lst", "first_use.lst"):
            text = (source / "examples" / example).read_text()
            set_caret(page, text, 0)
            seen = [[e["line"], e["address"], e["instruction"], e["words"]] for e in page.instructions()]
            starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]
            for line, address, instruction, words in seen:
                page.set_caret(starts[line - 1])
                a = field.answer(instruction)
                check(a and a[0] == "words" and (a[1].get("words"), a[1].get("address")) == (words, address),
                      f"{example} line {line}: {instruction!r} typed back at {address}: {a and a[1]}, expected {words}")

        for text, reason in REFUSALS:
            a = field.answer(text)
            check(a and a[0] == "error" and reason in a[1], f"{text!r} is refused with {reason!r}: {a}")
            check(field.insert_disabled(), f"{text!r}: Insert disabled")

        for listing, caret, text, after in INSERTS:
            set_caret(page, listing, caret)
            a = field.answer(text)
            check(a is not None and a[0] == "words", f"{text!r} in {listing!r}: {a}")
            result = field.insert()
            value = page.listing()
            check(value == after, f"Insert {text!r} into {listing!r} at {caret}: {value!r}, expected {after!r}")
            check(result is not None and result["stdout"] == native(program, value.encode())[0],
                  f"Insert {text!r}: the listing converts as the program converts it")
            # The inserted comment says what the words say.
            differs = page.js("return document.querySelectorAll('#words [data-mark=\"comment-differs\"]').length")
            check(differs == 0, f"Insert {text!r}: its comment agrees with its words")
            line_end = value.index("\n", len(value) - len(after) + after.index(text)) + 1
            check(page.caret() == line_end,
                  f"Insert {text!r}: the caret after the inserted line")

        # A refused instruction inserts nothing, even with Insert pressed; Enter in the field
        # inserts.
        set_caret(page, "E000\n", None)
        field.answer("frob")
        before = field.answered()
        page.js("const b = document.getElementById('asm-insert'); b.disabled = false; b.click();")
        field.wait_answer(before)
        check(page.listing() == "E000\n", "a refused instruction inserts nothing")
        field.answer("sleep")
        field.enter()
        value = page.listing()
        check(value == "E000\n9588            ; 0x0001  sleep\n", f"Enter inserts: {value!r}")

        panel = driver.find_element(By.ID, "asm-panel")
        field.answer("ldi r16, 0x55")
        driver.execute_script("arguments[0].scrollIntoView()", panel)
        panel.screenshot(str(out / "asm-field.png"))

    finish("the instruction field")


if __name__ == "__main__":
    main()
