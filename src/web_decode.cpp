// The instruction decoder for the page's view of the words: many instructions per call, as a
// full flash has thousands and each call into the WebAssembly costs.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avr_decode.hpp"

// The page reads the results at these offsets (web/convert/results.js's table).
static_assert(sizeof(tamsel::Instruction) == 32, "32 bytes per instruction");
static_assert(offsetof(tamsel::Instruction, text) == 0 && sizeof(tamsel::Instruction::text) == 24, "the text first");
static_assert(offsetof(tamsel::Instruction, length) == 24, "length after the text");
static_assert(offsetof(tamsel::Instruction, on_chip) == 25, "then on_chip");
static_assert(offsetof(tamsel::Instruction, has_target) == 26, "then has_target");
static_assert(offsetof(tamsel::Instruction, target) == 28, "then the target");

namespace {

std::vector<std::uint32_t> requests;
std::vector<tamsel::Instruction> decoded;

}  // namespace

extern "C" {

// Room for `count` instructions, three 32-bit values each: the word address, the first word
// and the word after it.
EMSCRIPTEN_KEEPALIVE std::uint32_t* tamsel_decode_input(std::size_t count) {
    requests.assign(3 * count, 0);
    decoded.resize(count);
    return requests.data();
}

// Decodes the instructions in the room, each into 32 bytes (tamsel::Instruction).
EMSCRIPTEN_KEEPALIVE const tamsel::Instruction* tamsel_decode(std::size_t count) {
    for (std::size_t i = 0; i < count && 3 * i + 2 < requests.size(); ++i)
        decoded[i] = tamsel::decode_instruction(static_cast<std::uint16_t>(requests[3 * i + 1]),
                                                static_cast<std::uint16_t>(requests[3 * i + 2]),
                                                static_cast<std::int32_t>(requests[3 * i]));
    return decoded.data();
}

}  // extern "C"
