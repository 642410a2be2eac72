// A timed stimulus: input changes at chip times, one a line, run from power-on so that a
// program's reaction to its inputs can be tried again the same way.
//
//   TIME NAME=VALUE [NAME=VALUE ...]   # a comment to the line's end; blank lines are skipped
//   TIME    a number with its unit: s, ms or us (10ms, 1.5s, 250us), from power-on
//   NAME    a pin with its port's name (PB0-PB7, PC0-PC6, PD0-PD7): VALUE 0 or 1 (the pin tied
//           low or high, over whatever is attached) or z (let go: as its input and pull-up leave it)
//           ADC0-ADC5 or AREF: VALUE a voltage from 0 to 5 with V (2.5V)
// Lines may come in any order of time; changes at one time are taken in the order written.
import { CLOCK_HZ } from "../chip/config.js";
import { ADC_INPUTS } from "../chip/adc.js";
import { pinIndex } from "../chip/pin_inputs.js";

const UNITS = { s: 1, ms: 1e-3, us: 1e-6 };

/**
 * @typedef {{ cycle: number, pin: number, level: number | null } |
 *           { cycle: number, analog: number, volts: number }} Change
 * @typedef {{ changes: Change[], error: null } | { changes: null, error: { line: number, reason: string } }} Parsed
 */

function change(cycle, item) {
  const m = /^([A-Za-z0-9]+)=(.*)$/.exec(item);
  if (!m) return `"${item}" is not NAME=VALUE`;
  const [, name, value] = m;
  const upper = name.toUpperCase();
  const analog = upper === "AREF" ? ADC_INPUTS : /^ADC[0-5]$/.test(upper) ? Number(upper[3]) : -1;
  if (analog >= 0) {
    const v = /^(\d+(?:\.\d*)?|\.\d+)V$/i.exec(value);
    if (!v || Number(v[1]) > 5) return `${upper} takes a voltage from 0V to 5V, not "${value}"`;
    return { cycle, analog, volts: Number(v[1]) };
  }
  const pin = pinIndex(upper);
  if (pin < 0) return `"${name}" is no pin (PB0-PB7, PC0-PC6, PD0-PD7) or ADC input (ADC0-ADC5, AREF)`;
  const level = { 0: 0, 1: 1, z: null, Z: null }[value];
  if (level === undefined) return `${upper} takes 0, 1 or z, not "${value}"`;
  return { cycle, pin, level };
}

/** @param {string} text @returns {Parsed} */
export function parseStimulus(text) {
  const changes = [];
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const body = lines[i].replace(/#.*/, "").trim();
    if (!body) continue;
    const [time, ...items] = body.split(/\s+/);
    const t = /^(\d+(?:\.\d*)?|\.\d+)(s|ms|us)$/.exec(time);
    const fail = (reason) => ({ changes: null, error: { line: i + 1, reason } });
    if (!t) return fail(`"${time}" is not a time such as 10ms, 1.5s or 250us`);
    if (items.length === 0) return fail("a time needs at least one NAME=VALUE after it");
    const cycle = Math.round(Number(t[1]) * UNITS[t[2]] * CLOCK_HZ);
    for (const item of items) {
      const c = change(cycle, item);
      if (typeof c === "string") return fail(c);
      changes.push(c);
    }
  }
  changes.sort((a, b) => a.cycle - b.cycle);   // stable: one time's changes keep their order
  return { changes, error: null };
}

// The log of what was done by hand ({ cycle, text }) as a stimulus's text, a line a change.
export function stimulusText(log) {
  return log.map(({ cycle, text }) => `${+(cycle / CLOCK_HZ * 1e6).toFixed(3)}us ${text}`).join("\n") +
    (log.length ? "\n" : "");
}

// The changes as clock events of the chip, at power-on.
export function scheduleStimulus(chip, changes) {
  for (const c of changes) {
    chip.atCycle(c.cycle, "pin" in c ? () => chip.inputs.drive(c.pin, c.level, c.cycle) : () => chip.analog.put(c.analog, c.volts));
  }
}
