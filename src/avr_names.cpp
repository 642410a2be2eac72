// The names of avr-libc's <avr/iom328p.h> and <avr/common.h>, with the values that their
// macros give in an assembler program with __SFR_OFFSET 0 (avr-gcc -mmcu=atmega328p);
// tests/avr_encode_test.cpp checks each one against the header through avr-gcc.
#include "avr_names.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace tamsel {

namespace {

using Kind = Name::Kind;

const Name names[] = {
    // 8-bit registers: I/O addresses below 0x40, data addresses from 0x60
    {"PINB", 0x3, Kind::reg8}, {"DDRB", 0x4, Kind::reg8}, {"PORTB", 0x5, Kind::reg8},
    {"PINC", 0x6, Kind::reg8}, {"DDRC", 0x7, Kind::reg8}, {"PORTC", 0x8, Kind::reg8},
    {"PIND", 0x9, Kind::reg8}, {"DDRD", 0xA, Kind::reg8}, {"PORTD", 0xB, Kind::reg8},
    {"TIFR0", 0x15, Kind::reg8}, {"TIFR1", 0x16, Kind::reg8}, {"TIFR2", 0x17, Kind::reg8},
    {"PCIFR", 0x1B, Kind::reg8}, {"EIFR", 0x1C, Kind::reg8}, {"EIMSK", 0x1D, Kind::reg8},
    {"GPIOR0", 0x1E, Kind::reg8}, {"EECR", 0x1F, Kind::reg8}, {"EEDR", 0x20, Kind::reg8},
    {"EEARL", 0x21, Kind::reg8}, {"EEARH", 0x22, Kind::reg8}, {"GTCCR", 0x23, Kind::reg8},
    {"TCCR0A", 0x24, Kind::reg8}, {"TCCR0B", 0x25, Kind::reg8}, {"TCNT0", 0x26, Kind::reg8},
    {"OCR0A", 0x27, Kind::reg8}, {"OCR0B", 0x28, Kind::reg8}, {"GPIOR1", 0x2A, Kind::reg8},
    {"GPIOR2", 0x2B, Kind::reg8}, {"SPCR", 0x2C, Kind::reg8}, {"SPSR", 0x2D, Kind::reg8},
    {"SPDR", 0x2E, Kind::reg8}, {"ACSR", 0x30, Kind::reg8}, {"SMCR", 0x33, Kind::reg8},
    {"MCUSR", 0x34, Kind::reg8}, {"MCUCR", 0x35, Kind::reg8}, {"SPMCSR", 0x37, Kind::reg8},
    {"SPL", 0x3D, Kind::reg8}, {"SPH", 0x3E, Kind::reg8}, {"SREG", 0x3F, Kind::reg8},
    {"WDTCSR", 0x60, Kind::reg8}, {"CLKPR", 0x61, Kind::reg8}, {"PRR", 0x64, Kind::reg8},
    {"OSCCAL", 0x66, Kind::reg8}, {"PCICR", 0x68, Kind::reg8}, {"EICRA", 0x69, Kind::reg8},
    {"PCMSK0", 0x6B, Kind::reg8}, {"PCMSK1", 0x6C, Kind::reg8}, {"PCMSK2", 0x6D, Kind::reg8},
    {"TIMSK0", 0x6E, Kind::reg8}, {"TIMSK1", 0x6F, Kind::reg8}, {"TIMSK2", 0x70, Kind::reg8},
    {"ADCL", 0x78, Kind::reg8}, {"ADCH", 0x79, Kind::reg8}, {"ADCSRA", 0x7A, Kind::reg8},
    {"ADCSRB", 0x7B, Kind::reg8}, {"ADMUX", 0x7C, Kind::reg8}, {"DIDR0", 0x7E, Kind::reg8},
    {"DIDR1", 0x7F, Kind::reg8}, {"TCCR1A", 0x80, Kind::reg8}, {"TCCR1B", 0x81, Kind::reg8},
    {"TCCR1C", 0x82, Kind::reg8}, {"TCNT1L", 0x84, Kind::reg8}, {"TCNT1H", 0x85, Kind::reg8},
    {"ICR1L", 0x86, Kind::reg8}, {"ICR1H", 0x87, Kind::reg8}, {"OCR1AL", 0x88, Kind::reg8},
    {"OCR1AH", 0x89, Kind::reg8}, {"OCR1BL", 0x8A, Kind::reg8}, {"OCR1BH", 0x8B, Kind::reg8},
    {"TCCR2A", 0xB0, Kind::reg8}, {"TCCR2B", 0xB1, Kind::reg8}, {"TCNT2", 0xB2, Kind::reg8},
    {"OCR2A", 0xB3, Kind::reg8}, {"OCR2B", 0xB4, Kind::reg8}, {"ASSR", 0xB6, Kind::reg8},
    {"TWBR", 0xB8, Kind::reg8}, {"TWSR", 0xB9, Kind::reg8}, {"TWAR", 0xBA, Kind::reg8},
    {"TWDR", 0xBB, Kind::reg8}, {"TWCR", 0xBC, Kind::reg8}, {"TWAMR", 0xBD, Kind::reg8},
    {"UCSR0A", 0xC0, Kind::reg8}, {"UCSR0B", 0xC1, Kind::reg8}, {"UCSR0C", 0xC2, Kind::reg8},
    {"UBRR0L", 0xC4, Kind::reg8}, {"UBRR0H", 0xC5, Kind::reg8}, {"UDR0", 0xC6, Kind::reg8},
    // 16-bit registers, by their low byte's address
    {"EEAR", 0x21, Kind::reg16}, {"SP", 0x3D, Kind::reg16}, {"ADCW", 0x78, Kind::reg16},
    {"TCNT1", 0x84, Kind::reg16}, {"ICR1", 0x86, Kind::reg16}, {"OCR1A", 0x88, Kind::reg16},
    {"OCR1B", 0x8A, Kind::reg16}, {"UBRR0", 0xC4, Kind::reg16},
    // bit numbers
    {"ACBG", 6, Kind::bit}, {"ACD", 7, Kind::bit}, {"ACI", 4, Kind::bit}, {"ACIC", 2, Kind::bit},
    {"ACIE", 3, Kind::bit}, {"ACIS0", 0, Kind::bit}, {"ACIS1", 1, Kind::bit}, {"ACME", 6, Kind::bit},
    {"ACO", 5, Kind::bit}, {"ADATE", 5, Kind::bit}, {"ADC0D", 0, Kind::bit}, {"ADC1D", 1, Kind::bit},
    {"ADC2D", 2, Kind::bit}, {"ADC3D", 3, Kind::bit}, {"ADC4D", 4, Kind::bit}, {"ADC5D", 5, Kind::bit},
    {"ADCH0", 0, Kind::bit}, {"ADCH1", 1, Kind::bit}, {"ADCH2", 2, Kind::bit}, {"ADCH3", 3, Kind::bit},
    {"ADCH4", 4, Kind::bit}, {"ADCH5", 5, Kind::bit}, {"ADCH6", 6, Kind::bit}, {"ADCH7", 7, Kind::bit},
    {"ADCL0", 0, Kind::bit}, {"ADCL1", 1, Kind::bit}, {"ADCL2", 2, Kind::bit}, {"ADCL3", 3, Kind::bit},
    {"ADCL4", 4, Kind::bit}, {"ADCL5", 5, Kind::bit}, {"ADCL6", 6, Kind::bit}, {"ADCL7", 7, Kind::bit},
    {"ADEN", 7, Kind::bit}, {"ADIE", 3, Kind::bit}, {"ADIF", 4, Kind::bit}, {"ADLAR", 5, Kind::bit},
    {"ADPS0", 0, Kind::bit}, {"ADPS1", 1, Kind::bit}, {"ADPS2", 2, Kind::bit}, {"ADSC", 6, Kind::bit},
    {"ADTS0", 0, Kind::bit}, {"ADTS1", 1, Kind::bit}, {"ADTS2", 2, Kind::bit}, {"AIN0D", 0, Kind::bit},
    {"AIN1D", 1, Kind::bit}, {"AS2", 5, Kind::bit}, {"BLBSET", 3, Kind::bit}, {"BODS", 6, Kind::bit},
    {"BODSE", 5, Kind::bit}, {"BORF", 2, Kind::bit}, {"CAL0", 0, Kind::bit}, {"CAL1", 1, Kind::bit},
    {"CAL2", 2, Kind::bit}, {"CAL3", 3, Kind::bit}, {"CAL4", 4, Kind::bit}, {"CAL5", 5, Kind::bit},
    {"CAL6", 6, Kind::bit}, {"CAL7", 7, Kind::bit}, {"CLKPCE", 7, Kind::bit}, {"CLKPS0", 0, Kind::bit},
    {"CLKPS1", 1, Kind::bit}, {"CLKPS2", 2, Kind::bit}, {"CLKPS3", 3, Kind::bit}, {"COM0A0", 6, Kind::bit},
    {"COM0A1", 7, Kind::bit}, {"COM0B0", 4, Kind::bit}, {"COM0B1", 5, Kind::bit}, {"COM1A0", 6, Kind::bit},
    {"COM1A1", 7, Kind::bit}, {"COM1B0", 4, Kind::bit}, {"COM1B1", 5, Kind::bit}, {"COM2A0", 6, Kind::bit},
    {"COM2A1", 7, Kind::bit}, {"COM2B0", 4, Kind::bit}, {"COM2B1", 5, Kind::bit}, {"CPHA", 2, Kind::bit},
    {"CPOL", 3, Kind::bit}, {"CS00", 0, Kind::bit}, {"CS01", 1, Kind::bit}, {"CS02", 2, Kind::bit},
    {"CS10", 0, Kind::bit}, {"CS11", 1, Kind::bit}, {"CS12", 2, Kind::bit}, {"CS20", 0, Kind::bit},
    {"CS21", 1, Kind::bit}, {"CS22", 2, Kind::bit}, {"DDB0", 0, Kind::bit}, {"DDB1", 1, Kind::bit},
    {"DDB2", 2, Kind::bit}, {"DDB3", 3, Kind::bit}, {"DDB4", 4, Kind::bit}, {"DDB5", 5, Kind::bit},
    {"DDB6", 6, Kind::bit}, {"DDB7", 7, Kind::bit}, {"DDC0", 0, Kind::bit}, {"DDC1", 1, Kind::bit},
    {"DDC2", 2, Kind::bit}, {"DDC3", 3, Kind::bit}, {"DDC4", 4, Kind::bit}, {"DDC5", 5, Kind::bit},
    {"DDC6", 6, Kind::bit}, {"DDD0", 0, Kind::bit}, {"DDD1", 1, Kind::bit}, {"DDD2", 2, Kind::bit},
    {"DDD3", 3, Kind::bit}, {"DDD4", 4, Kind::bit}, {"DDD5", 5, Kind::bit}, {"DDD6", 6, Kind::bit},
    {"DDD7", 7, Kind::bit}, {"DOR0", 3, Kind::bit}, {"DORD", 5, Kind::bit}, {"EEAR0", 0, Kind::bit},
    {"EEAR1", 1, Kind::bit}, {"EEAR2", 2, Kind::bit}, {"EEAR3", 3, Kind::bit}, {"EEAR4", 4, Kind::bit},
    {"EEAR5", 5, Kind::bit}, {"EEAR6", 6, Kind::bit}, {"EEAR7", 7, Kind::bit}, {"EEAR8", 0, Kind::bit},
    {"EEAR9", 1, Kind::bit}, {"EEDR0", 0, Kind::bit}, {"EEDR1", 1, Kind::bit}, {"EEDR2", 2, Kind::bit},
    {"EEDR3", 3, Kind::bit}, {"EEDR4", 4, Kind::bit}, {"EEDR5", 5, Kind::bit}, {"EEDR6", 6, Kind::bit},
    {"EEDR7", 7, Kind::bit}, {"EEMPE", 2, Kind::bit}, {"EEPE", 1, Kind::bit}, {"EEPM0", 4, Kind::bit},
    {"EEPM1", 5, Kind::bit}, {"EERE", 0, Kind::bit}, {"EERIE", 3, Kind::bit}, {"EXCLK", 6, Kind::bit},
    {"EXTRF", 1, Kind::bit}, {"FE0", 4, Kind::bit}, {"FOC0A", 7, Kind::bit}, {"FOC0B", 6, Kind::bit},
    {"FOC1A", 7, Kind::bit}, {"FOC1B", 6, Kind::bit}, {"FOC2A", 7, Kind::bit}, {"FOC2B", 6, Kind::bit},
    {"GPIOR00", 0, Kind::bit}, {"GPIOR01", 1, Kind::bit}, {"GPIOR02", 2, Kind::bit}, {"GPIOR03", 3, Kind::bit},
    {"GPIOR04", 4, Kind::bit}, {"GPIOR05", 5, Kind::bit}, {"GPIOR06", 6, Kind::bit}, {"GPIOR07", 7, Kind::bit},
    {"GPIOR10", 0, Kind::bit}, {"GPIOR11", 1, Kind::bit}, {"GPIOR12", 2, Kind::bit}, {"GPIOR13", 3, Kind::bit},
    {"GPIOR14", 4, Kind::bit}, {"GPIOR15", 5, Kind::bit}, {"GPIOR16", 6, Kind::bit}, {"GPIOR17", 7, Kind::bit},
    {"GPIOR20", 0, Kind::bit}, {"GPIOR21", 1, Kind::bit}, {"GPIOR22", 2, Kind::bit}, {"GPIOR23", 3, Kind::bit},
    {"GPIOR24", 4, Kind::bit}, {"GPIOR25", 5, Kind::bit}, {"GPIOR26", 6, Kind::bit}, {"GPIOR27", 7, Kind::bit},
    {"ICES1", 6, Kind::bit}, {"ICF1", 5, Kind::bit}, {"ICIE1", 5, Kind::bit}, {"ICNC1", 7, Kind::bit},
    {"ICR1H0", 0, Kind::bit}, {"ICR1H1", 1, Kind::bit}, {"ICR1H2", 2, Kind::bit}, {"ICR1H3", 3, Kind::bit},
    {"ICR1H4", 4, Kind::bit}, {"ICR1H5", 5, Kind::bit}, {"ICR1H6", 6, Kind::bit}, {"ICR1H7", 7, Kind::bit},
    {"ICR1L0", 0, Kind::bit}, {"ICR1L1", 1, Kind::bit}, {"ICR1L2", 2, Kind::bit}, {"ICR1L3", 3, Kind::bit},
    {"ICR1L4", 4, Kind::bit}, {"ICR1L5", 5, Kind::bit}, {"ICR1L6", 6, Kind::bit}, {"ICR1L7", 7, Kind::bit},
    {"INT0", 0, Kind::bit}, {"INT1", 1, Kind::bit}, {"INTF0", 0, Kind::bit}, {"INTF1", 1, Kind::bit},
    {"ISC00", 0, Kind::bit}, {"ISC01", 1, Kind::bit}, {"ISC10", 2, Kind::bit}, {"ISC11", 3, Kind::bit},
    {"IVCE", 0, Kind::bit}, {"IVSEL", 1, Kind::bit}, {"MPCM0", 0, Kind::bit}, {"MSTR", 4, Kind::bit},
    {"MUX0", 0, Kind::bit}, {"MUX1", 1, Kind::bit}, {"MUX2", 2, Kind::bit}, {"MUX3", 3, Kind::bit},
    {"OCF0A", 1, Kind::bit}, {"OCF0B", 2, Kind::bit}, {"OCF1A", 1, Kind::bit}, {"OCF1B", 2, Kind::bit},
    {"OCF2A", 1, Kind::bit}, {"OCF2B", 2, Kind::bit}, {"OCIE0A", 1, Kind::bit}, {"OCIE0B", 2, Kind::bit},
    {"OCIE1A", 1, Kind::bit}, {"OCIE1B", 2, Kind::bit}, {"OCIE2A", 1, Kind::bit}, {"OCIE2B", 2, Kind::bit},
    {"OCR0A_0", 0, Kind::bit}, {"OCR0A_1", 1, Kind::bit}, {"OCR0A_2", 2, Kind::bit}, {"OCR0A_3", 3, Kind::bit},
    {"OCR0A_4", 4, Kind::bit}, {"OCR0A_5", 5, Kind::bit}, {"OCR0A_6", 6, Kind::bit}, {"OCR0A_7", 7, Kind::bit},
    {"OCR0B_0", 0, Kind::bit}, {"OCR0B_1", 1, Kind::bit}, {"OCR0B_2", 2, Kind::bit}, {"OCR0B_3", 3, Kind::bit},
    {"OCR0B_4", 4, Kind::bit}, {"OCR0B_5", 5, Kind::bit}, {"OCR0B_6", 6, Kind::bit}, {"OCR0B_7", 7, Kind::bit},
    {"OCR1AH0", 0, Kind::bit}, {"OCR1AH1", 1, Kind::bit}, {"OCR1AH2", 2, Kind::bit}, {"OCR1AH3", 3, Kind::bit},
    {"OCR1AH4", 4, Kind::bit}, {"OCR1AH5", 5, Kind::bit}, {"OCR1AH6", 6, Kind::bit}, {"OCR1AH7", 7, Kind::bit},
    {"OCR1AL0", 0, Kind::bit}, {"OCR1AL1", 1, Kind::bit}, {"OCR1AL2", 2, Kind::bit}, {"OCR1AL3", 3, Kind::bit},
    {"OCR1AL4", 4, Kind::bit}, {"OCR1AL5", 5, Kind::bit}, {"OCR1AL6", 6, Kind::bit}, {"OCR1AL7", 7, Kind::bit},
    {"OCR1BH0", 0, Kind::bit}, {"OCR1BH1", 1, Kind::bit}, {"OCR1BH2", 2, Kind::bit}, {"OCR1BH3", 3, Kind::bit},
    {"OCR1BH4", 4, Kind::bit}, {"OCR1BH5", 5, Kind::bit}, {"OCR1BH6", 6, Kind::bit}, {"OCR1BH7", 7, Kind::bit},
    {"OCR1BL0", 0, Kind::bit}, {"OCR1BL1", 1, Kind::bit}, {"OCR1BL2", 2, Kind::bit}, {"OCR1BL3", 3, Kind::bit},
    {"OCR1BL4", 4, Kind::bit}, {"OCR1BL5", 5, Kind::bit}, {"OCR1BL6", 6, Kind::bit}, {"OCR1BL7", 7, Kind::bit},
    {"OCR2AUB", 3, Kind::bit}, {"OCR2BUB", 2, Kind::bit}, {"OCR2_0", 0, Kind::bit}, {"OCR2_1", 1, Kind::bit},
    {"OCR2_2", 2, Kind::bit}, {"OCR2_3", 3, Kind::bit}, {"OCR2_4", 4, Kind::bit}, {"OCR2_5", 5, Kind::bit},
    {"OCR2_6", 6, Kind::bit}, {"OCR2_7", 7, Kind::bit}, {"PB0", 0, Kind::bit}, {"PB1", 1, Kind::bit},
    {"PB2", 2, Kind::bit}, {"PB3", 3, Kind::bit}, {"PB4", 4, Kind::bit}, {"PB5", 5, Kind::bit},
    {"PB6", 6, Kind::bit}, {"PB7", 7, Kind::bit}, {"PC0", 0, Kind::bit}, {"PC1", 1, Kind::bit},
    {"PC2", 2, Kind::bit}, {"PC3", 3, Kind::bit}, {"PC4", 4, Kind::bit}, {"PC5", 5, Kind::bit},
    {"PC6", 6, Kind::bit}, {"PCIE0", 0, Kind::bit}, {"PCIE1", 1, Kind::bit}, {"PCIE2", 2, Kind::bit},
    {"PCIF0", 0, Kind::bit}, {"PCIF1", 1, Kind::bit}, {"PCIF2", 2, Kind::bit}, {"PCINT0", 0, Kind::bit},
    {"PCINT1", 1, Kind::bit}, {"PCINT10", 2, Kind::bit}, {"PCINT11", 3, Kind::bit}, {"PCINT12", 4, Kind::bit},
    {"PCINT13", 5, Kind::bit}, {"PCINT14", 6, Kind::bit}, {"PCINT16", 0, Kind::bit}, {"PCINT17", 1, Kind::bit},
    {"PCINT18", 2, Kind::bit}, {"PCINT19", 3, Kind::bit}, {"PCINT2", 2, Kind::bit}, {"PCINT20", 4, Kind::bit},
    {"PCINT21", 5, Kind::bit}, {"PCINT22", 6, Kind::bit}, {"PCINT23", 7, Kind::bit}, {"PCINT3", 3, Kind::bit},
    {"PCINT4", 4, Kind::bit}, {"PCINT5", 5, Kind::bit}, {"PCINT6", 6, Kind::bit}, {"PCINT7", 7, Kind::bit},
    {"PCINT8", 0, Kind::bit}, {"PCINT9", 1, Kind::bit}, {"PD0", 0, Kind::bit}, {"PD1", 1, Kind::bit},
    {"PD2", 2, Kind::bit}, {"PD3", 3, Kind::bit}, {"PD4", 4, Kind::bit}, {"PD5", 5, Kind::bit},
    {"PD6", 6, Kind::bit}, {"PD7", 7, Kind::bit}, {"PGERS", 1, Kind::bit}, {"PGWRT", 2, Kind::bit},
    {"PINB0", 0, Kind::bit}, {"PINB1", 1, Kind::bit}, {"PINB2", 2, Kind::bit}, {"PINB3", 3, Kind::bit},
    {"PINB4", 4, Kind::bit}, {"PINB5", 5, Kind::bit}, {"PINB6", 6, Kind::bit}, {"PINB7", 7, Kind::bit},
    {"PINC0", 0, Kind::bit}, {"PINC1", 1, Kind::bit}, {"PINC2", 2, Kind::bit}, {"PINC3", 3, Kind::bit},
    {"PINC4", 4, Kind::bit}, {"PINC5", 5, Kind::bit}, {"PINC6", 6, Kind::bit}, {"PIND0", 0, Kind::bit},
    {"PIND1", 1, Kind::bit}, {"PIND2", 2, Kind::bit}, {"PIND3", 3, Kind::bit}, {"PIND4", 4, Kind::bit},
    {"PIND5", 5, Kind::bit}, {"PIND6", 6, Kind::bit}, {"PIND7", 7, Kind::bit}, {"PORF", 0, Kind::bit},
    {"PORTB0", 0, Kind::bit}, {"PORTB1", 1, Kind::bit}, {"PORTB2", 2, Kind::bit}, {"PORTB3", 3, Kind::bit},
    {"PORTB4", 4, Kind::bit}, {"PORTB5", 5, Kind::bit}, {"PORTB6", 6, Kind::bit}, {"PORTB7", 7, Kind::bit},
    {"PORTC0", 0, Kind::bit}, {"PORTC1", 1, Kind::bit}, {"PORTC2", 2, Kind::bit}, {"PORTC3", 3, Kind::bit},
    {"PORTC4", 4, Kind::bit}, {"PORTC5", 5, Kind::bit}, {"PORTC6", 6, Kind::bit}, {"PORTD0", 0, Kind::bit},
    {"PORTD1", 1, Kind::bit}, {"PORTD2", 2, Kind::bit}, {"PORTD3", 3, Kind::bit}, {"PORTD4", 4, Kind::bit},
    {"PORTD5", 5, Kind::bit}, {"PORTD6", 6, Kind::bit}, {"PORTD7", 7, Kind::bit}, {"PRADC", 0, Kind::bit},
    {"PRSPI", 2, Kind::bit}, {"PRTIM0", 5, Kind::bit}, {"PRTIM1", 3, Kind::bit}, {"PRTIM2", 6, Kind::bit},
    {"PRTWI", 7, Kind::bit}, {"PRUSART0", 1, Kind::bit}, {"PSRASY", 1, Kind::bit}, {"PSRSYNC", 0, Kind::bit},
    {"PUD", 4, Kind::bit}, {"REFS0", 6, Kind::bit}, {"REFS1", 7, Kind::bit}, {"RWWSB", 6, Kind::bit},
    {"RWWSRE", 4, Kind::bit}, {"RXB80", 1, Kind::bit}, {"RXC0", 7, Kind::bit}, {"RXCIE0", 7, Kind::bit},
    {"RXEN0", 4, Kind::bit}, {"SE", 0, Kind::bit}, {"SELFPRGEN", 0, Kind::bit}, {"SIGRD", 5, Kind::bit},
    {"SM0", 1, Kind::bit}, {"SM1", 2, Kind::bit}, {"SM2", 3, Kind::bit}, {"SPDR0", 0, Kind::bit},
    {"SPDR1", 1, Kind::bit}, {"SPDR2", 2, Kind::bit}, {"SPDR3", 3, Kind::bit}, {"SPDR4", 4, Kind::bit},
    {"SPDR5", 5, Kind::bit}, {"SPDR6", 6, Kind::bit}, {"SPDR7", 7, Kind::bit}, {"SPE", 6, Kind::bit},
    {"SPI2X", 0, Kind::bit}, {"SPIE", 7, Kind::bit}, {"SPIF", 7, Kind::bit}, {"SPMEN", 0, Kind::bit},
    {"SPMIE", 7, Kind::bit}, {"SPR0", 0, Kind::bit}, {"SPR1", 1, Kind::bit}, {"SREG_C", 0, Kind::bit},
    {"SREG_H", 5, Kind::bit}, {"SREG_I", 7, Kind::bit}, {"SREG_N", 2, Kind::bit}, {"SREG_S", 4, Kind::bit},
    {"SREG_T", 6, Kind::bit}, {"SREG_V", 3, Kind::bit}, {"SREG_Z", 1, Kind::bit}, {"TCN2UB", 4, Kind::bit},
    {"TCNT0_0", 0, Kind::bit}, {"TCNT0_1", 1, Kind::bit}, {"TCNT0_2", 2, Kind::bit}, {"TCNT0_3", 3, Kind::bit},
    {"TCNT0_4", 4, Kind::bit}, {"TCNT0_5", 5, Kind::bit}, {"TCNT0_6", 6, Kind::bit}, {"TCNT0_7", 7, Kind::bit},
    {"TCNT1H0", 0, Kind::bit}, {"TCNT1H1", 1, Kind::bit}, {"TCNT1H2", 2, Kind::bit}, {"TCNT1H3", 3, Kind::bit},
    {"TCNT1H4", 4, Kind::bit}, {"TCNT1H5", 5, Kind::bit}, {"TCNT1H6", 6, Kind::bit}, {"TCNT1H7", 7, Kind::bit},
    {"TCNT1L0", 0, Kind::bit}, {"TCNT1L1", 1, Kind::bit}, {"TCNT1L2", 2, Kind::bit}, {"TCNT1L3", 3, Kind::bit},
    {"TCNT1L4", 4, Kind::bit}, {"TCNT1L5", 5, Kind::bit}, {"TCNT1L6", 6, Kind::bit}, {"TCNT1L7", 7, Kind::bit},
    {"TCNT2_0", 0, Kind::bit}, {"TCNT2_1", 1, Kind::bit}, {"TCNT2_2", 2, Kind::bit}, {"TCNT2_3", 3, Kind::bit},
    {"TCNT2_4", 4, Kind::bit}, {"TCNT2_5", 5, Kind::bit}, {"TCNT2_6", 6, Kind::bit}, {"TCNT2_7", 7, Kind::bit},
    {"TCR2AUB", 1, Kind::bit}, {"TCR2BUB", 0, Kind::bit}, {"TOIE0", 0, Kind::bit}, {"TOIE1", 0, Kind::bit},
    {"TOIE2", 0, Kind::bit}, {"TOV0", 0, Kind::bit}, {"TOV1", 0, Kind::bit}, {"TOV2", 0, Kind::bit},
    {"TSM", 7, Kind::bit}, {"TWA0", 1, Kind::bit}, {"TWA1", 2, Kind::bit}, {"TWA2", 3, Kind::bit},
    {"TWA3", 4, Kind::bit}, {"TWA4", 5, Kind::bit}, {"TWA5", 6, Kind::bit}, {"TWA6", 7, Kind::bit},
    {"TWAM0", 0, Kind::bit}, {"TWAM1", 1, Kind::bit}, {"TWAM2", 2, Kind::bit}, {"TWAM3", 3, Kind::bit},
    {"TWAM4", 4, Kind::bit}, {"TWAM5", 5, Kind::bit}, {"TWAM6", 6, Kind::bit}, {"TWBR0", 0, Kind::bit},
    {"TWBR1", 1, Kind::bit}, {"TWBR2", 2, Kind::bit}, {"TWBR3", 3, Kind::bit}, {"TWBR4", 4, Kind::bit},
    {"TWBR5", 5, Kind::bit}, {"TWBR6", 6, Kind::bit}, {"TWBR7", 7, Kind::bit}, {"TWD0", 0, Kind::bit},
    {"TWD1", 1, Kind::bit}, {"TWD2", 2, Kind::bit}, {"TWD3", 3, Kind::bit}, {"TWD4", 4, Kind::bit},
    {"TWD5", 5, Kind::bit}, {"TWD6", 6, Kind::bit}, {"TWD7", 7, Kind::bit}, {"TWEA", 6, Kind::bit},
    {"TWEN", 2, Kind::bit}, {"TWGCE", 0, Kind::bit}, {"TWIE", 0, Kind::bit}, {"TWINT", 7, Kind::bit},
    {"TWPS0", 0, Kind::bit}, {"TWPS1", 1, Kind::bit}, {"TWS3", 3, Kind::bit}, {"TWS4", 4, Kind::bit},
    {"TWS5", 5, Kind::bit}, {"TWS6", 6, Kind::bit}, {"TWS7", 7, Kind::bit}, {"TWSTA", 5, Kind::bit},
    {"TWSTO", 4, Kind::bit}, {"TWWC", 3, Kind::bit}, {"TXB80", 0, Kind::bit}, {"TXC0", 6, Kind::bit},
    {"TXCIE0", 6, Kind::bit}, {"TXEN0", 3, Kind::bit}, {"U2X0", 1, Kind::bit}, {"UBRR0_0", 0, Kind::bit},
    {"UBRR0_1", 1, Kind::bit}, {"UBRR0_10", 2, Kind::bit}, {"UBRR0_11", 3, Kind::bit},
    {"UBRR0_2", 2, Kind::bit}, {"UBRR0_3", 3, Kind::bit}, {"UBRR0_4", 4, Kind::bit}, {"UBRR0_5", 5, Kind::bit},
    {"UBRR0_6", 6, Kind::bit}, {"UBRR0_7", 7, Kind::bit}, {"UBRR0_8", 0, Kind::bit}, {"UBRR0_9", 1, Kind::bit},
    {"UCPHA0", 1, Kind::bit}, {"UCPOL0", 0, Kind::bit}, {"UCSZ00", 1, Kind::bit}, {"UCSZ01", 2, Kind::bit},
    {"UCSZ02", 2, Kind::bit}, {"UDORD0", 2, Kind::bit}, {"UDR0_0", 0, Kind::bit}, {"UDR0_1", 1, Kind::bit},
    {"UDR0_2", 2, Kind::bit}, {"UDR0_3", 3, Kind::bit}, {"UDR0_4", 4, Kind::bit}, {"UDR0_5", 5, Kind::bit},
    {"UDR0_6", 6, Kind::bit}, {"UDR0_7", 7, Kind::bit}, {"UDRE0", 5, Kind::bit}, {"UDRIE0", 5, Kind::bit},
    {"UMSEL00", 6, Kind::bit}, {"UMSEL01", 7, Kind::bit}, {"UPE0", 2, Kind::bit}, {"UPM00", 4, Kind::bit},
    {"UPM01", 5, Kind::bit}, {"USBS0", 3, Kind::bit}, {"WCOL", 6, Kind::bit}, {"WDCE", 4, Kind::bit},
    {"WDE", 3, Kind::bit}, {"WDIE", 6, Kind::bit}, {"WDIF", 7, Kind::bit}, {"WDP0", 0, Kind::bit},
    {"WDP1", 1, Kind::bit}, {"WDP2", 2, Kind::bit}, {"WDP3", 5, Kind::bit}, {"WDRF", 3, Kind::bit},
    {"WGM00", 0, Kind::bit}, {"WGM01", 1, Kind::bit}, {"WGM02", 3, Kind::bit}, {"WGM10", 0, Kind::bit},
    {"WGM11", 1, Kind::bit}, {"WGM12", 3, Kind::bit}, {"WGM13", 4, Kind::bit}, {"WGM20", 0, Kind::bit},
    {"WGM21", 1, Kind::bit}, {"WGM22", 3, Kind::bit}, {"XRAMSIZE", 0, Kind::bit},
    // the memories' sizes and ends
    {"E2PAGESIZE", 0x4, Kind::constant}, {"SPM_PAGESIZE", 0x80, Kind::constant},
    {"RAMSTART", 0x100, Kind::constant}, {"E2END", 0x3FF, Kind::constant}, {"RAMEND", 0x8FF, Kind::constant},
    {"XRAMEND", 0x8FF, Kind::constant}, {"FLASHEND", 0x7FFF, Kind::constant},
};

// The 8-bit registers by data address, 0x00-0xFF: made once.
const std::array<const char*, 0x100>& by_data_address() {
    static const std::array<const char*, 0x100> table = [] {
        std::array<const char*, 0x100> t{};
        t.fill("");
        for (const Name& n : names) {
            if (n.kind != Kind::reg8) continue;
            const std::int32_t data = in_io_space(n.value) ? n.value + 0x20 : n.value;
            if (data < 0x100) t[static_cast<std::size_t>(data)] = n.name;
        }
        return t;
    }();
    return table;
}

}  // namespace

const Name* find_name(const std::string& text) {
    const Name* n = std::find_if(std::begin(names), std::end(names), [&](const Name& x) { return text == x.name; });
    return n == std::end(names) ? nullptr : n;
}

const char* io_register_name(std::int64_t io_address) {
    return io_address < 0 || io_address >= 0x40 ? "" : by_data_address()[static_cast<std::size_t>(io_address + 0x20)];
}

const char* data_register_name(std::int64_t data_address) {
    return data_address < 0x20 || data_address >= 0x100 ? "" : by_data_address()[static_cast<std::size_t>(data_address)];
}

// Every name, for the tests.
std::size_t name_count() { return std::size(names); }
const Name& name_at(std::size_t i) { return names[i]; }

}  // namespace tamsel
