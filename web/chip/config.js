// The ATmega328P's addresses and interrupt vectors, every one in this file: those avr8js has
// a config table for come from it; the few it has none for are typed here once, from the
// datasheet's Register Summary and its table of reset and interrupt vectors.
import {
  INT0, INT1, PCINT0, PCINT1, PCINT2, adcConfig, clockConfig, eepromConfig, portBConfig, portCConfig,
  portDConfig, spiConfig, timer0Config, timer1Config, timer2Config, twiConfig, usart0Config,
  watchdogConfig,
} from "avr8js";

export const CLOCK_HZ = 16000000;

// The core's registers in the data space, which avr8js's CPU reads at fixed addresses.
export const SPL = 0x5d;
export const SREG = 0x5f;
export const SREG_I = 0x80;
// SMCR: avr8js has no sleep, so no table for it.
export const SMCR = 0x53;

export const USART = usart0Config;
export const WATCHDOG = watchdogConfig;
export const EEPROM = eepromConfig;
export const TIMERS = [timer0Config, timer1Config, timer2Config];
// Ports B, C and D with the letter the registers' names take.
export const PORTS = [portBConfig, portCConfig, portDConfig];
const PORT_LETTERS = ["B", "C", "D"];
export const EIMSK = INT0.EIMSK;
// ICP1, Timer1's input capture pin: PB0 (datasheet, Alternate Functions of Port B).
export const CAPTURE_PIN = 0;
export const PCICR = PCINT0.PCICR;
export const ADC = adcConfig;
export const DIDR0 = adcConfig.DIDR0;
// MCUCR (its PUD bit turns every pull-up off): avr8js has no table for it.
export const MCUCR = 0x55;

// The reset and interrupt vectors by word address. avr8js keeps no analog comparator and no
// SPM: those two are the datasheet's (vectors 23 and 25).
const ANALOG_COMP = 0x2e;
const SPM_READY = 0x32;
const [t0, t1, t2] = TIMERS;
export const VECTORS = new Map([
  [0, "RESET"], [INT0.interrupt, "INT0"], [INT1.interrupt, "INT1"],
  [PCINT0.pinChangeInterrupt, "PCINT0"], [PCINT1.pinChangeInterrupt, "PCINT1"],
  [PCINT2.pinChangeInterrupt, "PCINT2"], [watchdogConfig.watchdogInterrupt, "WDT"],
  [t2.compAInterrupt, "TIMER2_COMPA"], [t2.compBInterrupt, "TIMER2_COMPB"], [t2.ovfInterrupt, "TIMER2_OVF"],
  [t1.captureInterrupt, "TIMER1_CAPT"], [t1.compAInterrupt, "TIMER1_COMPA"],
  [t1.compBInterrupt, "TIMER1_COMPB"], [t1.ovfInterrupt, "TIMER1_OVF"],
  [t0.compAInterrupt, "TIMER0_COMPA"], [t0.compBInterrupt, "TIMER0_COMPB"], [t0.ovfInterrupt, "TIMER0_OVF"],
  [spiConfig.spiInterrupt, "SPI_STC"], [usart0Config.rxCompleteInterrupt, "USART_RX"],
  [usart0Config.dataRegisterEmptyInterrupt, "USART_UDRE"], [usart0Config.txCompleteInterrupt, "USART_TX"],
  [adcConfig.adcInterrupt, "ADC"], [eepromConfig.eepromReadyInterrupt, "EE_READY"],
  [ANALOG_COMP, "ANALOG_COMP"], [twiConfig.twiInterrupt, "TWI"], [SPM_READY, "SPM_READY"],
]);

// The registers of the peripherals the page does not run, as [name, peripheral, data address]:
// a program that waits on one of their flags waits for ever. SPI's and TWI's from avr8js's
// tables; avr8js keeps no analog comparator and no self-programming, so ACSR (0x50) and
// SPMCSR (0x57) are the datasheet's Register Summary.
/** @type {[string, string, number][]} */
export const UNMODELLED = [
  ["SPCR", "SPI", spiConfig.SPCR], ["SPSR", "SPI", spiConfig.SPSR], ["SPDR", "SPI", spiConfig.SPDR],
  ["TWBR", "TWI", twiConfig.TWBR], ["TWSR", "TWI", twiConfig.TWSR], ["TWAR", "TWI", twiConfig.TWAR],
  ["TWDR", "TWI", twiConfig.TWDR], ["TWCR", "TWI", twiConfig.TWCR], ["TWAMR", "TWI", twiConfig.TWAMR],
  ["ACSR", "the analog comparator", 0x50], ["SPMCSR", "self-programming (SPM)", 0x57],
];

function timerRegisters(n, c) {
  return [[`TCCR${n}A`, c.TCCRA, 1], [`TCCR${n}B`, c.TCCRB, 1], ...(c.TCCRC ? [[`TCCR${n}C`, c.TCCRC, 1]] : []),
    [`TCNT${n}`, c.TCNT, c.bits / 8], [`OCR${n}A`, c.OCRA, c.bits / 8], [`OCR${n}B`, c.OCRB, c.bits / 8],
    ...(c.ICR ? [[`ICR${n}`, c.ICR, 2]] : []), [`TIMSK${n}`, c.TIMSK, 1], [`TIFR${n}`, c.TIFR, 1]]
    .map((r) => [...r, `Timer/Counter${n}`]);
}

const group = (name, list) => list.map((r) => [...r, name]);

// The named I/O registers the views show, as [name, data address, bytes, group], grouped by
// peripheral: the USART's, the timers', the ports', the external and pin-change interrupts',
// the ADC's, the EEPROM's, the watchdog's and the sleep and system ones.
export const IO_REGISTERS = [
  ...group("USART0", [["UCSR0A", USART.UCSRA, 1], ["UCSR0B", USART.UCSRB, 1], ["UCSR0C", USART.UCSRC, 1],
    ["UBRR0", USART.UBRRL, 2]]),
  ...TIMERS.flatMap((c, n) => timerRegisters(n, c)),
  ...group("Ports", PORTS.flatMap((c, i) => [[`PORT${PORT_LETTERS[i]}`, c.PORT, 1], [`DDR${PORT_LETTERS[i]}`, c.DDR, 1],
    [`PIN${PORT_LETTERS[i]}`, c.PIN, 1]])),
  ...group("External and pin-change interrupts", [["EICRA", INT0.EICR, 1], ["EIMSK", INT0.EIMSK, 1],
    ["EIFR", INT0.EIFR, 1], ["PCICR", PCINT0.PCICR, 1], ["PCIFR", PCINT0.PCIFR, 1],
    ["PCMSK0", PCINT0.PCMSK, 1], ["PCMSK1", PCINT1.PCMSK, 1], ["PCMSK2", PCINT2.PCMSK, 1]]),
  ...group("ADC", [["ADMUX", adcConfig.ADMUX, 1], ["ADCSRA", adcConfig.ADCSRA, 1], ["ADCSRB", adcConfig.ADCSRB, 1],
    ["ADC", adcConfig.ADCL, 2], ["DIDR0", adcConfig.DIDR0, 1]]),
  ...group("EEPROM", [["EECR", eepromConfig.EECR, 1], ["EEDR", eepromConfig.EEDR, 1], ["EEAR", eepromConfig.EEARL, 2]]),
  ...group("Watchdog", [["MCUSR", WATCHDOG.MCUSR, 1], ["WDTCSR", WATCHDOG.WDTCSR, 1]]),
  ...group("Sleep and system", [["SMCR", SMCR, 1], ["MCUCR", MCUCR, 1], ["CLKPR", clockConfig.CLKPR, 1]]),
];
