// The whole run in-process, for the cases whose listings are long or hold NUL bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "tamsel.hpp"
#include "test_support.hpp"

namespace {

struct Result {
    std::string out;
    std::string err;
    int status;
};

// Everything in the stream, which is then closed.
std::string read_all(std::FILE* f) {
    std::string s = test_support::read_stream(f);
    std::fclose(f);
    return s;
}

Result run_on(std::FILE* in, std::FILE* out) {
    std::FILE* err = std::tmpfile();
    const int status = tamsel::run(in, out, err);
    std::fclose(in);
    return {out == nullptr ? "" : read_all(out), read_all(err), status};
}

// A stream that holds the listing, from its start.
std::FILE* listing_stream(const std::string& listing) {
    std::FILE* in = std::tmpfile();
    std::fwrite(listing.data(), 1, listing.size(), in);
    std::rewind(in);
    return in;
}

Result convert(const std::string& listing) { return run_on(listing_stream(listing), std::tmpfile()); }

const std::string& image() { return test_support::image_records(); }

std::string record(unsigned address, unsigned word) {
    return test_support::data_record(address, word);
}

const std::string end = ":00000001FF\n";

struct RunCase {
    const char* name;
    std::string listing;
    std::string records;  // what follows the image
    std::string err;
    int status;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

class Run : public ::testing::TestWithParam<RunCase> {};

TEST_P(Run, Converts) {
    const RunCase& c = GetParam();
    const Result r = convert(c.listing);
    EXPECT_EQ(r.out, image() + c.records);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

const std::string spaces_1018(1018, ' ');
const std::string spaces_1019(1019, ' ');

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
    case_name<RunCase>);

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
    case_name<RunCase>);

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
    case_name<RunCase>);

std::string with_nul(const char* a, const char* b) { return std::string(a) + '\0' + b; }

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
    case_name<RunCase>);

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
        if (i < 51) warnings += "Warning: overwriting RS232 routine\n";
    }
    const Result r = convert(listing + "\n");
    EXPECT_EQ(r.out, image() + records + end);
    EXPECT_EQ(r.err, warnings);
    EXPECT_EQ(r.status, 0);
}

TEST(RunStreams, ReadErrorIsNotTheEndOfInput) {
    std::FILE* directory = std::fopen(".", "r");
    if (directory == nullptr) GTEST_SKIP() << "this system cannot open a directory as a stream";
    const Result r = run_on(directory, std::tmpfile());
    EXPECT_EQ(r.out, image());
    EXPECT_EQ(r.err, "Read error: Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

// Output and messages on one file through two streams that share its offset, the messages'
// stream fully buffered (as on Windows when redirected): each warning must still come right
// after its record.
TEST(RunStreams, WarningsFollowTheirRecordsOnABufferedErrorStream) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::FILE* err = fdopen(dup(fileno(file)), "w");
    ASSERT_NE(err, nullptr);
    ASSERT_EQ(std::setvbuf(err, nullptr, _IOFBF, 1 << 16), 0);
    std::FILE* in = listing_stream("!200 1 2\n!0 3\n");
    const int status = tamsel::run(in, file, err);
    std::fclose(in);
    std::fclose(err);
    const std::string warning = "Warning: overwriting RS232 routine\n";
    EXPECT_EQ(read_all(file), image() + record(0x400, 1) + warning + record(0x402, 2) + warning +
                                  record(0, 3) + end);
    EXPECT_EQ(status, 0);
}

// A stream whose writes succeed and whose close fails with `close_error`.
std::FILE* stream_failing_at_close(int& close_error) {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t size) { return static_cast<ssize_t>(size); };
    io.close = [](void* cookie) {
        errno = *static_cast<int*>(cookie);
        return -1;
    };
    return fopencookie(&close_error, "w", io);
}

// After a successful run a failed close is reported with its reason; after a failed one,
// whose message is out already, nothing more is said.
TEST(RunStreams, AFailedCloseReportsItsReasonAfterASuccessfulRun) {
    for (const int run_status : {0, 1}) {
        int close_error = EDQUOT;
        std::FILE* out = stream_failing_at_close(close_error);
        ASSERT_NE(out, nullptr);
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(tamsel::close_output(out, err, run_status), 1);
        EXPECT_EQ(read_all(err), run_status == 0 ? "Write error: Disk quota exceeded\n" : "")
            << "after a run with status " << run_status;
    }
}

// A stream that takes the first `room` bytes and then fails as a full disk does.
struct Room {
    std::size_t room;
};

std::FILE* stream_with_room(Room& r) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
        Room& left = *static_cast<Room*>(cookie);
        if (size > left.room) {
            errno = ENOSPC;
            return -1;
        }
        left.room -= size;
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&r, "w", io);
}

struct FullCase {
    const char* name;
    std::string listing;
    std::size_t room;  // what the output takes before it fails
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class RunFull : public ::testing::TestWithParam<FullCase> {};

// The first failure wins: no warning or input error follows a failed write.
TEST_P(RunFull, ReportsTheWriteErrorAlone) {
    std::FILE* in = listing_stream(GetParam().listing);
    Room room{GetParam().room};
    std::FILE* out = stream_with_room(room);
    ASSERT_NE(out, nullptr);
    std::FILE* err = std::tmpfile();
    const int status = tamsel::run(in, out, err);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(read_all(err), "Write error: No space left on device\n");
    EXPECT_EQ(status, 1);
}

// The image goes out, then the record buffer (2048 records) fills up and its write fails in
// the middle of the last line, which goes on to a word on the routine.
std::string fills_the_record_buffer_then_the_routine() {
    std::string listing = "!240\n";
    for (unsigned i = 1; i <= 2048 - 59; ++i) listing += i % 10 == 0 ? "1\n" : "1 ";
    return listing + "\n2 !200 3\n";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RunFull,
    ::testing::Values(FullCase{"empty", "", 0}, FullCase{"words", "1 2 3\n", 0},
                      FullCase{"warning", "!200 1 2\n", 0}, FullCase{"bad_data", "1\nzz\n", 0},
                      FullCase{"too_long", "1 ;\n2 3\n", 0},
                      FullCase{"warning_within_the_failing_line",
                               fills_the_record_buffer_then_the_routine(), 59 * 16}),
    case_name<FullCase>);

}  // namespace

namespace {

TEST(RunWords, EveryFourDigitSpelling) {
    // Both cases of every four-digit word, as two runs over the first 32K words of flash.
    std::string listing;
    std::string records;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        if (w % 0x8000 == 0) listing += "!0\n";
        char word[8];
        std::snprintf(word, sizeof word, w % 2 == 0 ? "%04X%c" : "%04x%c", w, w % 7 == 0 ? '\n' : ' ');
        listing += word;
        records += record(w % 0x8000 * 2, w);
    }
    const Result r = convert(listing);
    const std::string expected = image() + records + end;
    // A line diff of two megabytes would take gigabytes: the first difference tells enough.
    EXPECT_TRUE(r.out == expected) << test_support::first_difference(r.out, expected);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
