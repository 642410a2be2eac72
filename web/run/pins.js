// The chip's pins in the Run panel, as the Uno names them, and the LED on pin 13 (PB5),
// shown from the chip's pin trace (chip/pin_trace.js).
import { LED, PINS } from "../chip/pin_trace.js";

// #pins and #led, shown from a trace.
export function createPinsView({ list, led }) {
  const items = PINS.map((pin) => {
    const item = document.createElement("li");
    item.dataset.pin = pin.name;
    item.dataset.value = "0";
    item.dataset.direction = "in";
    const name = document.createElement("span");
    name.className = "pin-uno";
    name.textContent = pin.uno;
    const port = document.createElement("span");
    port.className = "pin-port";
    port.textContent = pin.name;
    const state = document.createElement("span");
    state.className = "pin-state";
    item.append(name, port, state);
    list.append(item);
    return { item, state };
  });

  // `mark`: "" or what else a learner should know of the pin (floating, a short).
  function showPin({ item, state }, value, direction, input = "", mark = "") {
    const v = String(value);
    if (item.dataset.value !== v || item.dataset.direction !== direction || (item.dataset.input ?? "") !== input ||
        (item.dataset.mark ?? "") !== mark) {
      item.dataset.value = v;
      item.dataset.direction = direction;
      if (input) item.dataset.input = input;
      else delete item.dataset.input;
      if (mark) item.dataset.mark = mark;
      else delete item.dataset.mark;
      state.textContent = `${direction === "out" ? "out" : "in"} ${value ? "high" : "low"}` +
        (mark === "floating" ? " (floating)" : mark === "short" ? " (short!)" : "");
    }
  }

  function showLed(on, share) {
    led.dataset.on = on ? "1" : "0";
    led.style.setProperty("--led-share", share.toFixed(3));
    led.title = `Pin 13 (PB5): ${on ? "high" : "low"}, high ${Math.round(share * 100)} % of the last frame`;
  }

  items.forEach((it) => {
    it.item.dataset.value = "";
    showPin(it, 0, "in");
  });
  showLed(false, 0);

  return {
    // The pins now, the LED lit by its high share since the last show.
    show(trace) {
      const { inputs } = trace.chip;
      items.forEach((it, i) => {
        const a = inputs.attached[i];
        const mark = inputs.isShorted(i) ? "short" : inputs.isFloating(i) && (a || trace.changed[i]) ? "floating" : "";
        const input = a ? `${a.kind}-${a.to}` : inputs.driven[i] >= 0 ? "stimulus" : "";
        showPin(it, trace.values[i], trace.direction(i), input, mark);
      });
      showLed(trace.values[LED] === 1, trace.ledShare());
    },
    clear() {
      items.forEach((it) => showPin(it, 0, "in"));
      showLed(false, 0);
    },
  };
}
