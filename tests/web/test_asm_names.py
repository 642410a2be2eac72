#!/usr/bin/python3
"""The instruction field reading what avr-as reads, and the words view naming I/O registers,
in headless Chromium: a trailing comment, characters, expressions, byte operators and the
ATmega328P's names typed into the field give the words avr-as gives them (the expected words
are the instruction set manual's, written out here); what avr-as refuses or cuts is refused
with its reason; and the words view names the register of an I/O or data address.

Usage: test_asm_names.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import AsmField, Browser, Page, arguments, check, finish, native  # noqa: E402

# (text, data-words, warns), at word 0. The names are avr-libc's with __SFR_OFFSET 0:
# PORTB 0x05, DDRB 0x04, UCSR0B 0xC1, TXEN0 3, RXEN0 4, PB5 5, RAMEND 0x08FF.
SPELLINGS = [
    ("mov r16,r17 ; copy", "2F01", False),
    ("ldi r16, 'A'", "E401", False),
    ("ldi r16, ';' ; the semicolon", "E30B", False),
    ("ldi r16, '\\n'", "E00A", False),
    ("ldi r16, '\\0'", "E300", True),       # avr-as reads it as the character 0
    ("ldi r16, lo8(1249)", "EE01", False),  # 1249 is 0x04E1
    ("ldi r16, hi8(1249)", "E004", False),
    ("ldi r31, hi8(RAMEND)", "E0F8", False),
    ("ldi r16, pm_lo8(0x1234)", "E10A", False),
    ("ldi r16, 1<<5", "E200", False),
    ("ldi r16, (1<<TXEN0)", "E008", False),
    ("ldi r16, (1<<TXEN0)|(1<<RXEN0)", "E108", False),
    ("ldi r16, 1+2", "E003", False),
    ("ldi r16, 1+2<<3", "E101", False),     # avr-as: << before +, 17
    ("ldi r16, ~0x20", "ED0F", False),
    ("sbiw YL, 1", "9721", False),
    ("mov XH, r1", "2DB1", False),
    ("out PORTB, r16", "B905", False),
    ("sbi DDRB, PB5", "9A25", False),
    ("sts UCSR0B, r16", "9300 00C1", False),
    ("lds r16, PORTB", "9100 0005", True),  # data address 0x05 is r5
]

# (text, a part of the reason)
REFUSALS = [
    ("mov r16,r17 # copy", "is no register"),
    ("ldi r16, lo8(1)+1", "lo8() must be the whole operand"),
    ("adiw r24, lo8(5)", "adiw takes no lo8()"),
    ("ldi r16, 255+1", "255+1 (256) is out of range"),
    ("ldi r16, 1/0", "a division by zero"),
    ("ldi r16, portb", "avr-libc's names are written in capitals, PORTB"),
    ("out UCSR0B, r16", "UCSR0B is at data address 0xC1, beyond the I/O space: lds and sts reach it"),
    ("ldi r16, 'AB'", "is left over"),
]

# A listing whose words address registers: (line, data-instruction, data-io, the text shown
# in .w-ins). The words from the manual: out 0x05, r16 is B905; sbi 0x04, 5 is 9A25.
NAMED = "B905\n9A25\nB70F\n9300 00C1\n9100 0100\nBF01\nE005\n"
NAMED_ENTRIES = [
    (1, "out 0x05, r16", "PORTB", "out 0x05 (PORTB), r16"),
    (2, "sbi 0x04, 5", "DDRB", "sbi 0x04 (DDRB), 5"),
    (3, "in r16, 0x3f", "SREG", "in r16, 0x3f (SREG)"),
    (4, "sts 0x00C1, r16", "UCSR0B", "sts 0x00C1 (UCSR0B), r16"),
    (5, "lds r16, 0x0100", None, "lds r16, 0x0100"),
    (6, "out 0x31, r16", None, "out 0x31, r16"),
    (7, "ldi r16, 0x05", None, "ldi r16, 0x05"),
]


def main():
    page_path, program, source, out = arguments(__doc__)
    with Browser() as driver:
        page = Page(driver, page_path)
        field = AsmField(page)
        page.set_text_at("", None)
        page.wait_result()

        for text, words, warns in SPELLINGS:
            a = field.answer(text)
            if not check(a and a[0] == "words", f"{text!r} encodes: {a}"):
                continue
            check(a[1].get("words") == words, f"{text!r}: {a[1].get('words')}, expected {words}")
            check(a[3] == warns, f"{text!r}: a warning {'missing' if warns else 'shown'}")

        for text, reason in REFUSALS:
            a = field.answer(text)
            check(a and a[0] == "error" and reason in a[1], f"{text!r} is refused with {reason!r}: {a}")
            check(field.insert_disabled(), f"{text!r}: Insert disabled")

        # Inserted with its own comment, the line converts as the program converts it, and the
        # words view reads the comment back as the same instruction, the register named.
        for text, line in [("out PORTB, r16 ; the LED", "B905            ; 0x0000  out PORTB, r16 ; the LED\n"),
                           ("ldi r16, 'A'", "E401            ; 0x0000  ldi r16, 'A'\n"),
                           ("ldi r16, 1 + 2", "E003            ; 0x0000  ldi r16, 1 + 2\n")]:
            page.set_text_at("", None)
            page.wait_result()
            field.answer(text)
            result = field.insert()
            value = page.listing()
            check(value == line, f"Insert {text!r}: {value!r}, expected {line!r}")
            check(result is not None and result["stdout"] == native(program, value.encode())[0],
                  f"Insert {text!r}: the listing converts as the program converts it")
            [entry] = page.instructions()
            check(entry["marks"] == [], f"Insert {text!r}: its comment agrees with its words: {entry}")
        check(page.instructions()[0]["io"] is None, "ldi names no register")

        # The words view names the registers, in the entry and in its aria-label.
        page.type_text(NAMED)
        seen = [(e["line"], e["instruction"], e["io"], e["ins"]) for e in page.instructions()]
        check(seen == NAMED_ENTRIES, f"the registers named: {seen}")
        for e in page.instructions():
            shown = e["ins"]
            check(e["label"].startswith(f"Line {e['line']}, {e['address']}: {shown}"),
                  f"line {e['line']}'s aria-label says {shown!r}: {e['label']!r}")
            check(e["io_text"] == (f" ({e['io']})" if e["io"] else None), f"line {e['line']}'s .w-io: {e['io_text']!r}")
        # A comment that spells the register by name is checked against the words.
        page.type_text("B905 ; out PORTB, r16\nB904 ; out PORTB, r16\n")
        marks = [e["marks"] for e in page.instructions()]
        check(marks == [[], ["comment-differs"]], f"comments with names checked: {marks}")

    finish("the instruction field's avr-as spellings and the words view's register names")


if __name__ == "__main__":
    main()
