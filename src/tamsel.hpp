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

// Where the listing comes from. `read` puts at most `size` bytes into `buffer`, waiting only
// while nothing has arrived, and returns how many: 0 at the end of input, or -1 with an
// errno value in `error`.
struct Source {
    std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size, int& error);
    void* context;
};

// Converts the listing from `in` into records on `out`, with messages on `err`, each line
// as soon as it has arrived. Returns the exit status: 0 after the end record, 1 after any
// error.
int run(Source in, std::FILE* out, std::FILE* err);

// The same, reading the descriptor under `in` (read_available).
int run(std::FILE* in, std::FILE* out, std::FILE* err);

// Closes `out` and reports a failure there unless the run has failed already; returns the
// status to exit with.
int close_output(std::FILE* out, std::FILE* err, int status);

}  // namespace tamsel
