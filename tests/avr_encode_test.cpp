// The encoder against the decoder on every first word (with sampled second words), against
// avr-as -mmcu=avr5 on the same texts, on the spellings learners write and on what it must
// refuse. A missing avr-as fails the avr-as case under CI=true and skips it elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "avr_decode.hpp"
#include "avr_encode.hpp"
#include "avr_names.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;

std::string hex4(unsigned n) {
    char s[16];
    std::snprintf(s, sizeof s, "%04X", n);
    return s;
}

std::string words_of(const tamsel::Encoding& e) {
    std::string s;
    for (unsigned i = 0; i < e.length; ++i) s += (i ? " " : "") + hex4(e.words[i]);
    return s;
}

// The format's 0 and 1 characters are the words' bits; the rest are operand letters.
bool encoding_matches(const std::string& encoding, const std::uint16_t* words, unsigned length) {
    if (encoding.size() != 16u * length) return false;
    for (std::size_t i = 0; i < encoding.size(); ++i) {
        const unsigned bit = (static_cast<unsigned>(words[i / 16]) >> (15 - i % 16)) & 1u;
        const char c = encoding[i];
        if ((c == '0' && bit != 0) || (c == '1' && bit != 1)) return false;
        if (c != '0' && c != '1' && (c < 'A' || c > 'z')) return false;
    }
    return true;
}

// A small generator of its own, so that the sample is the same on every run.
std::uint16_t next_sample(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint16_t>(state >> 12);
}

bool two_words(std::uint16_t w) {
    return (w & 0xFE0C) == 0x940C || (w & 0xFC0F) == 0x9000;  // call/jmp, lds/sts
}

// Every first word the decoder reads as an instruction: its text encodes back to its words,
// at a spread of addresses; a relative target written as its byte address too.
TEST(Encoder, EncodesEveryDecodedTextBack) {
    unsigned wrong = 0, texts = 0, lacking = 0, words = 0;
    std::uint32_t state = 1;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const auto word = static_cast<std::uint16_t>(w);
        std::vector<std::uint16_t> seconds = {0x0000, 0x1234, 0xFFFF};
        if (two_words(word))
            for (int k = 0; k < 32; ++k) seconds.push_back(next_sample(state));
        for (std::uint16_t second : seconds) {
            const std::int32_t address = static_cast<std::int32_t>((w * 7u + second) % 0x4000u);
            const tamsel::Instruction d = tamsel::decode_instruction(word, second, address);
            const tamsel::Encoding e = tamsel::encode_instruction(d.text, address);
            const std::string text = d.text;
            const bool is_word = text.compare(0, 5, ".word") == 0;
            ++texts;
            words += is_word ? 1 : 0;
            lacking += !d.on_chip && !is_word ? 1 : 0;
            const bool same = e.length == d.length && e.words[0] == word &&
                              (d.length == 1 || e.words[1] == second) &&
                              encoding_matches(e.encoding, e.words, e.length) &&
                              e.ok == (d.on_chip || is_word) && e.lacking == (!d.on_chip && !is_word) &&
                              e.has_target == d.has_target && (!d.has_target || e.target == d.target) &&
                              (e.cycles.empty() == (!e.ok || is_word || text == "break" || text == "spm"));
            if (!same && ++wrong <= 20)
                ADD_FAILURE() << hex4(w) << " " << hex4(second) << " at " << hex4(static_cast<unsigned>(address))
                              << ": [" << text << "] gave [" << words_of(e) << "] " << e.encoding << " cycles ["
                              << e.cycles << "] ok " << e.ok << " lacking " << e.lacking << " " << e.reason;
            // A branch's target as the byte address it reaches, from the same address.
            if (d.has_target && d.length == 1 && d.target >= 0) {
                const std::string mnemonic = text.substr(0, text.find(' '));
                const std::string head = text.substr(0, text.rfind(' ') + 1);
                const tamsel::Encoding a = tamsel::encode_instruction(
                    head + "0x" + hex4(2u * static_cast<unsigned>(d.target)), address);
                if ((!a.ok || a.words[0] != word) && ++wrong <= 20)
                    ADD_FAILURE() << hex4(w) << " at " << hex4(static_cast<unsigned>(address)) << ": [" << text
                                  << "] by its target's byte address gave [" << words_of(a) << "] " << a.reason;
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << texts << " texts";
    EXPECT_EQ(lacking, 3u * 212u) << "texts of instructions the ATmega328P lacks";
    EXPECT_GT(words, 0u);
}

// The same texts through avr-as -mmcu=avr5, linked at an address (the linker resolves .+N),
// give the same bytes. A branch to a byte address goes in parts of its own that start at
// that address within their section, linked at 0: avr-as resolves a number there against
// the section's start, not against where it is linked. The instructions the ATmega328P lacks
// are left out: avr-as takes them only for other families (and crashes on des).
TEST(Encoder, AgreesWithAvrAs) {
    REQUIRE_TOOLS("avr-as", "avr-ld", "avr-objcopy");
    Scratch scratch;
    constexpr unsigned base = 0x1000;      // word address of each part's first instruction
    constexpr unsigned part_texts = 8192;  // texts per part, well within the linker's 128 KiB
    struct Text {
        std::string text;
        std::string bytes;
    };
    struct Part {
        bool absolute;
        std::vector<Text> texts;
        unsigned at = base;
    };
    std::vector<Part> parts = {{false, {}}, {true, {}}};
    std::size_t relative_part = 0, absolute_part = 1;
    auto add = [&](const std::string& text, bool absolute) {
        std::size_t& p = absolute ? absolute_part : relative_part;
        if (parts[p].texts.size() == part_texts) {
            parts.push_back({absolute, {}});
            p = parts.size() - 1;
        }
        Part& part = parts[p];
        const tamsel::Encoding e = tamsel::encode_instruction(text, static_cast<std::int32_t>(part.at));
        ASSERT_TRUE(e.ok) << text << ": " << e.reason;
        Text t{text, ""};
        for (unsigned i = 0; i < e.length; ++i) {
            t.bytes += static_cast<char>(e.words[i] & 0xFF);
            t.bytes += static_cast<char>(e.words[i] >> 8);
        }
        part.texts.push_back(t);
        part.at += e.length;
    };
    std::uint32_t state = 7;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const tamsel::Instruction d = tamsel::decode_instruction(static_cast<std::uint16_t>(w), 0x1234, 0);
        const std::string text = d.text;
        if (!d.on_chip) continue;  // .word too: no instruction
        add(text, false);
        if (two_words(static_cast<std::uint16_t>(w)))
            for (int k = 0; k < 8; ++k)
                add(tamsel::decode_instruction(static_cast<std::uint16_t>(w), next_sample(state), 0).text, false);
        if (d.has_target && d.length == 1) {
            // Its target as a byte address, for where it sits.
            const int relative = std::stoi(text.substr(text.rfind('.') + 1));
            const unsigned at = parts[absolute_part].texts.size() == part_texts ? base : parts[absolute_part].at;
            add(text.substr(0, text.rfind(' ') + 1) + "0x" + hex4(2 * (at + 1) + static_cast<unsigned>(relative)), true);
        }
    }
    unsigned count = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        const std::string n = std::to_string(p);
        std::string source = ".text\n";
        if (part.absolute) source += "\t.skip " + std::to_string(2 * base) + "\n";
        for (const Text& t : part.texts) source += "\t" + t.text + "\n";
        write_file(scratch / ("p" + n + ".s").c_str(), source);
        const std::string s = scratch.q(("p" + n + ".s").c_str()), o = scratch.q(("p" + n + ".o").c_str()),
                          elf = scratch.q(("p" + n + ".elf").c_str()), bin = scratch.q(("p" + n + ".bin").c_str());
        ASSERT_EQ(shell("avr-as -mmcu=avr5 -o " + o + " " + s + " 2> " + scratch.q("as.txt") + " && avr-ld -mavr5 -Ttext=0x" +
                        hex4(part.absolute ? 0 : 2 * base) + " -o " + elf + " " + o + " 2>> " + scratch.q("as.txt") +
                        " && avr-objcopy -O binary -j .text " + elf + " " + bin),
                  0)
            << read_file(scratch / "as.txt").substr(0, 2000);
        const std::string bytes = read_file(scratch / ("p" + n + ".bin").c_str());
        std::size_t offset = part.absolute ? 2 * base : 0;
        unsigned wrong = 0;
        for (const Text& t : part.texts) {
            ++count;
            if (bytes.compare(offset, t.bytes.size(), t.bytes) != 0 && ++wrong <= 10) {
                std::string seen;
                for (std::size_t i = offset; i < offset + t.bytes.size() && i < bytes.size(); ++i) {
                    char b[4];
                    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(bytes[i]));
                    seen += b;
                }
                ADD_FAILURE() << "[" << t.text << "] at word 0x"
                              << hex4(base + static_cast<unsigned>(offset / 2) - (part.absolute ? base : 0))
                              << ": avr-as gave " << seen;
            }
            offset += t.bytes.size();
        }
        EXPECT_EQ(bytes.size(), offset) << "part " << p;
        EXPECT_EQ(wrong, 0u) << "part " << p;
    }
    EXPECT_GT(count, 65536u);
}

// What learners write, with the words the manual gives for it.
struct Spelling {
    const char* text;
    std::int32_t address;
    const char* words;
    const char* encoding;  // "" where the table does not say
    const char* cycles;
    bool warns;
};

const Spelling spellings[] = {
    {"ldi r16, 0x55", 0, "E505", "1110KKKKddddKKKK", "1", false},
    {"LDI R16,0X55", 0, "E505", "", "1", false},
    {"  ldi\tr16 ,   85  ", 0, "E505", "", "1", false},
    {"ldi r16, 0125", 0, "E505", "", "1", false},  // octal, as avr-as reads it
    {"ldi r16, 0b01010101", 0, "E505", "", "1", false},
    {"ldi r16, 077", 0, "E30F", "", "1", false},
    {"ldi r16, -1", 0, "EF0F", "", "1", false},
    {"ldi r16, -128", 0, "E800", "", "1", false},
    {"sbi 31, 7", 0, "9AFF", "", "2", false},
    {"ld r0, -Z", 0, "9002", "", "2", false},
    {"ldi r31, 255", 0, "EFFF", "", "1", false},
    {"add r24, r0", 0, "0D80", "000011rdddddrrrr", "1", false},
    {"ret", 0, "9508", "1001010100001000", "4", false},
    {"lsl r16", 0, "0F00", "", "1", false},
    {"rol r31", 0, "1FFF", "", "1", false},
    {"tst r0", 0, "2000", "", "1", false},
    {"clr r16", 0, "2700", "", "1", false},
    {"ser r16", 0, "EF0F", "", "1", false},
    {"sbr r16, 0x0F", 0, "600F", "", "1", false},
    {"cbr r16, 0x0F", 0, "7F00", "", "1", false},  // andi r16, 0xF0
    {"brlo .+4", 0, "F010", "111100kkkkkkk000", "1/2", false},
    {"brsh .-2", 0, "F7F8", "", "1/2", false},
    {"bset 7", 0, "9478", "100101000sss1000", "1", false},  // sei
    {"bclr 7", 0, "94F8", "", "1", false},                  // cli
    {"brbs 1, .+2", 0, "F009", "111100kkkkkkksss", "1/2", false},  // breq
    {"brbc 1, .-4", 0, "F7F1", "", "1/2", false},                  // brne
    {"call 0x400", 0x41, "940E 0200", "1001010kkkkk111kkkkkkkkkkkkkkkkk", "4", false},
    {"call 0", 0, "940E 0000", "", "4", false},
    {"jmp 0x7ffffe", 0, "95FD FFFF", "", "3", false},
    {"rjmp 0x80", 0, "C03F", "", "2", false},    // word 0x40, as count.lst's first word
    {"rjmp .+126", 0, "C03F", "", "2", false},
    {"rjmp .", 3, "C000", "", "2", false},  // avr-as reads "." as the next instruction
    {"call .+4", 3, "940E 0007", "", "4", false},
    {"rjmp .-2", 3, "CFFF", "", "2", false},
    {"rjmp 6", 3, "CFFF", "", "2", false},
    {"rjmp .+4094", 0, "C7FF", "", "2", false},
    {"rcall .-4096", 0x1000, "D800", "", "3", false},
    {"brne 0x82", 0x45, "F7D9", "", "1/2", false},  // count.lst's brne .-10
    {"breq . + 126", 0, "F1F9", "", "1/2", false},
    {"breq .-128", 0, "F201", "", "1/2", false},
    {"ldd r16, Y+5", 0, "810D", "10q0qq0ddddd1qqq", "2", false},
    {"ldd r16, y + 5", 0, "810D", "", "2", false},
    {"ldd r16, Y+0", 0, "8108", "", "2", false},
    {"std Z+63, r31", 0, "AFF7", "10q0qq1rrrrr0qqq", "2", false},
    {"ld r16, X+", 0, "910D", "1001000ddddd1101", "2", false},
    {"LD R16, x", 0, "910C", "", "2", false},
    {"st -Y, r0", 0, "920A", "", "2", false},
    {"lds r16, 0x0100", 0, "9100 0100", "1001000ddddd0000kkkkkkkkkkkkkkkk", "2", false},
    {"sts 0xFFFF, r31", 0, "93F0 FFFF", "", "2", false},
    {"in r16, 0x3f", 0, "B70F", "10110AAdddddAAAA", "1", false},
    {"out 0x3F, r16", 0, "BF0F", "", "1", false},
    {"adiw r24, 1", 0, "9601", "10010110KKddKKKK", "2", false},
    {"sbiw r30, 63", 0, "97FF", "", "2", false},
    {"sbi 0x05, 5", 0, "9A2D", "10011010AAAAAbbb", "2", false},
    {"sbis 0x1F, 7", 0, "9BFF", "", "1/2/3", false},
    {"cpse r1, r2", 0, "1012", "", "1/2/3", false},
    {"movw r30, r24", 0, "01FC", "00000001ddddrrrr", "1", false},
    {"mulsu r23, r16", 0, "0370", "000000110ddd0rrr", "2", false},
    {"lpm", 0, "95C8", "", "3", false},
    {"lpm r0, Z+", 0, "9005", "1001000ddddd0101", "3", false},
    {"push r1", 0, "921F", "", "2", false},
    {".word 0xffff", 0, "FFFF", "", "", true},
    {"ld r26, X+", 0, "91AD", "", "2", true},  // the manual leaves the result undefined
    {"st -Z, r31", 0, "93F2", "", "2", true},
    {"lpm r30, Z+", 0, "91E5", "", "3", true},
    {"ld r28, X+", 0, "91CD", "", "2", false},
};

TEST(Encoder, LearnerSpellings) {
    for (const Spelling& c : spellings) {
        const tamsel::Encoding e = tamsel::encode_instruction(c.text, c.address);
        EXPECT_TRUE(e.ok) << c.text << ": " << e.reason;
        EXPECT_EQ(words_of(e), c.words) << c.text;
        if (*c.encoding != '\0') {
            EXPECT_EQ(e.encoding, c.encoding) << c.text;
        }
        EXPECT_EQ(e.cycles, c.cycles) << c.text;
        EXPECT_EQ(!e.warning.empty(), c.warns) << c.text << ": " << e.warning;
    }
}

// The learner spellings through avr-as, each at its address (from the start of its section,
// linked at 0, as avr-as resolves a branch's byte address against the section): the same
// bytes, the aliases and the octal included.
TEST(Encoder, LearnerSpellingsAgreeWithAvrAs) {
    REQUIRE_TOOLS("avr-as", "avr-ld", "avr-objcopy");
    Scratch scratch;
    for (const Spelling& c : spellings) {
        const tamsel::Encoding e = tamsel::encode_instruction(c.text, c.address);
        std::string expected;
        for (unsigned i = 0; i < e.length; ++i) {
            expected += static_cast<char>(e.words[i] & 0xFF);
            expected += static_cast<char>(e.words[i] >> 8);
        }
        write_file(scratch / "one.s", ".text\n\t.skip " + std::to_string(2 * c.address) + "\n\t" + c.text + "\n");
        const int status = shell("avr-as -mmcu=avr5 -o " + scratch.q("one.o") + " " + scratch.q("one.s") + " 2> /dev/null" +
                                 " && avr-ld -mavr5 -Ttext=0 -o " + scratch.q("one.elf") + " " + scratch.q("one.o") +
                                 " && avr-objcopy -O binary -j .text " + scratch.q("one.elf") + " " + scratch.q("one.bin"));
        EXPECT_EQ(status, 0) << c.text;
        const std::string bytes = status == 0 ? read_file(scratch / "one.bin") : std::string();
        EXPECT_EQ(bytes.size() >= 2u * static_cast<unsigned>(c.address) ? bytes.substr(2u * static_cast<unsigned>(c.address)) : bytes,
                  expected)
            << c.text;
        shell("rm -f " + scratch.q("one.o") + " " + scratch.q("one.elf") + " " + scratch.q("one.bin"));
    }
}

// What the encoder refuses, and what it says. `taken`: avr-as (and its linker) take it all
// the same, cutting an operand or taking an instruction the chip lacks; the case below runs
// those through avr-as.
struct Refusal {
    const char* text;
    std::int32_t address;
    const char* reason;  // a part of the reason
    bool taken;
};

const Refusal refusals[] = {
    {"ldi r16, -129", 0, "ldi's constant must be from 0 to 255 (0xFF), or -128 to -1: -129 is out of range", true},
    {"ldi r16, 256", 0, "from 0 to 255 (0xFF), or -128 to -1: 256", false},
    {"ldi r16, 0x100", 0, "0x100 is out of range", false},
    {"rjmp .+3", 0, "counts bytes and must be even", true},
    {"rjmp .+4096", 0, "rjmp reaches .-4096 to .+4094", false},
    {"rjmp .-4098", 0x2000, "rjmp reaches .-4096 to .+4094", false},
    {"rcall 0x2002", 0, "is .+8192 from word 0x0", false},
    {"breq .+128", 0, "breq reaches .-128 to .+126 (64 words back, 63 forward)", false},
    {"brne 0x200", 0, "brne reaches .-128 to .+126", false},
    {"brbs 8, .+2", 0, "bit must be from 0 to 7", false},
    {"lds r16, -1", 0, "lds's data address must be from 0 to 65535 (0xFFFF)", true},
    {"ldi r16, -300", 0, "-300 is out of range", true},
    {"breq .+3", 0, "counts bytes and must be even", true},
    {"lds r16, 0x10000", 0, "lds's data address must be from 0 to 65535 (0xFFFF)", true},
    {"sts -1, r16", 0, "from 0 to 65535", true},
    {"ldi r15, 1", 0, "ldi takes r16 to r31, not r15", false},
    {"ser r0", 0, "ser takes r16 to r31, not r0", false},
    {"movw r1, r2", 0, "movw takes an even register", false},
    {"adiw r25, 1", 0, "adiw takes r24, r26, r28 or r30, not r25", false},
    {"adiw r24, 64", 0, "adiw's constant must be from 0 to 63 (0x3F)", false},
    {"mulsu r24, r16", 0, "mulsu takes r16 to r23, not r24", false},
    {"in r16, 64", 0, "in's I/O address must be from 0 to 63", false},
    {"sbi 32, 0", 0, "sbi's I/O address must be from 0 to 31", false},
    {"sbi 0, 8", 0, "sbi's bit must be from 0 to 7", false},
    {"ldd r16, Y+64", 0, "ldd's displacement must be from 0 to 63", false},
    {"call 0x800000", 0, "call's target must be a byte address from 0 to 0x7FFFFE", true},
    {"call 0x401", 0, "call's target counts bytes and must be even", false},
    {"rjmp -2", 0, "target address must be 0 or more", true},
    {"foo r1", 0, "unknown mnemonic \"foo\"", false},
    {"ldi r16", 0, "ldi is written ldi Rd, K", false},
    {"ldi r16, r17", 0, "\"r17\" is no number", false},
    {"ldi r16, 0x", 0, "\"0x\" is no number", true},
    {"ldi r16, 08", 0, "\"08\" is no number", false},
    {"add r16, r32", 0, "\"r32\" is no register", false},
    {"ld r16, W", 0, "ld takes X, X+, -X, Y, Y+, -Y, Z, Z+ or -Z", false},
    {"ldd r16, X+1", 0, "ldd takes Y+q or Z+q", false},
    {"ldi r16,", 0, "an operand is missing", true},
    {"", 0, "no instruction", false},
    {"elpm", 0, "the ATmega328P has no elpm", true},
    {"elpm r0, Z+", 0, "the ATmega328P has no elpm", true},
    {"des 0", 0, "the ATmega328P has no des", false},
    {"xch Z, r16", 0, "the ATmega328P has no xch", false},
    {"lac Z, r16", 0, "the ATmega328P has no lac", false},
    {"spm Z+", 0, "the ATmega328P has no spm Z+ (plain spm it has)", true},
    {"eijmp", 0, "the ATmega328P has no eijmp", false},
    {"eicall", 0, "the ATmega328P has no eicall", false},
};

TEST(Encoder, Refusals) {
    for (const Refusal& r : refusals) {
        const tamsel::Encoding e = tamsel::encode_instruction(r.text, r.address);
        EXPECT_FALSE(e.ok) << r.text << " gave " << words_of(e);
        EXPECT_NE(e.reason.find(r.reason), std::string::npos) << r.text << ": [" << e.reason << "]";
    }
}

// avr-as does give words for those marked taken, each on its own, linked at an address:
// they are the refusals that matter most, as a learner checking with avr-as sees no fault.
TEST(Encoder, AvrAsTakesSomeOfTheRefused) {
    REQUIRE_TOOLS("avr-as", "avr-ld");
    Scratch scratch;
    for (const Refusal& r : refusals) {
        if (*r.text == '\0') continue;
        write_file(scratch / "one.s", std::string(".text\n\t") + r.text + "\n");
        const bool took = shell("avr-as -mmcu=avr5 -o " + scratch.q("one.o") + " " + scratch.q("one.s") +
                                " 2> /dev/null && avr-ld -mavr5 -Ttext=0x2000 -o " + scratch.q("one.elf") + " " +
                                scratch.q("one.o") + " 2> /dev/null") == 0;
        EXPECT_EQ(took, r.taken) << r.text << (took ? ": avr-as takes it" : ": avr-as refuses it");
        shell("rm -f " + scratch.q("one.o") + " " + scratch.q("one.elf"));
    }
}

// Each rule on what an operand may be, tried at its edges: every register in each ruled
// operand's place, every number field at its least and greatest values and one past each,
// each target form with odd byte counts both ways and with a target that is no number, and
// the reason for a wrong operand count naming every way a mnemonic is written.

// A letter's field in the words, read high bit first as the format places it.
unsigned field_of(const tamsel::Encoding& e, char letter) {
    unsigned v = 0;
    for (std::size_t i = 0; i < e.encoding.size(); ++i)
        if (e.encoding[i] == letter) v = v << 1 | ((static_cast<unsigned>(e.words[i / 16]) >> (15 - i % 16)) & 1u);
    return v;
}

// Which registers a form takes in one place: low to high in steps, the field holding
// (n - low) / step.
struct RegisterRule {
    const char* says;
    unsigned low, high, step;
};
const RegisterRule r16_r31 = {"r16 to r31", 16, 31, 1};
const RegisterRule r16_r23 = {"r16 to r23", 16, 23, 1};
const RegisterRule even = {"an even register (r0, r2, ... r30)", 0, 30, 2};
const RegisterRule pairs = {"r24, r26, r28 or r30", 24, 30, 2};

// The text with '%' for the ruled register, the letter of its field.
struct RuledPlace {
    const char* text;
    char letter;
    const RegisterRule& rule;
};

const RuledPlace ruled_places[] = {
    {"ldi %, 1", 'd', r16_r31},    {"andi %, 1", 'd', r16_r31},  {"ori %, 1", 'd', r16_r31},
    {"cpi %, 1", 'd', r16_r31},    {"sbci %, 1", 'd', r16_r31},  {"subi %, 1", 'd', r16_r31},
    {"sbr %, 1", 'd', r16_r31},    {"cbr %, 1", 'd', r16_r31},   {"ser %", 'd', r16_r31},
    {"muls %, r16", 'd', r16_r31}, {"muls r16, %", 'r', r16_r31},
    {"mulsu %, r16", 'd', r16_r23}, {"mulsu r16, %", 'r', r16_r23},
    {"fmul %, r16", 'd', r16_r23},  {"fmul r16, %", 'r', r16_r23},
    {"fmuls %, r16", 'd', r16_r23}, {"fmuls r16, %", 'r', r16_r23},
    {"fmulsu %, r16", 'd', r16_r23}, {"fmulsu r16, %", 'r', r16_r23},
    {"movw %, r0", 'd', even},     {"movw r0, %", 'r', even},
    {"adiw %, 1", 'd', pairs},     {"sbiw %, 1", 'd', pairs},
};

TEST(EncoderEdges, EachRuledRegisterInEachPlace) {
    for (const RuledPlace& p : ruled_places) {
        const std::string text = p.text;
        const std::string mnemonic = text.substr(0, text.find(' '));
        for (unsigned n = 0; n < 32; ++n) {
            std::string t = text;
            t.replace(t.find('%'), 1, "r" + std::to_string(n));
            const tamsel::Encoding e = tamsel::encode_instruction(t, 0);
            const bool taken = n >= p.rule.low && n <= p.rule.high && (n - p.rule.low) % p.rule.step == 0;
            if (taken) {
                EXPECT_TRUE(e.ok) << t << ": " << e.reason;
                EXPECT_EQ(field_of(e, p.letter), (n - p.rule.low) / p.rule.step) << t << " gave " << words_of(e);
            } else {
                EXPECT_FALSE(e.ok) << t << " gave " << words_of(e);
                EXPECT_EQ(e.reason, mnemonic + " takes " + p.rule.says + ", not r" + std::to_string(n)) << t;
            }
        }
    }
}

// A text's words ("" where refused) and its whole reason ("" where taken); both for an
// instruction the chip lacks. `avr_as`: what avr-as -mmcu=avr5 does with it on its own at
// that address ('t' takes it, 'r' refuses it, '-' not tried: an instruction it takes only
// for other families, or an address past what it links).
struct Edge {
    const char* text;
    std::int32_t address;
    const char* words;
    const char* reason;
    char avr_as;
};

const char* const no_target = "\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address";

const Edge edges[] = {
    // The issue's cases.
    {"muls r16, r0", 0, "", "muls takes r16 to r31, not r0", 'r'},
    {"movw r0, r3", 0, "", "movw takes an even register (r0, r2, ... r30), not r3", 'r'},
    {"adiw r22, 1", 0, "", "adiw takes r24, r26, r28 or r30, not r22", 'r'},
    {"sbiw r22, 1", 0, "", "sbiw takes r24, r26, r28 or r30, not r22", 'r'},
    {".word 65536", 0, "", ".word's word must be from 0 to 65535 (0xFFFF): 65536 is out of range", 't'},
    {"rjmp .-3", 0x100, "", "rjmp's target counts bytes and must be even: .-3 is odd", 't'},
    {"call .-8", 0, "", "call's target must be a byte address from 0 to 0x7FFFFE: .-8 is out of range", 't'},
    {"ldi r16, 0x10000000000000005", 0, "",
     "\"0x10000000000000005\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"lpm r0", 0, "", "lpm is written lpm or lpm Rd, Z|Z+", 'r'},
    {"rjmp loop", 0, "", "\"loop\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (loop is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},

    // Each number field at its ends and one past them.
    {"ldi r16, 255", 0, "EF0F", "", 't'},
    {"cpi r31, 256", 0, "", "cpi's constant must be from 0 to 255 (0xFF), or -128 to -1: 256 is out of range", 'r'},
    {"subi r16, -129", 0, "", "subi's constant must be from 0 to 255 (0xFF), or -128 to -1: -129 is out of range", 't'},
    {"cbr r16, 255", 0, "7000", "", 't'},   // andi r16, 0x00
    {"cbr r16, -128", 0, "770F", "", 'r'},  // andi r16, 0x7F
    {"cbr r16, 256", 0, "", "cbr's constant must be from 0 to 255 (0xFF), or -128 to -1: 256 is out of range", 'r'},
    {"cbr r16, -129", 0, "", "cbr's constant must be from 0 to 255 (0xFF), or -128 to -1: -129 is out of range", 'r'},
    {"adiw r24, 63", 0, "96CF", "", 't'},
    {"adiw r24, 0", 0, "9600", "", 't'},
    {"sbiw r24, 64", 0, "", "sbiw's constant must be from 0 to 63 (0x3F): 64 is out of range", 'r'},
    {"adiw r24, -1", 0, "", "adiw's constant must be from 0 to 63 (0x3F): -1 is out of range", 'r'},
    {"in r0, 63", 0, "B60F", "", 't'},
    {"out 63, r0", 0, "BE0F", "", 't'},
    {"in r0, -1", 0, "", "in's I/O address must be from 0 to 63 (0x3F): -1 is out of range", 't'},
    {"out 64, r0", 0, "", "out's I/O address must be from 0 to 63 (0x3F): 64 is out of range", 'r'},
    {"cbi 31, 0", 0, "98F8", "", 't'},
    {"cbi 32, 0", 0, "", "cbi's I/O address must be from 0 to 31 (0x1F): 32 is out of range", 'r'},
    {"sbic 32, 0", 0, "", "sbic's I/O address must be from 0 to 31 (0x1F): 32 is out of range", 'r'},
    {"sbis -1, 0", 0, "", "sbis's I/O address must be from 0 to 31 (0x1F): -1 is out of range", 't'},
    {"bst r0, 7", 0, "FA07", "", 't'},
    {"bst r0, 8", 0, "", "bst's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"bld r0, 8", 0, "", "bld's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"sbrc r0, 8", 0, "", "sbrc's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"sbrs r0, -1", 0, "", "sbrs's bit must be from 0 to 7: -1 is out of range", 'r'},
    {"cbi 0, 8", 0, "", "cbi's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"bset 8", 0, "", "bset's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"bclr 8", 0, "", "bclr's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"brbc 8, .+2", 0, "", "brbc's bit must be from 0 to 7: 8 is out of range", 'r'},
    {"des 15", 0, "94FB", "the ATmega328P has no des", '-'},
    {"des 16", 0, "", "des's round must be from 0 to 15: 16 is out of range", '-'},
    {"lds r0, 65535", 0, "9000 FFFF", "", 't'},
    {"lds r0, 65536", 0, "", "lds's data address must be from 0 to 65535 (0xFFFF): 65536 is out of range", 't'},
    {"sts 65536, r0", 0, "", "sts's data address must be from 0 to 65535 (0xFFFF): 65536 is out of range", 't'},
    {".word 65535", 0, "FFFF", "", 't'},
    {".word 0", 0, "0000", "", 't'},
    {".word -1", 0, "", ".word's word must be from 0 to 65535 (0xFFFF): -1 is out of range", 't'},
    {".word 0x10000", 0, "", ".word's word must be from 0 to 65535 (0xFFFF): 0x10000 is out of range", 't'},
    {"ldd r0, Z+63", 0, "AC07", "", 't'},
    {"std Y+64, r0", 0, "", "std's displacement must be from 0 to 63: 64 is out of range", 'r'},

    // Targets at the ends of their reach, forward and back.
    {"breq .+126", 0, "F1F9", "", 't'},
    {"breq .-130", 0x100, "", "breq reaches .-128 to .+126 (64 words back, 63 forward): .-130 from word 0x100", 'r'},
    {"rjmp .-4096", 0x1000, "C800", "", 't'},
    {"rcall .+4096", 0, "", "rcall reaches .-4096 to .+4094 (2048 words back, 2047 forward): .+4096 from word 0x0", 'r'},
    {"jmp .-4", 0, "940C 0000", "", 't'},  // to word 0
    {"jmp .-6", 0, "", "jmp's target must be a byte address from 0 to 0x7FFFFE: .-6 is out of range", 't'},
    {"call .-4", 1, "940E 0001", "", 't'},
    {"call .-6", 1, "940E 0000", "", 't'},  // to word 0
    {"call .-8", 1, "", "call's target must be a byte address from 0 to 0x7FFFFE: .-8 is out of range", 't'},
    {"call .+0", 0x3FFFFD, "95FF FFFF", "", '-'},
    {"call .+2", 0x3FFFFD, "", "call's target must be a byte address from 0 to 0x7FFFFE: .+2 is out of range", '-'},
    {"call 0x7FFFFE", 0, "95FF FFFF", "", 't'},

    // Odd byte counts, back and forward, and odd byte addresses, on every kind of target.
    {"rjmp .-1", 0x100, "", "rjmp's target counts bytes and must be even: .-1 is odd", 't'},
    {"rcall .-3", 0x100, "", "rcall's target counts bytes and must be even: .-3 is odd", 't'},
    {"rcall .+1", 0x100, "", "rcall's target counts bytes and must be even: .+1 is odd", 't'},
    {"rjmp 0x201", 0x100, "", "rjmp's target counts bytes and must be even: 0x201 is odd", 'r'},
    {"breq .-3", 0x100, "", "breq's target counts bytes and must be even: .-3 is odd", 't'},
    {"brne .+5", 0x100, "", "brne's target counts bytes and must be even: .+5 is odd", 't'},
    {"brbs 1, .-5", 0x100, "", "brbs's target counts bytes and must be even: .-5 is odd", 't'},
    {"brbc 1, 0x201", 0x100, "", "brbc's target counts bytes and must be even: 0x201 is odd", 'r'},
    {"call .-3", 0x100, "", "call's target counts bytes and must be even: .-3 is odd", 't'},
    {"jmp .+3", 0x100, "", "jmp's target counts bytes and must be even: .+3 is odd", 't'},
    {"jmp 0x7FFFFF", 0, "", "jmp's target counts bytes and must be even: 0x7FFFFF is odd", 'r'},

    // Numbers past 64 bits, in each base and with a sign, in each kind of field.
    {"ldi r16, 18446744073709551621", 0, "",  // 2^64 + 5
     "\"18446744073709551621\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"ldi r16, 02000000000000000000005", 0, "",
     "\"02000000000000000000005\": the value goes past 64 bits, where avr-as wraps it round", 't'},
    {"ldi r16, 0b10000000000000000000000000000000000000000000000000000000000000101", 0, "",
     "\"0b10000000000000000000000000000000000000000000000000000000000000101\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"ldi r16, -0x10000000000000005", 0, "",
     "\"-0x10000000000000005\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"ldi r16, 0x8000000000000005", 0, "",
     "ldi's constant must be from 0 to 255 (0xFF), or -128 to -1: 0x8000000000000005 is out of range", 't'},
    {".word 0x10000000000000000", 0, "",
     "\"0x10000000000000000\": the value goes past 64 bits, where avr-as wraps it round", 't'},
    {"lds r0, 0x10000000000000040", 0, "",
     "\"0x10000000000000040\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"sbi 0x10000000000000001, 0", 0, "",
     "\"0x10000000000000001\": the value goes past 64 bits, where avr-as wraps it round", 'r'},
    {"ldd r0, Y+0x10000000000000001", 0, "", "\"Y+0x10000000000000001\" is no displacement: ldd Rd, Y+q|Z+q, q a number from 0 to 63", 'r'},
    {"rjmp 0x10000000000000000", 0, "",
     "\"0x10000000000000000\" is no target: write .+N or .-N (bytes from the next instruction) or a byte "
     "address (the value goes past 64 bits, where avr-as wraps it round)", '-'},
    {"call 0x10000000000000000", 0, "",
     "\"0x10000000000000000\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (the value goes past 64 bits, where avr-as wraps it round)", 'r'},
    {"rjmp .+0x10000000000000000", 0, "",
     "\".+0x10000000000000000\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (the value goes past 64 bits, where avr-as wraps it round)", 't'},

    // Targets that are no number, on every kind of target.
    {"rcall loop", 0, "", "\"loop\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (loop is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},
    {"breq done", 0, "", "\"done\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (done is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},
    {"brbs 1, x", 0, "", "\"x\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (x is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},
    {"call main", 0, "", "\"main\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (main is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},
    {"jmp 1f", 0, "", "\"1f\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address", 'r'},
    {"rjmp 0x", 0, "", "\"0x\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address", 'r'},
    {"rjmp 08", 0, "", "\"08\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address", 'r'},
    {"rjmp .+", 0, "", "\".+\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (an operand is missing at the end)", 't'},
    {"rjmp .4", 0, "", "\".4\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address", 'r'},
    {"rjmp .+loop", 0, "", "\".+loop\" is no target: write .+N or .-N (bytes from the next instruction) or a byte address (loop is no register or bit name that avr-libc's <avr/io.h> gives the ATmega328P, and the field knows no labels)", 'r'},

    // A wrong operand count names every way the mnemonic is written.
    {"lpm r0, Z, 1", 0, "", "lpm is written lpm or lpm Rd, Z|Z+", 'r'},
    {"LPM r0", 0, "", "lpm is written lpm or lpm Rd, Z|Z+", 'r'},
    {"elpm r0", 0, "", "elpm is written elpm or elpm Rd, Z|Z+", 'r'},
    {"spm r0, r1", 0, "", "spm is written spm or spm Z+", 'r'},
    {"nop r0", 0, "", "nop is written nop", 'r'},
    {"add r1", 0, "", "add is written add Rd, Rr", 'r'},
    {"lsl r1, r2", 0, "", "lsl is written lsl Rd", 'r'},
    {"rjmp", 0, "", "rjmp is written rjmp k", 'r'},
    {"brbs 1", 0, "", "brbs is written brbs b, k", 'r'},
    {"out 1", 0, "", "out is written out A, Rr", 'r'},
    {"st X", 0, "", "st is written st X|Y|Z, Rr", 'r'},
    {"sts 1", 0, "", "sts is written sts k, Rr", 'r'},
    {"push", 0, "", "push is written push Rr", 'r'},
    {".word", 0, "", ".word is written .word word", 't'},
    {"std Y+1", 0, "", "std is written std Y+q|Z+q, Rr", 'r'},
    {"ldd r0", 0, "", "ldd is written ldd Rd, Y+q|Z+q", 'r'},
    {"lac Z", 0, "", "lac is written lac Z, Rr", 'r'},
    {"in r0", 0, "", "in is written in Rd, A", 'r'},
    {"lds r0", 0, "", "lds is written lds Rd, k", 'r'},
    {"sbi 1", 0, "", "sbi is written sbi A, b", 'r'},
    {"bld r0", 0, "", "bld is written bld Rd, b", 'r'},
    {"movw r0", 0, "", "movw is written movw Rd, Rr", 'r'},
    {"des", 0, "", "des is written des K", '-'},

    // Registers and numbers that are no such thing.
    {"add r01, r1", 0, "", "\"r01\" is no register: add takes a register here (add Rd, Rr)", 't'},
    {"push r", 0, "", "\"r\" is no register: push takes a register here (push Rr)", 'r'},
    {"ldi r16, 0b102", 0, "", "\"0b102\" is no number (decimal, 0x hex, 0b binary or 0 octal): ldi Rd, K", 'r'},
    {"ldi r16, 0xG", 0, "", "\"0xG\" is no number (decimal, 0x hex, 0b binary or 0 octal): ldi Rd, K", 'r'},
    {"ldi r16, 1a", 0, "", "\"1a\" is no number (decimal, 0x hex, 0b binary or 0 octal): ldi Rd, K", 'r'},
    {"ldi r16, 0b", 0, "", "\"0b\" is no number (decimal, 0x hex, 0b binary or 0 octal): ldi Rd, K", 'r'},
};

TEST(EncoderEdges, TakenOrRefusedWithTheirReasons) {
    for (const Edge& c : edges) {
        const tamsel::Encoding e = tamsel::encode_instruction(c.text, c.address);
        const std::string reason = c.reason;
        const bool words = *c.words != '\0';
        EXPECT_EQ(e.ok, words && reason.empty()) << c.text << ": " << e.reason;
        EXPECT_EQ(e.lacking, words && !reason.empty()) << c.text;
        EXPECT_EQ(words_of(e), words ? c.words : words_of(tamsel::Encoding{})) << c.text;
        // A reason that ends in its text's distance is given up to there.
        if (reason.back() == '+')
            EXPECT_EQ(e.reason.substr(0, reason.size()), reason) << c.text;
        else
            EXPECT_EQ(e.reason, reason) << c.text;
    }
}

// What avr-as makes of the same texts, each alone at its address: where it takes what the
// encoder refuses (a cut operand, a target before word 0), the refusal is all that tells.
TEST(EncoderEdges, AvrAsOnTheSameTexts) {
    REQUIRE_TOOLS("avr-as", "avr-ld");
    Scratch scratch;
    for (const Edge& c : edges) {
        if (c.avr_as == '-') continue;
        write_file(scratch / "edge.s", ".text\n\t.skip " + std::to_string(2 * c.address) + "\n\t" + c.text + "\n");
        const bool took = shell("avr-as -mmcu=avr5 -o " + scratch.q("edge.o") + " " + scratch.q("edge.s") +
                                " 2> /dev/null && avr-ld -mavr5 -Ttext=0 -o " + scratch.q("edge.elf") + " " +
                                scratch.q("edge.o") + " 2> /dev/null") == 0;
        EXPECT_EQ(took, c.avr_as == 't') << c.text << (took ? ": avr-as takes it" : ": avr-as refuses it");
        shell("rm -f " + scratch.q("edge.o") + " " + scratch.q("edge.elf"));
    }
}

// Texts made of instruction-like pieces at random: whatever the encoder takes, its words
// decode to a text that encodes to the same words; nothing it takes leaves the words' room.
TEST(Encoder, RandomTextsAreTakenWholeOrRefused) {
    static const char* const mnemonics[] = {
        "ldi", "LDI", "add", "lsl", "cbr", "brne", "brbs", "rjmp", "rcall", "call", "jmp", "ld", "st", "ldd", "std",
        "lds", "sts", "in", "out", "sbi", "adiw", "movw", "mulsu", "lpm", "spm", "elpm", "bset", ".word", "ser", "x"};
    static const char* const pieces[] = {
        " ", ",", ", ", "r", "R", "r1", "r16", "r3", "1", "6", "3", "0", "9", "0x", "0b", "-", "+", ".", "X", "Y",
        "Z", "x+", "-y", "Z+", "\t", "f", "F", "7", "255", "4096", "65536", "\xC3\xA9"};
    std::uint32_t state = 32;
    unsigned taken = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string text = mnemonics[next_sample(state) % (sizeof mnemonics / sizeof mnemonics[0])];
        text += " ";
        const int count = next_sample(state) % 7;
        for (int k = 0; k < count; ++k) text += pieces[next_sample(state) % (sizeof pieces / sizeof pieces[0])];
        const auto address = static_cast<std::int32_t>(next_sample(state) % 0x4000);
        const tamsel::Encoding e = tamsel::encode_instruction(text, address);
        if (!e.ok) {
            EXPECT_FALSE(e.reason.empty()) << "[" << text << "]";
            continue;
        }
        ++taken;
        ASSERT_TRUE(e.length == 1 || e.length == 2) << text;
        ASSERT_TRUE(encoding_matches(e.encoding, e.words, e.length)) << text << ": " << e.encoding;
        const tamsel::Instruction d = tamsel::decode_instruction(e.words[0], e.words[1], address);
        const tamsel::Encoding again = tamsel::encode_instruction(d.text, address);
        EXPECT_TRUE(again.length == e.length && again.words[0] == e.words[0] &&
                    (e.length == 1 || again.words[1] == e.words[1]))
            << "[" << text << "] gave " << words_of(e) << ", which decodes to [" << d.text << "], which gives "
            << words_of(again);
    }
    EXPECT_GT(taken, 2000u);
}

// --- The instruction field as avr-as reads it ----------------------------------------------
// A comment after the instruction, characters, avr-as's expressions and byte operators, and
// the ATmega328P's names as avr-libc's <avr/io.h> gives them with __SFR_OFFSET 0 (`header`:
// the text needs that header, so avr-as gets it through avr-gcc's preprocessor).

struct AsmSpelling {
    const char* text;
    const char* words;
    bool warns;
    bool header;
};

const AsmSpelling asm_spellings[] = {
    {"mov r16,r17 ; copy", "2F01", false, false},
    {"nop ; x", "0000", false, false},
    {"ldi r16, 1 ; c ; d", "E001", false, false},
    {"ldi r16, 1;", "E001", false, false},
    {"ldi r16, 'A'", "E401", false, false},
    {"ldi r16, 'A", "E401", false, false},  // avr-as needs no closing quote
    {"ldi r16, 'A'+1", "E402", false, false},
    {"ldi r16, 'a'-'A'", "E200", false, false},
    {"ldi r16, ';' ; a semicolon", "E30B", false, false},
    {"ldi r16, ','", "E20C", false, false},
    {"ldi r16, ' '", "E200", false, false},
    {"ldi r16, '\\n'", "E00A", false, false},
    {"ldi r16, '\\t'", "E009", false, false},
    {"ldi r16, '\\''", "E207", false, false},
    {"ldi r16, '\\\\'", "E50C", false, false},
    {"ldi r16, '\\0'", "E300", true, false},  // avr-as: the character 0, not NUL
    {"ldi r16, '\\e'", "E605", true, false},
    {"ldi r16, lo8(1249)", "EE01", false, false},
    {"ldi r16, hi8(1249)", "E004", false, false},
    {"ldi r16, lo8 (5)", "E005", false, false},
    {"ldi r16, lo8(-1)", "EF0F", false, false},
    {"ldi r16, lo8((1+2)*0x100+7)", "E007", false, false},
    {"ldi r16, hh8(0x123456)", "E102", false, false},
    {"ldi r16, hlo8(0x123456)", "E102", false, false},
    {"ldi r16, hhi8(0x12345678)", "E102", false, false},
    {"ldi r16, pm_lo8(0x1234)", "E10A", false, false},
    {"ldi r16, pm_hi8(0x1234)", "E009", false, false},
    {"ldi r16, pm_hh8(0x123456)", "E009", false, false},
    {"cpi r16, lo8(300)", "320C", false, false},
    {"andi r16, hi8(300)", "7001", false, false},
    {"sbr r16, lo8(0x105)", "6005", false, false},
    {"subi r16, lo8(5)", "5005", false, false},
    {"sbci r16, hi8(0x500)", "4005", false, false},
    {".word pm(0x100)", "0080", true, false},
    {".word gs(0x102)", "0081", true, false},
    {"ldi r16, 1<<5", "E200", false, false},
    {"ldi r16, 1+2<<3", "E101", false, false},  // << binds tighter than +
    {"ldi r16, 1|2+3", "E006", false, false},   // and | too
    {"ldi r16, 10-1<<2", "E006", false, false},
    {"ldi r16, 2*3+1", "E007", false, false},
    {"ldi r16, 1-2-3", "EF0C", false, false},
    {"ldi r16, 8/2*2", "E008", false, false},
    {"ldi r16, -7/2", "EF0D", false, false},
    {"ldi r16, -7%3", "EF0F", false, false},
    {"ldi r16, 1&3|4", "E005", false, false},
    {"ldi r16, 7&~2", "E005", false, false},
    {"ldi r16, ~0x20", "ED0F", false, false},
    {"ldi r16, 5!1", "EF0F", false, false},  // 5 | ~1
    {"ldi r16, 6^3", "E005", false, false},
    {"ldi r16, 12!!10", "E006", false, false},   // avr-as: 12 ^ 10
    {"ldi r16, 7 ! ! 5+1", "E003", false, false},
    {"ldi r16, !0", "E001", false, false},
    {"ldi r16, !5", "E000", false, false},
    {"ldi r16, 1==1", "EF0F", false, false},
    {"ldi r16, 2==1+1", "EF0F", false, false},  // + binds tighter than ==
    {"ldi r16, 1<2==1", "E000", false, false},  // (1<2)==1, -1==1: one level, left to right
    {"ldi r16, 1<>2", "EF0F", false, false},
    {"ldi r16, 1!=1", "E000", false, false},
    {"ldi r16, 1<2", "EF0F", false, false},
    {"ldi r16, 3<=3", "EF0F", false, false},
    {"ldi r16, 5 >= 6", "E000", false, false},
    {"ldi r16, 1||0&&0", "E001", false, false},  // && binds tighter than ||
    {"ldi r16, 0&&1||1", "E001", false, false},
    {"ldi r16, 0xFFFFFFFFFFFFFFFF", "EF0F", false, false},  // 64 bits, -1
    {"ldi r16, -1<<1", "EF0E", false, false},
    {"ldi r16, (1+2)*3", "E009", false, false},
    {"ldi r16, -(2)", "EF0E", false, false},
    {"ldi r16, --1", "E001", false, false},
    {"ldi r16, +5", "E005", false, false},
    {"ldi r16, 0x10 >> 2 ; shift", "E004", false, false},
    {"ldi r16, 1 + 2", "E003", false, false},
    {"ldi r16, 1<<63>>63", "E001", false, false},
    {"sbi 5, 1+1", "9A2A", false, false},
    {"rjmp .+2*2", "C002", false, false},
    {"rjmp .+4-2", "C001", false, false},
    {"rjmp 2*2", "C001", false, false},
    {"brne .+1+1", "F409", false, false},
    {"jmp 0x100*2", "940C 0100", false, false},
    {"ldd r16, Y+1+1", "810A", false, false},
    {"ldd r16, Z + 1 + 2", "8103", false, false},
    {"ldd r16, Y+(1)", "8109", false, false},
    {"ldd r16, Y+2*3", "810E", false, false},
    {"sbiw YL, 1", "9721", false, false},
    {"sbiw Y, 1", "9721", false, false},
    {"sbiw X, 1", "9711", false, false},
    {"adiw Z, 63", "96FF", false, false},
    {"movw Y, Z", "01EF", false, false},
    {"ldi XL, 1", "E0A1", false, false},
    {"mov zl, r1", "2DE1", false, false},
    {"mov Xl, r1", "2DA1", false, false},
    {"ldi ZH, hi8(0x1234)", "E1F2", false, false},
    {"ldi r16, 1<<TXEN0", "E008", false, true},
    {"ldi r16, (1<<TXEN0)|(1<<RXEN0)", "E108", false, true},
    {"ldi r16, ~(1<<PB5)", "ED0F", false, true},
    {"ldi r16, 1<<DDB5 ; the LED", "E200", false, true},
    {"ldi r16, _BV(TXEN0)|_BV(RXEN0)", "E108", false, true},
    {"out _SFR_IO_ADDR(PORTB), r16", "B905", false, true},
    {"out PORTB, r16", "B905", false, true},
    {"out DDRB, r16", "B904", false, true},
    {"in r16, PINB", "B103", false, true},
    {"out SPH, r31", "BFFE", false, true},
    {"in r0, SREG", "B60F", false, true},
    {"sbi PORTB, PB5", "9A2D", false, true},
    {"cbi PORTB, PORTB5", "982D", false, true},
    {"sbic EECR, EEPE", "99F9", false, true},
    {"sbrs r16, SREG_Z", "FF01", false, true},
    {"sts UCSR0B, r16", "9300 00C1", false, true},
    {"lds r16, UDR0", "9100 00C6", false, true},
    {"sts UBRR0H, r1", "9210 00C5", false, true},
    {"ldi r30, lo8(RAMEND)", "EFEF", false, true},
    {"ldi r31, hi8(RAMEND)", "E0F8", false, true},
    {"ldi r16, RAMEND & 0xFF", "EF0F", false, true},
    {"sts RAMEND, r16", "9300 08FF", false, true},
    {"lds r16, PORTB", "9100 0005", true, true},  // the I/O address as a data address: r5
    {"lds r16, PORTB+0x20", "9100 0025", false, true},
};

TEST(AvrAsSpelling, Spellings) {
    for (const AsmSpelling& c : asm_spellings) {
        const tamsel::Encoding e = tamsel::encode_instruction(c.text, 0);
        EXPECT_TRUE(e.ok) << c.text << ": " << e.reason;
        EXPECT_EQ(words_of(e), c.words) << c.text;
        EXPECT_EQ(!e.warning.empty(), c.warns) << c.text << ": " << e.warning;
    }
}

// A text as avr-as assembles it on its own, linked at 0: 0 and `bytes`, or its status.
int avr_as_bytes(Scratch& scratch, const std::string& text, bool header, std::string& bytes) {
    const std::string o = scratch.q("one.o"), elf = scratch.q("one.elf"), bin = scratch.q("one.bin");
    std::string command;
    if (header) {
        write_file(scratch / "one.S", "#define __SFR_OFFSET 0\n#include <avr/io.h>\n.text\n\t" + text + "\n");
        command = "avr-gcc -mmcu=atmega328p -x assembler-with-cpp -c -o " + o + " " + scratch.q("one.S");
    } else {
        write_file(scratch / "one.s", ".text\n\t" + text + "\n");
        command = "avr-as -mmcu=avr5 -o " + o + " " + scratch.q("one.s");
    }
    const int status = shell(command + " 2> /dev/null && avr-ld -mavr5 -Ttext=0 -o " + elf + " " + o +
                             " 2> /dev/null && avr-objcopy -O binary -j .text " + elf + " " + bin);
    bytes = status == 0 ? read_file(scratch / "one.bin") : std::string();
    shell("rm -f " + o + " " + elf + " " + bin);
    return status;
}

std::string bytes_of(const tamsel::Encoding& e) {
    std::string s;
    for (unsigned i = 0; i < e.length; ++i) {
        s += static_cast<char>(e.words[i] & 0xFF);
        s += static_cast<char>(e.words[i] >> 8);
    }
    return s;
}

TEST(AvrAsSpelling, SpellingsAgreeWithAvrAs) {
    REQUIRE_TOOLS("avr-as", "avr-gcc", "avr-ld", "avr-objcopy");
    Scratch scratch;
    for (const AsmSpelling& c : asm_spellings) {
        std::string bytes;
        EXPECT_EQ(avr_as_bytes(scratch, c.text, c.header, bytes), 0) << c.text << ": avr-as refuses it";
        EXPECT_EQ(bytes, bytes_of(tamsel::encode_instruction(c.text, 0))) << c.text;
    }
}

// What the field refuses, with a part of its reason. `taken`: avr-as takes it all the same,
// cutting or wrapping the value, or only warning.
struct AsmRefusal {
    const char* text;
    const char* reason;
    bool taken;
    bool header;
};

const AsmRefusal asm_refusals[] = {
    {"mov r16,r17 # copy", "is no register", false, false},  // avr-as's comments start at ;
    {"mov r16,r17 // copy", "is no register", false, false},
    {"ldi r16, 'AB'", "\"B'\" is left over", false, false},
    {"ldi r16, '\xC3\xA9'", "one byte between quotes", false, false},
    {"ldi r16, '\\101'", "is left over", false, false},
    {"ldi r16, '", "a quote with no character after it", true, false},  // avr-as: the line feed
    {"ldi r16, lo8(1)+1", "lo8() must be the whole operand", false, false},
    {"ldi r16, -lo8(1)", "lo8() must be the whole operand", false, false},
    {"ldi r16, LO8(5)", "is no number", false, false},
    {"ldi r16, lo8()", "an operand is missing", false, false},
    {"ldi r16, pm(0x100)", "pm() gives a word address for .word: ldi takes pm_lo8()", false, false},
    {"adiw r24, lo8(5)", "adiw takes no lo8()", false, false},
    {"cbr r16, lo8(5)", "cbr takes no lo8()", false, false},
    {"lds r16, hi8(0x100)", "lds takes no hi8()", false, false},
    {".word lo8(0x1234)", ".word takes no lo8()", false, false},
    {"ldi r16, ((3)", "a ( with no ) after it", false, false},
    {"ldi r16, 3)", "a ) with no ( before it", false, false},
    {"ldi r16, 1 2", "\"2\" is left over", false, false},
    {"ldi r16, 255+1", "ldi's constant must be from 0 to 255 (0xFF), or -128 to -1: 255+1 (256) is out of range", false, false},
    {"ldi r16, ~0x20&0x1FF", "(479) is out of range", false, false},
    {"ldi r16, 1/0", "a division by zero", true, false},
    {"ldi r16, 3%0", "a division by zero", true, false},
    {"ldi r16, 1<<64", "a shift by 64", true, false},
    {"ldi r16, 0x7fffffffffffffff+1", "past 64 bits", true, false},
    {"ldi r16, 0x100<<56", "past 64 bits", true, false},
    {"ldi r16, 0x10000000000000000", "past 64 bits", false, false},
    {"rjmp .+2*0x1000", "rjmp reaches .-4096 to .+4094", false, false},
    {"ldd r16, Y+8*8", "ldd's displacement must be from 0 to 63: 8*8 (64) is out of range", false, false},
    {"ldi r16, r17+1", "r17 is a register, where a number belongs", false, false},
    {"add r16, Y", "\"Y\" is no register", false, false},
    {"ld r16, XL", "ld takes X, X+, -X", false, false},
    {"adiw W, 1", "\"W\" is no register", false, false},
    {"ldi r16, portb", "avr-libc's names are written in capitals, PORTB", false, true},
    {"ldi r16, 1<<TXEN", "TXEN is no register or bit name that avr-libc's <avr/io.h> gives", false, true},
    {"out UCSR0B, r16", "UCSR0B is at data address 0xC1, beyond the I/O space: lds and sts reach it", false, true},
    {"in r16, ADCSRA", "ADCSRA (0x7A) is out of range", false, true},
    {"sbi EEDR, 1", "sbi, cbi, sbic and sbis reach only I/O addresses 0 to 31, and EEDR is 0x20", false, true},
    {"sbi PORTB, 8", "sbi's bit must be from 0 to 7: 8 is out of range", false, true},
    {"sbi PORTB, PB5+3", "PB5+3 (0x8) is out of range", false, true},
    {"ldi r16, _BV(8)", "_BV(8)", false, true},
    {"ldi r16, _BV(TXEN0", "a ( with no ) after it", false, true},
};

TEST(AvrAsSpelling, Refusals) {
    for (const AsmRefusal& r : asm_refusals) {
        const tamsel::Encoding e = tamsel::encode_instruction(r.text, 0);
        EXPECT_FALSE(e.ok) << r.text << " gave " << words_of(e);
        EXPECT_NE(e.reason.find(r.reason), std::string::npos) << r.text << ": [" << e.reason << "]";
    }
}

TEST(AvrAsSpelling, AvrAsRefusesOrCutsTheRefused) {
    REQUIRE_TOOLS("avr-as", "avr-gcc", "avr-ld", "avr-objcopy");
    Scratch scratch;
    for (const AsmRefusal& r : asm_refusals) {
        std::string bytes;
        const bool took = avr_as_bytes(scratch, r.text, r.header, bytes) == 0;
        EXPECT_EQ(took, r.taken) << r.text << (took ? ": avr-as takes it" : ": avr-as refuses it");
    }
}

// Expressions made at random from avr-as's operators and small numbers, as ldi's constant:
// each the encoder takes, avr-as gives the same word; each it refuses, avr-as refuses too, but
// for what avr-as only warns of or cuts (a division by zero, a shift past 63, a value past 64
// bits, -255 to -129, which it takes as a byte).
std::string random_expression(std::uint32_t& state, int depth) {
    static const char* const numbers[] = {"0", "1", "2", "3", "5", "7", "8", "0x10", "0b11", "017", "255", "'A'", "64"};
    static const char* const binary[] = {"+", "-", "*", "/", "%", "<<", ">>", "|", "&", "^", "!", "==", "!=", "<>",
                                         "<", ">", "<=", ">=", "&&", "||"};
    static const char* const unary[] = {"-", "~", "!", "+"};
    const unsigned pick = next_sample(state) % 10;
    if (depth == 0 || pick < 3) return numbers[next_sample(state) % (sizeof numbers / sizeof numbers[0])];
    if (pick < 4) return std::string(unary[next_sample(state) % 4]) + random_expression(state, depth - 1);
    if (pick < 5) return "(" + random_expression(state, depth - 1) + ")";
    return random_expression(state, depth - 1) + binary[next_sample(state) % (sizeof binary / sizeof binary[0])] +
           random_expression(state, depth - 1);
}

TEST(AvrAsSpelling, RandomExpressionsAgreeWithAvrAs) {
    REQUIRE_TOOLS("avr-as", "avr-ld", "avr-objcopy");
    Scratch scratch;
    std::uint32_t state = 44;
    unsigned taken = 0;
    for (int n = 0; n < 400; ++n) {
        const std::string text = "ldi r16, " + random_expression(state, 4);
        const tamsel::Encoding e = tamsel::encode_instruction(text, 0);
        std::string bytes;
        const bool took = avr_as_bytes(scratch, text, false, bytes) == 0;
        if (e.ok) {
            ++taken;
            EXPECT_TRUE(took) << text << ": avr-as refuses it";
            EXPECT_EQ(bytes, bytes_of(e)) << text;
        } else if (took) {
            const bool cut = e.reason.find("division by zero") != std::string::npos ||
                             e.reason.find("a shift by") != std::string::npos ||
                             e.reason.find("past 64 bits") != std::string::npos ||
                             e.reason.find("or -128 to -1") != std::string::npos;
            EXPECT_TRUE(cut) << text << ": avr-as takes it, the field says " << e.reason;
        }
    }
    EXPECT_GT(taken, 100u);
}

// Every name in the table has the value that avr-libc's header gives it, through avr-gcc:
// all of them as words of one .text.
TEST(AvrAsSpelling, NamesAreAvrLibcs) {
    REQUIRE_TOOLS("avr-gcc", "avr-ld", "avr-objcopy");
    Scratch scratch;
    std::string source = "#define __SFR_OFFSET 0\n#include <avr/io.h>\n.text\n";
    std::string expected;
    for (std::size_t k = 0; k < tamsel::name_count(); ++k) {
        const tamsel::Name& n = tamsel::name_at(k);
        source += std::string("\t.word ") + n.name + "\n";
        expected += static_cast<char>(n.value & 0xFF);
        expected += static_cast<char>(n.value >> 8 & 0xFF);
    }
    write_file(scratch / "names.S", source);
    ASSERT_EQ(shell("avr-gcc -mmcu=atmega328p -x assembler-with-cpp -c -o " + scratch.q("names.o") + " " +
                    scratch.q("names.S") + " && avr-ld -mavr5 -Ttext=0 -o " + scratch.q("names.elf") + " " +
                    scratch.q("names.o") + " && avr-objcopy -O binary -j .text " + scratch.q("names.elf") + " " +
                    scratch.q("names.bin")),
              0);
    const std::string bytes = read_file(scratch / "names.bin");
    ASSERT_EQ(bytes.size(), expected.size());
    for (std::size_t k = 0; k < tamsel::name_count(); ++k)
        EXPECT_EQ(bytes.substr(2 * k, 2), expected.substr(2 * k, 2)) << tamsel::name_at(k).name;
    EXPECT_GT(tamsel::name_count(), 600u);
}

// The register an address operand is, for the words view; the decoder's spelling included.
TEST(AvrAsSpelling, IoNames) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"out 0x05, r16", "PORTB"}, {"in r16, 0x3f", "SREG"},    {"out 0x3D, r0", "SPL"},
        {"sbi 0x05, 5", "PORTB"},   {"sbis 0x1F, 7", "EECR"},    {"cbi 0x0B, 1", "PORTD"},
        {"out 0x31, r16", ""},      {"out 0x00, r16", ""},       {"sts 0x00C1, r16", "UCSR0B"},
        {"lds r16, 0x00C6", "UDR0"}, {"lds r16, 0x0025", "PORTB"}, {"lds r16, 0x0005", ""},
        {"lds r16, 0x0100", ""},    {"ldi r16, 0x05", ""},       {"out PORTB, r16", "PORTB"},
    };
    for (const auto& c : cases) {
        const tamsel::Encoding e = tamsel::encode_instruction(c.text, 0);
        EXPECT_TRUE(e.ok) << c.text;
        EXPECT_EQ(e.io_name, c.name) << c.text;
    }
}

// The command-line program holds none of the encoder.
TEST(Encoder, NotInTheProgram) {
    const std::string program = read_file(TAMSEL_PROGRAM_FILE);
    ASSERT_GT(program.size(), 0u);
    EXPECT_EQ(program.find("unknown mnemonic"), std::string::npos);
}

}  // namespace
