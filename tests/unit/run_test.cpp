// The whole run in-process, for the cases whose listings are long or hold NUL bytes. Plain
// streams only, so that these also run as Windows programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "run_support.hpp"

namespace {

using namespace run_support;

// Runs whole listings through the converter in memory and compares the output, the messages and
// the status with exact expected text. The tables feed one parameterized body, while the single
// tests build their listing and the expected records side by side in loops. A failing listing
// still has the image and the records of the words before the error in its output, but no end
// record. Cases therefore spell out `end` only where the run succeeds.
class Run : public ::testing::TestWithParam<RunCase> {};

TEST_P(Run, Converts) {
    const RunCase& c = GetParam();
    const Result r = convert(c.listing);
    EXPECT_EQ(r.out, image() + c.records);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// With a four-digit word behind them these make 1022 and 1023 characters, the two sides of the
// limit.
const std::string spaces_1018(1018, ' ');
const std::string spaces_1019(1019, ' ');

// A line may fill 1023 characters with its line feed: 1018 + 4 + 1 fits, while 1019 + 4 leaves no
// room for the line feed and fails even at the end of the input. A carriage return in the 1023rd
// place also ends the line. Words that reached the buffer are converted before the error, which
// echoes those 1023 characters and stops the run.
INSTANTIATE_TEST_SUITE_P(
    LineBuffer, Run,
    ::testing::Values(
        RunCase{"fits_1022_and_line_feed", spaces_1018 + "1234\n", record(0, 0x1234) + end, "", 0},
        RunCase{"too_long_1023_and_line_feed", spaces_1019 + "1234\n", record(0, 0x1234),
                "Line too long: " + spaces_1019 + "1234\n", 1},
        RunCase{"carriage_return_as_1023rd", spaces_1018 + "1234\r\n5\n",
                record(0, 0x1234) + record(2, 5) + end, "", 0},
        RunCase{"last_line_1022_no_line_feed", spaces_1018 + "1234", record(0, 0x1234) + end, "", 0},
        RunCase{"last_line_1023_no_line_feed", spaces_1019 + "1234", record(0, 0x1234),
                "Line too long: " + spaces_1019 + "1234\n", 1},
        RunCase{"nothing_read_after_too_long", std::string(1022, ' ') + "1\n2\n", record(0, 1),
                "Line too long: " + std::string(1022, ' ') + "1\n", 1}),
    test_support::case_name);

// Length does not matter once a comment has begun, but the rest of it must be skipped exactly up
// to its line end. With "#" and 1022 characters the buffer is full and the line feed arrives
// alone; the 5 after it must still be converted.
INSTANTIATE_TEST_SUITE_P(
    LongComments, Run,
    ::testing::Values(
        RunCase{"comment_line", "; " + std::string(2000, '1') + "\n1234\n", record(0, 0x1234) + end,
                "", 0},
        RunCase{"comment_after_word", "1 #" + std::string(3000, 'z') + "\n2\n",
                record(0, 1) + record(2, 2) + end, "", 0},
        RunCase{"comment_fills_buffer", "#" + std::string(1021, 'x') + "\n5\n", record(0, 5) + end,
                "", 0},
        RunCase{"line_feed_as_own_chunk", "#" + std::string(1022, 'x') + "\n5\n",
                record(0, 5) + end, "", 0},
        RunCase{"carriage_return_ends_it", "#" + std::string(1021, 'x') + "\r\n5\n",
                record(0, 5) + end, "", 0},
        RunCase{"last_line_no_line_feed", "1;" + std::string(3000, 'x'), record(0, 1) + end, "", 0}),
    test_support::case_name);

// Values that would wrap must be refused, not reduced: 10000FFFF would become FFFF in 32 bits, and
// !100000000 would become !0. Word address 7FFF is byte address FFFE, the last word; going past it
// is an error only when another word follows without a new address. A word that is both too large
// and past the top is reported as invalid data.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Run,
    ::testing::Values(
        RunCase{"negative_word", "-1\n", "", "Invalid data: -1\n\n", 1},
        RunCase{"word_past_16_bits", "1 10000\n", record(0, 1), "Invalid data: 10000\n\n", 1},
        RunCase{"word_wraps_in_32_bits", "10000FFFF\n", "", "Invalid data: 10000FFFF\n\n", 1},
        RunCase{"word_wraps_in_64_bits", "10000000000000000 1\n", "",
                "Invalid data: 10000000000000000 1\n\n", 1},
        RunCase{"signs_and_zeros", "+5 -0 0000000000001234 FFFF\n",
                record(0, 5) + record(2, 0) + record(4, 0x1234) + record(6, 0xFFFF) + end, "", 0},
        RunCase{"word_address_past_7FFF", "!8000 1\n", "", "Invalid address: !8000 1\n\n", 1},
        RunCase{"negative_word_address", "!-1 1\n", "", "Invalid address: !-1 1\n\n", 1},
        RunCase{"word_address_wraps", "!100000000 1\n", "", "Invalid address: !100000000 1\n\n", 1},
        RunCase{"minus_zero_address", "!-0 7\n", record(0, 7) + end, "", 0},
        RunCase{"last_word_of_flash", "!7FFF FFFF\n", record(0xFFFE, 0xFFFF) + end, "", 0},
        RunCase{"word_past_the_top", "!7FFF 1 2 3\n", record(0xFFFE, 1),
                "Address out of range: 2 3\n\n", 1},
        RunCase{"top_passed_then_moved", "!7FFF 1\n!0 2\n", record(0xFFFE, 1) + record(0, 2) + end,
                "", 0},
        RunCase{"wrong_both_ways", "!7FFF 1 10000\n", record(0xFFFE, 1),
                "Invalid data: 10000\n\n", 1}),
    test_support::case_name);

// The NUL is added as a char because a C string would end at it; `a` and `b` themselves cannot
// hold one.
std::string with_nul(const char* a, const char* b) { return std::string(a) + '\0' + b; }

// A NUL outside a comment is invalid data, not the end of the line, and the message carries it and
// what follows. Digits before it still count: "12" gives a record first, and "0x" without a digit
// gives the word 0 and an error from the "x".
INSTANTIATE_TEST_SUITE_P(
    NulBytes, Run,
    ::testing::Values(
        RunCase{"after_digits", with_nul("12", " 34\n"), record(0, 0x12),
                "Invalid data: " + with_nul("", " 34\n") + "\n", 1},
        RunCase{"begins_chunk", with_nul("", "\n1\n"), "", "Invalid data: " + with_nul("", "\n") + "\n",
                1},
        RunCase{"after_sign", with_nul("1 -", "1\n"), record(0, 1),
                "Invalid data: " + with_nul("-", "1\n") + "\n", 1},
        RunCase{"after_directive", with_nul("!", "20 1\n"), "",
                "Invalid address: " + with_nul("!", "20 1\n") + "\n", 1},
        RunCase{"after_prefix", with_nul("0x", "1\n"), record(0, 0),
                "Invalid data: " + with_nul("x", "1\n") + "\n", 1},
        RunCase{"last_byte_of_input", with_nul("1", ""), record(0, 1),
                "Invalid data: " + with_nul("", "") + "\n", 1},
        RunCase{"inside_comment", with_nul("1 ; a", "b\n2\n"), record(0, 1) + record(2, 2) + end, "",
                0}),
    test_support::case_name);

TEST(RunCut, LongLineConvertsWhatReachesTheBuffer) {
    // 300 words of four digits and a space: the first 1023 characters hold 204 whole words
    // and "00C", the first three digits of the 205th (00CD).
    std::string line;
    for (unsigned i = 1; i <= 300; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X ", i);
        line += word;
    }
    line += "\n";
    std::string records;
    for (unsigned i = 1; i <= 204; ++i) records += record((i - 1) * 2, i);
    // 204 * 5 + 3 = 1023, so the cut word is converted as it stands, to 0x00C at byte address 408.
    records += record(204 * 2, 0x00C);
    const Result r = convert(line);
    EXPECT_EQ(r.out, image() + records);
    EXPECT_EQ(r.err, "Line too long: " + line.substr(0, 1023) + "\n");
    EXPECT_EQ(r.status, 1);
}

TEST(RunGuard, WarnsOncePerRoutineWord) {
    std::string listing = "!200";
    std::string records;
    std::string warnings;
    for (unsigned i = 0; i < 52; ++i) {
        listing += " 1";
        records += record(0x400 + 2 * i, 1);
        // Word address 200 is byte address 0x400. The 51st word, at 0x464, is the last to bring a
        // warning; the 52nd, at 0x466, lies just past the routine.
        if (i < 51) warnings += "Warning: overwriting RS232 routine\n";
    }
    const Result r = convert(listing + "\n");
    EXPECT_EQ(r.out, image() + records + end);
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.status, 0);
}

TEST(RunStreams, ReadErrorIsNotTheEndOfInput) {
    // Where a directory opens as a stream, it is reading from it that fails, which gives the error
    // without a damaged file.
    std::FILE* directory = std::fopen(".", "r");
    if (directory == nullptr) GTEST_SKIP() << "this system cannot open a directory as a stream";
    const Result r = run_on(directory, test_support::temporary_stream());
    // The image is out before the first read, and the missing end record marks the output as
    // incomplete.
    EXPECT_EQ(r.out, image());
    EXPECT_EQ(r.err, "Read error: Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

TEST(RunWords, EveryFourDigitSpelling) {
    // Both cases of every four-digit word, as two runs over the first 32K words of flash.
    std::string listing;
    std::string records;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        // Flash holds 0x8000 words, so the address goes back to 0 for the second half; without
        // this, word 8000 would be out of range.
        if (w % 0x8000 == 0) listing += "!0\n";
        char word[8];
        // Even words are in capitals and odd ones in lower case, as in 000A and 000b. A line feed
        // after each multiple of 7 keeps lines far below the buffer's limit.
        std::snprintf(word, sizeof word, w % 2 == 0 ? "%04X%c" : "%04x%c", w, w % 7 == 0 ? '\n' : ' ');
        listing += word;
        records += record(w % 0x8000 * 2, w);
    }
    const Result r = convert(listing);
    const std::string expected = image() + records + end;
    // A line diff of two megabytes would take gigabytes: the first difference tells enough.
    EXPECT_TRUE(r.out == expected) << test_support::first_difference(r.out, expected);
    // Both passes cross the routine, and its warnings leave the status at 0.
    EXPECT_EQ(r.status, 0);
}

}  // namespace
