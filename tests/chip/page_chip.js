// The page's chip as the page bundles it (web/chip/: chip.js and the parts beside it, on the
// patched avr8js), for node.
export { Chip } from "../../web/chip/chip.js";
export { loadHex } from "../../web/chip/hexload.js";
export { FLASH_BYTES } from "../../web/chip/memory.js";
export { Receiver } from "../../web/chip/usart_rx.js";
