// What the check needs of the page, bundled as the page bundles it: the chip (web/chip/, on
// the patched avr8js), the words view's entries (web/convert/words_model.js) and the converter's
// WebAssembly that makes them.
export { Chip } from "../../web/chip/chip.js";
export { addWordsView } from "../../web/convert/words_model.js";
export { FLASH_BYTES } from "../../web/chip/memory.js";
export { default as createTamsel } from "tamsel-wasm";
