// What a paused chip holds (chip.read()), in the Run panel: r0-r31 (those the last step changed marked),
// SREG as its flags, SP, X, Y, Z, PC, the stack, SRAM and the named I/O registers.
import { hexByteValue, hexDigits, hexWord } from "../ui/display.js";
import { IO_REGISTERS, SPL, SRAM_FIRST, SRAM_LAST, SREG, USART } from "../chip/config.js";

const FLAGS = "CZNVSHTI";   // SREG bit 0 to bit 7
const STACK_SHOWN = 256;    // bytes of a deep stack shown

function cell(parent, tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  parent.append(e);
  return e;
}

export function createChipView({ box, registers, sreg, stack, memory, io }) {
  // The registers' elements, made once.
  const regs = {};
  const regGrid = document.createElement("div");
  regGrid.className = "reg-grid";
  for (let r = 0; r < 32; r++) {
    const e = cell(regGrid, "div", { "data-reg": "r" + r, class: "reg" });
    cell(e, "span", { class: "reg-name" }, "r" + r);
    regs["r" + r] = cell(e, "span", { class: "reg-value" });
  }
  const wide = document.createElement("div");
  wide.className = "reg-grid reg-wide";
  for (const [name, label] of [["pc", "PC"], ["sp", "SP"], ["sreg", "SREG"], ["x", "X (r27:r26)"],
    ["y", "Y (r29:r28)"], ["z", "Z (r31:r30)"]]) {
    const e = cell(wide, "div", { "data-reg": name, class: "reg" });
    cell(e, "span", { class: "reg-name" }, label);
    regs[name] = cell(e, "span", { class: "reg-value" });
  }
  registers.replaceChildren(regGrid, wide);

  const flags = {};
  for (const f of "ITHSVNZC") {
    flags[f] = cell(sreg, "span", { "data-flag": f, class: "flag", title: f }, f);
  }

  const rows = [];
  for (let at = SRAM_FIRST; at <= SRAM_LAST; at += 16) {
    const row = cell(memory, "div", { "data-address": hexWord(at), class: "mem-row" });
    cell(row, "span", { class: "mem-address" }, hexWord(at));
    rows.push({ at, row, bytes: cell(row, "span", { class: "mem-bytes" }) });
  }

  const ioCells = IO_REGISTERS.map(([name, at, size]) => {
    const e = cell(io, "div", { "data-name": name, "data-address": hexWord(at), class: "io" });
    cell(e, "span", { class: "io-name" }, name);
    return { at, size, value: cell(e, "span", { class: "io-value" }), e };
  });
  const udrSent = cell(io, "div", { "data-name": "UDR0 sent", "data-address": hexWord(USART.UDR), class: "io" });
  cell(udrSent, "span", { class: "io-name" }, "UDR0 last sent");
  const udrSentValue = cell(udrSent, "span", { class: "io-value" });
  const udrIn = cell(io, "div", { "data-name": "UDR0 received", "data-address": hexWord(USART.UDR), class: "io" });
  cell(udrIn, "span", { class: "io-name" }, "UDR0 received");
  const udrInValue = cell(udrIn, "span", { class: "io-value" });

  let last = null;  // what was shown before
  // What the elements show now, so that a step rewrites only what it changed: a step is
  // taken thousands of times in a row, and most of the view stays as it was.
  let drawn = null;  // the data last drawn into the memory rows and the stack
  let drawnSp = -1, drawnSreg = -1;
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

  function showFlags(sregValue) {
    if (sregValue === drawnSreg) return;
    drawnSreg = sregValue;
    for (const f of "ITHSVNZC") {
      const bit = (sregValue >> FLAGS.indexOf(f)) & 1;
      flags[f].dataset.value = bit;
      flags[f].classList.toggle("on", bit === 1);
      flags[f].setAttribute("aria-label", `${f} ${bit}`);
    }
  }

  // The stack: from SP + 1 (where the next pop reads) up to the top of SRAM.
  function showStack(d, sp) {
    const first = sp + 1;
    const end = Math.min(SRAM_LAST, first + STACK_SHOWN - 1);
    if (sp === drawnSp && drawn && sameRange(drawn, d, first, end + 1)) return;
    drawnSp = sp;
    const frag = document.createDocumentFragment();
    for (let at = first; at <= end; at++) {
      const e = cell(frag, "div", { "data-address": hexWord(at), "data-value": hexByteValue(d[at]), class: "stack-byte" });
      e.textContent = `${hexWord(at)}  ${hexDigits(d[at], 2)}`;
    }
    if (first > SRAM_LAST) cell(frag, "div", { class: "hint" }, "Empty: SP is at the top of SRAM (0x08FF).");
    else if (end < SRAM_LAST) cell(frag, "div", { class: "hint" }, `${SRAM_LAST - end} older bytes, up to 0x08FF, not shown.`);
    stack.replaceChildren(frag);
    stack.dataset.sp = hexWord(sp);
  }

  // A row's changed bytes are marked until the next show.
  function showRow(r, d, before) {
    const { at, row, bytes } = r;
    let changed = false;
    if (before) for (let k = 0; k < 16 && !changed; k++) changed = before[at + k] !== d[at + k];
    if (!changed && !r.marked && drawn && sameRange(drawn, d, at, at + 16)) return;
    const list = [];
    let html = "";
    for (let k = 0; k < 16; k++) {
      const b = hexDigits(d[at + k], 2);
      list.push(b);
      html += (k ? " " : "") + (before && before[at + k] !== d[at + k] ? `<mark>${b}</mark>` : b);
    }
    row.dataset.bytes = list.join(" ");
    bytes.innerHTML = html;
    r.marked = changed;
    if (changed) row.dataset.changed = "yes";
    else delete row.dataset.changed;
  }

  return {
    hide() { box.hidden = true; last = null; },
    // `fresh`: nothing is marked as changed (a new run, or another listing).
    show(seen, fresh) {
      box.hidden = false;
      const d = seen.data;
      const before = fresh || !last ? null : last.data;
      const word = (at) => d[at] | (d[at + 1] << 8);
      const values = {};
      for (let r = 0; r < 32; r++) values["r" + r] = hexByteValue(d[r]);
      values.pc = hexWord(seen.pc);
      values.sp = hexWord(word(SPL));
      values.sreg = hexByteValue(d[SREG]);
      values.x = hexWord(word(26));
      values.y = hexWord(word(28));
      values.z = hexWord(word(30));
      const previous = fresh || !last ? null : last.values;
      for (const [name, value] of Object.entries(values)) {
        setValue(regs[name], regs[name].parentElement, value, !!previous && previous[name] !== value);
      }
      showFlags(d[SREG]);
      showStack(d, word(SPL));
      for (const r of rows) showRow(r, d, before);
      drawn = d;
      for (const { at, size, value, e } of ioCells) {
        const v = size === 2 ? hexWord(word(at)) : hexByteValue(d[at]);
        setValue(value, e, v, !!before && (before[at] !== d[at] || (size === 2 && before[at + 1] !== d[at + 1])));
      }
      setValue(udrSentValue, udrSent, hexByteValue(seen.sent), false);
      setValue(udrInValue, udrIn, hexByteValue(seen.received), false);
      last = { data: d, values };
    },
  };
}

function sameRange(a, b, from, to) {
  for (let at = from; at < to; at++) if (a[at] !== b[at]) return false;
  return true;
}
