// The instruction encoder for the page: one instruction's text to its words (the field that
// writes them, the comment check), and the formats, cycles and I/O register names of many
// decoded words at once (the words view).
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avr_decode.hpp"
#include "avr_encode.hpp"

namespace {

// Read by the page: 32-bit fields; the strings are NUL-terminated, kept until the next call.
struct Encoded {
    std::uint32_t ok, lacking, length, has_target;
    std::uint32_t words[2];
    std::int32_t target;
    std::uint32_t encoding, cycles, reason, warning;  // addresses of the strings
};

// One decoded word's format and cycles: 32 characters and a NUL, then up to 6 and a NUL.
struct Described {
    char encoding[33];
    char cycles[7];
};

// The 8-bit register an instruction's I/O or data address is (src/avr_names.hpp), "" if none.
struct IoNamed {
    char name[8];
};

// The page reads these three at these offsets (web/convert/results.js's table).
static_assert(sizeof(Encoded) == 44, "Encoded: 44 bytes");
static_assert(offsetof(Encoded, ok) == 0 && offsetof(Encoded, lacking) == 4, "Encoded: ok, lacking");
static_assert(offsetof(Encoded, length) == 8 && offsetof(Encoded, has_target) == 12, "Encoded: length, has_target");
static_assert(offsetof(Encoded, words) == 16 && sizeof(Encoded::words) == 8, "Encoded: words, two of them");
static_assert(offsetof(Encoded, target) == 24, "Encoded: target");
static_assert(offsetof(Encoded, encoding) == 28 && offsetof(Encoded, cycles) == 32, "Encoded: encoding, cycles");
static_assert(offsetof(Encoded, reason) == 36 && offsetof(Encoded, warning) == 40, "Encoded: reason, warning");
static_assert(sizeof(Described) == 40, "Described: 40 bytes per word");
static_assert(offsetof(Described, encoding) == 0 && sizeof(Described::encoding) == 33, "Described: encoding");
static_assert(offsetof(Described, cycles) == 33 && sizeof(Described::cycles) == 7, "Described: cycles");
static_assert(sizeof(IoNamed) == 8, "IoNamed: 8 bytes per word");
static_assert(offsetof(IoNamed, name) == 0 && sizeof(IoNamed::name) == 8, "IoNamed: name");

std::vector<char> text;
tamsel::Encoding last;
Encoded encoded;
std::vector<std::uint32_t> requests;
std::vector<Described> described;
std::vector<IoNamed> io_named;

std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

void copy(char* to, std::size_t size, const std::string& from) {
    std::snprintf(to, size, "%s", from.c_str());
}

}  // namespace

extern "C" {

// Room for an instruction's text of `size` bytes (UTF-8), filled before tamsel_encode.
EMSCRIPTEN_KEEPALIVE char* tamsel_encode_input(std::size_t size) {
    text.assign(size + 1, '\0');
    return text.data();
}

// Encodes the text in the room for word address `address`.
EMSCRIPTEN_KEEPALIVE const Encoded* tamsel_encode(std::size_t size, std::int32_t address) {
    last = tamsel::encode_instruction(std::string(text.data(), size < text.size() ? size : 0), address);
    encoded = Encoded{last.ok ? 1u : 0u, last.lacking ? 1u : 0u, last.length, last.has_target ? 1u : 0u,
                      {last.words[0], last.words[1]}, last.target,
                      address_of(last.encoding.c_str()), address_of(last.cycles.c_str()),
                      address_of(last.reason.c_str()), address_of(last.warning.c_str())};
    return &encoded;
}

// Room for `count` words, three 32-bit values each, as tamsel_decode_input: the word
// address, the first word and the word after it.
EMSCRIPTEN_KEEPALIVE std::uint32_t* tamsel_describe_input(std::size_t count) {
    requests.assign(3 * count, 0);
    described.resize(count);
    io_named.resize(count);
    return requests.data();
}

// Each word's format (its own 16 bits where it is no instruction) and its cycles on the
// ATmega328P ("" where the chip lacks it or the datasheet gives none), 40 bytes each.
EMSCRIPTEN_KEEPALIVE const Described* tamsel_describe(std::size_t count) {
    for (std::size_t i = 0; i < count && 3 * i + 2 < requests.size(); ++i) {
        const auto address = static_cast<std::int32_t>(requests[3 * i]);
        const auto word = static_cast<std::uint16_t>(requests[3 * i + 1]);
        const auto next = static_cast<std::uint16_t>(requests[3 * i + 2]);
        const tamsel::Instruction d = tamsel::decode_instruction(word, next, address);
        Described& out = described[i];
        const tamsel::Encoding e = tamsel::encode_instruction(d.text, address);
        copy(io_named[i].name, sizeof io_named[i].name, e.ok || e.lacking ? e.io_name : std::string());
        if ((e.ok || e.lacking) && std::strncmp(d.text, ".word", 5) != 0) {
            copy(out.encoding, sizeof out.encoding, e.encoding);
            copy(out.cycles, sizeof out.cycles, e.ok ? e.cycles : std::string());
        } else {
            for (int b = 0; b < 16; ++b) out.encoding[b] = (word >> (15 - b) & 1u) != 0 ? '1' : '0';
            out.encoding[16] = '\0';
            out.cycles[0] = '\0';
        }
    }
    return described.data();
}

// The I/O register names of the words of the last tamsel_describe, 8 bytes each.
EMSCRIPTEN_KEEPALIVE const IoNamed* tamsel_describe_names() {
    return io_named.data();
}

}  // extern "C"
