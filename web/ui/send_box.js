// A send box: a text field sent as text or hex bytes with a line ending, by Enter or its
// button; Run's serial input (#serial-input ...) and the monitor's (#monitor-input ...).
//
//   createSendBox({ input, mode, eol, send, note }, { ready, deliver })
//     input, mode, eol  the field, its "text"/"hex" select and its line ending's select
//     send              the button (its enabled state stays its user's)
//     note              says why nothing was sent
//     ready()           whether a send may go now
//     deliver(bytes)    sends them; false (or a promise of false) when they were not sent,
//                       and the field keeps its text
//   returns { showNote(text), hideNote() }

const ENDINGS = { none: [], lf: [0x0a], cr: [0x0d], crlf: [0x0d, 0x0a] };

// The bytes a send gives: the text as UTF-8, or hex pairs (spaces between them allowed), and
// the line ending. Throws an Error saying what is wrong with hex that is not.
/** @param {string} text @param {string} mode @param {string} eol @returns {number[]} */
export function inputBytes(text, mode, eol) {
  let bytes;
  if (mode === "hex") {
    const digits = text.replace(/\s+/g, "");
    if (!/^[0-9a-fA-F]*$/.test(digits)) throw new Error("hex takes only the digits 0-9 and A-F, and spaces");
    if (digits.length % 2 !== 0) throw new Error("hex takes two digits a byte: the last byte has one");
    bytes = [];
    for (let i = 0; i < digits.length; i += 2) bytes.push(parseInt(digits.slice(i, i + 2), 16));
  } else {
    bytes = [...new TextEncoder().encode(text)];
  }
  return bytes.concat(ENDINGS[eol] || []);
}

/**
 * @param {object} elements
 * @param {HTMLInputElement} elements.input
 * @param {HTMLSelectElement} elements.mode
 * @param {HTMLSelectElement} elements.eol
 * @param {HTMLElement} elements.send
 * @param {HTMLElement} elements.note
 * @param {object} sender
 * @param {() => boolean} sender.ready
 * @param {(bytes: number[]) => (boolean | void | Promise<boolean>)} sender.deliver
 * @returns {{ showNote: (text: string) => void, hideNote: () => void }}
 */
export function createSendBox({ input, mode, eol, send, note }, { ready, deliver }) {
  function showNote(text) {
    note.textContent = text;
    note.hidden = false;
  }

  // The field's bytes, or null with the field marked and the note saying why they cannot go.
  function fieldBytes() {
    try {
      const bytes = inputBytes(input.value, mode.value, eol.value);
      input.removeAttribute("aria-invalid");
      note.hidden = true;
      return bytes;
    } catch (e) {
      input.setAttribute("aria-invalid", "true");
      showNote(`Not sent: ${e.message}.`);
      return null;
    }
  }

  function sent(done) {
    if (done !== false) input.value = "";
  }

  function submit() {
    if (!ready()) return;
    const bytes = fieldBytes();
    if (!bytes || bytes.length === 0) return;
    const done = deliver(bytes);
    if (done instanceof Promise) done.then(sent);
    else sent(done);
  }

  send.addEventListener("click", submit);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    }
  });
  return {
    showNote,
    hideNote() {
      note.hidden = true;
    },
  };
}
