// AVR instructions from their text to their words: the decoder's spelling (avr-objdump -m
// avr5), the usual alias spellings, and numbers as avr-as reads them. Nothing is ever cut to
// fit: an operand the form cannot hold is a reason, not a word.
#pragma once

#include <cstdint>
#include <string>

namespace tamsel {

struct Encoding {
    bool ok = false;           // words holds the instruction for the ATmega328P
    bool lacking = false;      // a real instruction that the ATmega328P lacks: words still hold it
    std::uint8_t length = 0;   // in words, when ok or lacking
    std::uint16_t words[2] = {0, 0};
    std::string encoding;  // the format, 16 or 32 characters of 0, 1 and operand letters
    std::string cycles;    // on the ATmega328P: "1", "1/2" (branch), "1/2/3" (skip); "" if none
    bool has_target = false;
    std::int32_t target = 0;  // a branch's, jump's or call's word address, unwrapped
    std::string reason;       // why it cannot be encoded, when neither ok nor lacking
    std::string warning;      // encoded, but the chip's result is not defined
    std::string io_name;      // the 8-bit register that an I/O or data address operand is, or ""
};

// Encodes one instruction's text, as avr-as reads it (a ; comment after it, expressions, and
// the ATmega328P's register and bit names, src/avr_names.hpp), for the word address it will
// sit at. Relative targets are
// written `.+N` or `.-N`, N bytes from the next instruction; a plain number is a target's
// byte address, as avr-objdump prints and avr-as reads it.
Encoding encode_instruction(const std::string& text, std::int32_t address);

}  // namespace tamsel
