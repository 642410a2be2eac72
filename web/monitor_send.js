// The Load panel's monitor sends too: text or hex bytes, with a line ending, to the board
// through the port's writable stream, whose writer is let go after each send so that the
// port can close; and a hex view of what arrives, beside the text.
import { inputBytes } from "./serial_input.js";

const $ = (id) => document.getElementById(id);

function hexOf(bytes) {
  let s = "";
  for (const b of bytes) s += b.toString(16).toUpperCase().padStart(2, "0") + " ";
  return s;
}

// `port()` is the open port while the monitor listens, else null.
export function createMonitorSend({ port }) {
  const input = $("monitor-input");
  const mode = $("monitor-mode");
  const eol = $("monitor-eol");
  const send = $("monitor-send");
  const note = $("monitor-send-note");
  const hexBox = $("monitor-hex");
  const hexView = $("monitor-hex-view");
  const hexText = document.createTextNode("");
  hexView.append(hexText);
  let sending = null;     // the write under way
  let sent = 0;

  function show() {
    send.disabled = !port() || sending !== null;
    send.dataset.sent = sent;
  }

  async function submit() {
    const open = port();
    if (!open || sending) return;
    let bytes;
    try {
      bytes = inputBytes(input.value, mode.value, eol.value);
    } catch (e) {
      input.setAttribute("aria-invalid", "true");
      note.textContent = `Not sent: ${e.message}.`;
      note.hidden = false;
      return;
    }
    input.removeAttribute("aria-invalid");
    note.hidden = true;
    if (bytes.length === 0) return;
    const writer = open.writable.getWriter();
    sending = (async () => {
      try {
        await writer.write(Uint8Array.from(bytes));
        sent += bytes.length;
        input.value = "";
      } catch (e) {
        note.textContent = `Not sent: the port failed (${e.message}).`;
        note.hidden = false;
      } finally {
        writer.releaseLock();
      }
    })();
    show();
    await sending;
    sending = null;
    show();
  }

  send.addEventListener("click", submit);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    }
  });
  hexBox.addEventListener("change", () => {
    hexView.hidden = !hexBox.checked;
  });
  hexView.hidden = !hexBox.checked;
  show();

  return {
    show,
    // Bytes that arrived, for the hex view.
    received(bytes) {
      const atEnd = hexView.scrollTop + hexView.clientHeight >= hexView.scrollHeight - 4;
      hexText.appendData(hexOf(bytes));
      if (atEnd) hexView.scrollTop = hexView.scrollHeight;
    },
    // The monitor starts afresh.
    clear() {
      hexText.data = "";
    },
    // Before the port closes: the write under way done and its writer let go.
    async release() {
      if (sending) await sending;
    },
  };
}
