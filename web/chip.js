// The ATmega328P and the built-in image, as the page's panels need them.

export const FLASH_BYTES = 0x8000;    // 32 KiB: words 0x0000 to 0x3FFF
export const IMAGE_RECORDS = 59;      // the image's records, at the head of every output
export const ROUTINE_FIRST = 0x0200;  // the serial routine's first and last word addresses
export const ROUTINE_LAST = 0x0232;
