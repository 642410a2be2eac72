// The load itself: the file's pages planned, the board's port chosen, the board reset into
// its boot loader, the pages written and read back (stk500.js), and the monitor started.
// `parts` below is the panel's { port, monitor, state } (port.js, monitor.js, state.js).
import { LoadError, PORT_LOST, isLostPort, loadPages, planPages, resetBoard } from "./stk500.js";

const NOT_OPEN = "Another program (a serial monitor, the Arduino IDE, avrdude) or another tab may " +
  "have it: close it, or unplug the board and plug it in again.";

function loadedText(bootLoader, done) {
  return `Loaded through ${bootLoader.label}: ${done.pages} ` +
    `page${done.pages === 1 ? "" : "s"} of 128 bytes (${done.bytes} bytes, ${done.fileBytes} of ` +
    `them set by the file, the rest 0xFF) in ${done.seconds.toFixed(2)} s, each read back the ` +
    "same. The rest of the flash keeps what it held.";
}

// The plan of `result`'s file for `bootLoader`, or null with the refusal said: what needs no
// port is checked first, so that a refused file asks for none.
function plan({ state }, result, bootLoader) {
  try {
    return planPages(result.stdout, bootLoader);
  } catch (e) {
    if (!(e instanceof LoadError)) throw e;
    state.set("failed", e.reason, e.message);
    return null;
  }
}

// After the port's prompt was dismissed: an earlier load stands, and the monitor goes on.
function cancelled({ state }, before) {
  if (before.state !== "loaded") {
    state.set("failed", "cancelled", "No port was chosen: nothing was loaded.");
    return;
  }
  state.loaded(before.text, before.pages, before.seconds);
  state.aside("No port was chosen: nothing new was loaded.");
}

function failed({ port, state }, chosen, e) {
  if (port.wasLost(chosen) || isLostPort(e) || (e instanceof LoadError && e.reason === "unplugged")) {
    state.set("failed", "unplugged", PORT_LOST);
    state.port("lost");
    return;
  }
  if (e instanceof LoadError) state.set("failed", e.reason, e.message);
  else state.set("failed", "no-answer", `The port failed while loading (${e.message}): check the cable.`);
  state.port("free");
}

// The plan through `chosen`, which is opened at the boot loader's speed and held; then the
// monitor on it.
async function loadThrough(parts, chosen, bootLoader, planned) {
  const { port, monitor, state } = parts;
  await port.close();
  state.port(null);
  try {
    await chosen.open({ baudRate: bootLoader.baud });
  } catch (e) {
    state.set("failed", "open", `The port would not open (${e.message}). ${NOT_OPEN}`);
    return;
  }
  port.hold(chosen);
  let done;
  try {
    state.set("loading", null, `Resetting the board into ${bootLoader.label}…`);
    await resetBoard(chosen);
    done = await loadPages(chosen.readable, chosen.writable, planned, bootLoader, {
      onProgress(n, total) {
        state.set("loading", null, `Writing and reading back page ${n} of ${total}…`);
      },
    });
  } catch (e) {
    await port.close();
    failed(parts, chosen, e);
    return;
  }
  await port.close();
  state.loaded(loadedText(bootLoader, done), done.pages, done.seconds.toFixed(3));
  try {
    await monitor.listen(chosen);
  } catch (e) {
    await monitor.notListening(chosen, e, `The monitor could not open the port again (${e.message}).`);
  }
}

/**
 * Load pressed: the port is asked for at once, within the press's user activation.
 * @param {object} parts
 * @param {ReturnType<typeof import("./port.js").createPort>} parts.port
 * @param {ReturnType<typeof import("./monitor.js").createMonitor>} parts.monitor
 * @param {ReturnType<typeof import("./state.js").createLoadState>} parts.state
 * @param {import("../main.js").Result} result  a converted file, status 0
 * @param {object} bootLoader  one of stk500.js's BOOT_LOADERS
 * @param {Serial} serial
 * @param {(loading: boolean) => void} onLoading  from the press until the load has ended,
 *   its prompt included
 */
export async function pressLoad(parts, result, bootLoader, serial, onLoading) {
  const planned = plan(parts, result, bootLoader);
  if (!planned) return;
  const asked = serial.requestPort();
  onLoading(true);
  const before = parts.state.kept();
  parts.state.set("loading", null, "Choose the board's serial port.");
  let chosen;
  try {
    chosen = await asked;
  } catch {
    onLoading(false);
    cancelled(parts, before);
    return;
  }
  try {
    await parts.port.exclusive(() => loadThrough(parts, chosen, bootLoader, planned));
  } finally {
    onLoading(false);
  }
}
