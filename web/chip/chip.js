/*! avr8js 0.21.1 (https://github.com/wokwi/avr8js), bundled into this page:

The MIT License (MIT)

Copyright (c) 2019-2025 Uri Shaked

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN
THE SOFTWARE.
*/

// An ATmega328P at 16 MHz on avr8js (with our corrections, web/avr8js.patch): the core with
// USART0, the three timers, ports B to D, the clock prescaler and the watchdog. It starts as
// a chip does after power-on. What avr8js leaves to its user is here: the program counter's
// 14 bits, SLEEP as SMCR has it, a watchdog reset as a whole reset, UDR0 written while UDRE0
// is clear dropped.

import {
  CPU, avrInstruction, avrInterrupt, AVRClock, clockConfig, AVRIOPort, portBConfig, portCConfig,
  portDConfig, AVRTimer, timer0Config, timer1Config, timer2Config, AVRUSART, usart0Config,
  AVRWatchdog, watchdogConfig,
} from "avr8js";
import { FLASH_BYTES } from "./memory.js";

export const CLOCK_HZ = 16000000;
export const SRAM_BYTES = 2048;

const SLEEP = 0x9588;
const SREG = 0x5f;
const SREG_I = 0x80;
const SMCR = 0x53;
const SMCR_SE = 0x01;
const EIMSK = 0x3d;
const PCICR = 0x68;
const MCUSR_WDRF = 0x08;
const WDTCSR_WDIE = 0x40;
const WDTCSR_WDE = 0x08;
const UCSRA_UDRE = 0x20;
const { UCSRA, UCSRB, UCSRC, UBRRL, UBRRH, UDR } = usart0Config;
const { MCUSR, WDTCSR } = watchdogConfig;
const TIMERS = [timer0Config, timer1Config, timer2Config];

// SMCR's SM bits: the sleep modes, and which clocks go on in each (datasheet, Power
// Management and Sleep Modes). clkIO drives Timer0, Timer1 and the USART; Timer2 runs in Idle
// and ADC noise reduction (its asynchronous clock, which avr8js lacks, would keep it going in
// power-save and extended standby). The watchdog's own oscillator runs in all of them.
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

// The relative jumps and branches, whose targets wrap around the 14-bit program counter.
function relativeTarget(op, at) {
  if ((op & 0xe000) === 0xc000) return at + 1 + (((op & 0xfff) ^ 0x800) - 0x800);  // rjmp, rcall
  if ((op & 0xf800) === 0xf000) return at + 1 + ((((op >> 3) & 0x7f) ^ 0x40) - 0x40);  // brbs, brbc
  return null;
}

const FLOW = new Set([0x9409, 0x9509, 0x9508, 0x9518]);  // ijmp, icall, ret, reti
const isJumpOrCall = (op) => (op & 0xfe0c) === 0x940c || FLOW.has(op);

export class Chip {
  // `flash` holds FLASH_BYTES bytes, low byte of each word first.
  constructor(flash) {
    const program = new Uint16Array(FLASH_BYTES / 2);
    for (let w = 0; w < program.length; w++) program[w] = flash[2 * w] | (flash[2 * w + 1] << 8);
    const cpu = new CPU(program, SRAM_BYTES);
    this.cpu = cpu;
    this.clock = new AVRClock(cpu, CLOCK_HZ, clockConfig);
    this.ports = [portBConfig, portCConfig, portDConfig].map((c) => new AVRIOPort(cpu, c));
    this.timers = TIMERS.map((c) => new AVRTimer(cpu, c));
    this.watchdog = new AVRWatchdog(cpu, watchdogConfig, this.clock);
    this.usart = new AVRUSART(cpu, usart0Config, CLOCK_HZ);
    this.sent = [];         // bytes sent with the transmitter on
    this.setting = null;    // the USART's setting at the first of them
    this.unsent = [];       // { byte, pc }: written to UDR0 with the transmitter off
    this.notes = [];        // { kind, pc, count }: what the run met, once per kind, at its first time
    this.resets = 0;        // watchdog system resets
    this.lostAt = -1;
    this.at = 0;            // the word of the instruction that runs
    this.sleeping = null;   // { at, mode, since, suspended }
    // avr8js sends whatever is written to UDR0; a chip's transmitter, while off, sends nothing.
    this.usart.onByteTransmit = (byte) => {
      if (!this.usart.txEnable) {
        this.unsent.push({ byte, pc: this.at });
        this.note("tx-off", this.at);
        return;
      }
      if (!this.setting) this.setting = this.usartSetting();
      this.sent.push(byte);
    };
    // The transmitter as a chip's (datasheet, USART: Data Transmission): UDR0 is a buffer in
    // front of the shift register. A byte written to an idle transmitter goes straight on into
    // the shift register, leaving UDR0 empty (UDRE0 set); a byte written while one is shifted
    // out waits in UDR0 (UDRE0 clear) until the shift register takes it; TXC0 is set when the
    // shift register empties with nothing waiting. A byte written while UDRE0 is clear is
    // dropped. avr8js has one buffer only and takes every byte.
    const usart = this.usart;
    this.txShifting = false;
    this.txWaiting = -1;
    this.shifted = () => {
      if (this.txWaiting < 0) {
        this.txShifting = false;
        cpu.setInterruptFlag(usart.TXC);
        return;
      }
      const byte = this.txWaiting;
      this.txWaiting = -1;
      usart.onByteTransmit(byte);
      cpu.setInterruptFlag(usart.UDRE);
      cpu.addClockEvent(this.shifted, usart.cyclesPerChar);
    };
    cpu.writeHooks[UDR] = (value) => {
      if (!(cpu.data[UCSRA] & UCSRA_UDRE)) {
        this.note("udr-dropped", this.at);
      } else if (!usart.txEnable) {
        // Written with the transmitter off: it stays in UDR0, never sent.
        usart.onByteTransmit(value);
        cpu.clearInterrupt(usart.UDRE);
      } else if (!this.txShifting) {
        this.txShifting = true;
        usart.onByteTransmit(value);
        cpu.addClockEvent(this.shifted, usart.cyclesPerChar);
      } else {
        this.txWaiting = value;
        cpu.clearInterrupt(usart.UDRE);
      }
      return true;
    };
    // The watchdog's system reset resets the whole chip, not only the program counter.
    cpu.reset = () => this.watchdogReset();
  }

  get cycles() { return this.cpu.cycles; }
  // Where it is or stopped: after "lost", the word that lost the way; asleep, the sleep.
  get pc() {
    if (this.lostAt >= 0) return this.lostAt;
    if (this.sleeping) return this.sleeping.at;
    return this.cpu.pc;
  }

  note(kind, pc) {
    const found = this.notes.find((n) => n.kind === kind);
    if (found) found.count++;
    else this.notes.push({ kind, pc, count: 1 });
  }

  usartSetting() {
    const d = this.cpu.data;
    const ubrr = ((d[UBRRH] & 0x0f) << 8) | d[UBRRL];
    const u2x = (d[UCSRA] & 0x02) !== 0;
    const upm = (d[UCSRC] >> 4) & 3;
    return {
      ubrr,
      u2x,
      baud: CLOCK_HZ / ((u2x ? 8 : 16) * (ubrr + 1)),
      bits: this.usart.bitsPerChar,
      parity: upm === 2 ? "even" : upm === 3 ? "odd" : "none",
      stop: this.usart.stopBits,
      // UMSEL01:0: 00 asynchronous, 01 synchronous (XCK0 clocks the bits), 11 master SPI.
      mode: ["asynchronous", "synchronous", "reserved", "master SPI"][d[UCSRC] >> 6],
    };
  }

  // Every I/O register to its reset value, SREG 0, the stack pointer at the top, the USART off,
  // the program from word 0; MCUSR keeps its flags and gains WDRF, which forces WDE on, so the
  // watchdog runs on (its shortest time-out) until the program clears WDRF and then WDE.
  // Registers r0-r31 and SRAM keep what they held, as a chip's do. Chip time goes on.
  watchdogReset() {
    const { cpu } = this;
    const flags = cpu.data[MCUSR] | MCUSR_WDRF;
    this.note("watchdog-reset", this.at);
    this.resets++;
    cpu.data.fill(0, 0x20, 0x100);
    CPU.prototype.reset.call(cpu);
    this.sleeping = null;
    for (const t of this.timers) {
      t.reset();
      t.updateWGMConfig();
    }
    for (const p of this.ports) {
      p.writeGpio(0, 0);
      p.updatePinRegister(0);
    }
    this.usart.reset();
    this.txShifting = false;
    this.txWaiting = -1;
    this.clock.prescalerValue = 1;
    this.clock.clockEnabledCycles = 0;
    const w = this.watchdog;
    cpu.data[MCUSR] = flags;
    cpu.data[WDTCSR] = WDTCSR_WDE;
    w.enabledValue = true;
    w.changeEnabledCycles = 0;
    w.resetWatchdog();
    cpu.addClockEvent(w.checkWatchdog, w.watchdogTimeout - cpu.cycles);
    // The watchdog marks itself unscheduled once this returns: see tickClock.
    this.rescheduled = true;
  }

  // The peripherals' clock events that are due, in time order.
  tickClock() {
    const { cpu } = this;
    for (let ev = cpu.nextClockEvent; ev && ev.cycles <= cpu.cycles; ev = cpu.nextClockEvent) {
      cpu.nextClockEvent = ev.next;
      ev.callback();
      if (this.rescheduled) {
        this.rescheduled = false;
        this.watchdog.scheduled = true;
      }
    }
  }

  // Could anything enabled wake the chip from its sleep? A watchdog system reset always can;
  // with interrupts on, the watchdog's interrupt, the pins' interrupts, and the timers and the
  // USART whose clocks the sleep mode keeps running.
  canWake() {
    const d = this.cpu.data;
    if (this.watchdog.enabled && d[WDTCSR] & WDTCSR_WDE) return true;
    if (!(d[SREG] & SREG_I)) return false;
    if (this.cpu.nextInterrupt >= 0) return true;
    if (this.watchdog.enabled && d[WDTCSR] & WDTCSR_WDIE) return true;
    if (d[EIMSK] & 0x03 || d[PCICR] & 0x07) return true;
    const mode = this.sleeping.mode;
    for (let i = 0; i < TIMERS.length; i++) {
      const c = TIMERS[i];
      const runs = i === 2 ? mode.timer2 : mode.io;
      if (runs && d[c.TCCRB] & 0x07 && d[c.TIMSK] & 0x07) return true;
    }
    return mode.io && (d[UCSRB] & 0xe0) !== 0;
  }

  // Stops the clocks the sleep mode stops: their clock events wait, the timers' counts too.
  fallAsleep(at) {
    const { cpu } = this;
    const mode = SLEEP_MODES[(cpu.data[SMCR] >> 1) & 7] || SLEEP_MODES[0];
    const suspended = [];
    if (!mode.io) {
      const keep = new Set([this.watchdog.checkWatchdog]);
      if (mode.timer2) keep.add(this.timers[2].count);
      for (let ev = cpu.nextClockEvent; ev; ev = ev.next) {
        if (!keep.has(ev.callback)) suspended.push({ callback: ev.callback, left: ev.cycles - cpu.cycles });
      }
      for (const s of suspended) cpu.clearClockEvent(s.callback);
    }
    this.sleeping = { at, mode, since: cpu.cycles, suspended };
  }

  wake() {
    const { cpu } = this;
    const { since, suspended, mode } = this.sleeping;
    this.sleeping = null;
    const slept = cpu.cycles - since;
    for (const t of this.timers) {
      const stopped = t === this.timers[2] ? !mode.timer2 : !mode.io;
      if (stopped) t.lastCycle += slept;
    }
    for (const s of suspended) cpu.addClockEvent(s.callback, s.left);
    cpu.cycles += WAKE_CYCLES;
  }

  // One step: exactly one instruction, or one interrupt entry (4 cycles), then the
  // peripherals' clock events that are due; asleep, chip time up to the next event (or to
  // `until`). Returns "sleep" (asleep with nothing enabled to wake it), "limit" (the cycle
  // count reached `until`), "lost" (a return popped its address from past the top of SRAM,
  // an empty stack, which avr8js reads as no number), or null.
  step(until = Infinity) {
    const { cpu } = this;
    if (this.lostAt >= 0) return "lost";
    if (cpu.cycles >= until) return "limit";
    const interrupt = cpu.interruptsEnabled && cpu.nextInterrupt >= 0 && !cpu.interruptHoldoff;
    if (this.sleeping) {
      if (!interrupt) {
        if (!this.canWake()) return "sleep";
        const ev = cpu.nextClockEvent;
        if (!ev && until === Infinity) return null;  // only a pin could wake it
        if (!ev || ev.cycles > until) {
          cpu.cycles = until;
          return "limit";
        }
        if (ev.cycles > cpu.cycles) cpu.cycles = ev.cycles;
        this.tickClock();
        return null;
      }
      this.wake();
    }
    if (interrupt) {
      const irq = cpu.pendingInterrupts[cpu.nextInterrupt];
      avrInterrupt(cpu, irq.address);
      if (!irq.constant) cpu.clearInterrupt(irq);
      this.tickClock();
      return null;
    }
    const program = cpu.progMem;
    const words = program.length;
    const at = cpu.pc;
    const op = program[at];
    this.at = at;
    cpu.interruptHoldoff = false;
    avrInstruction(cpu);
    // The program counter has 14 bits: below word 0 is word 0x3FFF, past 0x3FFF is word 0.
    // avr8js wraps forward but goes below 0.
    let wrapped = false;
    if (cpu.pc < 0) {
      cpu.pc += words;
      wrapped = true;
    } else if (!(cpu.pc < words)) {
      this.lostAt = at;
      return "lost";
    } else if (at >= words - 2048) {
      // Forward past word 0x3FFF: by a jump or branch (rjmp reaches 2047 words on), or by
      // running (or skipping) off the end.
      const target = relativeTarget(op, at);
      wrapped = target !== null && target >= words ? cpu.pc === target - words
        : at >= words - 3 && cpu.pc < 3 && cpu.pc !== target && !isJumpOrCall(op);
    }
    if (wrapped) this.note("wrapped", at);
    if (op === SLEEP) {
      // SLEEP sleeps only with SMCR's SE bit set; without it a chip runs on.
      if (cpu.data[SMCR] & SMCR_SE) this.fallAsleep(at);
      else this.note("sleep-without-se", at);
    }
    const ev = cpu.nextClockEvent;
    if (ev && ev.cycles <= cpu.cycles) this.tickClock();
    return null;
  }

  // Up to `steps` steps (see step), stopping early with its reason. Returns null otherwise.
  // `ran` says how many steps it took (a "lost" one counts: its instruction ran).
  run(until, steps) {
    for (let i = 0; i < steps; i++) {
      const why = this.step(until);
      if (why) {
        this.ran = i + (why === "lost" ? 1 : 0);
        return why;
      }
    }
    this.ran = steps;
    return null;
  }
}

// "9600 baud" where the divisor gives a standard rate within 3.5 % (as far off as the
// datasheet's own table of UBRR0 settings at 16 MHz goes, for 115200 baud with U2X0 clear),
// with how far off and the exact rate beside: "115200 baud, 2.1 % off (117647 exactly, UBRR0
// 16, U2X0 on)". In synchronous mode XCK0 clocks the bits at f/(2(UBRR0+1)), U2X0 aside.
const STANDARD_BAUDS = [300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600,
  76800, 115200, 230400, 250000, 500000, 1000000, 2000000];

export function describeSetting(s) {
  const parity = s.parity === "none" ? "no parity" : `${s.parity} parity`;
  const frame = `${s.bits} data bits, ${parity}, ${s.stop} stop bit${s.stop === 1 ? "" : "s"}`;
  if (s.mode && s.mode !== "asynchronous") {
    const clock = Math.round(CLOCK_HZ / (2 * (s.ubrr + 1)));
    return `${s.mode} mode (UMSEL0 ${s.mode === "synchronous" ? "01" : s.mode === "master SPI" ? "11" : "10"}), ` +
      `not a serial line a terminal can read: ${clock} bits a second on XCK0's clock (UBRR0 ${s.ubrr}), ${frame}`;
  }
  const exact = Math.round(s.baud);
  const near = STANDARD_BAUDS.reduce((a, b) => (Math.abs(s.baud - b) / b < Math.abs(s.baud - a) / a ? b : a));
  const off = ((s.baud - near) / near) * 100;
  const divisor = `UBRR0 ${s.ubrr}${s.u2x ? ", U2X0 on" : ""}`;
  const rate = Math.abs(off) > 3.5 ? `${exact} baud (${divisor})`
    : near === exact ? `${near} baud (${divisor})`
      : `${near} baud, ${Math.abs(off).toFixed(1)} % off (${exact} exactly, ${divisor})`;
  return `${rate}, ${frame}`;
}
