// Reads of the registers of peripherals the page does not run (config.js's UNMODELLED): each
// is a run note naming the register, since a loop that waits on one of their flags never
// ends. The read itself gives what the data space holds, as avr8js would without the hook.
// Installed last, after every part the chip runs (chip.js's constructor).
import { UNMODELLED } from "./config.js";

/** @param {import("./chip.js").Chip} chip */
export function watchUnmodelled(chip) {
  const cpu = chip.cpu;
  for (const [name, , address] of UNMODELLED) {
    // A part that runs one of them has its own hook there.
    if (cpu.readHooks[address]) continue;
    cpu.readHooks[address] = () => {
      chip.note("unmodelled", chip.at, name);
      return cpu.data[address];
    };
  }
}

// The peripheral a register named in a note belongs to.
export function peripheralOf(name) {
  const found = UNMODELLED.find(([n]) => n === name);
  return found ? found[1] : "";
}
