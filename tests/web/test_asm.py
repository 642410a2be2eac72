#!/usr/bin/python3
"""The instruction field in headless Chromium: typed text to its words, bytes and format, or
the reason it has none; Insert puts the words at the listing's caret with the instruction as
their comment, at the word address the line gets.

Usage: test_asm.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, native, wait_until  # noqa: E402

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


def set_caret(page, listing, caret):
    page.js("const t = document.getElementById('listing'); t.value = arguments[0];"
            "t.dispatchEvent(new Event('input', {bubbles: true}));"
            "const at = arguments[1] === null ? t.value.length : arguments[1]; t.setSelectionRange(at, at);",
            listing, caret)
    page.wait_result()


def answered(page):
    return int(page.js("return document.getElementById('asm-input').dataset.answered || '0'"))


def shown_answer(page, want):
    return page.js("""
        const w = document.getElementById('asm-words'), e = document.getElementById('asm-error');
        if (!w.hidden && w.dataset.text === arguments[0])
          return ['words', {...w.dataset}, Object.fromEntries([...w.querySelectorAll('.field-value')].map(f =>
                    [f.dataset.field, Number(f.dataset.value)])), w.querySelector('.asm-warning') !== null];
        if (!e.hidden && e.dataset.text === arguments[0]) return ['error', e.textContent];
        return null;""", want)


def answer(page, text):
    """Types `text` into the field and waits for its answer: ("words", attributes, fields,
    warned) or ("error", reason)."""
    before = answered(page)
    page.js("const i = document.getElementById('asm-input'); i.value = arguments[0];"
            "i.dispatchEvent(new Event('input', {bubbles: true}));", text)
    # The answer for this text: the select event of a caret set just before (set_caret's, the
    # test's) may have asked for the field's earlier text, and its answer come first (WebKit's
    # is quick enough to, now and then).
    wait_until(lambda: answered(page) > before and shown_answer(page, text.strip()) is not None)
    return shown_answer(page, text.strip())


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)

        for text, listing, caret, words, bytes_, address, target, encoding, fields, warns in SPELLINGS:
            set_caret(page, listing, caret)
            a = answer(page, text)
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
        a = answer(page, "call 0x400")
        check(a and a[1].get("cycles") == "4", f"call takes 4 cycles: {a}")

        # Every entry of the words view typed back, with the caret at the start of its line
        # (so at its address), gives its words.
        for example in ("count.lst", "hello.lst", "first_use.lst"):
            text = (source / "examples" / example).read_text()
            set_caret(page, text, 0)
            seen = page.js("return [...document.querySelectorAll('#words [data-instruction]')].map(e =>"
                           " [Number(e.dataset.line), e.dataset.address, e.dataset.instruction, e.querySelector('.w-words').textContent])")
            starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]
            for line, address, instruction, words in seen:
                page.js("document.getElementById('listing').setSelectionRange(arguments[0], arguments[0])", starts[line - 1])
                a = answer(page, instruction)
                check(a and a[0] == "words" and (a[1].get("words"), a[1].get("address")) == (words, address),
                      f"{example} line {line}: {instruction!r} typed back at {address}: {a and a[1]}, expected {words}")

        for text, reason in REFUSALS:
            a = answer(page, text)
            check(a and a[0] == "error" and reason in a[1], f"{text!r} is refused with {reason!r}: {a}")
            check(page.js("return document.getElementById('asm-insert').disabled"), f"{text!r}: Insert disabled")

        for listing, caret, text, after in INSERTS:
            set_caret(page, listing, caret)
            a = answer(page, text)
            check(a is not None and a[0] == "words", f"{text!r} in {listing!r}: {a}")
            driver.find_element(By.ID, "asm-insert").click()
            result = page.wait_result()
            value = page.js("return document.getElementById('listing').value")
            check(value == after, f"Insert {text!r} into {listing!r} at {caret}: {value!r}, expected {after!r}")
            check(result is not None and result["stdout"] == native(program, value.encode())[0],
                  f"Insert {text!r}: the listing converts as the program converts it")
            # The inserted comment says what the words say.
            differs = page.js("return document.querySelectorAll('#words [data-mark=\"comment-differs\"]').length")
            check(differs == 0, f"Insert {text!r}: its comment agrees with its words")
            line_end = value.index("\n", len(value) - len(after) + after.index(text)) + 1
            check(page.js("return document.getElementById('listing').selectionStart") == line_end,
                  f"Insert {text!r}: the caret after the inserted line")

        # A refused instruction inserts nothing, even with Insert pressed; Enter in the field
        # inserts.
        set_caret(page, "E000\n", None)
        answer(page, "frob")
        before = answered(page)
        page.js("const b = document.getElementById('asm-insert'); b.disabled = false; b.click();")
        wait_until(lambda: answered(page) > before)
        check(page.js("return document.getElementById('listing').value") == "E000\n", "a refused instruction inserts nothing")
        answer(page, "sleep")
        driver.find_element(By.ID, "asm-input").send_keys("\n")
        page.wait_result()
        value = page.js("return document.getElementById('listing').value")
        check(value == "E000\n9588            ; 0x0001  sleep\n", f"Enter inserts: {value!r}")

        panel = driver.find_element(By.ID, "asm-panel")
        answer(page, "ldi r16, 0x55")
        driver.execute_script("arguments[0].scrollIntoView()", panel)
        panel.screenshot(str(out / "asm-field.png"))

    finish("the instruction field")


if __name__ == "__main__":
    main()
