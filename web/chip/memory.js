// The ATmega328P's memories, as the page's panels and the chip need them.

export const FLASH_BYTES = 0x8000;    // 32 KiB: words 0x0000 to 0x3FFF
