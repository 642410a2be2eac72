// The ATmega328P's memories, as the page's panels and the chip need them.

export const FLASH_BYTES = 0x8000;    // 32 KiB: words 0x0000 to 0x3FFF
export const SRAM_BYTES = 2048;       // data addresses 0x0100 to 0x08FF, above the registers
export const SRAM_FIRST = 0x0100;
export const SRAM_LAST = 0x08ff;
export const EEPROM_BYTES = 1024;     // 1 KiB: EEAR 0x000 to 0x3FF
