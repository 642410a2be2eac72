// The waveform: the pins that changed, over chip time, drawn on a canvas with a time axis.
// Zoom narrows the view around its right end (the newest time while the run goes on, or where
// the view was panned to); where edges crowd one pixel the pixel is a band, so a fast toggle
// shows as a filled stretch rather than a flicker of lines. A click sets cursor A (on an edge
// of the row clicked when one is near), Shift+click cursor B, and the time between them is
// said. The serial pins' frames carry their bytes, read back at the USART's setting.
// #vcd-save saves the trace as a VCD file.
import { PINS } from "../chip/pin_trace.js";
import { CLOCK_HZ } from "../chip/chip.js";
import { decodeFrames } from "./serial_decode.js";
import { vcdText } from "./vcd.js";

const SERIAL_PINS = ["PD1", "PD0"].map((name) => PINS.findIndex((p) => p.name === name));
const SNAP_PX = 6;
const FRAMES_SHOWN = 200;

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

// One pin's edges as [cycle, level] from `from` to `to`, and its level before them.
function pinEdges(trace, pin, from, to) {
  const first = trace.indexAt(from);
  let before = trace.base[pin];
  for (let i = first - 1; i >= 0; i--) {
    const code = trace.codeAt(i);
    if (code >> 1 === pin) {
      before = code & 1;
      break;
    }
  }
  const edges = [];
  for (let i = first; i < trace.length; i++) {
    const cycle = trace.cycleAt(i);
    if (cycle > to) break;
    const code = trace.codeAt(i);
    if (code >> 1 === pin) edges.push([cycle, code & 1]);
  }
  return { edges, before };
}

// The serial pins' frames in view, their bytes over them; the frames as { pin, start, byte, ok }.
function drawFrames(ctx, trace, pins, view) {
  const setting = trace.chip.setting;
  if (!setting || setting.mode !== "asynchronous") return [];
  const bitCycles = CLOCK_HZ / setting.baud;
  // Bytes are read where they can be: no more than FRAMES_SHOWN frames' time in view.
  if ((view.to - view.from) / (bitCycles * 10) > FRAMES_SHOWN) return null;
  const found = [];
  ctx.fillStyle = "#7a3e00";
  ctx.textAlign = "center";
  for (const pin of SERIAL_PINS) {
    const row = pins.indexOf(pin);
    if (row < 0) continue;
    const { edges, before } = pinEdges(trace, pin, view.from - 12 * bitCycles, view.to);
    for (const f of decodeFrames(edges, before, bitCycles, setting)) {
      if (f.end < view.from || f.start > view.to) continue;
      found.push({ pin, ...f });
      const mid = view.x((f.start + f.end) / 2);
      if (view.x(f.end) - view.x(f.start) >= 18) {
        ctx.fillText(f.ok ? f.byte.toString(16).toUpperCase().padStart(2, "0") : "?", mid, AXIS + row * ROW + 3);
      }
    }
  }
  ctx.textAlign = "left";
  return found;
}

function drawCursor(ctx, view, cycle, colour, label) {
  if (cycle === null || cycle < view.from || cycle > view.to) return;
  const px = view.x(cycle);
  ctx.strokeStyle = colour;
  ctx.beginPath();
  ctx.moveTo(px, AXIS - 4);
  ctx.lineTo(px, view.height);
  ctx.stroke();
  ctx.fillStyle = colour;
  ctx.fillText(label, px + 2, AXIS + 2);
}

// "1.000250 ms" for a number of cycles, to the cycle.
export function cycleTime(cycles) {
  const s = cycles / CLOCK_HZ;
  return Math.abs(s) >= 1 ? `${s.toFixed(7)} s` : Math.abs(s) >= 1e-3 ? `${(s * 1e3).toFixed(4)} ms` : `${(s * 1e6).toFixed(4)} µs`;
}

// The canvas sized for `rows` rows at the device's pixel ratio, cleared.
// Each canvas's drawing surface: an OffscreenCanvas where the browser has one, so that the
// text drawn during a run does not make the browser work out the page's styles first (a text
// on a canvas in the page waits for them, a third of a short run's time in Chromium); the
// drawing is then copied onto the canvas at once. The canvas itself where there is none.
const surfaces = new WeakMap();

// The canvas sized for `rows` rows, its surface cleared: { ctx, width, height, present },
// present() putting what was drawn on the canvas.
function prepare(canvas, rows, shownWidth) {
  const width = Math.max(200, shownWidth || 600);
  const height = AXIS + Math.max(1, rows) * ROW + 4;
  const ratio = window.devicePixelRatio || 1;
  // A canvas's size set, even to what it is, makes its pixels and its context's settings
  // anew: only when it changes.
  const w = Math.round(width * ratio), h = Math.round(height * ratio);
  let surface = surfaces.get(canvas);
  if (!surface || canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    canvas.style.height = `${height}px`;
    const off = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(w, h) : null;
    const ctx = /** @type {CanvasRenderingContext2D} */ ((off && off.getContext("2d")) || canvas.getContext("2d"));
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.font = "12px ui-monospace, monospace";
    ctx.textBaseline = "middle";
    surface = { off: ctx.canvas === canvas ? null : ctx.canvas, ctx };
    surfaces.set(canvas, surface);
  }
  const { ctx, off } = surface;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, width, height);
  const present = () => { if (off) canvas.getContext("2d").drawImage(off, 0, 0); };
  return { ctx, width, height, present };
}

// `found` null: too many frames in view to read; zoom in for them.
function showFrames(frames, found) {
  frames.dataset.crowded = found === null ? "yes" : "no";
  frames.title = found === null ? `More than ${FRAMES_SHOWN} frames' time in view: zoom in to read the serial bytes.` : "";
  frames.replaceChildren(...(found ?? []).map((f) => {
    const e = document.createElement("li");
    e.dataset.pin = PINS[f.pin].name;
    e.dataset.cycle = String(f.start);
    e.dataset.byte = f.ok ? f.byte.toString(16).toUpperCase().padStart(2, "0") : "";
    if (!f.ok) e.dataset.error = "frame";
    e.textContent = `${PINS[f.pin].name} at ${cycleTime(f.start)}: ${f.ok ? "0x" + e.dataset.byte : "no stop bit"}`;
    return e;
  }));
}

// The cursors on #waveform's data-* and in words in `cursor`.
function showCursor(canvas, cursor, { a, b }) {
  for (const [key, v] of [["cursorA", a], ["cursorB", b]]) {
    if (v === null) delete canvas.dataset[key];
    else canvas.dataset[key] = String(v);
  }
  if (a !== null && b !== null) canvas.dataset.delta = String(b - a);
  else delete canvas.dataset.delta;
  cursor.textContent = a === null && b === null ? "Click the waveform for cursor A, Shift+click for cursor B."
    : [a !== null ? `A at ${cycleTime(a)}` : "", b !== null ? `B at ${cycleTime(b)}` : "",
      a !== null && b !== null ? `B − A: ${cycleTime(b - a)} (${b - a} cycles)` : ""].filter(Boolean).join("; ");
}

// The cycle under the pointer, on the row's nearest edge when one is within SNAP_PX.
function cycleAtPointer(event, canvas, v, pins, trace) {
  const r = canvas.getBoundingClientRect();
  const px = event.clientX - r.left;
  const row = Math.floor((event.clientY - r.top - AXIS) / ROW);
  let cycle = Math.round(v.from + ((px - LABEL) / v.plot) * (v.to - v.from));
  cycle = Math.min(Math.max(cycle, Math.round(v.from)), Math.round(v.to));
  const pin = pins[row];
  if (pin === undefined) return cycle;
  const slack = (SNAP_PX / v.plot) * (v.to - v.from);
  const { edges } = pinEdges(trace, pin, cycle - slack, cycle + slack);
  let best = null;
  for (const [c] of edges) if (best === null || Math.abs(c - cycle) < Math.abs(best - cycle)) best = c;
  return best ?? cycle;
}

// What the trace's note says: the changes dropped, if any; the canvas's data-changes and
// data-dropped.
function showTraceNote(note, canvas, trace) {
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

// The pins that changed, drawn over [from, to] with the cursors; the view drawn (null when
// there is nothing to draw) and its pins.
function drawWaveform(canvas, frames, trace, [from, to], marks, shownWidth) {
  const pins = trace ? PINS.map((_, i) => i).filter((i) => trace.changed[i]) : [];
  canvas.dataset.pins = pins.map((i) => PINS[i].name).join(" ");
  const { ctx, width, height, present } = prepare(canvas, pins.length, shownWidth);
  if (!trace || pins.length === 0) {
    ctx.fillStyle = "#555";
    ctx.fillText(trace ? "No pin has changed yet." : "Run a program to see its pins.", 8, AXIS + ROW / 2);
    present();
    showFrames(frames, []);
    return { view: null, pins };
  }
  canvas.dataset.from = from;
  canvas.dataset.to = to;
  const plot = width - LABEL - 8;
  const view = { from, to, plot, width, height, x: (cycle) => LABEL + ((cycle - from) / (to - from)) * plot };
  drawAxis(ctx, view);
  const edges = edgeColumns(trace, pins, view);
  pins.forEach((pin, row) => drawPin(ctx, pin, row, view, edges));
  showFrames(frames, drawFrames(ctx, trace, pins, view));
  drawCursor(ctx, view, marks.a, "#c01c28", "A");
  drawCursor(ctx, view, marks.b, "#26a269", "B");
  present();
  return { view, pins };
}

// The part of the run in view: all of it, or `span` cycles ending at `endAt` (null: at the
// newest cycle), zoomed and panned.
function createWindow() {
  const w = {
    span: 0,          // cycles shown; 0 for all of the run
    endAt: null,
    endCycle: 0,
    reset() { w.span = 0; w.endAt = null; },
    /** @returns {[number, number]} */
    range(trace) {
      const first = trace && trace.dropped > 0 ? trace.baseCycle : 0;
      const whole = Math.max(1, w.endCycle - first);
      const width = w.span > 0 ? Math.min(w.span, whole) : whole;
      const end = w.endAt === null ? w.endCycle : Math.min(w.endCycle, Math.max(first + width, w.endAt));
      return [end - width, end];
    },
    pan(trace, direction) {
      const [from, to] = w.range(trace);
      w.endAt = Math.round(to + direction * (to - from) / 2);
      if (w.endAt >= w.endCycle) w.endAt = null;
    },
    zoom(trace, factor) {
      const [from, to] = w.range(trace);
      w.span = factor === 0 ? 0 : Math.max(16, Math.round((to - from) * factor));
      if (factor === 0) w.endAt = null;
      else if (w.endAt !== null) w.endAt = to;
    },
  };
  return w;
}

// `canvas`, the zoom and pan buttons, #vcd-save, the note, the cursor's line and the list of
// serial frames are handed in; `save(text)` saves a VCD file's text.
export function createWaveform({ canvas, zoomIn, zoomOut, zoomAll, panLeft, panRight, saveButton, note, cursor, frames },
  { save }) {
  let trace = null;
  const shown = createWindow();
  const marks = { a: null, b: null };
  let last = { view: null, pins: [] };

  // The canvas's width on the page, as the layout last gave it: read in each drawing, it
  // would make the browser lay the page out anew there, as often as a run shows progress.
  let shownWidth = canvas.clientWidth;
  const draw = () => { last = drawWaveform(canvas, frames, trace, shown.range(trace), marks, shownWidth); };
  new ResizeObserver(() => {
    if (canvas.clientWidth === shownWidth) return;
    shownWidth = canvas.clientWidth;
    draw();
  }).observe(canvas);

  canvas.addEventListener("click", (event) => {
    if (!last.view) return;
    marks[event.shiftKey ? "b" : "a"] = cycleAtPointer(event, canvas, last.view, last.pins, trace);
    showCursor(canvas, cursor, marks);
    draw();
  });
  panLeft.addEventListener("click", () => { shown.pan(trace, -1); draw(); });
  panRight.addEventListener("click", () => { shown.pan(trace, 1); draw(); });
  zoomIn.addEventListener("click", () => { shown.zoom(trace, 0.5); draw(); });
  zoomOut.addEventListener("click", () => { shown.zoom(trace, 2); draw(); });
  zoomAll.addEventListener("click", () => { shown.zoom(trace, 0); draw(); });
  // The file ends at the chip's cycle now, not at the last drawing's (drawn at most every
  // so often, and later than a step back).
  saveButton.addEventListener("click", () => {
    if (trace) save(vcdText(trace, trace.chip.cycles));
  });
  saveButton.disabled = true;
  panLeft.disabled = panRight.disabled = true;
  showCursor(canvas, cursor, marks);
  draw();

  return {
    attach(t) {
      trace = t;
      shown.reset();
      marks.a = marks.b = null;
      panLeft.disabled = panRight.disabled = false;
      showCursor(canvas, cursor, marks);
      saveButton.disabled = false;
      showTraceNote(note, canvas, trace);
    },
    // The run has reached `cycle`.
    show(cycle) {
      shown.endCycle = cycle;
      showTraceNote(note, canvas, trace);
      draw();
    },
    vcd() {
      return trace ? vcdText(trace, trace.chip.cycles) : null;
    },
  };
}
