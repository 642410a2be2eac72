// ui/send_box.js's send: Enter or the button, nothing while the box is not ready or there is
// nothing to send, and the field emptied once its bytes went (after a write that resolves,
// for the monitor) and kept when they did not. Over fake elements.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { createSendBox } = await loadWeb("ui/send_box.js");

function element(props = {}) {
  const listeners = {};
  return {
    ...props, listeners, attributes: new Map(),
    addEventListener: (type, f) => { listeners[type] = f; },
    setAttribute(name, v) { this.attributes.set(name, String(v)); },
    removeAttribute(name) { this.attributes.delete(name); },
  };
}

// A box over `text` in `mode` with line ending `eol`; `deliver` as the user gives it.
function box(text, { mode = "text", eol = "none", ready = () => true, deliver = () => {} } = {}) {
  const parts = { input: element({ value: text }), mode: { value: mode }, eol: { value: eol }, send: element(),
    note: { hidden: true, textContent: "" } };
  const delivered = [];
  const sendBox = createSendBox(parts, { ready, deliver: (bytes) => { delivered.push(bytes); return deliver(bytes); } });
  return { ...parts, delivered, sendBox, press: () => parts.send.listeners.click() };
}

test("the button sends the field's bytes and empties the field", () => {
  const b = box("AB", { eol: "lf" });
  b.press();
  assert.deepEqual(b.delivered, [[0x41, 0x42, 0x0a]]);
  assert.equal(b.input.value, "");
});

test("Enter sends, in place of the field's own Enter; another key does not", () => {
  const b = box("A");
  let prevented = 0;
  b.input.listeners.keydown({ key: "a", preventDefault: () => ++prevented });
  assert.deepEqual([b.delivered.length, prevented], [0, 0]);
  b.input.listeners.keydown({ key: "Enter", preventDefault: () => ++prevented });
  assert.deepEqual(b.delivered, [[0x41]]);
  assert.equal(prevented, 1);
});

test("nothing is sent while the box is not ready, nor when there are no bytes", () => {
  const notReady = box("A", { ready: () => false });
  notReady.press();
  assert.deepEqual([notReady.delivered, notReady.input.value], [[], "A"]);
  const none = box("  ", { mode: "hex" });
  none.press();
  assert.deepEqual([none.delivered, none.input.value, none.note.hidden], [[], "  ", true]);
});

test("hex that is not: nothing sent, the field kept and marked, the note says why", () => {
  const b = box("4", { mode: "hex" });
  b.press();
  assert.deepEqual(b.delivered, []);
  assert.equal(b.input.value, "4");
  assert.equal(b.input.attributes.get("aria-invalid"), "true");
  assert.deepEqual([b.note.hidden, b.note.textContent], [false, "Not sent: hex takes two digits a byte: the last byte has one."]);
});

test("a delivery that says false keeps the field; a write that resolves empties it only then", async () => {
  const refused = box("A", { deliver: () => false });
  refused.press();
  assert.equal(refused.input.value, "A");

  let finish;
  const later = box("B", { deliver: () => new Promise((resolve) => { finish = resolve; }) });
  later.press();
  assert.equal(later.input.value, "B", "kept while the write goes on");
  finish(true);
  await Promise.resolve();
  assert.equal(later.input.value, "");

  const failed = box("C", { deliver: () => Promise.resolve(false) });
  failed.press();
  await Promise.resolve();
  assert.equal(failed.input.value, "C");
});

test("showNote and hideNote: the note for a sender's own reason", () => {
  const b = box("A");
  b.sendBox.showNote("Not sent: the monitor stopped listening (gone).");
  assert.deepEqual([b.note.hidden, b.note.textContent], [false, "Not sent: the monitor stopped listening (gone)."]);
  b.sendBox.hideNote();
  assert.equal(b.note.hidden, true);
});
