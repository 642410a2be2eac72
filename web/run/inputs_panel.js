// The learner's hand on the chip, in the Run panel: buttons and switches on the pins (#inputs),
// voltages on the ADC's inputs (#adc) and the timed stimulus (#stimulus). What is set here is
// the bench: it is put on each run's chip at power-on, and a change during a run goes to the
// chip through its recorder (chip.inputs, chip.analog), so that step back takes it back and
// the steps run again feed it again.
import { ADC_INPUTS, AVCC_V } from "../chip/adc.js";
import { PINS } from "../chip/pin_trace.js";
import { parseStimulus, stimulusText } from "./stimulus.js";

// The pins the Uno brings out to its headers (not its crystal's or its reset pin).
const HEADER_PINS = PINS.map((p, i) => ({ ...p, i })).filter((p) => !/XTAL|RESET/.test(p.uno));
const CHANNELS = [...Array.from({ length: ADC_INPUTS }, (_, n) => `ADC${n}`), "AREF"];

function element(tag, attrs = {}, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// The attach row's fields: which pin, a button or a switch, to ground or to 5 V, bouncing.
function fillChoices({ pin, kind, to }) {
  for (const p of HEADER_PINS) pin.append(element("option", { value: p.name }, `${p.uno.split(" ")[0]} (${p.name})`));
  pin.value = "PD2";
  kind.append(element("option", { value: "button" }, "push button"), element("option", { value: "switch" }, "switch"));
  to.append(element("option", { value: "gnd" }, "to ground"), element("option", { value: "vcc" }, "to 5 V"));
}

// A button closed while held (by pointer, Space or Enter), a switch toggled by a click;
// `setContact(pin, closed)` takes it.
function knobFor(pin, input, setContact) {
  const knob = /** @type {HTMLButtonElement} */ (element("button", { type: "button", "aria-pressed": "false",
    class: "input-knob" }, input.kind === "button" ? "Press" : "Toggle"));
  if (input.kind === "switch") knob.addEventListener("click", () => setContact(pin, !input.closed));
  else {
    // Pressed while held, by pointer or by Space or Enter.
    knob.addEventListener("pointerdown", (e) => { knob.setPointerCapture?.(e.pointerId); setContact(pin, true); });
    for (const ev of ["pointerup", "pointercancel"]) knob.addEventListener(ev, () => setContact(pin, false));
    knob.addEventListener("keydown", (e) => {
      if ((e.key === " " || e.key === "Enter") && !e.repeat) { e.preventDefault(); setContact(pin, true); }
    });
    knob.addEventListener("keyup", (e) => { if (e.key === " " || e.key === "Enter") setContact(pin, false); });
    knob.addEventListener("blur", () => setContact(pin, false));
  }
  return knob;
}

// #adc's channels, each a slider and a number field over volts[n]; `take(n, v)` takes a change.
function makeAdc(list, volts, take) {
  CHANNELS.forEach((name, n) => {
    const item = element("div", { "data-channel": name, class: "adc-channel" });
    const id = `adc-${name.toLowerCase()}`;
    const label = element("label", { for: id }, name === "AREF" ? "AREF (V)" : `${name} (A${n}, V)`);
    // The number field is the keyboard's way in; the slider is for the pointer.
    const slider = /** @type {HTMLInputElement} */ (element("input", { type: "range", min: "0", max: String(AVCC_V),
      step: "0.01", value: String(volts[n]), "aria-label": `${name} slider`, id: `${id}-slider`, tabindex: "-1" }));
    const field = /** @type {HTMLInputElement} */ (element("input", { type: "number", id, min: "0", max: String(AVCC_V),
      step: "0.01", value: String(volts[n]), class: "adc-volts", inputmode: "decimal" }));
    const set = (v, from) => {
      if (!Number.isFinite(v)) return;
      volts[n] = Math.min(Math.max(v, 0), AVCC_V);
      if (from !== slider) slider.value = String(volts[n]);
      if (from !== field) field.value = String(volts[n]);
      take(n, volts[n]);
    };
    slider.addEventListener("input", () => set(Number(slider.value), slider));
    field.addEventListener("input", () => { if (field.value.trim() !== "") set(Number(field.value), field); });
    item.append(label, slider, field);
    list.append(item);
  });
}

// What each input's pin reads now: the chip's level, or before a run what a chip at
// power-on would read (every pin an input without pull-up).
function showLevels(bench, inputs) {
  for (const [pin, { input, item }] of bench) {
    const level = inputs ? inputs.level(pin) : input.closed && input.to === "vcc" ? 1 : 0;
    const shorted = inputs ? inputs.isShorted(pin) : false;
    const floating = inputs ? inputs.isFloating(pin) : !input.closed;
    item.dataset.level = String(level);
    item.dataset.short = shorted ? "yes" : "no";
    /** @type {HTMLElement} */ (item.querySelector(".input-level")).textContent =
      `reads ${level}` + (shorted ? ": a short, the pin drives the other level; the chip reads its own output"
        : floating ? " (floating: a chip would read noise)" : "");
  }
}

// The stimulus's changes, or null with its error shown on #stimulus and its note.
function readStimulus(els) {
  const parsed = parseStimulus(els.stimulus.value);
  if (parsed.error) {
    els.stimulus.dataset.stimulus = "error";
    els.stimulusNote.hidden = false;
    els.stimulusNote.textContent = `Not run: the stimulus's line ${parsed.error.line}: ${parsed.error.reason}.`;
    return null;
  }
  delete els.stimulus.dataset.stimulus;
  els.stimulusNote.hidden = true;
  return parsed.changes;
}

/**
 * @param {{ list: HTMLElement, pin: HTMLSelectElement, kind: HTMLSelectElement, to: HTMLSelectElement,
 *   bounce: HTMLInputElement, add: HTMLButtonElement, adc: HTMLElement, stimulus: HTMLTextAreaElement,
 *   stimulusNote: HTMLElement, record: HTMLButtonElement }} els
 * @param {any} session the run session (session.js)
 */
export function createInputsPanel(els, session) {
  fillChoices(els);
  /** @type {Map<number, { input: import("../chip/pin_inputs.js").Input, item: HTMLElement, knob: HTMLButtonElement }>} */
  const bench = new Map();
  const volts = new Array(ADC_INPUTS + 1).fill(0);
  volts[ADC_INPUTS] = AVCC_V;
  const chipInputs = () => (session.live && session.chip ? session.chip.inputs : null);

  function setContact(pin, closed) {
    const entry = bench.get(pin);
    if (!entry || entry.input.closed === closed) return;
    entry.input.closed = closed;
    entry.knob.setAttribute("aria-pressed", String(closed));
    const inputs = chipInputs();
    if (inputs) inputs.set(pin, closed);
    show();
  }

  function attach() {
    const pin = PINS.findIndex((p) => p.name === els.pin.value);
    if (pin < 0) return;
    bench.get(pin)?.item.remove();
    /** @type {import("../chip/pin_inputs.js").Input} */
    const input = { kind: els.kind.value === "switch" ? "switch" : "button", to: els.to.value === "vcc" ? "vcc" : "gnd",
      bounce: els.bounce.checked, closed: false };
    const item = element("li", { "data-pin": PINS[pin].name, "data-kind": input.kind, "data-to": input.to, "data-level": "0" });
    const label = element("span", { class: "input-label" },
      `${PINS[pin].uno.split(" ")[0]} (${PINS[pin].name}): ${input.kind === "button" ? "push button" : "switch"} ` +
      `to ${input.to === "gnd" ? "ground" : "5 V"}${input.bounce ? ", bouncing" : ""}`);
    const knob = knobFor(pin, input, setContact);
    const level = element("span", { class: "input-level" });
    const remove = element("button", { type: "button", class: "input-remove", "aria-label": `Take off ${PINS[pin].name}'s input` }, "Remove");
    remove.addEventListener("click", () => {
      bench.delete(pin);
      item.remove();
      chipInputs()?.attach(pin, null);
      show();
    });
    item.append(label, knob, level, remove);
    els.list.append(item);
    bench.set(pin, { input, item, knob });
    chipInputs()?.attach(pin, input);
    show();
  }

  const show = () => showLevels(bench, session.chip ? session.chip.inputs : null);

  els.add.addEventListener("click", attach);
  els.record.addEventListener("click", () => {
    if (!session.chip) return;
    els.stimulus.value = stimulusText(session.chip.inputs.log);
    els.stimulus.dispatchEvent(new Event("input"));
  });
  els.stimulus.addEventListener("input", () => {
    delete els.stimulus.dataset.stimulus;
    els.stimulusNote.hidden = true;
  });
  makeAdc(els.adc, volts, (n, v) => { if (session.live && session.chip) session.chip.analog.set(n, v); });

  // What was done by hand can be taken once a run has been.
  els.record.disabled = true;
  session.subscribe((event) => {
    if (event === "start") els.record.disabled = false;
    if (event === "start" || event === "progress" || event === "rewound" || event === "stopped") show();
  });

  return {
    // A new run's chip at power-on: the bench on it.
    setup(chip) {
      for (const [pin, { input }] of bench) chip.inputs.put(pin, input);
      volts.forEach((v, n) => chip.analog.put(n, v));
    },
    // The stimulus's changes for the next run, or null (its error shown) when a line is wrong.
    stimulus: () => readStimulus(els),
  };
}
