// The output against real AVR tools: the simulator runs the examples, two independent HEX
// readers rebuild the flash of every successful golden case, avr-gcc programs survive the
// round trip through a listing, and avr-objdump reads the built-in routine back.
// A missing tool fails its test under CI=true and skips it elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace test_support;

const fs::path source_dir = TAMSEL_SOURCE_DIR;
const std::string tamsel = program();

using Flash = std::vector<std::uint8_t>;

// The flash that an Intel HEX text describes: later records win, gaps read as 0.
Flash flash_from_records(const std::string& hex) {
    Flash flash;
    std::size_t at = 0;
    while (at < hex.size()) {
        const std::size_t end = hex.find('\n', at);
        const std::string line = hex.substr(at, end - at);
        at = end == std::string::npos ? hex.size() : end + 1;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
        if (line.substr(7, 2) != "00") continue;
        if (flash.size() < address + count) flash.resize(address + count, 0);
        for (unsigned i = 0; i < count; ++i)
            flash[address + i] =
                static_cast<std::uint8_t>(std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16));
    }
    return flash;
}

Flash read_flash(const fs::path& path) {
    const std::string bytes = read_file(path);
    return Flash(bytes.begin(), bytes.end());
}

// --- The examples on the simulator ---------------------------------------------------------

// simavr shows what the USART sends on its standard error, a line at a time between colour
// codes, with control characters as '.'. The routine sends only 0, 1, @ and line feeds, so a
// '.' at a line's end is its line feed.
std::string serial_from_simavr(const std::string& shown) {
    const std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;]*m"), "");
    return std::regex_replace(text, std::regex("\\.\n"), "\n");
}

std::vector<std::string> examples() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(source_dir / "examples"))
        if (entry.path().extension() == ".lst" && fs::exists(fs::path(entry.path()).replace_extension(".serial")))
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Simulator : public ::testing::TestWithParam<std::string> {};

TEST_P(Simulator, ExampleSendsItsExpectedOutput) {
    REQUIRE_TOOLS("simavr", "avr-objcopy", "timeout");
    const fs::path example = source_dir / "examples" / (GetParam() + ".lst");
    Scratch s;
    ASSERT_EQ(shell(tamsel + " < " + quoted(example) + " > " + s.q("prog.hex")), 0);
    // simavr's HEX loader keeps only the last contiguous block: make the file one block.
    ASSERT_EQ(shell("avr-objcopy -I ihex -O binary " + s.q("prog.hex") + " " + s.q("prog.bin") +
                    " && avr-objcopy -I binary -O ihex " + s.q("prog.bin") + " " + s.q("flat.hex")),
              0);
    // Programs that end in sleep with interrupts off end the simulation; the others loop
    // forever and are stopped after a while.
    const int status = shell("timeout 3 simavr -m atmega328p -f 16000000 " + s.q("flat.hex") +
                             " > " + s.q("sim.out") + " 2> " + s.q("sim.err"));
    EXPECT_TRUE(status == 0 || status == 124) << "simavr status " << status;
    const fs::path expected = fs::path(example).replace_extension(".serial");
    EXPECT_EQ(serial_from_simavr(read_file(s / "sim.err")), read_file(expected));
}

INSTANTIATE_TEST_SUITE_P(Examples, Simulator, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// --- Two independent readers ---------------------------------------------------------------

std::vector<std::string> successful_golden_cases() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(source_dir / "tests" / "golden"))
        if (read_file(entry.path() / "expected.status") == "0\n")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Readers : public ::testing::TestWithParam<std::string> {};

TEST_P(Readers, RebuildTheFlashTheRecordsDescribe) {
    REQUIRE_TOOLS("srec_cat", "avr-objcopy");
    const fs::path listing = source_dir / "tests" / "golden" / GetParam() / "input.lst";
    Scratch s;
    ASSERT_EQ(shell(tamsel + " < " + quoted(listing) + " > " + s.q("out.hex") + " 2> /dev/null"), 0);
    ASSERT_EQ(shell("srec_cat -multiple " + s.q("out.hex") + " -Intel -o " + s.q("srec.bin") +
                    " -binary 2> " + s.q("srec.err")),
              0)
        << read_file(s / "srec.err");
    ASSERT_EQ(shell("avr-objcopy -I ihex -O binary " + s.q("out.hex") + " " + s.q("objcopy.bin")), 0);
    const Flash expected = flash_from_records(read_file(s / "out.hex"));
    EXPECT_EQ(read_flash(s / "srec.bin"), expected);
    EXPECT_EQ(read_flash(s / "objcopy.bin"), expected);
}

INSTANTIATE_TEST_SUITE_P(GoldenCases, Readers, ::testing::ValuesIn(successful_golden_cases()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// --- Real programs through a listing -------------------------------------------------------

struct Program {
    const char* name;
    unsigned routine_words_covered;  // what the program's size makes it overwrite
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class RealProgram : public ::testing::TestWithParam<Program> {};

TEST_P(RealProgram, SurvivesTheRoundTrip) {
    REQUIRE_TOOLS("avr-gcc", "avr-objcopy", "od", "awk");
    const Program& p = GetParam();
    const fs::path source = source_dir / "tests" / "avr" / "programs" / (std::string(p.name) + ".c");
    Scratch s;
    ASSERT_EQ(shell("avr-gcc -mmcu=atmega328p -Os -o " + s.q("prog.elf") + " " + quoted(source)), 0);
    ASSERT_EQ(shell("avr-objcopy -O binary -j .text -j .data " + s.q("prog.elf") + " " +
                    s.q("prog.bin")),
              0);
    ASSERT_EQ(shell(quoted(source_dir / "tests" / "avr" / "bin_to_listing.sh") + " " +
                    s.q("prog.bin") + " > " + s.q("prog.lst")),
              0);
    ASSERT_EQ(shell(tamsel + " < " + s.q("prog.lst") + " > " + s.q("prog.hex") + " 2> " +
                    s.q("prog.err")),
              0);
    ASSERT_EQ(shell(tamsel + " < /dev/null > " + s.q("image.hex")), 0);
    ASSERT_EQ(shell("avr-objcopy -I ihex -O binary " + s.q("prog.hex") + " " + s.q("rebuilt.bin") +
                    " && avr-objcopy -I ihex -O binary " + s.q("image.hex") + " " +
                    s.q("image.bin")),
              0);

    const Flash program = read_flash(s / "prog.bin");
    const Flash rebuilt = read_flash(s / "rebuilt.bin");
    Flash image = read_flash(s / "image.bin");
    ASSERT_GE(rebuilt.size(), program.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), rebuilt.begin()))
        << "the program's bytes did not come back";
    image.resize(std::max(image.size(), rebuilt.size()), 0);
    EXPECT_TRUE(std::equal(rebuilt.begin() + static_cast<long>((program.size() + 1) / 2 * 2),
                           rebuilt.end(),
                           image.begin() + static_cast<long>((program.size() + 1) / 2 * 2)))
        << "the image changed where the program does not reach";

    std::string warnings;
    for (unsigned i = 0; i < p.routine_words_covered; ++i)
        warnings += "Warning: overwriting RS232 routine\n";
    EXPECT_EQ(read_file(s / "prog.err"), warnings);
}

INSTANTIATE_TEST_SUITE_P(AvrGcc, RealProgram,
                         ::testing::Values(Program{"blink", 0}, Program{"table_sum", 51}),
                         [](const ::testing::TestParamInfo<Program>& param) {
                             return std::string(param.param.name);
                         });

// --- The built-in routine read back --------------------------------------------------------

struct RoutineWord {
    unsigned address;
    unsigned word;
    const char* instruction;  // empty for the second word of a two-word instruction
};

// The routine as documented, in the documentation's spelling.
const RoutineWord documented_routine[] = {
    {0x0400, 0x930F, "push r16"},       {0x0402, 0x9100, "lds r16, 0xC1"},
    {0x0404, 0x00C1, ""},               {0x0406, 0xFD03, "sbrc r16, 3"},
    {0x0408, 0xC00F, "rjmp 0x0428"},    {0x040A, 0xE000, "ldi r16, 0x00"},
    {0x040C, 0x9300, "sts 0xC5, r16"},  {0x040E, 0x00C5, ""},
    {0x0410, 0xE607, "ldi r16, 0x67"},  {0x0412, 0x9300, "sts 0xC4, r16"},
    {0x0414, 0x00C4, ""},               {0x0416, 0xE008, "ldi r16, 0x08"},
    {0x0418, 0x9300, "sts 0xC1, r16"},  {0x041A, 0x00C1, ""},
    {0x041C, 0xE00E, "ldi r16, 0x0E"},  {0x041E, 0x9300, "sts 0xC2, r16"},
    {0x0420, 0x00C2, ""},               {0x0422, 0xE400, "ldi r16, 0x40"},
    {0x0424, 0x9300, "sts 0xC6, r16"},  {0x0426, 0x00C6, ""},
    {0x0428, 0x910F, "pop r16"},        {0x042A, 0x920F, "push r0"},
    {0x042C, 0x932F, "push r18"},       {0x042E, 0x930F, "push r16"},
    {0x0430, 0x931F, "push r17"},       {0x0432, 0xE028, "ldi r18, 0x08"},
    {0x0434, 0x9000, "lds r0, 0xC0"},   {0x0436, 0x00C0, ""},
    {0x0438, 0xFE05, "sbrs r0, 5"},     {0x043A, 0xCFFC, "rjmp 0x0434"},
    {0x043C, 0xE118, "ldi r17, 0x18"},  {0x043E, 0x0F00, "lsl r16"},
    {0x0440, 0x1F11, "rol r17"},        {0x0442, 0x9310, "sts 0xC6, r17"},
    {0x0444, 0x00C6, ""},               {0x0446, 0x952A, "dec r18"},
    {0x0448, 0xF7A9, "brne 0x0434"},    {0x044A, 0x9000, "lds r0, 0xC0"},
    {0x044C, 0x00C0, ""},               {0x044E, 0xFE05, "sbrs r0, 5"},
    {0x0450, 0xCFFC, "rjmp 0x044A"},    {0x0452, 0x2E00, "mov r0, r16"},
    {0x0454, 0xE00A, "ldi r16, 0x0A"},  {0x0456, 0x9300, "sts 0xC6, r16"},
    {0x0458, 0x00C6, ""},               {0x045A, 0x2D00, "mov r16, r0"},
    {0x045C, 0x911F, "pop r17"},        {0x045E, 0x910F, "pop r16"},
    {0x0460, 0x912F, "pop r18"},        {0x0462, 0x900F, "pop r0"},
    {0x0464, 0x9508, "ret"},
};

// Every hexadecimal number as 0x and four upper-case digits, so spellings compare alike.
std::string canonical_numbers(const std::string& text) {
    std::string out;
    const std::regex number("0[xX]([0-9a-fA-F]+)");
    std::size_t last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "0x%04lX", std::stoul((*it)[1].str(), nullptr, 16));
        out += text.substr(last, static_cast<std::size_t>(it->position()) - last) + digits;
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + text.substr(last);
}

// One avr-objdump line, "addr:\tbytes\tmnemonic\toperands\t; comment", in the documentation's
// spelling: relative jumps by their target, and lsl and rol for the add and adc they are.
std::string documented_spelling(const std::string& mnemonic, std::string operands,
                                const std::string& comment) {
    if (!operands.empty() && operands[0] == '.') operands = comment;
    std::smatch m;
    if ((mnemonic == "add" || mnemonic == "adc") &&
        std::regex_match(operands, m, std::regex("(r[0-9]+), (r[0-9]+)")) && m[1] == m[2])
        return std::string(mnemonic == "add" ? "lsl " : "rol ") + m[1].str();
    return canonical_numbers(operands.empty() ? mnemonic : mnemonic + " " + operands);
}

TEST(Image, DisassemblesToTheDocumentedRoutine) {
    REQUIRE_TOOLS("avr-objdump");
    Scratch s;
    ASSERT_EQ(shell(tamsel + " < /dev/null > " + s.q("image.hex")), 0);
    ASSERT_EQ(shell("avr-objdump -m avr5 -D " + s.q("image.hex") + " > " + s.q("dis.txt")), 0);
    const std::string listing = read_file(s / "dis.txt");

    std::vector<unsigned> sections;
    const std::regex section("([0-9a-f]{8}) <\\.sec[0-9]+>:");
    for (std::sregex_iterator it(listing.begin(), listing.end(), section), end; it != end; ++it)
        sections.push_back(static_cast<unsigned>(std::stoul((*it)[1].str(), nullptr, 16)));
    EXPECT_EQ(sections, (std::vector<unsigned>{0x000, 0x080, 0x100, 0x180, 0x200, 0x280, 0x300,
                                               0x380, 0x400}));

    std::vector<std::string> seen;
    const std::regex line(" *([0-9a-f]+):\t([0-9a-f ]+?) *\t([a-z]+)\t?([^;\t\n]*?)\\s*(?:;\\s*(\\S+))?\n");
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
        const auto& m = *it;
        unsigned address = static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16));
        std::string bytes = m[2].str();
        std::string spelling = documented_spelling(m[3].str(), m[4].str(), m[5].str());
        for (std::size_t at = 0; at + 5 <= bytes.size(); at += 6, address += 2) {
            char row[64];
            std::snprintf(row, sizeof row, "0x%04X 0x%02lX%02lX ", address,
                          std::stoul(bytes.substr(at + 3, 2), nullptr, 16),
                          std::stoul(bytes.substr(at, 2), nullptr, 16));
            seen.push_back(row + spelling);
            spelling.clear();
        }
    }
    std::vector<std::string> documented;
    for (const RoutineWord& w : documented_routine) {
        char row[64];
        std::snprintf(row, sizeof row, "0x%04X 0x%04X ", w.address, w.word);
        documented.push_back(row + canonical_numbers(w.instruction));
    }
    EXPECT_EQ(seen, documented);
}

}  // namespace
