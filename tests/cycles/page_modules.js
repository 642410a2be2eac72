// What the check needs of the page, bundled as the page bundles it: the chip (web/simulator.js
// on the patched avr8js), the words view's entries (web/words_model.js) and the converter's
// WebAssembly that makes them.
export { Chip } from "../../web/simulator.js";
export { addWordsView } from "../../web/words_model.js";
export { FLASH_BYTES } from "../../web/chip.js";
export { default as createTamsel } from "tamsel-wasm";
