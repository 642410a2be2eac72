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

enum class MessageKind { warning, error };

// One message, as the error stream gets it, with where in the listing it is about.
struct Message {
    MessageKind kind;
    const char* text;  // the whole line, its line feed included
    std::size_t length;
    bool located;          // false for a failed read or write, which no listing item caused:
                           // then offset and line are 0
    std::uint64_t offset;  // the byte of the listing where the item it names starts
    std::uint64_t line;    // line feeds before that byte, plus one
};

// Where messages go, and who hears of each listing word. Either function may be null: then
// messages are written to the error stream, and words go unreported.
struct Diagnostics {
    void (*message)(void* context, const Message& message);
    // A data word of the listing, after its record: its byte address, its value, and where
    // its text starts, as for a message.
    void (*word)(void* context, std::uint32_t address, std::uint16_t word, std::uint64_t offset,
                 std::uint64_t line);
    void* context;
};

// Converts the listing from `in` into records on `out`, with messages on `err`, each line
// as soon as it has arrived. Returns the exit status: 0 after the end record, 1 after any
// error.
int run(Source in, std::FILE* out, std::FILE* err, const Diagnostics& diagnostics = {});

// The same, reading the descriptor under `in` (read_available).
int run(std::FILE* in, std::FILE* out, std::FILE* err);

// Closes `out` and reports a failure there unless the run has failed already; returns the
// status to exit with.
int close_output(std::FILE* out, std::FILE* err, int status);

}  // namespace tamsel
