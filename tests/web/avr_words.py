"""The few AVR instructions the page tests write listings with, encoded here from the opcode
table of the AVR instruction set manual (each pattern in its comment, high bit first), apart
from the converter's own encoder: test_asm.py checks these against the instruction field and
against KNOWN. A one-word instruction gives its word, a two-word one the list of both.

d and r are register numbers, K an immediate, A an I/O address, b a bit, k a word offset
(relative forms) or address (lds, sts, call).
"""

# Rd, Rr: 0000 11rd dddd rrrr and the like, the high bits naming the operation.
TWO_REGISTER = {"add": 0x0C00, "adc": 0x1C00, "sub": 0x1800, "sbc": 0x0800, "and": 0x2000, "or": 0x2800,
                "eor": 0x2400, "mov": 0x2C00, "cp": 0x1400, "cpc": 0x0400, "mul": 0x9C00}
# Rd: 1001 010d dddd xxxx, the low four bits naming the operation.
ONE_REGISTER = {"com": 0x9400, "neg": 0x9401, "swap": 0x9402, "inc": 0x9403, "asr": 0x9405, "lsr": 0x9406,
                "ror": 0x9407, "dec": 0x940A}
# Rd (16-31), K: xxxx KKKK dddd KKKK.
IMMEDIATE = {"subi": 0x5000, "sbci": 0x4000, "andi": 0x7000, "ori": 0x6000, "cpi": 0x3000, "ldi": 0xE000}

NOP, CLI, SEI, SLEEP, RET, RETI = 0x0000, 0x94F8, 0x9478, 0x9588, 0x9508, 0x9518


def two_register(name, d, r):
    return TWO_REGISTER[name] | ((r & 0x10) << 5) | (d << 4) | (r & 0x0F)


def one_register(name, d):
    return ONE_REGISTER[name] | (d << 4)


def immediate(name, d, k):
    assert 16 <= d <= 31, f"{name} takes r16 to r31, not r{d}"
    return IMMEDIATE[name] | ((k & 0xF0) << 4) | ((d - 16) << 4) | (k & 0x0F)


def ldi(d, k): return immediate("ldi", d, k)
def cpi(d, k): return immediate("cpi", d, k)
def andi(d, k): return immediate("andi", d, k)
def mov(d, r): return two_register("mov", d, r)
def inc(d): return one_register("inc", d)
def dec(d): return one_register("dec", d)
def movw(d, r): return 0x0100 | ((d // 2) << 4) | (r // 2)                 # 0000 0001 dddd rrrr (pairs)
def adiw(p, k): return 0x9600 | ((k & 0x30) << 2) | (((p - 24) // 2) << 4) | (k & 0x0F)  # 1001 0110 KKdd KKKK
def sbiw(p, k): return 0x9700 | ((k & 0x30) << 2) | (((p - 24) // 2) << 4) | (k & 0x0F)  # 1001 0111 KKdd KKKK
def sbi(a, b): return 0x9A00 | (a << 3) | b                                # 1001 1010 AAAA Abbb
def cbi(a, b): return 0x9800 | (a << 3) | b                                # 1001 1000 AAAA Abbb
def out(a, r): return 0xB800 | ((a & 0x30) << 5) | (r << 4) | (a & 0x0F)   # 1011 1AAr rrrr AAAA
def in_(d, a): return 0xB000 | ((a & 0x30) << 5) | (d << 4) | (a & 0x0F)   # 1011 0AAd dddd AAAA
def sbrs(r, b): return 0xFE00 | (r << 4) | b                               # 1111 111r rrrr 0bbb
def sbrc(r, b): return 0xFC00 | (r << 4) | b                               # 1111 110r rrrr 0bbb
def sbis(a, b): return 0x9B00 | (a << 3) | b                               # 1001 1011 AAAA Abbb
def brne(k): return 0xF401 | ((k & 0x7F) << 3)                             # 1111 01kk kkkk k001
def rjmp(k): return 0xC000 | (k & 0x0FFF)                                  # 1100 kkkk kkkk kkkk
def rcall(k): return 0xD000 | (k & 0x0FFF)                                 # 1101 kkkk kkkk kkkk
def lds(d, k): return [0x9000 | (d << 4), k]                               # 1001 000d dddd 0000, k
def sts(k, r): return [0x9200 | (r << 4), k]                               # 1001 001r rrrr 0000, k
def call(k): return [0x940E | ((k >> 17) << 4) | ((k >> 16) & 1), k & 0xFFFF]  # 1001 010k kkkk 111k, k
def jmp(k): return [0x940C | ((k >> 17) << 4) | ((k >> 16) & 1), k & 0xFFFF]   # 1001 010k kkkk 110k, k


def words_of(item):
    """A word or a list of words, as a list."""
    return item if isinstance(item, list) else [item]


def listing(title, *items):
    """A listing from (word or [words], comment) pairs, one line each, after a title line."""
    lines = [f"; {title}"]
    for words, text in items:
        lines.append(f"{' '.join(f'{w:04X}' for w in words_of(words)):<10} ; {text}")
    return "\n".join(lines) + "\n"


def line_with(text, comment):
    """The line (from 1) that ends with the comment."""
    return next(i for i, line in enumerate(text.splitlines(), 1) if line.endswith("; " + comment))


# Words the listings of this tree hold, written out by hand: the encoder must give them.
KNOWN = [(ldi(16, 5), 0xE005), (out(0x33, 16), 0xBF03), (rjmp(-1), 0xCFFF), (sbrs(17, 6), 0xFF16),
         (lds(17, 0xC0), [0x9110, 0x00C0]), (sts(0xC6, 16), [0x9300, 0x00C6]), (call(0x200), [0x940E, 0x0200]),
         (brne(-2), 0xF7F1), (dec(17), 0x951A), (inc(16), 0x9503), (cpi(16, 2), 0x3002), (sbiw(24, 1), 0x9701),
         (sbi(0x04, 5), 0x9A25), (cbi(0x05, 5), 0x982D), (in_(19, 0x26), 0xB536), (mov(16, 17), 0x2F01),
         (movw(30, 24), 0x01FC), (andi(17, 0x88), 0x7818), (adiw(30, 63), 0x96FF)]
