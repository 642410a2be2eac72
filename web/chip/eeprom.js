// The EEPROM (datasheet, EEPROM Data Memory): avr8js's AVREEPROM (with our corrections:
// 3.4 ms for an erase and write, EEPE cleared by the hardware alone) over cells the page
// keeps, so that what a program wrote is there at the next reset and the next Run, as a
// chip keeps it. Erased, the cells read 0xFF.
import { AVREEPROM, EEPROMMemoryBackend } from "avr8js";
import { EEPROM } from "./config.js";
import { EEPROM_BYTES } from "./memory.js";

/** @returns {Uint8Array} EEPROM_BYTES erased cells */
export function erasedEeprom() {
  return new Uint8Array(EEPROM_BYTES).fill(0xff);
}

// avr8js's EEPROM on `cells` (EEPROM_BYTES), the chip's from now on: a peripheral of the chip,
// whose fields step back saves as any other's; the cells it saves itself (snapshot.js).
/** @param {any} cpu avr8js's CPU @param {Uint8Array} cells */
export function createEeprom(cpu, cells) {
  const backend = /** @type {any} */ (new EEPROMMemoryBackend(0));
  backend.memory = cells;
  return new AVREEPROM(cpu, backend, EEPROM);
}
