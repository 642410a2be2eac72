// The conversion of a word listing into an Intel HEX file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tamsel {

// Magnitudes past 32 bits read as this, whatever digits follow, so nothing wraps into range.
constexpr std::int64_t hex_saturated = 0x100000000;

struct HexNumber {
    std::size_t length;  // characters consumed, white space included; 0 when there is no number
    std::int64_t value;
};

// Reads one hexadecimal number from [text, end): white space, an optional sign, an optional
// 0x or 0X that a digit follows, then digits of either case.
HexNumber read_hex_number(const char* text, const char* end);

// Converts the listing on `in` into records on `out`, with messages on `err`.
// Returns the exit status: 0 after the end record, 1 after any error.
int run(std::FILE* in, std::FILE* out, std::FILE* err);

// Closes `out` and reports a failure there unless the run has failed already; returns the
// status to exit with.
int close_output(std::FILE* out, std::FILE* err, int status);

}  // namespace tamsel
