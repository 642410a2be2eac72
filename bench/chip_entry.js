// The simulator benchmarks' entry, bundled for node as the page bundles its modules (esbuild,
// the page build's patched avr8js): the page's chip with the run session that drives it, and
// avr8js itself for its own loop.
export { Session } from "../web/run/session.js";
export { createPaceCore } from "../web/run/pace.js";
export { loadHex } from "../web/chip/hexload.js";
export { FLASH_BYTES, SRAM_BYTES } from "../web/chip/memory.js";
export { CLOCK_HZ } from "../web/chip/config.js";
export { SLEEP } from "../web/chip/instructions.js";
export * as avr8js from "avr8js";
