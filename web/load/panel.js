// The Load panel: the converted file onto an Arduino board through its boot loader, over Web
// Serial, and then a serial monitor on what the program sends. Its parts: the state line
// (state.js), the port and its lock (port.js), the load (loading.js), the monitor
// (monitor.js); the monitor's send box is monitor_send.js.
//
// For a module that sends on the monitor's port (the monitor's send box), the panel gives:
//   monitorWriter()     the writer of the port the monitor listens on, or null. It stays the
//                       panel's: write through it, never release or close it.
//   monitorHeldFor()    the milliseconds the boot loader may still have the line after the
//                       monitor's reset (0 once the program is heard from or its time passed):
//                       what is written sooner the boot loader takes.
//   onMonitor(listener) listener({ writer, speed }) each time the monitor starts listening
//                       (after the board's reset, so that what is sent reaches the new run),
//                       listener(null) just before it stops (Disconnect, a new speed, a load,
//                       the port lost); a write begun before then may fail, and nothing may
//                       be written through the old writer after it.
//   onMonitorBytes(listener)  listener(bytes) with each chunk the monitor shows (its hex view).
import { $ } from "../ui/dom.js";
import { pressLoad } from "./loading.js";
import { createMonitor } from "./monitor.js";
import { createPort } from "./port.js";
import { createLoadState } from "./state.js";
import { BOOT_LOADERS } from "./stk500.js";

export function avrdudeCommand(bootLoader, name) {
  return `avrdude -p m328p -c arduino -P /dev/ttyUSB0 -b ${bootLoader.baud} -U flash:w:${name}:i`;
}

// What the panel says before anything is done: without Web Serial, that avrdude can load
// the saved file.
function showStart(state, serial) {
  if (serial) {
    state.set("idle", null, "Not loaded yet.");
    return;
  }
  $("avrdude-note").hidden = false;
  state.set("failed", "no-serial", "This browser has no Web Serial, so the page cannot load the " +
    "file itself. Save it and load it with avrdude, as below.");
}

/** @param {import("../main.js").Page} page */
export function createLoadPanel(page) {
  const chooser = /** @type {HTMLSelectElement} */ ($("boot-loader"));
  const loadButton = /** @type {HTMLButtonElement} */ ($("load"));
  const disconnectButton = /** @type {HTMLButtonElement} */ ($("disconnect"));
  const baud = /** @type {HTMLSelectElement} */ ($("monitor-baud"));
  const serial = "serial" in navigator ? navigator.serial : null;
  let loading = false;   // from Load's press until the load has ended, its prompt included
  let pending = false;   // a conversion has started and its result has not come
  const state = createLoadState($("load-state"));
  const port = createPort({ beforeClose: () => monitor.stop(), onWork: showButtons, onLost: state.port });
  const monitor = createMonitor({ elements: { box: $("monitor"), cut: $("monitor-cut"), baud }, port, state,
    holds: () => bootLoader().holds });
  const onLoading = (now) => {
    loading = now;
    showButtons();
  };
  const bootLoader = () => BOOT_LOADERS[chooser.value];

  function showButtons() {
    state.busy(loading || port.working);
    const result = page.current();
    loadButton.disabled = !serial || loading || port.working || pending || !result || result.status !== 0;
    disconnectButton.disabled = !port.held || loading || port.working;
  }

  const showCommand = () => {
    $("avrdude-command").textContent = avrdudeCommand(bootLoader(), page.saveName());
  };

  chooser.addEventListener("change", () => {
    baud.value = bootLoader().monitor;
    showCommand();
    monitor.followSpeed();
  });
  loadButton.addEventListener("click", () => {
    const result = page.current();
    if (!serial || loading || port.working || !result || result.status !== 0) return;
    pressLoad({ port, monitor, state }, result, bootLoader(), serial, onLoading);
  });
  disconnectButton.addEventListener("click", () => {
    if (!port.held || loading || port.working) return;
    port.exclusive(async () => {
      await port.close();
      state.port("free", "Disconnected: the port is free for other programs.");
    });
  });
  baud.addEventListener("change", monitor.followSpeed);
  // Closing the page gives the port back at once.
  window.addEventListener("pagehide", () => {
    port.close();
  });
  page.onChange(() => {
    pending = true;
    showButtons();
  });

  baud.value = bootLoader().monitor;
  showCommand();
  showStart(state, serial);
  showButtons();

  return {
    update() {
      pending = false;
      showCommand();
      showButtons();
    },
    monitorWriter: monitor.writer,
    monitorHeldFor: monitor.heldFor,
    onMonitor: monitor.onMonitor,
    onMonitorBytes: monitor.onMonitorBytes,
  };
}
