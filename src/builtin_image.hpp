// The image that precedes every listing: page-start words and the serial routine at word 0x0200.
#pragma once

#include <cstdint>

#include "record_writer.hpp"

namespace tamsel {

// The routine occupies bytes 0x0400 to 0x0465 (51 words from word address 0x0200).
constexpr std::uint32_t routine_first_byte = 0x0400;
constexpr std::uint32_t routine_last_byte = 0x0465;

constexpr char routine_warning[] = "Warning: overwriting RS232 routine\n";

// Writes the 59 image records, in table order.
void write_builtin_image(RecordSink& out);

// Whether a listing word at `address` lands on the routine, and so draws routine_warning.
constexpr bool check_routine_overwrite(std::uint32_t address) {
    return address - routine_first_byte <= routine_last_byte - routine_first_byte;
}

}  // namespace tamsel
