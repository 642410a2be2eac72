#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tamsel.hpp"

namespace {

struct NumberCase {
    std::string text;
    std::size_t consumed;  // 0: no number
    std::int64_t value;
};

class NumberReader : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberReader, ReadsOneNumber) {
    const NumberCase& c = GetParam();
    const tamsel::HexNumber n =
        tamsel::read_hex_number(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(n.length, c.consumed);
    if (c.consumed != 0) {
        EXPECT_EQ(n.value, c.value);
    }
}

constexpr std::int64_t big = tamsel::hex_saturated;

INSTANTIATE_TEST_SUITE_P(
    Grammar, NumberReader,
    ::testing::Values(
        NumberCase{"1234", 4, 0x1234}, NumberCase{"abCD", 4, 0xABCD},
        NumberCase{"0", 1, 0}, NumberCase{" \t\v\f\r\n7", 7, 7},
        NumberCase{"12zz", 2, 0x12}, NumberCase{"E505!20", 4, 0xE505},
        NumberCase{"E505;", 4, 0xE505},
        // Signs.
        NumberCase{"+5", 2, 5}, NumberCase{"-0", 2, 0}, NumberCase{"-1", 2, -1},
        NumberCase{"-", 0, 0}, NumberCase{"+", 0, 0}, NumberCase{"-x1", 0, 0},
        NumberCase{"- 1", 0, 0}, NumberCase{"--1", 0, 0},
        // The prefix counts only when a digit follows it.
        NumberCase{"0x1f", 4, 0x1F}, NumberCase{"0X1F", 4, 0x1F}, NumberCase{"-0x10", 5, -16},
        NumberCase{"0xZ", 1, 0}, NumberCase{"0x", 1, 0}, NumberCase{"0x 1", 1, 0},
        NumberCase{"x1", 0, 0}, NumberCase{"0x0x1", 3, 0},
        // Nothing to read.
        NumberCase{"", 0, 0}, NumberCase{"   \n", 0, 0}, NumberCase{"zz", 0, 0},
        NumberCase{"#1", 0, 0}, NumberCase{"g", 0, 0},
        // Width: leading zeros are free, and large values never wrap back into range.
        NumberCase{"0000000000001234", 16, 0x1234}, NumberCase{"FFFFFFFF", 8, 0xFFFFFFFF},
        NumberCase{"100000000", 9, big}, NumberCase{"10000FFFF", 9, big},
        NumberCase{"10000000000000000", 17, big}, NumberCase{"-10000000000000000", 18, -big},
        NumberCase{"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 36, big},
        // A NUL neither begins nor continues a number.
        NumberCase{std::string("12\0" "3", 4), 2, 0x12}, NumberCase{std::string("\0" "1", 2), 0, 0},
        NumberCase{std::string("-\0" "1", 3), 0, 0}, NumberCase{std::string("0x\0" "1", 4), 1, 0}));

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
