// What the Run panel shows of a run besides its serial output: the pace and the two clocks,
// the pins and the LED, the waveform, and the bytes sent into the chip.
import { saveBytes } from "../ui/files.js";
import { createPace } from "./pace.js";
import { PinTrace } from "../chip/pin_trace.js";
import { createPinsView } from "./pins.js";
import { createSerialInput } from "./serial_input.js";
import { CLOCK_HZ } from "../chip/chip.js";
import { createWaveform } from "./waveform.js";

const DRAW_MS = 200;    // the waveform is drawn at most this often while a run goes on

const $ = (id) => document.getElementById(id);

function clockText(s) {
  return s >= 100 ? s.toFixed(1) : s >= 1 ? s.toFixed(3) : s.toFixed(6);
}

// `echo(bytes)` shows bytes sent into the chip in the serial output; `saveName()` the name
// of the HEX file, whose stem the VCD file takes.
export function createRunWatch({ echo, saveName }) {
  const pace = createPace($("pace"), $("pace-rate"), $("pace-rate-note"));
  const clock = $("run-clock");
  const pins = createPinsView();
  const serialInput = createSerialInput({ echo });
  const waveform = createWaveform({
    save(text) {
      saveBytes(new TextEncoder().encode(text), saveName().replace(/\.hex$/, "") + ".vcd");
    },
  });
  let chip = null;
  let trace = null;
  let drawn = 0;

  function showClock() {
    const chipSeconds = chip ? chip.cycles / CLOCK_HZ : 0;
    const wall = pace.wallSeconds;
    clock.dataset.chipSeconds = chipSeconds.toFixed(6);
    clock.dataset.wallSeconds = wall.toFixed(3);
    clock.dataset.lagging = pace.lagging ? "yes" : "no";
    clock.textContent = `Chip time ${clockText(chipSeconds)} s, wall-clock time ${clockText(wall)} s` +
      (pace.mode === "slow" ? " (slow pace)" : pace.mode === "fast" ? " (as fast as it goes)"
        : pace.lagging ? " (the page cannot keep up with a chip here: chip time runs slower)" : "");
  }

  return {
    pace,
    begin(c) {
      chip = c;
      trace = new PinTrace(c);
      pace.begin();
      pins.clear();
      waveform.attach(trace);
      const receiver = serialInput.attach(c);
      drawn = 0;
      showClock();
      // What goes back with the chip on a step back.
      return [trace, receiver];
    },
    // After each slice.
    show() {
      if (!chip) return;
      pins.show(trace);
      serialInput.show();
      showClock();
      const now = performance.now();
      if (now - drawn >= DRAW_MS) {
        drawn = now;
        waveform.show(chip.cycles);
      }
    },
    end() {
      if (!chip) return;
      pins.show(trace);
      waveform.show(chip.cycles);
      serialInput.end();
      showClock();
    },
    pause() {
      pace.pause();
    },
    vcd() {
      return waveform.vcd();
    },
  };
}
