// The Load panel's monitor sends too: text or hex bytes, with a line ending, to the board
// through the writer of the port the monitor listens on (the Load panel's, which it lets go
// before the port closes), and shows what arrives as hex bytes beside the text.
import { cutFrom } from "../ui/display.js";
import { fieldBytes } from "../run/serial_input.js";

const $ = (id) => document.getElementById(id);

function hexOf(bytes) {
  let s = "";
  for (const b of bytes) s += b.toString(16).toUpperCase().padStart(2, "0") + " ";
  return s;
}

// `monitor` is the Load panel: monitorWriter(), onMonitor(listener), onMonitorBytes(listener).
export function createMonitorSend(monitor) {
  const input = $("monitor-input");
  const mode = $("monitor-mode");
  const eol = $("monitor-eol");
  const send = $("monitor-send");
  const note = $("monitor-send-note");
  const hexBox = $("monitor-hex");
  const hexView = $("monitor-hex-view");
  const hexText = document.createTextNode("");
  hexView.append(hexText);
  let writing = false;
  let sent = 0;

  function show() {
    send.disabled = !monitor.monitorWriter() || writing;
    send.dataset.sent = sent;
  }

  async function submit() {
    const writer = monitor.monitorWriter();
    if (!writer || writing) return;
    const bytes = fieldBytes(input, mode, eol, note);
    if (!bytes || bytes.length === 0) return;
    writing = true;
    show();
    try {
      await writer.write(Uint8Array.from(bytes));
      sent += bytes.length;
      input.value = "";
    } catch (e) {
      // The monitor stopped (Disconnect, a new speed, the board unplugged) during the write.
      note.textContent = `Not sent: the monitor stopped listening (${e.message}).`;
      note.hidden = false;
    }
    writing = false;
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
  // Of a flood, the last part only, as the monitor's text (display.js): `from` the first byte
  // shown of the `total` since it listened, three characters each.
  let hex = { from: 0, total: 0 };
  // Each time the monitor listens anew, the hex view starts afresh with the text.
  monitor.onMonitor((news) => {
    if (news) {
      hexText.data = "";
      hex = { from: 0, total: 0 };
      delete hexView.dataset.from;
    }
    show();
  });
  monitor.onMonitorBytes((bytes) => {
    const atEnd = hexView.scrollTop + hexView.clientHeight >= hexView.scrollHeight - 4;
    hex.total += bytes.length;
    const from = cutFrom(hex.from, hex.total);
    if (from === hex.from) hexText.appendData(hexOf(bytes));
    else {
      const text = hexOf(bytes.subarray(Math.max(0, bytes.length - (hex.total - from))));
      hexText.data = hexText.data.slice(hexText.data.length - 3 * (hex.total - from) + text.length) + text;
      hex.from = from;
      hexView.dataset.from = from;
    }
    if (atEnd) hexView.scrollTop = hexView.scrollHeight;
  });
  show();
}
