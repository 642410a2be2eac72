// SLEEP as SMCR has it (datasheet, Power Management and Sleep Modes), which avr8js leaves
// out: the SM bits choose the mode, and the mode which clocks stop. clkIO drives Timer0,
// Timer1 and the USART; Timer2 runs in Idle and ADC noise reduction (its asynchronous clock,
// which avr8js lacks, would keep it going in power-save and extended standby). The watchdog's
// own oscillator runs in all of them. The chip's `sleeping` is { at, mode, since, suspended }.
import { EIMSK, PCICR, SMCR, SREG, SREG_I, TIMERS, USART, WATCHDOG } from "./config.js";

export const SMCR_SE = 0x01;
const WDTCSR_WDIE = 0x40;
const WDTCSR_WDE = 0x08;

const SLEEP_MODES = {
  0: { name: "idle", io: true, timer2: true },
  1: { name: "ADC noise reduction", io: false, timer2: true },
  2: { name: "power-down", io: false, timer2: false },
  3: { name: "power-save", io: false, timer2: false },
  6: { name: "standby", io: false, timer2: false },
  7: { name: "extended standby", io: false, timer2: false },
};

// Waking from sleep adds 4 cycles to the interrupt response (datasheet, Interrupt Response Time).
const WAKE_CYCLES = 4;

// Could anything enabled wake the chip from its sleep? A watchdog system reset always can;
// with interrupts on, the watchdog's interrupt, the pins' interrupts, and the timers and the
// USART whose clocks the sleep mode keeps running.
export function canWake(chip) {
  const d = chip.cpu.data;
  const wdtcsr = d[WATCHDOG.WDTCSR];
  if (chip.watchdog.enabled && wdtcsr & WDTCSR_WDE) return true;
  if (!(d[SREG] & SREG_I)) return false;
  if (chip.cpu.nextInterrupt >= 0) return true;
  if (chip.watchdog.enabled && wdtcsr & WDTCSR_WDIE) return true;
  if (d[EIMSK] & 0x03 || d[PCICR] & 0x07) return true;
  const mode = chip.sleeping.mode;
  for (let i = 0; i < TIMERS.length; i++) {
    const c = TIMERS[i];
    const runs = i === 2 ? mode.timer2 : mode.io;
    if (runs && d[c.TCCRB] & 0x07 && d[c.TIMSK] & 0x07) return true;
  }
  return mode.io && (d[USART.UCSRB] & 0xe0) !== 0;
}

// Stops the clocks the sleep mode stops: their clock events wait, the timers' counts too.
export function fallAsleep(chip, at) {
  const { cpu } = chip;
  const mode = SLEEP_MODES[(cpu.data[SMCR] >> 1) & 7] || SLEEP_MODES[0];
  const suspended = [];
  if (!mode.io) {
    const keep = new Set([chip.watchdog.checkWatchdog]);
    if (mode.timer2) keep.add(chip.timers[2].count);
    for (let ev = cpu.nextClockEvent; ev; ev = ev.next) {
      if (!keep.has(ev.callback)) suspended.push({ callback: ev.callback, left: ev.cycles - cpu.cycles });
    }
    for (const s of suspended) cpu.clearClockEvent(s.callback);
  }
  chip.sleeping = { at, mode, since: cpu.cycles, suspended };
}

export function wake(chip) {
  const { cpu } = chip;
  const { since, suspended, mode } = chip.sleeping;
  chip.sleeping = null;
  const slept = cpu.cycles - since;
  for (const t of chip.timers) {
    const stopped = t === chip.timers[2] ? !mode.timer2 : !mode.io;
    if (stopped) t.lastCycle += slept;
  }
  for (const s of suspended) cpu.addClockEvent(s.callback, s.left);
  if (!mode.io) chip.transmitter.frameEnd += slept;
  cpu.cycles += WAKE_CYCLES;
}
