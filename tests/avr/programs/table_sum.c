// A program larger than 0x0466 bytes: a 1 KiB table in flash puts its code over the
// built-in serial routine.
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

#define B(i) (uint8_t)((i) * 151u + 7u)
#define B4(i) B(i), B(i + 1), B(i + 2), B(i + 3)
#define B16(i) B4(i), B4(i + 4), B4(i + 8), B4(i + 12)
#define B64(i) B16(i), B16(i + 16), B16(i + 32), B16(i + 48)
#define B256(i) B64(i), B64(i + 64), B64(i + 128), B64(i + 192)

static const uint8_t table[1024] PROGMEM = {B256(0), B256(256), B256(512), B256(768)};

int main(void) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < sizeof table; ++i) sum += pgm_read_byte(&table[i]);
    DDRB = 0xFF;
    PORTB = sum;
    for (;;) {
    }
}
