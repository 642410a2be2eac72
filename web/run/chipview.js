// What a paused chip holds (chip.read()), in the Run panel: r0-r31 (those the last step changed marked),
// SREG as its flags, SP, X, Y, Z, PC, the stack, SRAM and the named I/O registers.
import { hexByteValue, hexDigits, hexWord } from "../ui/display.js";
import { IO_REGISTERS, SPL, SREG, USART } from "../chip/config.js";
import { EEPROM_BYTES, SRAM_FIRST, SRAM_LAST } from "../chip/memory.js";

const FLAGS = "CZNVSHTI";   // SREG bit 0 to bit 7
const STACK_SHOWN = 256;    // bytes of a deep stack shown

function cell(parent, tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  parent.append(e);
  return e;
}

// The registers' elements, made once: r0-r31, then PC, SP, SREG, X, Y, Z. Returns the value
// element of each by name.
function makeRegisters(registers) {
  const regs = {};
  const regGrid = cell(registers, "div", { class: "reg-grid" });
  for (let r = 0; r < 32; r++) {
    const e = cell(regGrid, "div", { "data-reg": "r" + r, class: "reg" });
    cell(e, "span", { class: "reg-name" }, "r" + r);
    regs["r" + r] = cell(e, "span", { class: "reg-value" });
  }
  const wide = cell(registers, "div", { class: "reg-grid reg-wide" });
  for (const [name, label] of [["pc", "PC"], ["sp", "SP"], ["sreg", "SREG"], ["x", "X (r27:r26)"],
    ["y", "Y (r29:r28)"], ["z", "Z (r31:r30)"]]) {
    const e = cell(wide, "div", { "data-reg": name, class: "reg" });
    cell(e, "span", { class: "reg-name" }, label);
    regs[name] = cell(e, "span", { class: "reg-value" });
  }
  registers.replaceChildren(regGrid, wide);
  return regs;
}

// The named I/O registers' elements, and UDR0's two sides after them.
function makeIo(io) {
  const named = (name, label, at, group = "USART0") => {
    const e = cell(io, "div", { "data-name": name, "data-address": hexWord(at), "data-group": group, class: "io" });
    e.title = group;
    cell(e, "span", { class: "io-name" }, label);
    return { e, value: cell(e, "span", { class: "io-value" }) };
  };
  const cells = IO_REGISTERS.map(([name, at, size, group]) => ({ at, size, ...named(name, name, at, group) }));
  return { cells, sent: named("UDR0 sent", "UDR0 last sent", USART.UDR),
           received: named("UDR0 received", "UDR0 received", USART.UDR) };
}

// The registers' values as shown, by name.
function registerValues(seen) {
  const d = seen.data;
  const word = (at) => d[at] | (d[at + 1] << 8);
  const values = {};
  for (let r = 0; r < 32; r++) values["r" + r] = hexByteValue(d[r]);
  Object.assign(values, { pc: hexWord(seen.pc), sp: hexWord(word(SPL)), sreg: hexByteValue(d[SREG]),
    x: hexWord(word(26)), y: hexWord(word(28)), z: hexWord(word(30)) });
  return values;
}

// The stack: from SP + 1 (where the next pop reads) up to the top of SRAM.
function stackItems(d, sp) {
  const first = sp + 1;
  const end = Math.min(SRAM_LAST, first + STACK_SHOWN - 1);
  const frag = document.createDocumentFragment();
  for (let at = first; at <= end; at++) {
    const e = cell(frag, "div", { "data-address": hexWord(at), "data-value": hexByteValue(d[at]), class: "stack-byte" });
    e.textContent = `${hexWord(at)}  ${hexDigits(d[at], 2)}`;
  }
  if (first > SRAM_LAST) cell(frag, "div", { class: "hint" }, "Empty: SP is at the top of SRAM (0x08FF).");
  else if (end < SRAM_LAST) cell(frag, "div", { class: "hint" }, `${SRAM_LAST - end} older bytes, up to 0x08FF, not shown.`);
  return frag;
}

// A memory row's 16 bytes, those changed since `before` marked.
function rowBytes(d, at, before) {
  const list = [];
  let html = "";
  for (let k = 0; k < 16; k++) {
    const b = hexDigits(d[at + k], 2);
    list.push(b);
    html += (k ? " " : "") + (before && before[at + k] !== d[at + k] ? `<mark>${b}</mark>` : b);
  }
  return { list, html };
}

// SREG's flags, I to C, each with its bit; returns show(sreg), which redraws only a change.
function createFlags(sreg) {
  const flags = {};
  for (const f of "ITHSVNZC") flags[f] = cell(sreg, "span", { "data-flag": f, class: "flag", title: f }, f);
  let drawn = -1;
  return (value) => {
    if (value === drawn) return;
    drawn = value;
    for (const f of "ITHSVNZC") {
      const bit = (value >> FLAGS.indexOf(f)) & 1;
      flags[f].dataset.value = bit;
      flags[f].classList.toggle("on", bit === 1);
      flags[f].setAttribute("aria-label", `${f} ${bit}`);
    }
  };
}

// A memory's rows of 16 bytes, `first` to `last` (SRAM's in the data space, the EEPROM's);
// returns show(d, before, drawn): a row's bytes changed since `before` are marked until the
// next show, and a row as `drawn` before is left as it is.
function createMemoryRows(memory, first = SRAM_FIRST, last = SRAM_LAST) {
  const rows = [];
  for (let at = first; at <= last; at += 16) {
    const row = cell(memory, "div", { "data-address": hexWord(at), class: "mem-row" });
    cell(row, "span", { class: "mem-address" }, hexWord(at));
    rows.push({ at, row, bytes: cell(row, "span", { class: "mem-bytes" }), marked: false });
  }
  return (d, before, drawn) => {
    for (const r of rows) {
      const { at, row, bytes } = r;
      let changed = false;
      if (before) for (let k = 0; k < 16 && !changed; k++) changed = before[at + k] !== d[at + k];
      if (!changed && !r.marked && drawn && sameRange(drawn, d, at, at + 16)) continue;
      const { list, html } = rowBytes(d, at, before);
      row.dataset.bytes = list.join(" ");
      bytes.innerHTML = html;
      r.marked = changed;
      if (changed) row.dataset.changed = "yes";
      else delete row.dataset.changed;
    }
  };
}

export function createChipView({ box, registers, sreg, stack, memory, io, eeprom }) {
  const regs = makeRegisters(registers);
  const showFlags = createFlags(sreg);
  const showRows = createMemoryRows(memory);
  const showEeprom = createMemoryRows(eeprom, 0, EEPROM_BYTES - 1);
  const ioCells = makeIo(io);

  let last = null;  // what was shown before
  // What the elements show now, so that a step rewrites only what it changed: a step is
  // taken thousands of times in a row, and most of the view stays as it was.
  let drawn = null;  // the data last drawn into the memory rows and the stack
  let drawnSp = -1;
  let drawnEeprom = null;
  const shownValue = new Map();  // element -> [value, changed]

  function setValue(e, holder, value, changed) {
    const now = shownValue.get(e);
    if (now && now[0] === value && now[1] === changed) return;
    shownValue.set(e, [value, changed]);
    holder.dataset.value = value;
    if (changed) holder.dataset.changed = "yes";
    else delete holder.dataset.changed;
    e.textContent = value;
  }

  function showStack(d, sp) {
    const end = Math.min(SRAM_LAST, sp + STACK_SHOWN);
    if (sp === drawnSp && drawn && sameRange(drawn, d, sp + 1, end + 1)) return;
    drawnSp = sp;
    stack.replaceChildren(stackItems(d, sp));
    stack.dataset.sp = hexWord(sp);
  }

  function showIo(d, before, seen) {
    for (const { at, size, value, e } of ioCells.cells) {
      const v = size === 2 ? hexWord(d[at] | (d[at + 1] << 8)) : hexByteValue(d[at]);
      setValue(value, e, v, !!before && (before[at] !== d[at] || (size === 2 && before[at + 1] !== d[at + 1])));
    }
    setValue(ioCells.sent.value, ioCells.sent.e, hexByteValue(seen.sent), false);
    setValue(ioCells.received.value, ioCells.received.e, hexByteValue(seen.received), false);
  }

  return {
    hide() { box.hidden = true; last = null; },
    // `fresh`: nothing is marked as changed (a new run, or another listing).
    show(seen, fresh) {
      box.hidden = false;
      const d = seen.data;
      const before = fresh || !last ? null : last.data;
      const values = registerValues(seen);
      const previous = fresh || !last ? null : last.values;
      for (const [name, value] of Object.entries(values)) {
        setValue(regs[name], regs[name].parentElement, value, !!previous && previous[name] !== value);
      }
      showFlags(d[SREG]);
      showStack(d, d[SPL] | (d[SPL + 1] << 8));
      showRows(d, before, drawn);
      drawn = d;
      showEeprom(seen.eeprom, fresh || !last ? null : last.eeprom, drawnEeprom);
      drawnEeprom = seen.eeprom;
      showIo(d, before, seen);
      last = { data: d, values, eeprom: seen.eeprom };
    },
  };
}

function sameRange(a, b, from, to) {
  for (let at = from; at < to; at++) if (a[at] !== b[at]) return false;
  return true;
}
