// The Load panel: the converted file onto an Arduino board through its boot loader, over Web
// Serial, and then a serial monitor on what the program sends.
import { shownSerial } from "./display.js";
import { createMonitorSend } from "./monitor_send.js";
import { BOOT_LOADERS, LoadError, loadPages, planPages } from "./stk500.js";

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// "9600 8N2" -> the port's options.
function monitorOptions(value) {
  const [baud, frame] = value.split(" ");
  return { baudRate: Number(baud), dataBits: 8, parity: "none", stopBits: frame === "8N2" ? 2 : 1 };
}

// As avrdude does for an Arduino: DTR and RTS dropped a while, then raised, which the board's
// reset capacitor turns into a reset pulse; the boot loader then listens for a second or so.
async function resetBoard(port) {
  await port.setSignals({ dataTerminalReady: false, requestToSend: false });
  await sleep(250);
  await port.setSignals({ dataTerminalReady: true, requestToSend: true });
  await sleep(50);
}

export function avrdudeCommand(bootLoader, name) {
  return `avrdude -p m328p -c arduino -P /dev/ttyUSB0 -b ${bootLoader.baud} -U flash:w:${name}:i`;
}

export function createLoadPanel(page) {
  const chooser = $("boot-loader");
  const loadButton = $("load");
  const disconnectButton = $("disconnect");
  const state = $("load-state");
  const note = $("avrdude-note");
  const command = $("avrdude-command");
  const baudChooser = $("monitor-baud");
  const monitor = $("monitor");
  const monitorText = document.createTextNode("");
  monitor.append(monitorText);

  const serial = "serial" in navigator ? navigator.serial : null;
  let port = null;       // the open port, while loading or listening
  let listening = null;  // { reader, done } of the monitor
  let busy = false;
  let pending = false;   // a conversion has started and its result has not come
  let loadedText = "";   // what the last load did, while the state is "loaded"
  const monitorSend = createMonitorSend({ port: () => (listening && !busy ? port : null) });

  const bootLoader = () => BOOT_LOADERS[chooser.value];

  function setState(name, reason, text) {
    if (name !== "loaded") {
      delete state.dataset.pages;
      delete state.dataset.seconds;
    }
    state.dataset.state = name;
    if (reason) state.dataset.reason = reason;
    else delete state.dataset.reason;
    state.textContent = text;
  }

  // The port's state after what the last load did.
  function showPort(text) {
    if (state.dataset.state === "loaded") state.textContent = `${loadedText} ${text}`;
  }

  function showButtons() {
    const result = page.current();
    loadButton.disabled = !serial || busy || pending || !result || result.status !== 0;
    disconnectButton.disabled = !port || busy;
    monitorSend.show();
  }

  function showCommand() {
    command.textContent = avrdudeCommand(bootLoader(), page.saveName());
  }

  async function stopListening() {
    if (!listening) return;
    const { reader, done } = listening;
    listening = null;
    await reader.cancel().catch(() => {});
    await done;
    reader.releaseLock();
  }

  async function closePort() {
    await stopListening();
    if (!port) return;
    const open = port;
    port = null;
    await monitorSend.release();
    await open.close().catch(() => {});
  }

  // Opens the port at the monitor's speed and resets the board, so that the program starts
  // afresh and nothing it sends is missed; what came before the reset (the end of a run
  // that started when the boot loader was left) is dropped.
  async function listen(chosen) {
    await chosen.open(monitorOptions(baudChooser.value));
    port = chosen;
    monitorText.data = "";
    const reader = port.readable.getReader();
    const done = (async () => {
      try {
        for (;;) {
          const { value, done: ended } = await reader.read();
          if (ended) break;
          const atEnd = monitor.scrollTop + monitor.clientHeight >= monitor.scrollHeight - 4;
          monitorText.appendData(shownSerial(value));
          monitorSend.received(value);
          if (atEnd) monitor.scrollTop = monitor.scrollHeight;
        }
      } catch {
        // The port was lost (the board unplugged): what arrived stays shown.
      }
    })();
    listening = { reader, done };
    await resetBoard(port);
    monitorText.data = "";
    monitorSend.clear();
  }

  async function load() {
    const result = page.current();
    if (!serial || busy || !result || result.status !== 0) return;
    const chosenLoader = bootLoader();
    // What needs no port is checked first: a refused file asks for none.
    let plan;
    try {
      plan = planPages(result.stdout, chosenLoader);
    } catch (e) {
      if (!(e instanceof LoadError)) throw e;
      setState("failed", e.reason, e.message);
      return;
    }
    // Still within the click's user activation, which requestPort needs.
    const asked = serial.requestPort();
    busy = true;
    showButtons();
    setState("loading", null, "Choose the board's serial port.");
    let chosen;
    try {
      chosen = await asked;
    } catch {
      busy = false;
      showButtons();
      setState("failed", "cancelled", "No port was chosen: nothing was loaded.");
      return;
    }
    await closePort();
    try {
      await chosen.open({ baudRate: chosenLoader.baud });
    } catch (e) {
      busy = false;
      showButtons();
      setState("failed", "open", `The port would not open (${e.message}). Another program ` +
        "(a serial monitor, the Arduino IDE, avrdude) or another tab may have it: close it, " +
        "or unplug the board and plug it in again.");
      return;
    }
    port = chosen;
    let done;
    try {
      setState("loading", null, `Resetting the board into ${chosenLoader.label}…`);
      await resetBoard(port);
      done = await loadPages(port.readable, port.writable, plan, chosenLoader, {
        onProgress(n, total) {
          setState("loading", null, `Writing and reading back page ${n} of ${total}…`);
        },
      });
    } catch (e) {
      await closePort();
      busy = false;
      showButtons();
      if (e instanceof LoadError) setState("failed", e.reason, e.message);
      else setState("failed", "no-answer", `The port failed while loading (${e.message}): check the cable.`);
      return;
    }
    const open = port;
    port = null;
    await open.close().catch(() => {});
    state.dataset.pages = done.pages;
    state.dataset.seconds = done.seconds.toFixed(3);
    loadedText = `Loaded through ${chosenLoader.label}: ${done.pages} page${done.pages === 1 ? "" : "s"} ` +
      `of 128 bytes (${done.bytes} bytes, ${done.fileBytes} of them set by the file, the rest 0xFF) ` +
      `in ${done.seconds.toFixed(2)} s, each read back the same. The rest of the flash keeps what ` +
      "it held.";
    setState("loaded", null, loadedText);
    try {
      await listen(open);
      showPort(`Listening at ${baudChooser.value}.`);
    } catch (e) {
      await closePort();
      showPort(`The monitor could not open the port again (${e.message}).`);
    }
    busy = false;
    showButtons();
  }

  // A new speed listens anew, from the program's start.
  async function changeSpeed() {
    if (!port || busy) return;
    const open = port;
    busy = true;
    showButtons();
    await closePort();
    try {
      await listen(open);
      showPort(`Listening at ${baudChooser.value}.`);
    } catch (e) {
      await closePort();
      showPort(`The monitor could not open the port at ${baudChooser.value} (${e.message}).`);
    }
    busy = false;
    showButtons();
  }

  chooser.addEventListener("change", () => {
    baudChooser.value = bootLoader().monitor;
    showCommand();
  });
  loadButton.addEventListener("click", () => {
    load();
  });
  disconnectButton.addEventListener("click", async () => {
    busy = true;
    showButtons();
    await closePort();
    showPort("Disconnected: the port is free for other programs.");
    busy = false;
    showButtons();
  });
  baudChooser.addEventListener("change", changeSpeed);
  // Closing the page gives the port back at once.
  window.addEventListener("pagehide", () => {
    closePort();
  });
  page.onChange(() => {
    pending = true;
    showButtons();
  });

  baudChooser.value = bootLoader().monitor;
  showCommand();
  if (serial) {
    setState("idle", null, "Not loaded yet.");
  } else {
    note.hidden = false;
    setState("failed", "no-serial", "This browser has no Web Serial, so the page cannot load the " +
      "file itself. Save it and load it with avrdude, as below.");
  }
  showButtons();

  return {
    update() {
      pending = false;
      showCommand();
      showButtons();
    },
  };
}
