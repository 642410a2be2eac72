// The Load panel's monitor sends too: text or hex bytes, with a line ending, to the board
// through the writer of the port the monitor listens on (the Load panel's, which it lets go
// before the port closes), and shows what arrives as hex bytes beside the text. Text sent
// while the boot loader still has the line after a reset waits until it lets go, and the
// note says so.
import { $ } from "../ui/dom.js";
import { hexDigits } from "../ui/display.js";
import { createSendBox } from "../ui/send_box.js";
import { createSerialBox } from "../ui/serial_box.js";

function hexOf(bytes) {
  let s = "";
  for (const b of bytes) s += hexDigits(b, 2) + " ";
  return s;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `monitor` is the Load panel: monitorWriter(), monitorHeldFor(), onMonitor(listener),
// onMonitorBytes(listener).
export function createMonitorSend(monitor) {
  const send = /** @type {HTMLButtonElement} */ ($("monitor-send"));
  const hexBox = /** @type {HTMLInputElement} */ ($("monitor-hex"));
  const hexView = $("monitor-hex-view");
  // Of a flood, the last part only, cut where the monitor's text is.
  const hex = createSerialBox({ box: hexView, format: hexOf });
  let writing = false;
  let sent = 0;

  function show() {
    send.disabled = !monitor.monitorWriter() || writing;
    send.dataset.sent = String(sent);
  }

  // Until the boot loader lets go of the line; false when the monitor stopped meanwhile.
  async function letGo(writer) {
    if (monitor.monitorHeldFor() <= 0) return true;
    send.dataset.held = "yes";
    box.showNote(`Held back until the boot loader lets go: after a reset it takes what is sent ` +
      `for about a second, and that would be lost. It goes as soon as the program runs.`);
    for (let ms = monitor.monitorHeldFor(); ms > 0 && monitor.monitorWriter() === writer; ms = monitor.monitorHeldFor())
      await sleep(Math.min(ms, 50));
    delete send.dataset.held;
    if (monitor.monitorWriter() === writer) {
      box.hideNote();
      return true;
    }
    box.showNote("Not sent: the monitor stopped listening while the boot loader had the line.");
    return false;
  }

  async function deliver(bytes) {
    const writer = monitor.monitorWriter();
    writing = true;
    show();
    if (!(await letGo(writer))) {
      writing = false;
      show();
      return false;
    }
    let done = true;
    try {
      await writer.write(Uint8Array.from(bytes));
      sent += bytes.length;
    } catch (e) {
      // The monitor stopped (Disconnect, a new speed, the board unplugged) during the write.
      box.showNote(`Not sent: the monitor stopped listening (${e.message}).`);
      done = false;
    }
    writing = false;
    show();
    return done;
  }

  const box = createSendBox({
    input: /** @type {HTMLInputElement} */ ($("monitor-input")),
    mode: /** @type {HTMLSelectElement} */ ($("monitor-mode")),
    eol: /** @type {HTMLSelectElement} */ ($("monitor-eol")),
    send, note: $("monitor-send-note"),
  }, {
    ready: () => !!monitor.monitorWriter() && !writing,
    deliver,
  });
  hexBox.addEventListener("change", () => {
    hexView.hidden = !hexBox.checked;
  });
  hexView.hidden = !hexBox.checked;
  // Each time the monitor listens anew, the hex view starts afresh with the text.
  monitor.onMonitor((news) => {
    if (news) hex.clear();
    show();
  });
  monitor.onMonitorBytes((bytes) => hex.append(bytes));
  show();
}
