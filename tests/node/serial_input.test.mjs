// The bytes a send of #serial-input gives (text as UTF-8 or hex pairs, and the line ending),
// and the field marked when they cannot be sent: ui/send_box.js, the send box that Run's
// serial input and the monitor share.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { inputBytes, createSendBox } = await loadWeb("ui/send_box.js");

// A send of the box's field as its button sends it: the bytes delivered, or null for none.
function fieldBytes(input, mode, eol, note) {
  const listeners = {};
  const send = { addEventListener: (type, f) => { listeners[type] = f; } };
  let delivered = null;
  createSendBox({ input, mode, eol, send, note }, { ready: () => true, deliver: (bytes) => { delivered = bytes; } });
  listeners.click();
  return delivered;
}

// [text, mode, line ending, bytes]
const sends = [
  ["hi", "text", "none", [0x68, 0x69]],
  ["hi", "text", "lf", [0x68, 0x69, 0x0a]],
  ["hi", "text", "cr", [0x68, 0x69, 0x0d]],
  ["hi", "text", "crlf", [0x68, 0x69, 0x0d, 0x0a]],
  ["é€", "text", "none", [0xc3, 0xa9, 0xe2, 0x82, 0xac]],
  ["", "text", "lf", [0x0a]],
  ["00 ff 7F", "hex", "none", [0x00, 0xff, 0x7f]],
  ["0aFF\t10", "hex", "crlf", [0x0a, 0xff, 0x10, 0x0d, 0x0a]],
  ["  ", "hex", "none", []],
];
for (const [text, mode, eol, want] of sends) {
  test(`inputBytes: ${JSON.stringify(text)} as ${mode}, ${eol}`, () => {
    assert.deepEqual(inputBytes(text, mode, eol), want);
  });
}

test("inputBytes: hex that is not", () => {
  assert.throws(() => inputBytes("0g", "hex", "none"), { message: "hex takes only the digits 0-9 and A-F, and spaces" });
  assert.throws(() => inputBytes("0x41", "hex", "none"), { message: "hex takes only the digits 0-9 and A-F, and spaces" });
  assert.throws(() => inputBytes("41 4", "hex", "none"), { message: "hex takes two digits a byte: the last byte has one" });
});

// The elements fieldBytes touches: a value, attributes, a note's text and hiding.
function fakeField(value) {
  const attributes = new Map();
  return {
    value, attributes,
    addEventListener() {},
    setAttribute: (name, v) => attributes.set(name, String(v)),
    removeAttribute: (name) => attributes.delete(name),
  };
}

test("fieldBytes: bytes that can be sent clear the field's mark and hide the note", () => {
  const input = fakeField("41 42");
  input.setAttribute("aria-invalid", "true");
  const note = { hidden: false, textContent: "Not sent: before." };
  assert.deepEqual(fieldBytes(input, { value: "hex" }, { value: "lf" }, note), [0x41, 0x42, 0x0a]);
  assert.equal(input.attributes.has("aria-invalid"), false);
  assert.equal(note.hidden, true);
});

test("fieldBytes: bytes that cannot be sent mark the field and say why", () => {
  const input = fakeField("414");
  const note = { hidden: true, textContent: "" };
  assert.equal(fieldBytes(input, { value: "hex" }, { value: "none" }, note), null);
  assert.equal(input.attributes.get("aria-invalid"), "true");
  assert.equal(note.hidden, false);
  assert.equal(note.textContent, "Not sent: hex takes two digits a byte: the last byte has one.");
});
