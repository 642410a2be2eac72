// What the Run panel shows of a run besides its serial output: the pace's controls and the
// two clocks, the pins and the LED, the waveform, and the bytes sent into the chip, from the
// session's events.
import { saveBytes } from "../ui/files.js";
import { $ } from "../ui/dom.js";
import { createPace } from "./pace.js";
import { createPinsView } from "./pins.js";
import { createSerialInput } from "./serial_input.js";
import { CLOCK_HZ } from "../chip/config.js";
import { createWaveform } from "./waveform.js";

const DRAW_MS = 200;    // the waveform is drawn at most this often while a run goes on

function clockText(s) {
  return s >= 100 ? s.toFixed(1) : s >= 1 ? s.toFixed(3) : s.toFixed(6);
}

// `echo(bytes)` shows bytes sent into the chip in the serial output; `saveName()` the name
// of the HEX file, whose stem the VCD file takes.
export function createRunWatch(session, { echo, saveName }) {
  const { pace } = session;
  createPace($("pace"), $("pace-rate"), $("pace-rate-note"), pace);
  const clock = $("run-clock");
  const pins = createPinsView({ list: $("pins"), led: $("led") });
  const serialInput = createSerialInput({
    input: $("serial-input"), mode: $("serial-mode"), eol: $("serial-eol"),
    send: /** @type {HTMLButtonElement} */ ($("serial-send")), note: $("serial-input-note"),
    echoBox: /** @type {HTMLInputElement} */ ($("serial-echo")), state: $("serial-in-state"),
  }, { echo });
  const waveform = createWaveform({
    canvas: $("waveform"), zoomIn: $("waveform-zoom-in"), zoomOut: $("waveform-zoom-out"),
    zoomAll: $("waveform-zoom-all"), panLeft: $("waveform-pan-left"), panRight: $("waveform-pan-right"),
    saveButton: $("vcd-save"), note: $("waveform-note"), cursor: $("waveform-cursor"), frames: $("waveform-serial"),
  }, {
    save(text) {
      saveBytes(new TextEncoder().encode(text), saveName().replace(/\.hex$/, "") + ".vcd");
    },
  });
  let drawn = 0;

  function showClock() {
    const chipSeconds = session.chip ? session.chip.cycles / CLOCK_HZ : 0;
    const wall = pace.wallSeconds;
    clock.dataset.chipSeconds = chipSeconds.toFixed(6);
    clock.dataset.wallSeconds = wall.toFixed(3);
    clock.dataset.lagging = pace.lagging ? "yes" : "no";
    clock.textContent = `Chip time ${clockText(chipSeconds)} s, wall-clock time ${clockText(wall)} s` +
      (pace.mode === "slow" ? " (slow pace)" : pace.mode === "fast" ? " (as fast as it goes)"
        : pace.lagging ? " (the page cannot keep up with a chip here: chip time runs slower)" : "");
  }

  function begin() {
    pins.clear();
    waveform.attach(session.trace);
    serialInput.attach(session.receiver);
    drawn = 0;
    showClock();
  }

  function show() {
    pins.show(session.trace);
    serialInput.show();
    showClock();
    const now = performance.now();
    if (now - drawn >= DRAW_MS) {
      drawn = now;
      waveform.show(session.chip.cycles);
    }
  }

  function end() {
    pins.show(session.trace);
    waveform.show(session.chip.cycles);
    serialInput.end();
    showClock();
  }

  const handlers = { start: begin, progress: show, rewound: show, stopped: end };
  session.subscribe((event) => { if (handlers[event] && session.chip) handlers[event](); });

  return { vcd: () => waveform.vcd() };
}
