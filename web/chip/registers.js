// What the views read of a chip's registers: r0-r31 and the data space up to the top of
// SRAM, with the timers' counts brought up to date, UDR0's two sides and the EEPROM. avr8js counts a
// timer only when its count is read (datasheet: TCNTn counts on every timer clock), and the
// read changes the timer's own state; so the counts are read, then the chip's state put back
// as it was.
import { TIMERS } from "./config.js";
import { SRAM_LAST } from "./memory.js";
import { putState, takeState } from "./snapshot.js";

const TCNT = TIMERS.map((c) => c.TCNT);

export function readRegisters(chip) {
  const cpu = chip.cpu;
  const before = takeState(chip);
  for (const at of TCNT) cpu.readData(at);
  const data = cpu.data.slice(0, SRAM_LAST + 1);
  putState(chip, before);
  // UDR0: the byte last sent; the received byte from the USART itself, as reading UDR0
  // through its hook would take it.
  const sent = chip.sent.length ? chip.sent[chip.sent.length - 1] : 0;
  return { data, pc: cpu.pc, cycles: cpu.cycles, sent, received: chip.usart.rxByte, eeprom: chip.eeprom.slice() };
}
