// The page's chip as the page bundles it (web/simulator.js on the patched avr8js), for node.
export { Chip } from "../../web/simulator.js";
export { loadHex } from "../../web/hexload.js";
export { FLASH_BYTES } from "../../web/chip.js";
