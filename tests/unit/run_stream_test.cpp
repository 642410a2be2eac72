// In-process runs on streams that only POSIX systems make: two streams on one file
// (dup, fdopen), and streams whose writes or close fail as chosen (fopencookie).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "hook_support.hpp"
#include "run_support.hpp"

namespace {

using namespace run_support;

// Output and messages on one file through two streams that share its offset, the messages'
// stream fully buffered (as on Windows when redirected): each warning must still come right
// after its record.
TEST(RunStreams, WarningsFollowTheirRecordsOnABufferedErrorStream) {
    std::FILE* file = test_support::temporary_stream();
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
        std::FILE* err = test_support::temporary_stream();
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
    std::FILE* err = test_support::temporary_stream();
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
    test_support::case_name);

// A failed write through the diagnostics hook: the write error alone, with no place, and no
// word heard after the line in which the write failed (lines read already are not converted).
struct HookedFullCase {
    const char* name;
    std::string listing;
    std::size_t piece;  // reads of the listing (hook_support::whole, line_by_line)
    std::size_t room;
    std::size_t words;  // how many are heard
    hook_support::Word last;
};

void PrintTo(const HookedFullCase& c, std::ostream* os) { *os << c.name; }

class RunFullHooked : public ::testing::TestWithParam<HookedFullCase> {};

TEST_P(RunFullHooked, HearsTheWriteErrorAndNoWordAfterItsLine) {
    const HookedFullCase& c = GetParam();
    Room room{c.room};
    std::FILE* out = stream_with_room(room);
    ASSERT_NE(out, nullptr);
    const hook_support::Ran r = hook_support::run_hooked(c.listing, hook_support::Hook::both, out, c.piece);
    std::fclose(out);
    EXPECT_EQ(r.heard.said, std::vector<hook_support::Said>{hook_support::unlocated("Write error: No space left on device\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.heard.words.size(), c.words);
    if (c.words != 0) {
        EXPECT_EQ(r.heard.words.back(), c.last);
    }
}

const std::size_t image_bytes = 59 * 16;

// "!240", then `lines` lines of 200 words "1" (400 bytes each): 2,048 records fill the record
// buffer during the eleventh of these lines.
std::string lines_of_200_words(int lines) {
    std::string listing = "!240\n";
    for (int i = 0; i < lines; ++i) {
        for (int k = 1; k < 200; ++k) listing += "1 ";
        listing += "1\n";
    }
    return listing;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RunFullHooked,
    ::testing::Values(
        HookedFullCase{"at_the_image", "1 2\n3\n", hook_support::whole, 0, 0, {}},
        HookedFullCase{"after_the_first_line_read", "1 2\n3\n4\n", hook_support::line_by_line, image_bytes, 2,
                       {2, 2, 2, 1}},
        HookedFullCase{"at_the_end_record", "1 2\n", hook_support::whole, image_bytes + 2 * 16, 2, {2, 2, 2, 1}},
        // The whole listing read at once: the buffer's write fails in the eleventh line of
        // words (the listing's twelfth), and the four lines after it are never converted.
        HookedFullCase{"with_lines_read_already", lines_of_200_words(15), hook_support::whole, image_bytes, 2200,
                       {0x480 + 2 * 2199, 1, 5 + 10 * 400 + 2 * 199, 12}}),
    test_support::case_name);

}  // namespace
