// The waveform: the pins that changed, over chip time, drawn on a canvas with a time axis.
// Zoom narrows the view around its right end (the newest time while the run goes on); where
// edges crowd one pixel the pixel is a band, so a fast toggle shows as a filled stretch
// rather than a flicker of lines. #vcd-save saves the trace as a VCD file.
import { PINS } from "../chip/pin_trace.js";
import { CLOCK_HZ } from "../chip/chip.js";
import { vcdText } from "./vcd.js";

const ROW = 22;
const LABEL = 64;
const AXIS = 22;
const HIGH = 0.25;
const LOW = 0.8;

// "1.25 ms" for a time in seconds, to a step that the axis needs.
function timeText(s, step) {
  const [unit, scale] = step >= 1 ? ["s", 1] : step >= 1e-3 ? ["ms", 1e3] : step >= 1e-6 ? ["µs", 1e6] : ["ns", 1e9];
  const digits = Math.max(0, -Math.floor(Math.log10(step * scale) + 1e-9));
  return `${(s * scale).toFixed(digits)} ${unit}`;
}

// A round step of 1, 2 or 5 times a power of ten, at least `least`.
function niceStep(least) {
  const p = 10 ** Math.floor(Math.log10(least));
  for (const m of [1, 2, 5, 10]) if (m * p >= least) return m * p;
  return 10 * p;
}

// The time axis: about one mark per 90 pixels, each with its time.
function drawAxis(ctx, { from, to, plot, width, height, x }) {
  const step = niceStep(((to - from) / CLOCK_HZ) * (90 / plot));
  ctx.strokeStyle = "#ccc";
  ctx.fillStyle = "#444";
  ctx.textAlign = "center";
  for (let t = Math.ceil(from / CLOCK_HZ / step) * step; t * CLOCK_HZ <= to; t += step) {
    const px = x(t * CLOCK_HZ);
    ctx.beginPath();
    ctx.moveTo(px, AXIS - 4);
    ctx.lineTo(px, height);
    ctx.stroke();
    ctx.fillText(timeText(t, step), Math.min(Math.max(px, LABEL + 24), width - 30), AXIS / 2);
  }
  ctx.textAlign = "left";
}

// One pass over the trace: each shown pin's value at `from` (before), then for each pixel
// column the edges in it (the first one's place, how many, the value after them).
function edgeColumns(trace, pins, { from, to, plot, x }) {
  const rowOf = new Int8Array(PINS.length).fill(-1);
  pins.forEach((pin, row) => { rowOf[pin] = row; });
  const values = Uint8Array.from(trace.base);
  const count = new Uint32Array(pins.length * plot);
  const firstAt = new Float32Array(pins.length * plot);
  const after = new Uint8Array(pins.length * plot);
  const before = new Uint8Array(pins.length);
  const scale = plot / (to - from);
  let started = false;
  for (let i = 0; i < trace.length; i++) {
    const cycle = trace.cycleAt(i);
    if (cycle > to) break;
    if (!started && cycle >= from) {
      pins.forEach((pin, row) => { before[row] = values[pin]; });
      started = true;
    }
    const code = trace.codeAt(i);
    const pin = code >> 1;
    values[pin] = code & 1;
    const row = rowOf[pin];
    if (!started || row < 0) continue;
    const column = Math.min(plot - 1, Math.floor((cycle - from) * scale));
    const at = row * plot + column;
    if (count[at]++ === 0) firstAt[at] = x(cycle);
    after[at] = code & 1;
  }
  if (!started) pins.forEach((pin, row) => { before[row] = values[pin]; });
  return { count, firstAt, after, before };
}

// A pin's row: its name, and its line, a band where edges crowd one pixel.
function drawPin(ctx, pin, row, { plot }, { count, firstAt, after, before }) {
  const top = AXIS + row * ROW;
  const y = (v) => top + (v ? HIGH : LOW) * ROW;
  ctx.fillStyle = "#1b1b1b";
  ctx.fillText(`${PINS[pin].name} ${PINS[pin].uno.split(" ")[0]}`, 4, top + ROW / 2);
  ctx.strokeStyle = "#1a5fb4";
  ctx.fillStyle = "rgba(26, 95, 180, 0.55)";
  ctx.beginPath();
  let value = before[row];
  ctx.moveTo(LABEL, y(value));
  for (let column = 0; column < plot; column++) {
    const at = row * plot + column;
    const n = count[at];
    if (n === 0) continue;
    if (n === 1) {
      ctx.lineTo(firstAt[at], y(value));
      ctx.lineTo(firstAt[at], y(after[at]));
    } else {
      ctx.lineTo(LABEL + column, y(value));
      ctx.fillRect(LABEL + column, y(1), 1, y(0) - y(1));
      ctx.moveTo(LABEL + column + 1, y(after[at]));
    }
    value = after[at];
  }
  ctx.lineTo(LABEL + plot, y(value));
  ctx.stroke();
}

// The canvas sized for `rows` rows at the device's pixel ratio, cleared.
function prepare(canvas, rows) {
  const width = Math.max(200, canvas.clientWidth || 600);
  const height = AXIS + Math.max(1, rows) * ROW + 4;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  canvas.style.height = `${height}px`;
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, width, height);
  ctx.font = "12px ui-monospace, monospace";
  ctx.textBaseline = "middle";
  return { ctx, width, height };
}

// `canvas`, the zoom buttons, #vcd-save and the note are handed in; `save(text)` saves a
// VCD file's text.
export function createWaveform({ canvas, zoomIn, zoomOut, zoomAll, saveButton, note }, { save }) {
  let trace = null;
  let endCycle = 0;
  let span = 0;          // cycles shown; 0 for all of the run

  function shownRange() {
    const first = trace && trace.dropped > 0 ? trace.baseCycle : 0;
    const whole = Math.max(1, endCycle - first);
    const width = span > 0 ? Math.min(span, whole) : whole;
    return [endCycle - width, endCycle];
  }

  function draw() {
    const pins = trace ? PINS.map((_, i) => i).filter((i) => trace.changed[i]) : [];
    canvas.dataset.pins = pins.map((i) => PINS[i].name).join(" ");
    const { ctx, width, height } = prepare(canvas, pins.length);
    if (!trace || pins.length === 0) {
      ctx.fillStyle = "#555";
      ctx.fillText(trace ? "No pin has changed yet." : "Run a program to see its pins.", 8, AXIS + ROW / 2);
      return;
    }
    const [from, to] = shownRange();
    canvas.dataset.from = from;
    canvas.dataset.to = to;
    const plot = width - LABEL - 8;
    const view = { from, to, plot, width, height, x: (cycle) => LABEL + ((cycle - from) / (to - from)) * plot };
    drawAxis(ctx, view);
    const edges = edgeColumns(trace, pins, view);
    pins.forEach((pin, row) => drawPin(ctx, pin, row, view, edges));
  }

  function showNote() {
    if (!trace) {
      note.hidden = true;
      delete canvas.dataset.dropped;
      return;
    }
    canvas.dataset.changes = trace.length;
    canvas.dataset.dropped = trace.dropped;
    note.hidden = trace.dropped === 0;
    note.textContent = trace.dropped === 0 ? "" : `The oldest ${trace.dropped.toLocaleString("en")} ` +
      `changes are gone: the trace keeps the last ${trace.length.toLocaleString("en")}.`;
  }

  function zoom(factor) {
    const [from, to] = shownRange();
    span = factor === 0 ? 0 : Math.max(16, Math.round((to - from) * factor));
    draw();
  }

  zoomIn.addEventListener("click", () => zoom(0.5));
  zoomOut.addEventListener("click", () => zoom(2));
  zoomAll.addEventListener("click", () => zoom(0));
  // The file ends at the chip's cycle now, not at the last drawing's (drawn at most every
  // so often, and later than a step back).
  saveButton.addEventListener("click", () => {
    if (trace) save(vcdText(trace, trace.chip.cycles));
  });
  saveButton.disabled = true;
  draw();

  return {
    attach(t) {
      trace = t;
      span = 0;
      saveButton.disabled = false;
      showNote();
    },
    // The run has reached `cycle`.
    show(cycle) {
      endCycle = cycle;
      showNote();
      draw();
    },
    vcd() {
      return trace ? vcdText(trace, trace.chip.cycles) : null;
    },
  };
}
