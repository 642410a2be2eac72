// A small program: toggles PB5 (the LED of an Arduino Uno) in a busy loop.
#include <avr/io.h>

int main(void) {
    DDRB = _BV(DDB5);
    for (;;) {
        PORTB ^= _BV(PORTB5);
        for (volatile unsigned i = 0; i < 50000u; ++i) {
        }
    }
}
