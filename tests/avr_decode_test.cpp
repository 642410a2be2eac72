// The decoder against avr-objdump -m avr5 on every first word, with three second words for
// the two-word instructions. A missing avr-objdump fails the test under CI=true and skips it
// elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "avr_decode.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;

constexpr std::uint16_t second_words[] = {0x0000, 0x1234, 0xFFFF};

// The mnemonics that avr-objdump -m avr5 decodes and the ATmega328P does not have;
// "spm Z+" by its whole text, as plain "spm" it has.
bool chip_lacks(const std::string& text) {
    static const char* const absent[] = {"elpm", "lac", "las", "lat", "xch",
                                         "des",  "eicall", "eijmp"};
    const std::string mnemonic = text.substr(0, text.find(' '));
    for (const char* m : absent)
        if (mnemonic == m) return true;
    return text == "spm Z+";
}

std::string collapse_space(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// One line of avr-objdump's listing, as the decoder should see it.
struct Decoded {
    std::string text;  // its comment removed, white space collapsed
    unsigned length;   // in words, from the bytes it shows
    bool has_target;
    std::uint32_t comment_address;  // the address in its comment, when there is one
};

// "   3000c:\t03 c0       \trjmp\t.+6      \t;  0x30014" by byte address.
std::unordered_map<std::uint32_t, Decoded> read_disassembly(const std::string& listing,
                                                            std::uint32_t& base) {
    std::unordered_map<std::uint32_t, Decoded> lines;
    lines.reserve(1u << 19);
    std::istringstream in(listing);
    std::string line;
    base = 0;
    while (std::getline(in, line)) {
        if (line.size() > 9 && line.compare(line.size() - 9, 9, " <.data>:") == 0)
            base = static_cast<std::uint32_t>(std::stoul(line, nullptr, 16));
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const std::size_t bytes_end = line.find('\t', colon + 2);
        if (bytes_end == std::string::npos) continue;
        Decoded d;
        d.length = static_cast<unsigned>(collapse_space(line.substr(colon + 2, bytes_end - colon - 2))
                                              .size() +
                                          1) /
                   6;  // "xx xx" per word
        std::string text = line.substr(bytes_end + 1);
        std::string comment;
        const std::size_t semicolon = text.find(';');
        if (semicolon != std::string::npos) {
            comment = text.substr(semicolon + 1);
            text.erase(semicolon);
        }
        d.text = collapse_space(text);
        const std::string mnemonic = d.text.substr(0, d.text.find(' '));
        // An address is printed after a space of its own (";  0x82"), unlike a displacement
        // ("; 0x01"). lds and sts give the data address there, the others their target.
        const bool address = comment.compare(0, 4, "  0x") == 0;
        d.has_target = address && mnemonic != "lds" && mnemonic != "sts";
        d.comment_address =
            address ? static_cast<std::uint32_t>(std::stoul(comment.substr(2), nullptr, 16)) : 0;
        lines[static_cast<std::uint32_t>(std::stoul(line, nullptr, 16))] = std::move(d);
    }
    return lines;
}

std::string hex4(unsigned n) {
    char s[16];
    std::snprintf(s, sizeof s, "%04X", n);
    return s;
}

// Each first word W of block b sits at word 2 * (65536 * b + W), the block's second word
// after it, so that every W starts an instruction: either the pair is one instruction, or
// the second word is one of its own.
TEST(Decoder, AgreesWithAvrObjdumpOnEveryWord) {
    REQUIRE_TOOLS("avr-objdump");
    Scratch scratch;
    {
        std::string image;
        for (std::uint16_t second : second_words)
            for (unsigned w = 0; w <= 0xFFFF; ++w)
                for (unsigned v : {w, static_cast<unsigned>(second)}) {
                    image += static_cast<char>(v & 0xFF);
                    image += static_cast<char>(v >> 8);
                }
        write_file(scratch / "words.bin", image);
    }
    ASSERT_EQ(shell("avr-objdump -b binary -m avr5 -D -z " + scratch.q("words.bin") + " > " +
                    scratch.q("words.txt")),
              0);
    std::uint32_t base = 0;
    const auto lines = read_disassembly(read_file(scratch / "words.txt"), base);

    struct Case {
        std::uint16_t word, second;
        std::int32_t address;  // word address in the section
        const Decoded* expected;
    };
    std::vector<Case> cases;
    for (unsigned b = 0; b < 3; ++b)
        for (unsigned w = 0; w <= 0xFFFF; ++w) {
            const std::uint32_t byte = base + 4 * (65536 * b + w);
            const auto found = lines.find(byte);
            ASSERT_NE(found, lines.end()) << "avr-objdump shows no line at 0x" << std::hex << byte;
            cases.push_back({static_cast<std::uint16_t>(w), second_words[b],
                             static_cast<std::int32_t>((byte - base) / 2), &found->second});
        }

    unsigned wrong = 0, lacking = 0;
    for (const Case& c : cases) {
        const Decoded& e = *c.expected;
        const tamsel::Instruction d = tamsel::decode_instruction(c.word, c.second, c.address);
        const bool lacks = chip_lacks(e.text);
        const bool on_chip = !lacks && e.text.compare(0, 5, ".word") != 0;
        if (c.second == 0) lacking += lacks ? 1 : 0;
        const bool same = d.text == e.text && d.length == e.length && d.on_chip == on_chip &&
                          d.has_target == e.has_target &&
                          (!e.has_target ||
                           d.target == static_cast<std::int32_t>((e.comment_address - base) / 2));
        if (!same && ++wrong <= 20)
            ADD_FAILURE() << hex4(c.word) << " " << hex4(c.second) << ": avr-objdump [" << e.text
                          << "] length " << e.length << (on_chip ? "" : " absent")
                          << (e.has_target ? " target 0x" + hex4((e.comment_address - base) / 2)
                                           : std::string())
                          << ", decoded [" << d.text << "] length " << unsigned(d.length)
                          << (d.on_chip ? "" : " absent")
                          << (d.has_target ? " target 0x" + hex4(static_cast<unsigned>(d.target))
                                           : std::string());
    }
    EXPECT_EQ(wrong, 0u) << "of " << cases.size() << " words";
    EXPECT_EQ(lacking, 212u) << "first words that avr-objdump decodes and the chip lacks";
}

// What avr-objdump cannot show here: targets before word 0 and past the chip, unwrapped.
TEST(Decoder, TargetsDoNotWrap) {
    struct Case {
        std::uint16_t word, next;
        std::int32_t address, target;
        const char* text;
    } cases[] = {
        {0xCFFF, 0x0000, 0x0000, 0x0000, "rjmp .-2"},
        {0xCFFE, 0x0000, 0x0000, -1, "rjmp .-4"},
        {0xF3F1, 0x0000, 0x0000, -1, "breq .-4"},
        {0xC7FF, 0x0000, 0x3FFF, 0x47FF, "rjmp .+4094"},
        {0x940E, 0x0200, 0x0001, 0x0200, "call 0x400"},
        {0x95FF, 0xFFFF, 0x0000, 0x3FFFFF, "call 0x7ffffe"},
    };
    for (const Case& c : cases) {
        const tamsel::Instruction d = tamsel::decode_instruction(c.word, c.next, c.address);
        EXPECT_EQ(d.text, std::string(c.text)) << hex4(c.word);
        EXPECT_TRUE(d.has_target) << hex4(c.word);
        EXPECT_EQ(d.target, c.target) << hex4(c.word) << " at " << c.address;
    }
}

}  // namespace
