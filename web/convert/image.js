// The converter's built-in image, as the page's views need it.

export const IMAGE_RECORDS = 59;      // the image's records, at the head of every output
export const ROUTINE_FIRST = 0x0200;  // the serial routine's first and last word addresses
export const ROUTINE_LAST = 0x0232;
