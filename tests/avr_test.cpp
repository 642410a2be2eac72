// The output against real AVR tools: the simulator runs the examples, two independent HEX
// readers rebuild the flash of every successful golden case, avr-gcc programs survive the
// round trip through a listing, and avr-objdump reads the built-in routine back.
// A missing tool fails its test under CI=true and skips it elsewhere.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace test_support;

const fs::path source_dir = TAMSEL_SOURCE_DIR;
const std::string tamsel = program();

using Flash = std::vector<std::uint8_t>;

// The flash that an Intel HEX text describes: later records win, gaps read as `gap`.
Flash flash_from_records(const std::string& hex, std::uint8_t gap = 0) {
    Flash flash;
    std::size_t at = 0;
    while (at < hex.size()) {
        const std::size_t end = hex.find('\n', at);
        const std::string line = hex.substr(at, end - at);
        at = end == std::string::npos ? hex.size() : end + 1;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
        if (line.substr(7, 2) != "00") continue;
        if (flash.size() < address + count) flash.resize(address + count, gap);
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

// The examples with a .serial file beside them.
std::vector<std::string> examples() {
    return sorted_cases(source_dir / "examples", [](fs::path path) {
        const bool shown = path.extension() == ".lst" && fs::exists(path.replace_extension(".serial"));
        return shown ? path.stem().string() : "";
    });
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

INSTANTIATE_TEST_SUITE_P(Examples, Simulator, ::testing::ValuesIn(examples()), case_name);

// --- Two independent readers ---------------------------------------------------------------

std::vector<std::string> successful_golden_cases() {
    return sorted_cases(source_dir / "tests" / "golden", [](const fs::path& path) {
        return read_file(path / "expected.status") == "0\n" ? path.filename().string() : "";
    });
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
                         case_name);

// --- Real programs through a listing -------------------------------------------------------

struct Program {
    const char* name;
    unsigned routine_words_covered;  // what the program's size makes it overwrite
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Compiles tests/avr/programs/NAME.c with avr-gcc into prog.bin in `s`, and that flash image
// into the listing prog.lst.
bool compile_to_listing(const std::string& name, const Scratch& s) {
    const fs::path source = source_dir / "tests" / "avr" / "programs" / (name + ".c");
    return shell("avr-gcc -mmcu=atmega328p -Os -o " + s.q("prog.elf") + " " + quoted(source)) == 0 &&
           shell("avr-objcopy -O binary -j .text -j .data " + s.q("prog.elf") + " " +
                 s.q("prog.bin")) == 0 &&
           shell(quoted(source_dir / "tests" / "avr" / "bin_to_listing.sh") + " " + s.q("prog.bin") +
                 " > " + s.q("prog.lst")) == 0;
}

class RealProgram : public ::testing::TestWithParam<Program> {};

TEST_P(RealProgram, SurvivesTheRoundTrip) {
    REQUIRE_TOOLS("avr-gcc", "avr-objcopy", "od", "awk");
    const Program& p = GetParam();
    Scratch s;
    ASSERT_TRUE(compile_to_listing(p.name, s));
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
                         ::testing::Values(Program{"blink", 0}, Program{"table_sum", 51}), case_name);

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

// --- Flashed by avrdude through a boot loader ----------------------------------------------

// The simulated board: TAMSEL_BOARD when set (a cross build has none of its own), else the
// one built here, if libsimavr was found.
std::string board_program() {
    const char* override_board = std::getenv("TAMSEL_BOARD");
    return override_board != nullptr ? override_board : TAMSEL_BOARD;
}

const fs::path arduino_boot_loaders = "/usr/share/arduino/hardware/arduino/avr/bootloaders";

struct BootLoader {
    const char* name;
    unsigned baud;
    std::uint32_t base;  // where it starts; the program's flash lies below
    const char* uart;    // the USART's setting when a program that leaves it alone first sends
    const char* first;   // what the routine sends first there, before the program's bytes
};

// optiboot starts the program through a watchdog reset, which clears the USART as on a chip:
// the routine sets up 9600 8N2 (UBRR0 103) and sends its "@". ATmegaBOOT jumps to it with its
// own 57600 8N1 (UBRR0 16, no U2X0) still on, and the routine skips its set-up.
const BootLoader optiboot{"optiboot", 115200, 0x7E00,
                          "uart: UBRR0=103 U2X0=0 UCSR0B=0x08 UCSR0C=0x0E\n", "@"};
const BootLoader atmegaboot{"atmegaboot", 57600, 0x7800,
                            "uart: UBRR0=16 U2X0=0 UCSR0B=0x18 UCSR0C=0x06\n", ""};

// The boot loader's Intel HEX file in `s`. ATmegaBOOT is Debian's as it ships. Debian's
// prebuilt optiboot (arduino-core-avr 1.8.7) is 532 bytes, 20 past the top of flash, so it
// cannot go onto a chip; built from the same source without the LED's start flashes (a
// simulated board has no LED to watch), it is 496 bytes and fits its 512.
bool boot_loader_hex(const BootLoader& b, const Scratch& s) {
    if (&b == &atmegaboot)
        return shell("cp " + quoted(arduino_boot_loaders / "atmega" / "ATmegaBOOT_168_atmega328.hex") +
                     " " + s.q("boot.hex")) == 0;
    return shell("avr-gcc -Os -fno-inline-small-functions -fno-split-wide-types -mmcu=atmega328p "
                 "-DF_CPU=16000000L -DBAUD_RATE=115200 -DLED_START_FLASHES=0 "
                 "-Wl,--section-start=.text=0x7e00 -Wl,--section-start=.version=0x7ffe "
                 "-Wl,--relax -Wl,--gc-sections -nostartfiles -nostdlib -w -o " + s.q("boot.elf") +
                 " " + quoted(arduino_boot_loaders / "optiboot" / "optiboot.c") +
                 " && avr-objcopy -j .text -j .data -j .version --set-section-flags "
                 ".version=alloc,load -O ihex " + s.q("boot.elf") + " " + s.q("boot.hex")) == 0;
}

using Clock = std::chrono::steady_clock;

// Every wait has a deadline, sized for a simulation slower than real time.
constexpr std::chrono::seconds board_deadline{120};
constexpr std::chrono::seconds wait_deadline{30};
const char* const avrdude_limit = "timeout 30 ";

// The board's pin record: each pin's change ("PB5", 0 or 1), each direction register's new
// value ("DDRB", the byte) and each start of the program ("program"), in order.
struct PinEvent {
    unsigned long long cycle;
    std::string what;
    int value;
};

std::vector<PinEvent> pin_record(const fs::path& record) {
    std::vector<PinEvent> events;
    const std::string text = read_file(record);
    const std::regex line("([0-9]+) (P[BCD][0-7] [01]|DDR[BCD] [0-9A-F]{2}|program)");
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string l = text.substr(at, end - at);
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        const std::string what = m[2];
        const std::size_t space = what.find(' ');
        events.push_back({std::stoull(m[1]), what.substr(0, space),
                          space == std::string::npos ? 0 : std::stoi(what.substr(space + 1), nullptr, 16)});
    }
    return events;
}

// The events since the program last started, or none when it never did.
std::vector<PinEvent> since_start(const std::vector<PinEvent>& events, bool& started) {
    started = false;
    std::vector<PinEvent> since;
    for (const PinEvent& e : events) {
        if (e.what == "program") {
            started = true;
            since.clear();
        } else {
            since.push_back(e);
        }
    }
    return since;
}

// PB5's changes in a row, each to the other value; -1 if a change repeats a value.
int pb5_toggles(const std::vector<PinEvent>& events) {
    int toggles = 0, value = -1;
    for (const PinEvent& e : events) {
        if (e.what != "PB5") continue;
        if (e.value == value) return -1;
        value = e.value;
        ++toggles;
    }
    return toggles;
}

// PORTB's eight pins as a byte after all the record's changes.
int portb(const std::vector<PinEvent>& events) {
    int value = 0;
    for (const PinEvent& e : events)
        if (e.what.size() == 3 && e.what.compare(0, 2, "PB") == 0)
            value = e.value ? value | 1 << (e.what[2] - '0') : value & ~(1 << (e.what[2] - '0'));
    return value;
}

// DDRB as last written in these events, or -1.
int ddrb(const std::vector<PinEvent>& events) {
    int value = -1;
    for (const PinEvent& e : events)
        if (e.what == "DDRB") value = e.value;
    return value;
}

// What table_sum.c adds up: byte i of its table is i * 151 + 7, modulo 256. (It comes to 0,
// which a board that ran nothing shows too: so the check also wants DDRB set by the program.)
int table_sum() {
    unsigned sum = 0;
    for (unsigned i = 0; i < 1024; ++i) sum += (i * 151u + 7u) & 0xFFu;
    return static_cast<int>(sum & 0xFFu);
}

// The board as a child process, in `s`: flash.bin, serial.txt, pins.txt (its pin record) and
// board.out (its report).
class Board {
public:
    Board(const std::string& program, const Scratch& s)
        : scratch_(s), process_([&] {
              const std::string out = (s / "board.out").string(), err = (s / "board.err").string();
              if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) return;
              const std::string hex = (s / "boot.hex").string(), flash = (s / "flash.bin").string(),
                                serial = (s / "serial.txt").string(), pins = (s / "pins.txt").string(),
                                seconds = std::to_string(board_deadline.count());
              execl(program.c_str(), program.c_str(), "--pins", pins.c_str(), hex.c_str(), flash.c_str(),
                    serial.c_str(), seconds.c_str(), static_cast<char*>(nullptr));
          }) {}

    // The pseudo-terminal it prints, or "" when none came by the deadline.
    std::string terminal() {
        const std::regex line("(^|\n)pty: (\\S+)\n");
        for (const auto until = Clock::now() + wait_deadline; Clock::now() < until && !process_.exited();) {
            std::smatch m;
            const std::string out = read_file(scratch_ / "board.out");
            if (std::regex_search(out, m, line)) return m[2];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    // Waits until the program has sent `size` bytes or the board has ended (a program that
    // sleeps with interrupts off ends it), a little longer for anything after them.
    void await_serial(std::size_t size) {
        const auto until = Clock::now() + wait_deadline;
        while (!process_.exited() && Clock::now() < until && read_file(scratch_ / "serial.txt").size() < size)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Waits until the board's pin record satisfies `done` or the board has ended, up to the
    // deadline; the record then.
    template <typename Done>
    std::vector<PinEvent> await_pins(Done done) {
        std::vector<PinEvent> events;
        for (const auto until = Clock::now() + wait_deadline; Clock::now() < until;) {
            const bool ended = process_.exited();
            events = pin_record(scratch_ / "pins.txt");
            if (ended || done(events)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return events;
    }

    // Ends the board, which then writes its flash; its exit status, or -1.
    int stop() {
        process_.signal(SIGTERM);
        return process_.wait(wait_deadline);
    }

private:
    const Scratch& scratch_;
    ChildProcess process_;
};

struct FlashCase {
    std::string name;
    std::string listing;  // an example's name, or empty for an avr-gcc program
    std::string program;  // the avr-gcc program's name
    const BootLoader* boot_loader;
    bool read_back;  // also read the whole flash back through the boot loader
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

std::vector<FlashCase> flash_cases() {
    std::vector<FlashCase> cases;
    for (const BootLoader* b : {&optiboot, &atmegaboot}) {
        for (const std::string& example : examples())
            cases.push_back({example + "_" + b->name, example, "", b, example == "count" && b == &optiboot});
        for (const char* program : {"blink", "table_sum"})
            cases.push_back({std::string(program) + "_" + b->name, "", program, b, false});
    }
    return cases;
}

class Flashed : public ::testing::TestWithParam<FlashCase> {};

// The file goes through avrdude and the boot loader into the simulated chip's flash: every
// byte the file sets, as its later record for that address has it, and 0xFF elsewhere below
// the boot loader. An example then sends its .serial text over the USART, which simavr
// records with the transmitter on from the start: after optiboot the routine finds it off and
// sends "@" first, unless the program switched it off itself and the "@" is in its text.
TEST_P(Flashed, TheFlashHoldsTheFileAndTheProgramRuns) {
    REQUIRE_TOOLS("avrdude", "avr-gcc", "avr-objcopy", "timeout");
    const FlashCase& c = GetParam();
    const std::string board = board_program();
    if (board.empty() || access(board.c_str(), X_OK) != 0) {
        if (in_ci()) FAIL() << "no simulated board: .ci/run installs libsimavr-dev and libelf-dev";
        GTEST_SKIP() << "no simulated board: libsimavr-dev is not installed";
    }
    if (!fs::exists(arduino_boot_loaders / "optiboot" / "optiboot.c")) {
        if (in_ci()) FAIL() << "no boot loaders: .ci/run installs arduino-core-avr";
        GTEST_SKIP() << "no boot loaders: arduino-core-avr is not installed";
    }
    Scratch s;
    ASSERT_TRUE(boot_loader_hex(*c.boot_loader, s)) << "no " << c.boot_loader->name;
    if (c.listing.empty()) {
        ASSERT_TRUE(compile_to_listing(c.program, s));
    } else {
        ASSERT_EQ(shell("cp " + quoted(source_dir / "examples" / (c.listing + ".lst")) + " " +
                        s.q("prog.lst")),
                  0);
    }
    ASSERT_EQ(shell(tamsel + " < " + s.q("prog.lst") + " > " + s.q("prog.hex") + " 2> /dev/null"), 0);

    Board b(board, s);
    const std::string terminal = b.terminal();
    ASSERT_FALSE(terminal.empty()) << read_file(s / "board.err");
    const std::string avrdude = std::string(avrdude_limit) + "avrdude -p m328p -c arduino -P " +
                                quoted(fs::path(terminal)) + " -b " + std::to_string(c.boot_loader->baud);
    const int written = shell(avrdude + " -U flash:w:" + s.q("prog.hex") + ":i" +
                              (c.read_back ? " -U flash:r:" + s.q("back.hex") + ":i" : "") +
                              " > " + s.q("avrdude.txt") + " 2>&1");
    ASSERT_EQ(written, 0) << "avrdude (124: its time limit):\n" << read_file(s / "avrdude.txt");

    std::string serial;
    if (!c.listing.empty()) serial = read_file(source_dir / "examples" / (c.listing + ".serial"));
    if (!serial.empty() && serial[0] != '@') serial = c.boot_loader->first + serial;
    b.await_serial(serial.size());
    // Every program is seen to start (through ATmegaBOOT that takes a while after avrdude),
    // blink to toggle PB5 and table_sum to leave its sum on PORTB, all eight pins outputs.
    bool started = false;
    const auto record = [&](const std::vector<PinEvent>& events) {
        const std::vector<PinEvent> since = since_start(events, started);
        if (c.program == "blink") return started && pb5_toggles(since) >= 4;
        if (c.program == "table_sum") return started && ddrb(since) == 0xFF && portb(events) == table_sum();
        return started;
    };
    const std::vector<PinEvent> events = b.await_pins(record);
    const std::vector<PinEvent> since = since_start(events, started);
    EXPECT_TRUE(started) << "the program never started: " << read_file(s / "board.out");
    if (c.program == "blink") EXPECT_GE(pb5_toggles(since), 4) << read_file(s / "pins.txt");
    if (c.program == "table_sum") {
        EXPECT_EQ(ddrb(since), 0xFF) << read_file(s / "pins.txt");
        EXPECT_EQ(portb(events), table_sum()) << read_file(s / "pins.txt");
    }
    EXPECT_EQ(b.stop(), 0) << read_file(s / "board.err");

    Flash expected = flash_from_records(read_file(s / "prog.hex"), 0xFF);
    ASSERT_LE(expected.size(), c.boot_loader->base);
    expected.resize(c.boot_loader->base, 0xFF);
    Flash flash = read_flash(s / "flash.bin");
    ASSERT_GE(flash.size(), expected.size());
    flash.resize(expected.size());
    EXPECT_TRUE(flash == expected) << "the flash differs from the file below the boot loader";
    if (c.read_back) {
        Flash back = flash_from_records(read_file(s / "back.hex"), 0xFF);
        back.resize(expected.size(), 0xFF);
        EXPECT_TRUE(back == expected) << "the flash read back differs from the file";
    }
    EXPECT_EQ(read_file(s / "serial.txt"), serial);
    if (c.listing == "count") {
        const std::string report = read_file(s / "board.out");
        EXPECT_NE(report.find(c.boot_loader->uart), std::string::npos) << report;
        EXPECT_NE(read_file(s / "avrdude.txt")
                      .find("avrdude: reading input file " + (s / "prog.hex").string() +
                            " for flash\n         with 144 bytes in 9 sections within [0, 0x465]\n"),
                  std::string::npos)
            << read_file(s / "avrdude.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Avrdude, Flashed, ::testing::ValuesIn(flash_cases()), case_name);

}  // namespace
