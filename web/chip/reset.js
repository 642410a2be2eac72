// The watchdog's system reset as a chip's (datasheet, System Control and Reset: Watchdog
// System Reset): avr8js sets only the program counter back; a chip resets every I/O
// register, SREG, the stack pointer and its peripherals, and the program starts from word 0.
// MCUSR keeps its flags and gains WDRF, which forces WDE on, so the watchdog runs on (its
// shortest time-out) until the program clears WDRF and then WDE. Registers r0-r31 and SRAM
// keep what they held, as a chip's do. Chip time goes on.
import { CPU } from "avr8js";
import { WATCHDOG } from "./config.js";
import { SRAM_FIRST } from "./memory.js";

const MCUSR_WDRF = 0x08;
const WDTCSR_WDE = 0x08;

export function watchdogReset(chip) {
  const { cpu } = chip;
  const flags = cpu.data[WATCHDOG.MCUSR] | MCUSR_WDRF;
  chip.note("watchdog-reset", chip.at);
  chip.resets++;
  cpu.data.fill(0, 0x20, SRAM_FIRST);   // the I/O registers, up to SRAM
  CPU.prototype.reset.call(cpu);
  chip.sleeping = null;
  for (const t of chip.timers) {
    t.reset();
    t.updateWGMConfig();
  }
  chip.inputs.reset();
  for (const p of chip.ports) {
    p.writeGpio(0, 0);
    p.updatePinRegister(0);
  }
  chip.usart.reset();
  chip.transmitter.reset();
  chip.serialPins.reset();
  chip.clock.prescalerValue = 1;
  chip.clock.clockEnabledCycles = 0;
  const w = chip.watchdog;
  cpu.data[WATCHDOG.MCUSR] = flags;
  cpu.data[WATCHDOG.WDTCSR] = WDTCSR_WDE;
  w.enabledValue = true;
  w.changeEnabledCycles = 0;
  w.resetWatchdog();
  cpu.addClockEvent(w.checkWatchdog, w.watchdogTimeout - cpu.cycles);
  // The watchdog marks itself unscheduled once this returns: see the chip's tickClock.
  chip.rescheduled = true;
}
