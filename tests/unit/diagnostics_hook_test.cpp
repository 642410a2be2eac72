// What the diagnostics hook promises its caller: every field of every kind of message, a
// hook with either function (or both) absent, and the words heard when a run stops early,
// each after its record. (Where each item is, in any pieces: diagnostics_test.cpp; a failed
// write: run_stream_test.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hook_support.hpp"
#include "run_support.hpp"

namespace {

using namespace hook_support;
using run_support::end;
using run_support::image;
using run_support::record;

std::string read_error() { return std::string("Read error: ") + std::strerror(EIO) + "\n"; }

std::string out_of(std::FILE* out) {
    std::string s = test_support::read_stream(out);
    std::fclose(out);
    return s;
}

struct MessageCase {
    const char* name;
    std::string listing;
    std::size_t fail_at;  // where the source's read fails, or never
    std::vector<Said> said;
    int status;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

const std::string spaces_1023(1023, ' ');

const MessageCase message_cases[] = {
    {"warning_on_the_routine", "1\n!200 1\n", never, {warning_at(7, 2)}, 0},
    {"invalid_data", "1\n  zz 2\n", never, {error_at(4, 2, "Invalid data: zz 2\n\n")}, 1},
    {"invalid_address", "1\n!8000\n", never, {error_at(2, 2, "Invalid address: !8000\n\n")}, 1},
    {"address_out_of_range", "!7FFF 1\n2\n", never, {error_at(8, 2, "Address out of range: 2\n\n")}, 1},
    {"line_too_long", "1\n" + spaces_1023 + "2\n", never, {error_at(2, 2, "Line too long: " + spaces_1023 + "\n")}, 1},
    // A failed read is no item of the listing: no offset, no line, wherever it happens.
    {"read_error_at_once", "1\n", 0, {unlocated(read_error())}, 1},
    {"read_error_after_a_line", "1 2\n3\n", 4, {unlocated(read_error())}, 1},
    {"read_error_within_a_line", "1 2\n3 4\n", 6, {unlocated(read_error())}, 1},
    {"read_error_after_a_warning", "!200 1\n2\n", 7, {warning_at(5, 1), unlocated(read_error())}, 1},
};

class HookMessage : public ::testing::TestWithParam<std::tuple<MessageCase, std::size_t>> {};

TEST_P(HookMessage, EveryFieldOfEachMessage) {
    const MessageCase& c = std::get<0>(GetParam());
    std::FILE* out = test_support::temporary_stream();
    const Ran r = run_hooked(c.listing, Hook::both, out, std::get<1>(GetParam()), c.fail_at);
    std::fclose(out);
    EXPECT_EQ(r.heard.said, c.said);
    EXPECT_EQ(r.err, "") << "the hook takes every message from the error stream";
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HookMessage,
                         ::testing::Combine(::testing::ValuesIn(message_cases), ::testing::Values(whole, 1)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    (std::get<1>(param_info.param) == 1 ? "_byte_by_byte" : "_read_whole");
                         });

// The same listing with every shape of hook: what a present function hears, and what an
// absent one leaves as it is without a hook (messages on the error stream, words unheard).
struct ShapeCase {
    const char* name;
    std::string listing;
    std::size_t fail_at;
    std::string records;  // what follows the image
    std::vector<Said> said;
    std::vector<Word> words;
    int status;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase shape_cases[] = {
    {"one_word", "1\n", never, record(0, 1) + end, {}, {{0, 1, 0, 1}}, 0},
    {"words_on_two_lines", "1 2\n!40 3\n", never, record(0, 1) + record(2, 2) + record(0x80, 3) + end, {},
     {{0, 1, 0, 1}, {2, 2, 2, 1}, {0x80, 3, 8, 2}}, 0},
    {"warning_then_error", "!200 1 zz\n", never, record(0x400, 1),
     {warning_at(5, 1), error_at(7, 1, "Invalid data: zz\n\n")}, {{0x400, 1, 5, 1}}, 1},
    {"read_error", "1\n2", 3, record(0, 1), {unlocated(read_error())}, {{0, 1, 0, 1}}, 1},
};

class HookShape : public ::testing::TestWithParam<std::tuple<ShapeCase, Hook>> {};

TEST_P(HookShape, AnAbsentFunctionLeavesItsPartAsWithoutAHook) {
    const ShapeCase& c = std::get<0>(GetParam());
    const Hook which = std::get<1>(GetParam());
    const bool messages = which == Hook::both || which == Hook::message_only;
    const bool words = which == Hook::both || which == Hook::word_only;
    std::FILE* out = test_support::temporary_stream();
    const Ran r = run_hooked(c.listing, which, out, whole, c.fail_at);
    EXPECT_EQ(out_of(out), image() + c.records);
    std::string err;
    for (const Said& s : c.said) err += s.text;
    EXPECT_EQ(r.err, messages ? "" : err);
    EXPECT_EQ(r.heard.said, messages ? c.said : std::vector<Said>{});
    EXPECT_EQ(r.heard.words, words ? c.words : std::vector<Word>{});
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HookShape,
                         ::testing::Combine(::testing::ValuesIn(shape_cases),
                                            ::testing::Values(Hook::both, Hook::message_only, Hook::word_only,
                                                              Hook::neither)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    shape_name(std::get<1>(param_info.param));
                         });

// The words heard up to where a run stops, and that each came after its record: the words
// heard are the output's data records, in order.
struct StopCase {
    const char* name;
    std::string listing;
    std::size_t fail_at;
    std::vector<Word> words;
    bool ended;  // the run reached the end record
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::string twos_then_space() {
    std::string s;
    for (int i = 0; i < 511; ++i) s += "2 ";
    return s + " ";  // 1023 characters: a full line buffer that ends between words
}

std::vector<Word> one_then_511_twos() {
    std::vector<Word> w{{0, 1, 0, 1}};
    for (unsigned i = 0; i < 511; ++i) w.push_back({2 + 2 * i, 2, 2 + 2 * i, 2});
    return w;
}

const StopCase stop_cases[] = {
    {"at_the_end", "1 2\n;c\n3", never, {{0, 1, 0, 1}, {2, 2, 2, 1}, {4, 3, 7, 3}}, true},
    {"invalid_data", "1 2\n3 zz 4\n5\n", never, {{0, 1, 0, 1}, {2, 2, 2, 1}, {4, 3, 4, 2}}, false},
    {"invalid_address", "1\n2 !8000 3\n", never, {{0, 1, 0, 1}, {2, 2, 2, 2}}, false},
    {"address_out_of_range", "!7FFF 1 2\n3\n", never, {{0xFFFE, 1, 6, 1}}, false},
    {"line_too_long", "1\n" + twos_then_space() + "3\n4\n", never, one_then_511_twos(), false},
    {"read_error_before_a_line_is_whole", "1 2\n3 4\n", 6, {{0, 1, 0, 1}, {2, 2, 2, 1}}, false},
    {"read_error_at_a_line_end", "1 2\n3 4\n", 4, {{0, 1, 0, 1}, {2, 2, 2, 1}}, false},
    {"read_error_at_once", "1 2\n", 0, {}, false},
};

class HookStop : public ::testing::TestWithParam<std::tuple<StopCase, std::size_t>> {};

TEST_P(HookStop, TheWordsHeardAreTheRecordsWritten) {
    const StopCase& c = std::get<0>(GetParam());
    std::FILE* out = test_support::temporary_stream();
    const Ran r = run_hooked(c.listing, Hook::both, out, std::get<1>(GetParam()), c.fail_at);
    const Records written = records_after_image(out_of(out));
    EXPECT_EQ(r.heard.words, c.words);
    std::vector<std::pair<std::uint32_t, unsigned>> heard;
    for (const Word& w : r.heard.words) heard.push_back({w.address, w.word});
    EXPECT_EQ(written.data, heard) << "each word heard has its record, and no record lacks its word";
    EXPECT_EQ(written.ended, c.ended);
    EXPECT_EQ(r.status, c.ended ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Stops, HookStop,
                         ::testing::Combine(::testing::ValuesIn(stop_cases), ::testing::Values(whole, 7, 1)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_pieces_of_" +
                                    std::to_string(std::get<1>(param_info.param));
                         });

}  // namespace
