// USART0's setting as the registers give it (datasheet, USART: Accessing UBRRn and the
// frame formats of UCSR0C), and in words: "9600 baud, 8 data bits, no parity, 1 stop bit".
import { CLOCK_HZ, USART } from "./config.js";

const { UCSRA, UCSRC, UBRRL, UBRRH } = USART;

// The setting now: { ubrr, u2x, baud, bits, parity, stop, mode }.
export function usartSetting(chip) {
  const d = chip.cpu.data;
  const ubrr = ((d[UBRRH] & 0x0f) << 8) | d[UBRRL];
  const u2x = (d[UCSRA] & 0x02) !== 0;
  const upm = (d[UCSRC] >> 4) & 3;
  return {
    ubrr,
    u2x,
    baud: CLOCK_HZ / ((u2x ? 8 : 16) * (ubrr + 1)),
    bits: chip.usart.bitsPerChar,
    parity: upm === 2 ? "even" : upm === 3 ? "odd" : "none",
    stop: chip.usart.stopBits,
    // UMSEL01:0: 00 asynchronous, 01 synchronous (XCK0 clocks the bits), 11 master SPI.
    mode: ["asynchronous", "synchronous", "reserved", "master SPI"][d[UCSRC] >> 6],
  };
}

// "9600 baud" where the divisor gives a standard rate within 3.5 % (as far off as the
// datasheet's own table of UBRR0 settings at 16 MHz goes, for 115200 baud with U2X0 clear),
// with how far off and the exact rate beside: "115200 baud, 2.1 % off (117647 exactly, UBRR0
// 16, U2X0 on)". In synchronous mode XCK0 clocks the bits at f/(2(UBRR0+1)), U2X0 aside.
const STANDARD_BAUDS = [300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600,
  76800, 115200, 230400, 250000, 500000, 1000000, 2000000];

export function describeSetting(s) {
  const parity = s.parity === "none" ? "no parity" : `${s.parity} parity`;
  const frame = `${s.bits} data bits, ${parity}, ${s.stop} stop bit${s.stop === 1 ? "" : "s"}`;
  if (s.mode && s.mode !== "asynchronous") {
    const clock = Math.round(CLOCK_HZ / (2 * (s.ubrr + 1)));
    return `${s.mode} mode (UMSEL0 ${s.mode === "synchronous" ? "01" : s.mode === "master SPI" ? "11" : "10"}), ` +
      `not a serial line a terminal can read: ${clock} bits a second on XCK0's clock (UBRR0 ${s.ubrr}), ${frame}`;
  }
  const exact = Math.round(s.baud);
  const near = STANDARD_BAUDS.reduce((a, b) => (Math.abs(s.baud - b) / b < Math.abs(s.baud - a) / a ? b : a));
  const off = ((s.baud - near) / near) * 100;
  const divisor = `UBRR0 ${s.ubrr}${s.u2x ? ", U2X0 on" : ""}`;
  const rate = Math.abs(off) > 3.5 ? `${exact} baud (${divisor})`
    : near === exact ? `${near} baud (${divisor})`
      : `${near} baud, ${Math.abs(off).toFixed(1)} % off (${exact} exactly, ${divisor})`;
  return `${rate}, ${frame}`;
}
