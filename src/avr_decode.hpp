// AVR instructions, spelled as avr-objdump -m avr5 prints them without its comments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamsel {

// "fmulsu r16, r16", "sts 0xFFFF, r31", "call 0x7ffffe" and their NUL fit.
constexpr std::size_t instruction_text_size = 24;

struct Instruction {
    char text[instruction_text_size];  // mnemonic, one space, operands; ".word 0x...." if none
    std::uint8_t length;               // in words: 2 for call, jmp, lds and sts
    bool on_chip;                      // the ATmega328P has it
    bool has_target;                   // a branch, jump or call
    std::int32_t target;               // its word address, unwrapped as avr-objdump leaves it
};

// Decodes the instruction whose first word is `word` at word address `address`; `next` is
// the word after it, which only a two-word instruction reads.
Instruction decode_instruction(std::uint16_t word, std::uint16_t next, std::int32_t address);

}  // namespace tamsel
