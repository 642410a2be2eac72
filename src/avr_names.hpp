// The ATmega328P's register, bit and memory names, as avr-libc's <avr/io.h> gives them to an
// assembler program that sets __SFR_OFFSET to 0 (so that `out PORTB, r16` assembles): a
// register in the I/O space is its I/O address (PORTB 0x05), one beyond it its data address
// (UCSR0B 0xC1), a bit its number (TXEN0 3). One table, for the encoder and the words view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamsel {

struct Name {
    enum class Kind { reg8, reg16, bit, constant };
    const char* name;
    std::int32_t value;
    Kind kind;
};

// The name spelled exactly `text` (names are case-sensitive, as the C preprocessor's), or null.
const Name* find_name(const std::string& text);

// An 8-bit register's name at an I/O address (0x00-0x3F), or at a data address (0x20 and up,
// the I/O space 0x20 above its I/O addresses); "" where there is none.
const char* io_register_name(std::int64_t io_address);
const char* data_register_name(std::int64_t data_address);

// Whether `value` of an 8-bit register is an I/O address, which data addresses are 0x20 above.
// Every name in the table, in its order.
std::size_t name_count();
const Name& name_at(std::size_t i);

constexpr bool in_io_space(std::int32_t value) { return value < 0x40; }

}  // namespace tamsel
