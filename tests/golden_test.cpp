// Runs the program on every case under tests/golden: <case>/input.lst on standard input,
// compared with expected.out, expected.err and expected.status. In expected.out the line
// "(built-in image)" stands for the 59 image records, which the "empty" case spells out.
//
// TAMSEL_PROGRAM overrides the program's command line (for instance "wine tamsel.exe");
// TAMSEL_WINDOWS_TEXT=1 compares as a Windows text stream sees it: a listing's CR LF
// arrives as LF, and every line written ends in CR LF; cases with a windows.skip file,
// which says why, are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace test_support;

const fs::path cases_dir = fs::path(TAMSEL_SOURCE_DIR) / "tests" / "golden";
const char image_marker[] = "(built-in image)\n";

std::string expand_image(const std::string& expected) {
    if (expected.compare(0, sizeof image_marker - 1, image_marker) != 0) return expected;
    return image_records() + expected.substr(sizeof image_marker - 1);
}

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

// Runs the program with `redirections` appended, in `scratch`, collecting out and err.
Outcome run_program(const Scratch& scratch, const std::string& redirections) {
    const int status = shell(program() + " " + redirections + " > " + quoted(scratch / "out") +
                             " 2> " + quoted(scratch / "err"));
    return {read_file(scratch / "out"), read_file(scratch / "err"), status};
}

std::vector<std::string> case_names() {
    return sorted_cases(cases_dir, [](const fs::path& path) {
        return fs::exists(path / "input.lst") ? path.filename().string() : "";
    });
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesExpectedStreams) {
    const fs::path dir = cases_dir / GetParam();
    if (windows_text() && fs::exists(dir / "windows.skip"))
        GTEST_SKIP() << read_file(dir / "windows.skip");
    Scratch scratch;
    const Outcome r = run_program(scratch, "< " + quoted(dir / "input.lst"));
    EXPECT_EQ(r.out, as_written(expand_image(read_file(dir / "expected.out"))));
    EXPECT_EQ(r.err, as_written(read_file(dir / "expected.err")));
    EXPECT_EQ(r.status, std::stoi(read_file(dir / "expected.status")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()), case_name);

// The cases that need a special stream or a shell redirection of their own.
class Streams : public ::testing::Test {
protected:
    Scratch scratch;
    const fs::path example = cases_dir / "overview_example" / "input.lst";
};

// These run against the native program only (directly or through its emulator).
class NativeStreams : public Streams {
protected:
    void SetUp() override {
        if (std::getenv("TAMSEL_PROGRAM") != nullptr)
            GTEST_SKIP() << "special streams are checked on the native build only";
    }
};

TEST_F(NativeStreams, DirectoryAsInputIsAReadError) {
    const Outcome r = run_program(scratch, "< " + quoted(cases_dir));
    EXPECT_EQ(r.out, image_records());
    EXPECT_EQ(r.err, "Read error: Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(NativeStreams, ClosedInputIsAReadError) {
    const Outcome r = run_program(scratch, "<&-");
    EXPECT_EQ(r.out, image_records());
    EXPECT_EQ(r.err, "Read error: Bad file descriptor\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(NativeStreams, FullOutputIsAWriteError) {
    const int status = shell(program() + " < " + quoted(example) + " > /dev/full 2> " +
                             quoted(scratch / "err"));
    EXPECT_EQ(read_file(scratch / "err"), "Write error: No space left on device\n");
    EXPECT_EQ(status, 1);
}

TEST_F(NativeStreams, ClosedOutputIsAWriteError) {
    const int status = shell(program() + " < " + quoted(example) + " >&- 2> " +
                             quoted(scratch / "err"));
    EXPECT_EQ(read_file(scratch / "err"), "Write error: Bad file descriptor\n");
    EXPECT_EQ(status, 1);
}

// The words of `count` lines of ten words each, "0001" upwards.
std::string lines_of_words(unsigned count) {
    std::string text;
    for (unsigned i = 1; i <= 10 * count; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X%c", i, i % 10 == 0 ? '\n' : ' ');
        text += word;
    }
    return text;
}

// More records than any buffer on the way holds, from below the serial routine or from past
// it: the failure is reported alone, with no warning after it.
TEST_F(NativeStreams, FailedWriteOfManyRecordsIsReportedAlone) {
    for (const char* directive : {"!233\n", "!0\n"}) {
        write_file(scratch / "in", directive + lines_of_words(230));
        const int status = shell(program() + " < " + quoted(scratch / "in") + " > /dev/full 2> " +
                                 quoted(scratch / "err"));
        EXPECT_EQ(read_file(scratch / "err"), "Write error: No space left on device\n") << directive;
        EXPECT_EQ(status, 1) << directive;
    }
}

TEST_F(NativeStreams, WriteFailureEndsEndlessInput) {
    const int status = shell("(printf '!200 1\\n'; yes '') | timeout 20 " + program() +
                             " > /dev/full 2> " + quoted(scratch / "err"));
    EXPECT_EQ(read_file(scratch / "err"), "Write error: No space left on device\n");
    EXPECT_EQ(status, 1) << "124 is the time limit";
}

// Output that fails in a chosen way, through a POSIX facility: a file size limit (bash's
// ulimit counts 1,024-byte blocks; SIGXFSZ ignored, so that the write fails with EFBIG), or
// a system call made to fail by strace (-P picks the output file's calls whatever its
// descriptor). Under qemu-user these act on the emulator's calls for the program's own.
struct FailingOutputCase {
    const char* name;
    const char* listing;
    const char* tool;         // what `constraint` needs, or "" for none
    const char* start;        // the shell text that starts the program; $OUT is the output
    std::string out;
    const char* err;
};

void PrintTo(const FailingOutputCase& c, std::ostream* os) { *os << c.name; }

const char* const file_size_limit = "trap '' XFSZ; ulimit -f 1; exec";
const char* const close_fails =
    "exec strace -o /dev/null -e trace=close -e inject=close:error=EDQUOT -P \"$OUT\"";
const char* const second_write_fails =
    "exec strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=2 -P \"$OUT\"";

std::string records_from_1_to(unsigned last) {
    std::string records;
    for (unsigned word = 1; word <= last; ++word) records += data_record(2 * (word - 1), word);
    return records;
}

class FailingOutput : public ::testing::TestWithParam<FailingOutputCase> {};

TEST_P(FailingOutput, IsReportedAndNothingFollowsIt) {
    if (windows_text()) GTEST_SKIP() << "file size limits and strace are POSIX facilities";
    const FailingOutputCase& c = GetParam();
    if (*c.tool != '\0') {
        REQUIRE_TOOLS(c.tool);
    }
    Scratch scratch;
    write_file(scratch / "in", c.listing);
    // The leak checker of a sanitizer build fails under strace.
    write_file(scratch / "run.sh", std::string("OUT=$1; export ASAN_OPTIONS=detect_leaks=0\n") +
                                       c.start + " " + program() +
                                       " < \"$2\" > \"$OUT\" 2> \"$3\"\n");
    const int status = shell("bash " + scratch.q("run.sh") + " " + scratch.q("out") + " " +
                             scratch.q("in") + " " + scratch.q("err"));
    const std::string out = read_file(scratch / "out");
    EXPECT_TRUE(out == c.out) << first_difference(out, c.out);
    EXPECT_EQ(read_file(scratch / "err"), c.err);
    EXPECT_EQ(status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FailingOutput,
    ::testing::Values(
        // The image and five records fill the 1,024 bytes: the sixth record's write fails
        // before the invalid item is reached.
        FailingOutputCase{"write_fails_within_a_line_before_invalid_data", "1 2 3 4 5 6 zz\n", "",
                          file_size_limit, image_records() + records_from_1_to(5),
                          "Write error: File too large\n"},
        FailingOutputCase{"only_the_end_record_does_not_fit", "1 2 3 4 5\n", "", file_size_limit,
                          image_records() + records_from_1_to(5), "Write error: File too large\n"},
        // Some file systems report a full quota only when the file is closed.
        FailingOutputCase{"close_fails", "1 2\n", "strace", close_fails,
                          image_records() + records_from_1_to(2) + ":00000001FF\n",
                          "Write error: Disk quota exceeded\n"},
        // The image is the first write, the record for 0x0400 the second; the writes after
        // that would succeed, but no later record may follow the lost one.
        FailingOutputCase{"no_record_after_a_failed_write", "!200 1 2\n", "strace",
                          second_write_fails, image_records(),
                          "Write error: No space left on device\n"}),
    case_name);

// The input is read in blocks of 64 KiB; the last line, without a line feed, straddles the
// end of the first.
TEST_F(Streams, LastLineWithoutLineFeedPastTheFirstReadBlock) {
    std::string listing = "!400\n";
    std::string records;
    unsigned address = 0x800;
    for (unsigned i = 0; i < 13105; ++i, address += 2) {
        listing += "0000\n";
        records += data_record(address, 0);
    }
    listing += "1234 5678";
    records += data_record(address, 0x1234) + data_record(address + 2, 0x5678);
    ASSERT_EQ(listing.size(), 65539u);
    write_file(scratch / "in", listing);
    const Outcome r = run_program(scratch, "< " + quoted(scratch / "in"));
    const std::string expected = as_written(image_records() + records + ":00000001FF\n");
    EXPECT_TRUE(r.out == expected) << first_difference(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Streams, MergedStreamsKeepMessagesAfterTheirRecords) {
    write_file(scratch / "in", "!1FF 1 2 3\n!0 zz\n");
    const int status = shell(program() + " < " + quoted(scratch / "in") + " > " +
                             quoted(scratch / "both") + " 2>&1");
    const std::string warning = "Warning: overwriting RS232 routine\n";
    EXPECT_EQ(read_file(scratch / "both"),
              as_written(image_records() + ":0203FE000100FC\n" + ":020400000200F8\n" + warning +
                         ":020402000300F5\n" + warning + "Invalid data: zz\n\n"));
    EXPECT_EQ(status, 1);
}

TEST_F(Streams, ArgumentsAreIgnored) {
    const Outcome plain = run_program(scratch, "< " + quoted(example));
    const Outcome with_args = run_program(scratch, "-h --version extra < " + quoted(example));
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.err, plain.err);
    EXPECT_EQ(with_args.status, 0);
}

TEST_F(Streams, WindowsTextInputEndsAtCtrlZ) {
    if (!windows_text()) GTEST_SKIP() << "a Ctrl-Z byte ends only a Windows text stream";
    write_file(scratch / "in", "1\n\032\n2\n");
    const Outcome r = run_program(scratch, "< " + quoted(scratch / "in"));
    EXPECT_EQ(r.out, as_written(image_records() + ":020000000100FD\n:00000001FF\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
