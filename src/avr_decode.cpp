// The decoder: one table of encodings, tried in order, the first match wins. The order is
// avr-objdump's, which is what makes `add r16, r16` win over `lsl r16` and `brcs` over `brlo`,
// and it decodes, as avr-objdump -m avr5 does, a few instructions of larger and newer chips.

#include "avr_decode.hpp"

#include <cstdio>

namespace tamsel {

namespace {

// Operand kinds. Registers: 'r' bits 8-4, 'R' bits 9 and 3-0; 'd'/'D' r16-r31 from bits 7-4
// or 3-0; 'a'/'A' r16-r23 from bits 6-4 or 2-0; 'v'/'V' even registers from bits 7-4 or
// 3-0; 'w' r24, r26, r28 or r30. Numbers: 'M' 8-bit constant, 'K' 6-bit constant, 'P' 6-bit
// I/O address, 'p' 5-bit I/O address, 's' bit 2-0, 'S' bit 6-4, 'E' 4-bit round number.
// Memory: 'i' the next word as data address, 'e' X, Y or Z with their +/- forms, 'b' Y or Z
// with a displacement, 'z' Z with a + where the encoding has one ('+' in the pattern).
// Targets: 'l' 7-bit and 'L' 12-bit relative, 'h' 22-bit absolute with the next word.
struct Form {
    const char* mnemonic;
    const char* operands;  // up to two kinds, no separator
    std::uint16_t mask;    // the pattern's fixed bits
    std::uint16_t bits;
    std::uint16_t plus;  // the bit that the pattern's '+' stands on, or 0
    bool on_chip;
    bool plain_at_zero;  // with a displacement of 0 it is the next form (ldd Y+0 is ld Y)
};

// Patterns give the 16 bits high first: '0' and '1' are fixed, anything else is free.
constexpr Form form(const char* mnemonic, const char* operands, const char* pattern,
                    bool on_chip = true, bool plain_at_zero = false) {
    std::uint16_t mask = 0, bits = 0, plus = 0;
    for (int i = 0; i < 16; ++i) {
        const auto bit = static_cast<std::uint16_t>(1u << (15 - i));
        if (pattern[i] == '0' || pattern[i] == '1') mask = static_cast<std::uint16_t>(mask | bit);
        if (pattern[i] == '1') bits = static_cast<std::uint16_t>(bits | bit);
        if (pattern[i] == '+') plus = bit;
    }
    return Form{mnemonic, operands, mask, bits, plus, on_chip, plain_at_zero};
}

// For on_chip: the ATmega328P lacks it.
constexpr bool absent = false;

constexpr Form forms[] = {
    form("clc", "", "1001010010001000"),
    form("clh", "", "1001010011011000"),
    form("cli", "", "1001010011111000"),
    form("cln", "", "1001010010101000"),
    form("cls", "", "1001010011001000"),
    form("clt", "", "1001010011101000"),
    form("clv", "", "1001010010111000"),
    form("clz", "", "1001010010011000"),
    form("sec", "", "1001010000001000"),
    form("seh", "", "1001010001011000"),
    form("sei", "", "1001010001111000"),
    form("sen", "", "1001010000101000"),
    form("ses", "", "1001010001001000"),
    form("set", "", "1001010001101000"),
    form("sev", "", "1001010000111000"),
    form("sez", "", "1001010000011000"),
    form("icall", "", "1001010100001001"),
    form("ijmp", "", "1001010000001001"),
    form("lpm", "", "1001010111001000"),
    form("lpm", "rz", "1001000rrrrr010+"),
    form("elpm", "", "1001010111011000", absent),
    form("elpm", "rz", "1001000rrrrr011+", absent),
    form("nop", "", "0000000000000000"),
    form("ret", "", "1001010100001000"),
    form("reti", "", "1001010100011000"),
    form("sleep", "", "1001010110001000"),
    form("break", "", "1001010110011000"),
    form("wdr", "", "1001010110101000"),
    form("spm", "", "1001010111101000"),
    form("spm", "z", "10010101111+1000", absent),
    form("adc", "rR", "000111Rrrrrrrrrr"),
    form("add", "rR", "000011Rrrrrrrrrr"),
    form("and", "rR", "001000Rrrrrrrrrr"),
    form("cp", "rR", "000101Rrrrrrrrrr"),
    form("cpc", "rR", "000001Rrrrrrrrrr"),
    form("cpse", "rR", "000100Rrrrrrrrrr"),
    form("eor", "rR", "001001Rrrrrrrrrr"),
    form("mov", "rR", "001011Rrrrrrrrrr"),
    form("mul", "rR", "100111Rrrrrrrrrr"),
    form("or", "rR", "001010Rrrrrrrrrr"),
    form("sbc", "rR", "000010Rrrrrrrrrr"),
    form("sub", "rR", "000110Rrrrrrrrrr"),
    form("andi", "dM", "0111MMMMddddMMMM"),
    form("ldi", "dM", "1110MMMMddddMMMM"),
    form("ori", "dM", "0110MMMMddddMMMM"),
    form("cpi", "dM", "0011MMMMddddMMMM"),
    form("sbci", "dM", "0100MMMMddddMMMM"),
    form("subi", "dM", "0101MMMMddddMMMM"),
    form("sbrc", "rs", "1111110rrrrr0sss"),
    form("sbrs", "rs", "1111111rrrrr0sss"),
    form("bld", "rs", "1111100rrrrr0sss"),
    form("bst", "rs", "1111101rrrrr0sss"),
    form("in", "rP", "10110PPrrrrrPPPP"),
    form("out", "Pr", "10111PPrrrrrPPPP"),
    form("adiw", "wK", "10010110KKwwKKKK"),
    form("sbiw", "wK", "10010111KKwwKKKK"),
    form("cbi", "ps", "10011000pppppsss"),
    form("sbi", "ps", "10011010pppppsss"),
    form("sbic", "ps", "10011001pppppsss"),
    form("sbis", "ps", "10011011pppppsss"),
    form("brcc", "l", "111101lllllll000"),
    form("brcs", "l", "111100lllllll000"),
    form("breq", "l", "111100lllllll001"),
    form("brge", "l", "111101lllllll100"),
    form("brhc", "l", "111101lllllll101"),
    form("brhs", "l", "111100lllllll101"),
    form("brid", "l", "111101lllllll111"),
    form("brie", "l", "111100lllllll111"),
    form("brlt", "l", "111100lllllll100"),
    form("brmi", "l", "111100lllllll010"),
    form("brne", "l", "111101lllllll001"),
    form("brpl", "l", "111101lllllll010"),
    form("brtc", "l", "111101lllllll110"),
    form("brts", "l", "111100lllllll110"),
    form("brvc", "l", "111101lllllll011"),
    form("brvs", "l", "111100lllllll011"),
    form("rcall", "L", "1101LLLLLLLLLLLL"),
    form("rjmp", "L", "1100LLLLLLLLLLLL"),
    form("call", "h", "1001010hhhhh111h"),
    form("jmp", "h", "1001010hhhhh110h"),
    form("asr", "r", "1001010rrrrr0101"),
    form("com", "r", "1001010rrrrr0000"),
    form("dec", "r", "1001010rrrrr1010"),
    form("inc", "r", "1001010rrrrr0011"),
    form("lsr", "r", "1001010rrrrr0110"),
    form("neg", "r", "1001010rrrrr0001"),
    form("pop", "r", "1001000rrrrr1111"),
    form("push", "r", "1001001rrrrr1111"),
    form("ror", "r", "1001010rrrrr0111"),
    form("swap", "r", "1001010rrrrr0010"),
    form("movw", "vV", "00000001vvvvVVVV"),
    form("muls", "dD", "00000010ddddDDDD"),
    form("mulsu", "aA", "000000110aaa0AAA"),
    form("fmul", "aA", "000000110aaa1AAA"),
    form("fmuls", "aA", "000000111aaa0AAA"),
    form("fmulsu", "aA", "000000111aaa1AAA"),
    form("sts", "ir", "1001001rrrrr0000"),
    form("lds", "ri", "1001000rrrrr0000"),
    form("eicall", "", "1001010100011001", absent),
    form("eijmp", "", "1001010000011001", absent),
    form("des", "E", "10010100EEEE1011", absent),
    form("lac", "zr", "1001001rrrrr0110", absent),
    form("las", "zr", "1001001rrrrr0101", absent),
    form("lat", "zr", "1001001rrrrr0111", absent),
    form("xch", "zr", "1001001rrrrr0100", absent),
    form("ldd", "rb", "10b0bb0rrrrrbbbb", true, true),
    form("ld", "re", "100-000rrrrr----"),
    form("std", "br", "10b0bb1rrrrrbbbb", true, true),
    form("st", "er", "100-001rrrrr----"),
};

constexpr std::size_t form_count = sizeof forms / sizeof forms[0];

// 'e': the pointer register and its mode, from bits 12 and 3-0; others are no instruction.
const char* pointer_name(std::uint16_t word) {
    switch (word & 0x100Fu) {
        case 0x0000: return "Z";
        case 0x1001: return "Z+";
        case 0x1002: return "-Z";
        case 0x0008: return "Y";
        case 0x1009: return "Y+";
        case 0x100A: return "-Y";
        case 0x100C: return "X";
        case 0x100D: return "X+";
        case 0x100E: return "-X";
        default: return nullptr;
    }
}

unsigned field(std::uint16_t word, unsigned shift, unsigned width) {
    return (static_cast<unsigned>(word) >> shift) & ((1u << width) - 1u);
}

int sign_extend(unsigned value, unsigned width) {
    const auto half = static_cast<int>(1u << (width - 1));
    return static_cast<int>(value) >= half ? static_cast<int>(value) - 2 * half
                                           : static_cast<int>(value);
}

// Writes one operand into `out` (room for `size` characters and the NUL); false when the
// word is no instruction after all.
bool format_operand(char kind, const Form& f, std::uint16_t word, std::uint16_t next,
                    std::int32_t address, char* out, std::size_t size, Instruction& decoded) {
    unsigned n = 0;
    const char* name = nullptr;
    int relative = 0;
    switch (kind) {
        case 'r': n = field(word, 4, 5); break;
        case 'R': n = field(word, 0, 4) | field(word, 9, 1) << 4; break;
        case 'd': n = 16 + field(word, 4, 4); break;
        case 'D': n = 16 + field(word, 0, 4); break;
        case 'a': n = 16 + field(word, 4, 3); break;
        case 'A': n = 16 + field(word, 0, 3); break;
        case 'v': n = 2 * field(word, 4, 4); break;
        case 'V': n = 2 * field(word, 0, 4); break;
        case 'w': n = 24 + 2 * field(word, 4, 2); break;
        case 'M':
            std::snprintf(out, size, "0x%02X", field(word, 8, 4) << 4 | field(word, 0, 4));
            return true;
        case 'K':
            std::snprintf(out, size, "0x%02x", field(word, 6, 2) << 4 | field(word, 0, 4));
            return true;
        case 'P':
            std::snprintf(out, size, "0x%02x", field(word, 9, 2) << 4 | field(word, 0, 4));
            return true;
        case 'p': std::snprintf(out, size, "0x%02x", field(word, 3, 5)); return true;
        case 's': std::snprintf(out, size, "%u", field(word, 0, 3)); return true;
        case 'E': std::snprintf(out, size, "%u", field(word, 4, 4)); return true;
        case 'i': std::snprintf(out, size, "0x%04X", static_cast<unsigned>(next)); return true;
        case 'e':
            name = pointer_name(word);
            if (name == nullptr) return false;
            std::snprintf(out, size, "%s", name);
            return true;
        case 'b':
            std::snprintf(out, size, "%c+%u", (word & 0x8u) != 0 ? 'Y' : 'Z',
                          field(word, 13, 1) << 5 | field(word, 10, 2) << 3 | field(word, 0, 3));
            return true;
        case 'z': std::snprintf(out, size, "%s", (word & f.plus) != 0 ? "Z+" : "Z"); return true;
        case 'l': relative = sign_extend(field(word, 3, 7), 7); break;
        case 'L': relative = sign_extend(field(word, 0, 12), 12); break;
        case 'h': {
            const std::uint32_t target =
                (field(word, 0, 1) | field(word, 4, 5) << 1) << 16 | next;
            decoded.has_target = true;
            decoded.target = static_cast<std::int32_t>(target);
            // As printf's %#x writes the byte address: "0" for 0.
            if (target == 0)
                std::snprintf(out, size, "0");
            else
                std::snprintf(out, size, "0x%lx", static_cast<unsigned long>(target) * 2);
            return true;
        }
        default: return false;
    }
    if (kind == 'l' || kind == 'L') {
        decoded.has_target = true;
        decoded.target = address + 1 + relative;
        std::snprintf(out, size, ".%+d", 2 * relative);
        return true;
    }
    std::snprintf(out, size, "r%u", n);
    return true;
}

}  // namespace

Instruction decode_instruction(std::uint16_t word, std::uint16_t next, std::int32_t address) {
    Instruction decoded{};
    decoded.length = 1;
    std::size_t i = 0;
    while (i != form_count && (word & forms[i].mask) != forms[i].bits) ++i;
    if (i != form_count && forms[i].plain_at_zero && (word & 0xFC07u) == 0x8000u) ++i;
    if (i != form_count) {
        const Form& f = forms[i];
        // The longest operand is a call's byte address, "0x7ffffe": room for it, and for both
        // operands with the mnemonic within the text's room.
        char first[10] = "";
        char second[10] = "";
        bool ok = true;
        if (f.operands[0] != '\0')
            ok = format_operand(f.operands[0], f, word, next, address, first, sizeof first, decoded);
        if (ok && f.operands[0] != '\0' && f.operands[1] != '\0')
            ok = format_operand(f.operands[1], f, word, next, address, second, sizeof second,
                                decoded);
        if (ok) {
            if (f.operands[0] == '\0')
                std::snprintf(decoded.text, sizeof decoded.text, "%s", f.mnemonic);
            else if (f.operands[1] == '\0')
                std::snprintf(decoded.text, sizeof decoded.text, "%s %s", f.mnemonic, first);
            else
                std::snprintf(decoded.text, sizeof decoded.text, "%s %s, %s", f.mnemonic, first,
                              second);
            // The two-word ones are those that read the next word.
            const char* kinds = f.operands;
            if (kinds[0] == 'h' || kinds[0] == 'i' || (kinds[0] != '\0' && kinds[1] == 'i'))
                decoded.length = 2;
            decoded.on_chip = f.on_chip;
            return decoded;
        }
    }
    decoded = Instruction{};
    decoded.length = 1;
    std::snprintf(decoded.text, sizeof decoded.text, ".word 0x%04x", static_cast<unsigned>(word));
    return decoded;
}

}  // namespace tamsel
