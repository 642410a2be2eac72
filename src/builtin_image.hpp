// The image that precedes every listing: page-start words and the serial routine at word 0x0200.
#pragma once

#include <cstdint>
#include <cstdio>

#include "record_writer.hpp"

namespace tamsel {

// The routine occupies bytes 0x0400 to 0x0465 (51 words from word address 0x0200).
constexpr std::uint32_t routine_first_byte = 0x0400;
constexpr std::uint32_t routine_last_byte = 0x0465;

constexpr char routine_warning[] = "Warning: overwriting RS232 routine\n";

// Writes the 59 image records, in table order.
void write_builtin_image(RecordSink& out);

// Records go out first, so that with both streams on one file the warning follows its record.
void warn_routine_overwrite(RecordSink& out, std::FILE* err);

// Called after the record for a listing word at `address` has been written.
inline void check_routine_overwrite(RecordSink& out, std::FILE* err, std::uint32_t address) {
    if (address - routine_first_byte <= routine_last_byte - routine_first_byte)
        warn_routine_overwrite(out, err);
}

}  // namespace tamsel
