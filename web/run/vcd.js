// The pin trace as a Value Change Dump (IEEE 1364), as GTKWave and PulseView read it: time in
// picoseconds (a cycle at 16 MHz is 62500 ps), one 1-bit wire per pin named as in #pins, the
// values at the start, then a time stamp at each cycle where a pin changed, and the chip's
// last cycle at the end.
import { PINS } from "../chip/pin_trace.js";

export const PS_PER_CYCLE = 62500;

// The identifier of pin i: printable ASCII from "!".
const id = (i) => String.fromCharCode(33 + i);

export function vcdText(trace, endCycle) {
  const lines = [
    "$version tamsel page: an ATmega328P at 16 MHz on avr8js $end",
    "$timescale 1ps $end",
    "$scope module atmega328p $end",
    ...PINS.map((pin, i) => `$var wire 1 ${id(i)} ${pin.name} $end`),
    "$upscope $end",
    "$enddefinitions $end",
  ];
  if (trace.dropped > 0) {
    lines.push(`$comment the ${trace.dropped} oldest changes are no longer kept: the values at ` +
      `the start are those after them $end`);
  }
  const startCycle = trace.dropped > 0 ? trace.baseCycle : 0;
  lines.push(`#${startCycle * PS_PER_CYCLE}`, "$dumpvars", ...PINS.map((_, i) => `${trace.base[i]}${id(i)}`), "$end");
  let last = startCycle;
  for (let i = 0; i < trace.length; i++) {
    const cycle = trace.cycleAt(i);
    const code = trace.codeAt(i);
    if (cycle !== last) {
      lines.push(`#${cycle * PS_PER_CYCLE}`);
      last = cycle;
    }
    lines.push(`${code & 1}${id(code >> 1)}`);
  }
  if (endCycle > last) lines.push(`#${endCycle * PS_PER_CYCLE}`);
  return lines.join("\n") + "\n";
}
