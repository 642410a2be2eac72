// Where each message and each word is, as the run tells its diagnostics hook: the byte
// offset of the item and its line (line feeds before it, plus one), whatever the pieces the
// listing arrives in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tamsel.hpp"
#include "test_support.hpp"

namespace {

// Equality takes in all four fields, so comparing two vectors of these checks kind, place, text
// and order of the messages at once.
struct Said {
    bool error;
    std::uint64_t offset, line;
    std::string text;
    bool operator==(const Said& o) const {
        return error == o.error && offset == o.offset && line == o.line && text == o.text;
    }
};

struct Word {
    // In bytes, while a listing's `!` address counts words: after `!40` the next word is expected
    // at 0x80.
    std::uint32_t address;
    unsigned word;
    std::uint64_t offset, line;
    bool operator==(const Word& o) const {
        return address == o.address && word == o.word && offset == o.offset && line == o.line;
    }
};

// GoogleTest finds this overload by argument-dependent lookup when a comparison fails.
// PrintToString escapes the text, so the carriage returns and line feeds these cases turn on stay
// visible.
void PrintTo(const Said& s, std::ostream* os) {
    *os << (s.error ? "error" : "warning") << " at " << s.offset << ", line " << s.line << ": "
        << ::testing::PrintToString(s.text);
}
void PrintTo(const Word& w, std::ostream* os) {
    *os << "word " << w.word << " at byte " << w.address << ", offset " << w.offset << ", line " << w.line;
}

struct Heard {
    std::vector<Said> said;
    std::vector<Word> words;
};

// Borrows the listing through a pointer, so the string must outlive the run that reads it.
struct Pieces {
    const std::string* text;
    std::size_t at;
    std::size_t piece;  // bytes per read at most
};

// Hands out the smallest of what the caller has room for, the piece size and what is left. `at`
// never passes the end of the text, so the subtraction cannot wrap; once they meet, the result is
// 0, the end of the listing. The error argument is left alone because this source does not fail.
std::ptrdiff_t read_piece(void* context, char* buffer, std::size_t size, int&) {
    Pieces& p = *static_cast<Pieces*>(context);
    const std::size_t n = std::min({size, p.piece, p.text->size() - p.at});
    std::memcpy(buffer, p.text->data() + p.at, n);
    p.at += n;
    return static_cast<std::ptrdiff_t>(n);
}

// Runs one listing with both hook functions set and returns what they heard; `err_text` receives
// whatever still reached the error stream. The run's status is dropped and its output closed
// unread, since only places and texts matter here.
Heard hear(const std::string& listing, std::size_t piece, std::string& err_text) {
    Heard heard;
    // The lambdas capture nothing, so they convert to plain function pointers; `heard` reaches
    // them only as the context pointer given last.
    tamsel::Diagnostics hooks{
        [](void* context, const tamsel::Message& m) {
            static_cast<Heard*>(context)->said.push_back(
                {m.kind == tamsel::MessageKind::error, m.offset, m.line, std::string(m.text, m.length)});
        },
        [](void* context, std::uint32_t address, std::uint16_t word, std::uint64_t offset, std::uint64_t line) {
            static_cast<Heard*>(context)->words.push_back({address, word, offset, line});
        },
        &heard};
    Pieces pieces{&listing, 0, piece};
    std::FILE* out = test_support::temporary_stream();
    std::FILE* err = test_support::temporary_stream();
    tamsel::run(tamsel::Source{read_piece, &pieces}, out, err, hooks);
    std::fclose(out);
    err_text = test_support::read_stream(err);
    std::fclose(err);
    return heard;
}

struct PlaceCase {
    const char* name;
    std::string listing;
    std::vector<Said> said;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const std::string warning = "Warning: overwriting RS232 routine\n";
// 70002 bytes with its semicolon and line feed, the figure that the offsets after it build on.
const std::string comment_70000 = ";" + std::string(70000, 'c') + "\n";

const PlaceCase place_cases[] = {
    {"warnings_and_error_on_one_line", "!200 1 2 zz\n",
     {{false, 5, 1, warning}, {false, 7, 1, warning}, {true, 9, 1, "Invalid data: zz\n\n"}}},
    {"warnings_on_separate_lines", "!200 1\n\n2\n3 zz\n4\n",
     {{false, 5, 1, warning}, {false, 8, 3, warning}, {false, 10, 4, warning},
      {true, 12, 4, "Invalid data: zz\n\n"}}},
    {"lone_carriage_returns_are_one_line", "1\r2\rzz\r3\n", {{true, 4, 1, "Invalid data: zz\r3\n\n"}}},
    // The CR ends a full line buffer, as a line feed would, but only a line feed makes a line.
    {"lone_carriage_return_ending_a_full_buffer", std::string(1022, ' ') + "\rzz\n",
     {{true, 1023, 1, "Invalid data: zz\n\n"}}},
    {"after_blank_and_comment_lines", "1\n\n;c\n  zz\n", {{true, 8, 4, "Invalid data: zz\n\n"}}},
    {"last_line_without_line_feed", "1\n2\nzz", {{true, 4, 3, "Invalid data: zz\n"}}},
    {"line_too_long_at_its_start", "1\n" + std::string(1023, ' ') + "1\n",
     {{true, 2, 2, "Line too long: " + std::string(1023, ' ') + "\n"}}},
    {"invalid_address_at_its_bang", "1\n  !8000\n", {{true, 4, 2, "Invalid address: !8000\n\n"}}},
    {"out_of_range_at_the_word", "!7FFF 1 2\n", {{true, 8, 1, "Address out of range: 2\n\n"}}},
    {"after_a_70000_character_comment", "1\n" + comment_70000 + " zz\n",
     {{true, 70005, 3, "Invalid data: zz\n\n"}}},
    {"in_the_tight_loop_of_four_digit_words", "1234 5678 !200 ABCD 0400\n",
     {{false, 15, 1, warning}, {false, 20, 1, warning}}},
};

class Place : public ::testing::TestWithParam<std::tuple<PlaceCase, std::size_t>> {};

// The expected messages do not depend on the piece size, so a place counted from the start of a
// read instead of the listing would fail in the small pieces.
TEST_P(Place, EachMessageSaysWhereItsItemIs) {
    const PlaceCase& c = std::get<0>(GetParam());
    std::string err;
    const Heard heard = hear(c.listing, std::get<1>(GetParam()), err);
    EXPECT_EQ(heard.said, c.said);
    EXPECT_EQ(err, "") << "a hook takes the messages from the error stream";
}

// Each listing read whole, in pieces of 7 bytes, and a byte at a time.
INSTANTIATE_TEST_SUITE_P(Messages, Place,
                         ::testing::Combine(::testing::ValuesIn(place_cases),
                                            ::testing::Values(std::size_t{1} << 20, 7, 1)),
                         [](const auto& param_info) {
                             // The piece size is part of the name because GoogleTest needs a
                             // distinct name for each combination.
                             return std::string(std::get<0>(param_info.param).name) + "_pieces_of_" +
                                    std::to_string(std::get<1>(param_info.param));
                         });

TEST(Words, EachWordWithItsAddressAndPlace) {
    std::string err;
    const Heard heard = hear("E505 940E\n; c\n!40 0200  1\r2\n" + comment_70000 + "FFFF\n", 3, err);
    const std::vector<Word> expected = {
        {0x0000, 0xE505, 0, 1}, {0x0002, 0x940E, 5, 1}, {0x0080, 0x0200, 18, 3},
        {0x0082, 0x0001, 24, 3}, {0x0084, 0x0002, 26, 3}, {0x0086, 0xFFFF, 28 + 70002, 5}};
    EXPECT_EQ(heard.words, expected);
    EXPECT_EQ(heard.said, std::vector<Said>{});
}

}  // namespace
