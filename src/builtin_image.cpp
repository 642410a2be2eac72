#include "builtin_image.hpp"

namespace tamsel {

namespace {

struct ImageWord {
    std::uint16_t address;  // byte address
    std::uint16_t word;
};

constexpr ImageWord image[] = {
    // A nop at the start of each 128-byte block of the first 1024 bytes.
    {0x0000, 0x0000}, {0x0080, 0x0000}, {0x0100, 0x0000}, {0x0180, 0x0000},
    {0x0200, 0x0000}, {0x0280, 0x0000}, {0x0300, 0x0000}, {0x0380, 0x0000},

    // Sends r16 over USART0 as eight ASCII binary digits and a line feed.
    // The first call sets up 9600 baud 8N2 at 16 MHz and sends '@'.
    {0x0400, 0x930F},  // push r16
    {0x0402, 0x9100},  // lds r16, UCSR0B
    {0x0404, 0x00C1},
    {0x0406, 0xFD03},  // sbrc r16, 3 (TXEN0): set up already?
    {0x0408, 0xC00F},  // rjmp 0x0428
    {0x040A, 0xE000},  // ldi r16, 0x00
    {0x040C, 0x9300},  // sts UBRR0H, r16
    {0x040E, 0x00C5},
    {0x0410, 0xE607},  // ldi r16, 0x67 (divisor 103)
    {0x0412, 0x9300},  // sts UBRR0L, r16
    {0x0414, 0x00C4},
    {0x0416, 0xE008},  // ldi r16, 0x08 (transmitter only)
    {0x0418, 0x9300},  // sts UCSR0B, r16
    {0x041A, 0x00C1},
    {0x041C, 0xE00E},  // ldi r16, 0x0E (8 data bits, 2 stop bits)
    {0x041E, 0x9300},  // sts UCSR0C, r16
    {0x0420, 0x00C2},
    {0x0422, 0xE400},  // ldi r16, '@'
    {0x0424, 0x9300},  // sts UDR0, r16
    {0x0426, 0x00C6},
    {0x0428, 0x910F},  // pop r16
    {0x042A, 0x920F},  // push r0
    {0x042C, 0x932F},  // push r18
    {0x042E, 0x930F},  // push r16
    {0x0430, 0x931F},  // push r17
    {0x0432, 0xE028},  // ldi r18, 8 (bits to send)
    {0x0434, 0x9000},  // lds r0, UCSR0A
    {0x0436, 0x00C0},
    {0x0438, 0xFE05},  // sbrs r0, 5 (UDRE0)
    {0x043A, 0xCFFC},  // rjmp 0x0434
    {0x043C, 0xE118},  // ldi r17, 0x18 ('0' >> 1)
    {0x043E, 0x0F00},  // lsl r16
    {0x0440, 0x1F11},  // rol r17: '0' or '1'
    {0x0442, 0x9310},  // sts UDR0, r17
    {0x0444, 0x00C6},
    {0x0446, 0x952A},  // dec r18
    {0x0448, 0xF7A9},  // brne 0x0434
    {0x044A, 0x9000},  // lds r0, UCSR0A
    {0x044C, 0x00C0},
    {0x044E, 0xFE05},  // sbrs r0, 5 (UDRE0)
    {0x0450, 0xCFFC},  // rjmp 0x044A
    {0x0452, 0x2E00},  // mov r0, r16
    {0x0454, 0xE00A},  // ldi r16, '\n'
    {0x0456, 0x9300},  // sts UDR0, r16
    {0x0458, 0x00C6},
    {0x045A, 0x2D00},  // mov r16, r0
    {0x045C, 0x911F},  // pop r17
    {0x045E, 0x910F},  // pop r16
    {0x0460, 0x912F},  // pop r18
    {0x0462, 0x900F},  // pop r0
    {0x0464, 0x9508},  // ret
};

static_assert(sizeof image / sizeof image[0] == 59, "8 page-start words and 51 routine words");

}  // namespace

void write_builtin_image(RecordSink& out) {
    for (const ImageWord& w : image) write_data_record(out, w.address, w.word);
}

}  // namespace tamsel
