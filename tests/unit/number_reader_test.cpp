#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "tamsel.hpp"
#include "test_support.hpp"

namespace {

// What a case expects of the value.
enum class Value {
    exact,      // `value` itself
    above_32,   // a magnitude past 32 bits: some value above 0xFFFFFFFF, never wrapped
    below_32,   // the same, negative: some value below -0xFFFFFFFF
};

struct NumberCase {
    const char* name;
    std::string text;
    std::size_t consumed;  // 0: no number
    std::int64_t value;
    Value kind;
};

NumberCase number(const char* name, std::string text, std::size_t consumed, std::int64_t value) {
    return {name, std::move(text), consumed, value, Value::exact};
}

NumberCase none(const char* name, std::string text) {
    return {name, std::move(text), 0, 0, Value::exact};
}

NumberCase wide(const char* name, std::string text, std::size_t consumed, Value kind) {
    return {name, std::move(text), consumed, 0, kind};
}

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberReader : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberReader, ReadsOneNumber) {
    const NumberCase& c = GetParam();
    const tamsel::HexNumber n =
        tamsel::read_hex_number(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(n.length, c.consumed);
    if (c.consumed == 0) return;
    switch (c.kind) {
    case Value::exact: EXPECT_EQ(n.value, c.value); break;
    case Value::above_32: EXPECT_GT(n.value, std::int64_t{0xFFFFFFFF}); break;
    case Value::below_32: EXPECT_LT(n.value, -std::int64_t{0xFFFFFFFF}); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, NumberReader,
    ::testing::Values(
        number("four_digits", "1234", 4, 0x1234), number("mixed_case", "abCD", 4, 0xABCD),
        number("zero", "0", 1, 0), number("after_white_space", " \t\v\f\r\n7", 7, 7),
        number("ends_at_a_letter", "12zz", 2, 0x12), number("ends_at_a_directive", "E505!20", 4, 0xE505),
        number("ends_at_a_comment", "E505;", 4, 0xE505),
        // Signs.
        number("plus", "+5", 2, 5), number("minus_zero", "-0", 2, 0), number("minus", "-1", 2, -1),
        none("minus_alone", "-"), none("plus_alone", "+"), none("minus_then_x", "-x1"),
        none("minus_then_space", "- 1"), none("two_signs", "--1"),
        // The prefix counts only when a digit follows it.
        number("prefix", "0x1f", 4, 0x1F), number("upper_prefix", "0X1F", 4, 0x1F),
        number("minus_prefix", "-0x10", 5, -16), number("prefix_then_letter", "0xZ", 1, 0),
        number("prefix_at_end", "0x", 1, 0), number("prefix_then_space", "0x 1", 1, 0),
        none("x_alone", "x1"), number("two_prefixes", "0x0x1", 3, 0),
        // Nothing to read.
        none("empty", ""), none("white_space_only", "   \n"), none("letters", "zz"),
        none("comment", "#1"), none("not_a_digit", "g"),
        // A byte past 7 bits is neither white space nor a digit, whatever its low bits.
        none("byte_B1", "\xB1"), none("byte_A0", "\xA0 1"), number("byte_after_digits", "1\xB2", 1, 1),
        // Width: leading zeros are free, and large values never wrap back into range.
        number("leading_zeros", "0000000000001234", 16, 0x1234),
        number("widest_32_bits", "FFFFFFFF", 8, 0xFFFFFFFF),
        wide("past_32_bits", "100000000", 9, Value::above_32),
        wide("wraps_to_FFFF_in_32_bits", "10000FFFF", 9, Value::above_32),
        wide("past_64_bits", "10000000000000000", 17, Value::above_32),
        wide("negative_past_64_bits", "-10000000000000000", 18, Value::below_32),
        wide("thirty_six_digits", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 36, Value::above_32),
        // A NUL neither begins nor continues a number.
        number("nul_after_digits", std::string("12\0" "3", 4), 2, 0x12),
        none("nul_first", std::string("\0" "1", 2)), none("nul_after_sign", std::string("-\0" "1", 3)),
        number("nul_after_prefix", std::string("0x\0" "1", 4), 1, 0)),
    test_support::case_name);

TEST(NumberReaderBounds, NeverReadsPastTheEnd) {
    // Each text is cut short of characters that would otherwise change the result.
    const char digits[] = "12345";
    EXPECT_EQ(tamsel::read_hex_number(digits, digits + 2).length, 2u);
    EXPECT_EQ(tamsel::read_hex_number(digits, digits + 2).value, 0x12);
    const char prefix[] = "0x5";
    EXPECT_EQ(tamsel::read_hex_number(prefix, prefix + 2).length, 1u);
    EXPECT_EQ(tamsel::read_hex_number(prefix, prefix + 2).value, 0);
    const char sign[] = "-5";
    EXPECT_EQ(tamsel::read_hex_number(sign, sign + 1).length, 0u);
    const char blank[] = "  5";
    EXPECT_EQ(tamsel::read_hex_number(blank, blank + 2).length, 0u);
}

}  // namespace
