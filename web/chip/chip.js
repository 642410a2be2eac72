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

// An ATmega328P at 16 MHz on avr8js (with our corrections, web/chip/avr8js.patch): the core with
// USART0, the three timers, ports B to D, the ADC, the clock prescaler and the watchdog. It starts as
// a chip does after power-on. Its instructions run on the page's own core (core.js, a port of
// avr8js's, the flash decoded once into a table) in the chip's own loop (step, run).
// web/chip/ is the whole simulated chip: the only modules that import avr8js or touch its
// fields. What avr8js leaves to its user is here and beside it,
// one file a part: the program counter's 14 bits (here), SLEEP as SMCR has it (sleep.js), a
// watchdog reset as a whole reset (reset.js), USART0's transmitter (usart_tx.js) and receiver
// (usart_rx.js), reads of what it does not run (unmodelled.js), the pins' levels with the
// buttons and switches on them (pin_inputs.js), the ADC with its voltages (adc.js), the USART's
// pins (serial_pins.js), the EEPROM's cells (eeprom.js), Timer1's input capture (capture.js),
// the pins' recorder (pin_trace.js), the registers the views read
// (registers.js), snapshots for step back (snapshot.js), the USART setting in words
// (usart_setting.js); addresses and vectors in config.js, instruction facts in instructions.js.
//
// API
//   new Chip(flash, eeprom?)  flash: FLASH_BYTES bytes, low byte of each word first; power-on.
//                         eeprom: EEPROM_BYTES cells the chip reads and writes from then on
//                         (kept by the caller from run to run); erased ones without it.
//   chip.step(until?)     one instruction or interrupt entry: null, or a Stop (see step).
//   chip.run(until, n, stops?)  up to n steps; null, a Stop, or "break": before a step at a
//                         word flagged 1 in `stops` (a Uint8Array by word address), unless the
//                         cycle count has reached `until`; chip.ran: the steps it took.
//   chip.cycles           chip time in cycles since power-on.
//   chip.pc               where it is or stopped: the word that lost the way, or the sleep.
//   chip.nextPc           the next instruction's word (the program counter itself).
//   chip.sp, chip.sreg    the stack pointer and SREG.
//   chip.wordAt(address)  the flash word at a word address.
//   chip.read()           a Registers snapshot for the views.
//   chip.eeprom           the EEPROM's cells (a Uint8Array, EEPROM_BYTES).
//   chip.save(), chip.restore(state)   the whole state, for step back.
//   chip.sleeping         null, or { at, mode: { name }, ... }: asleep since the sleep at `at`.
//   chip.sent             bytes sent with the transmitter on, in order.
//   chip.setting          the USART's Setting at the first of them (describeSetting says it).
//   chip.unsent           { byte, pc }[]: written to UDR0 with the transmitter off.
//   chip.notes            Note[]: what the run met, once per kind (and register), at its first time.
//   chip.poke(address, value)  a register r0-r31, SREG or an SRAM byte set by hand.
//   chip.resets           watchdog system resets.
//   new PinTrace(chip)    the pins' recorder (pin_trace.js, with PINS, the pin table): values,
//                         changed, direction(pin), ledShare(), the kept changes (length,
//                         dropped, base, baseCycle, cycleAt(i), codeAt(i), indexAt(cycle)).
//   new Receiver(chip)    USART0's receiver (usart_rx.js): send(bytes), counts() (Counts).
//   chip.inputs           the pins' levels and inputs (pin_inputs.js): attach(pin, Input|null),
//                         set(pin, closed), level(pin), isFloating(pin), isShorted(pin), log.
//   chip.analog           the ADC's voltages (adc.js): set(n, volts), n 0-5 for ADC0-ADC5,
//                         6 for AREF; voltages, aref.
//   chip.atCycle(cycle, fn)  fn at that chip time (a stimulus's line), as a clock event.
//   chip.serialPins.watch(receiver)   PD0 carries the frames into that receiver.
//   The trace, the receiver, chip.inputs and chip.analog go back with a step back by save()
//   and restore(saved).
/**
 * @typedef {"sleep" | "limit" | "lost"} Stop
 *   sleep: asleep with nothing enabled to wake it; limit: the cycle count reached `until`;
 *   lost: a return popped its address from past the top of SRAM.
 * @typedef {{ kind: "tx-off" | "udr-dropped" | "sleep-without-se" | "watchdog-reset" | "wrapped" |
 *             "stack" | "unmodelled" | "tx-cut" | "rx-off", pc: number, count: number, name: string,
 *             bytes?: number, mode?: string }} Note
 *   stack: SP went below SRAM's first address (pushes then write the I/O registers and r0-r31);
 *   unmodelled: a read of `name`, a register of a peripheral the page does not run;
 *   tx-cut: a sleep in a mode that stops clkIO (`mode`) ended the run with `bytes` the
 *   transmitter had still to send; rx-off: `bytes` arrived with the receiver off, lost.
 * @typedef {{ ubrr: number, u2x: boolean, baud: number, bits: number, parity: string,
 *             stop: number, mode: string }} Setting
 * @typedef {{ data: Uint8Array, pc: number, cycles: number, sent: number, received: number,
 *             eeprom: Uint8Array }} Registers
 *   data: the data space up to the top of SRAM, timer counts up to date; sent: UDR0's byte last
 *   sent; received: the byte its receiver holds; eeprom: a copy of the EEPROM's cells.
 * @typedef {{ queued: number, received: number, read: number, overrun: number, lostOff: number,
 *             off: boolean }} Counts
 *   the receiver's: bytes still to go, received, read by the program, lost to overrun, lost
 *   as they came with the receiver off, and whether the receiver is off (RXEN0 clear).
 */

import {
  CPU, avrInterrupt, AVRADC, AVRClock, clockConfig, AVRIOPort, AVRTimer, AVRUSART,
  AVRWatchdog,
} from "avr8js";
import { FLASH_BYTES, SRAM_BYTES, SRAM_FIRST, SRAM_LAST } from "./memory.js";
import { ADC, CLOCK_HZ, PORTS, SMCR, SPL, SREG, TIMERS, USART, WATCHDOG } from "./config.js";
import { SLEEP, isCall, isJumpOrCall, isPush, relativeTarget } from "./instructions.js";
import { decodedFlash } from "./core.js";
import { SMCR_SE, canWake, fallAsleep, wake } from "./sleep.js";
import { watchdogReset } from "./reset.js";
import { createEeprom, erasedEeprom } from "./eeprom.js";
import { Transmitter } from "./usart_tx.js";
import { InputCapture } from "./capture.js";
import { readRegisters } from "./registers.js";
import { watchUnmodelled } from "./unmodelled.js";
import { PinInputs } from "./pin_inputs.js";
import { AnalogInputs } from "./adc.js";
import { SerialPins } from "./serial_pins.js";
import { putState, takeState } from "./snapshot.js";

export { CLOCK_HZ, SRAM_BYTES };
const SPH = SPL + 1;
export { describeSetting } from "./usart_setting.js";
export { peripheralOf } from "./unmodelled.js";
export { erasedEeprom } from "./eeprom.js";

export class Chip {
  /** @param {Uint8Array} flash @param {Uint8Array} [eeprom] */
  constructor(flash, eeprom = erasedEeprom()) {
    // The words and the instruction core, decoded once for this image (core.js).
    const { program, core } = decodedFlash(flash, FLASH_BYTES / 2);
    // avr8js's CPU and peripherals, whose private fields the page's additions read and
    // write: untyped to the checker.
    const cpu = /** @type {any} */ (new CPU(program, SRAM_BYTES));
    this.core = core;
    // Set by sei and reti (avr8js.patch), read by step: there from power-on, so that step
    // back's copies hold it.
    cpu.interruptHoldoff = false;
    this.cpu = cpu;
    this.clock = new AVRClock(cpu, CLOCK_HZ, clockConfig);
    this.ports = PORTS.map((c) => new AVRIOPort(cpu, c));
    this.timers = TIMERS.map((c) => new AVRTimer(cpu, c));
    this.watchdog = /** @type {any} */ (new AVRWatchdog(cpu, WATCHDOG, this.clock));
    this.usart = new AVRUSART(cpu, USART, CLOCK_HZ);
    this.eepromUnit = /** @type {any} */ (createEeprom(cpu, eeprom));
    this.capture = new InputCapture(cpu, this.timers[1], this.ports[0]);
    /** @type {number[]} */
    this.sent = [];
    /** @type {Setting | null} */
    this.setting = null;
    /** @type {{ byte: number, pc: number }[]} */
    this.unsent = [];
    /** @type {Note[]} */
    this.notes = [];
    this.resets = 0;
    this.lostAt = -1;
    this.at = 0;            // the word of the instruction that runs
    this.executing = false;
    this.sleeping = null;
    this.stackLow = false;  // SP below SRAM
    /** @type {"break" | "lost" | null} */
    this.halt = null;       // how the core's loop of plain instructions ended, if not on
    this.transmitter = new Transmitter(this);
    this.adc = new AVRADC(cpu, ADC);
    this.inputs = new PinInputs(this);
    this.analog = new AnalogInputs(this);
    this.serialPins = new SerialPins(this);
    cpu.reset = () => watchdogReset(this);
    watchUnmodelled(this);
  }

  /** @returns {number} */
  get cycles() { return this.cpu.cycles; }
  /** @returns {Uint8Array} */
  get eeprom() { return this.eepromUnit.backend.memory; }
  /** @returns {number} */
  get pc() {
    if (this.lostAt >= 0) return this.lostAt;
    if (this.sleeping) return this.sleeping.at;
    return this.cpu.pc;
  }
  /** @returns {number} */
  get nextPc() { return this.cpu.pc; }
  /** @returns {number} */
  get sp() { return this.cpu.data[SPL] | (this.cpu.data[SPL + 1] << 8); }
  /** @returns {number} */
  get sreg() { return this.cpu.data[SREG]; }
  /** @param {number} address @returns {number} */
  wordAt(address) { return this.cpu.progMem[address]; }
  /** @returns {Registers} */
  read() { return readRegisters(this); }
  save() { return takeState(this); }
  restore(state) { putState(this, state); }

  // fn at chip time `cycle` (after the step that reaches it), as a clock event of the chip.
  atCycle(cycle, fn) { this.cpu.addClockEvent(fn, cycle - this.cpu.cycles); }

  /** @returns {Note} */
  note(kind, pc, name = "") {
    let found = this.notes.find((n) => n.kind === kind && n.name === name);
    if (found) found.count++;
    else this.notes.push(found = { kind, pc, count: 1, name });
    return found;
  }

  // A register, SREG or an SRAM byte set while paused; nothing else (an I/O register's write
  // would be a peripheral's to take).
  /** @param {number} address @param {number} value */
  poke(address, value) {
    const ok = address < 32 || address === SREG || (address >= SRAM_FIRST && address <= SRAM_LAST);
    if (!ok || !Number.isInteger(value) || value < 0 || value > 0xff) throw new RangeError(`no poke at ${address}`);
    this.cpu.data[address] = value;
  }

  // SP's high byte is 0 after a step (`low`) where it was not, or the other way: below SRAM,
  // which starts at 0x0100, the stack grows into the I/O registers and then r0-r31. A note
  // when a push, a call or an interrupt's entry (`op` -1) took it there, not a program
  // setting SP. One byte read a step.
  stackMoved(low, at, op) {
    this.stackLow = low;
    if (low && (op < 0 || isCall(op) || isPush(op))) this.note("stack", at);
  }

  // Asleep with nothing to wake it: the run ends there. In a mode that keeps clkIO the
  // transmitter first sends what it holds, to the last stop bit (datasheet, Power Management:
  // Idle Mode, where the USART runs on); a mode that stops clkIO cuts it, and a note says so.
  cannotWake() {
    const { mode, at } = this.sleeping;
    const unsent = this.transmitter.unsentBytes;
    if (mode.io && unsent) return false;
    if (unsent && !this.notes.some((n) => n.kind === "tx-cut")) Object.assign(this.note("tx-cut", at), { bytes: unsent, mode: mode.name });
    return true;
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

  // Asleep: chip time up to the next clock event (or to `until`), or "sleep" for good.
  sleepOn(until) {
    const { cpu } = this;
    if (!canWake(this) && this.cannotWake()) return "sleep";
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

  // One step: exactly one instruction, or one interrupt entry (4 cycles), then the
  // peripherals' clock events that are due; asleep, chip time up to the next event (or to
  // `until`). Returns "sleep" (asleep with nothing enabled to wake it), "limit" (the cycle
  // count reached `until`), "lost" (a return popped its address from past the top of SRAM,
  // an empty stack, which avr8js reads as no number), or null.
  /** @returns {Stop | null} */
  step(until = Infinity) {
    const { cpu } = this;
    if (this.lostAt >= 0) return "lost";
    if (cpu.cycles >= until) return "limit";
    const interrupt = cpu.interruptsEnabled && cpu.nextInterrupt >= 0 && !cpu.interruptHoldoff;
    if (this.sleeping) {
      if (!interrupt) return this.sleepOn(until);
      wake(this);
    }
    if (interrupt) {
      const irq = cpu.pendingInterrupts[cpu.nextInterrupt];
      avrInterrupt(cpu, irq.address);
      if ((cpu.data[SPH] === 0) !== this.stackLow) this.stackMoved(!this.stackLow, cpu.pc, -1);
      if (!irq.constant) cpu.clearInterrupt(irq);
      this.tickClock();
      return null;
    }
    const at = cpu.pc;
    const op = cpu.progMem[at];
    this.at = at;
    cpu.interruptHoldoff = false;
    this.executing = true;    // the pins' synchroniser tells a write inside it from one between
    this.core.handlers[at](cpu, at, this.core.args[at]);
    this.executing = false;
    if (this.wrapPc(at, op)) return "lost";
    if ((cpu.data[SPH] === 0) !== this.stackLow) this.stackMoved(!this.stackLow, at, op);
    if (op === SLEEP) this.sleepAt(at);
    const ev = cpu.nextClockEvent;
    if (ev && ev.cycles <= cpu.cycles) this.tickClock();
    return null;
  }

  // SLEEP sleeps only with SMCR's SE bit set; without it a chip runs on.
  sleepAt(at) {
    if (this.cpu.data[SMCR] & SMCR_SE) fallAsleep(this, at);
    else this.note("sleep-without-se", at);
  }

  // The program counter has 14 bits: below word 0 is word 0x3FFF, past 0x3FFF is word 0.
  // avr8js wraps forward but goes below 0. True when the instruction at `at` lost the way.
  wrapPc(at, op) {
    const { cpu } = this;
    const words = cpu.progMem.length;
    let wrapped = false;
    if (cpu.pc < 0) {
      cpu.pc += words;
      wrapped = true;
    } else if (!(cpu.pc < words)) {
      this.lostAt = at;
      return true;
    } else if (at >= words - 2048) {
      // Forward past word 0x3FFF: by a jump or branch (rjmp reaches 2047 words on), or by
      // running (or skipping) off the end.
      const target = relativeTarget(op, at);
      wrapped = target !== null && target >= words ? cpu.pc === target - words
        : at >= words - 3 && cpu.pc < 3 && cpu.pc !== target && !isJumpOrCall(op);
    }
    if (wrapped) this.note("wrapped", at);
    return false;
  }

  // Up to `steps` steps (see step), stopping early with its reason; null otherwise. `ran`
  // says how many steps it took (a "lost" one counts: its instruction ran). With `stops` (a
  // flag a word, 1 where to stop), "break" before a step at a flagged word, unless the cycle
  // count has reached `until`: the step at it is left to the caller.
  //
  // Each step is step()'s: asleep, lost, at `until` or with an interrupt due, step() itself;
  // otherwise instructions in a loop of its own, which only an instruction (SLEEP, a lost
  // return) or one of those leaves.
  /** @param {number} until @param {number} steps @param {Uint8Array | null} [stops] @returns {Stop | "break" | null} */
  run(until, steps, stops = null) {
    const { cpu } = this;
    let i = 0;
    while (i < steps) {
      if (this.sleeping !== null || this.lostAt >= 0 || !(cpu.cycles < until) ||
          (cpu.nextInterrupt >= 0 && cpu.data[SREG] & 0x80 && !cpu.interruptHoldoff)) {
        if (cpu.cycles < until && stops !== null && stops[cpu.pc] === 1) {
          this.ran = i;
          return "break";
        }
        const why = this.step(until);
        if (why) {
          this.ran = i + (why === "lost" ? 1 : 0);
          return why;
        }
        i++;
        continue;
      }
      i = this.core.plain(this, until, steps, i, stops);
      if (this.halt !== null) {
        const why = this.halt;
        this.halt = null;
        this.ran = i;
        return why;
      }
    }
    this.ran = steps;
    return null;
  }
}
