// The Load panel: the converted file onto an Arduino board through its boot loader, over Web
// Serial, and then a serial monitor on what the program sends.
//
// For a module that sends on the monitor's port (the monitor's send box), the panel gives:
//   monitorWriter()     the writer of the port the monitor listens on, or null. It stays the
//                       panel's: write through it, never release or close it.
//   onMonitor(listener) listener({ writer, speed }) each time the monitor starts listening
//                       (after the board's reset, so that what is sent reaches the new run),
//                       listener(null) just before it stops (Disconnect, a new speed, a load,
//                       the port lost); a write begun before then may fail, and nothing may
//                       be written through the old writer after it.
//   onMonitorBytes(listener)  listener(bytes) with each chunk the monitor shows (its hex view).
import { cutFrom, cutNote, shownSerial } from "../ui/display.js";
import { BOOT_LOADERS, LoadError, PORT_LOST, isLostPort, loadPages, planPages, resetBoard } from "./stk500.js";

const $ = (id) => document.getElementById(id);
const BLOCK_CHARS = 4096;  // of the monitor's text, about this much in each block

// "9600 8N2" -> the port's options.
function monitorOptions(value) {
  const [baud, frame] = value.split(" ");
  return { baudRate: Number(baud), dataBits: 8, parity: "none", stopBits: frame === "8N2" ? 2 : 1 };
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
  const monitorCut = $("monitor-cut");
  // What the monitor shows, as Run's serial box (display.js): of the `total` bytes since it
  // last listened, those from byte `from` on, held in `kept`; of a flood its last part only.
  let shown = { from: 0, total: 0, kept: [] };

  const serial = "serial" in navigator ? navigator.serial : null;
  let held = null;       // the open port, while loading or listening
  let listening = null;  // the monitor on `held`: { port, reader, writer, speed, done }
  let loading = false;   // from Load's click until the load has ended, its prompt included
  let working = false;   // port work under way (a load, a reopen, Disconnect)
  let pending = false;   // a conversion has started and its result has not come
  let speedQueued = false;
  let lock = Promise.resolve();
  const lostPorts = new WeakSet();
  const watched = new WeakSet();
  const monitorListeners = [];
  const byteListeners = [];
  // The state's text: what was done, a word on the last press, and the port's state.
  let mainText = "";
  let aside = "";
  let portText = "";

  const bootLoader = () => BOOT_LOADERS[chooser.value];

  function render() {
    state.textContent = [mainText, aside, portText].filter(Boolean).join(" ");
  }

  function setState(name, reason, text) {
    if (name !== "loaded") {
      delete state.dataset.pages;
      delete state.dataset.seconds;
    }
    state.dataset.state = name;
    if (reason) state.dataset.reason = reason;
    else delete state.dataset.reason;
    mainText = text;
    aside = "";
    render();
  }

  // kind: "listening" (with the speed the port is open at), "reopening", "free", "lost", or
  // null while a load has the port.
  function setPort(kind, text = "", speed = null) {
    if (kind) state.dataset.port = kind;
    else delete state.dataset.port;
    if (speed) state.dataset.speed = speed;
    else delete state.dataset.speed;
    portText = text;
    aside = "";
    render();
  }

  // The state is a live region: while a load or other port work goes on it is busy, so
  // that what is heard is where the work ends, not each page on the way.
  function showButtons() {
    if (loading || working) state.setAttribute("aria-busy", "true");
    else state.removeAttribute("aria-busy");
    const result = page.current();
    loadButton.disabled = !serial || loading || working || pending || !result || result.status !== 0;
    disconnectButton.disabled = !held || loading || working;
  }

  function showCommand() {
    command.textContent = avrdudeCommand(bootLoader(), page.saveName());
  }

  // Port work, one at a time, in the order asked for.
  function exclusive(work) {
    const run = lock.then(async () => {
      working = true;
      showButtons();
      try {
        return await work();
      } finally {
        working = false;
        showButtons();
      }
    });
    lock = run.catch(() => {});
    return run;
  }

  function watch(port) {
    if (watched.has(port)) return;
    watched.add(port);
    port.addEventListener("disconnect", () => portLost(port));
  }

  // The board unplugged: said, and the panel ready for Load once it is back.
  function portLost(port) {
    lostPorts.add(port);
    exclusive(async () => {
      if (port !== held) return; // a load that had it has said so already
      await closeHeld();
      setPort("lost", PORT_LOST);
    });
  }

  function tellMonitor(news) {
    for (const listener of monitorListeners) listener(news);
  }

  async function stopListening() {
    if (!listening) return;
    const stopped = listening;
    listening = null;
    tellMonitor(null);
    stopped.writer.releaseLock();
    await stopped.reader.cancel().catch(() => {});
    await stopped.done;
  }

  async function closeHeld() {
    await stopListening();
    if (!held) return;
    const open = held;
    held = null;
    await open.close().catch(() => {});
  }

  // The monitor's text in blocks of whole lines, so that an append lays out its last block
  // only, not all that is kept; `live` is the last block's text.
  let live = null;
  function newBlock() {
    const block = document.createElement("span");
    block.className = "serial-block";
    live = document.createTextNode("");
    block.append(live);
    monitor.append(block);
  }
  function addText(text) {
    for (let at = 0; at < text.length; ) {
      if (!live) newBlock();
      const room = BLOCK_CHARS - live.length;
      // The block ends at the last line feed that fits, or else at the first one.
      let lf = text.length - at <= room ? -1 : text.lastIndexOf("\n", at + room - 1);
      if (lf < at && text.length - at > room) lf = text.indexOf("\n", at);
      if (lf < at) {
        live.appendData(at === 0 ? text : text.slice(at));
        return;
      }
      live.appendData(text.slice(at, lf + 1));
      live = null;
      at = lf + 1;
    }
  }
  function setText(text) {
    monitor.replaceChildren();
    live = null;
    addText(text);
  }

  function clearMonitor() {
    shown = { from: 0, total: 0, kept: [] };
    setText("");
    monitorCut.hidden = true;
    monitorCut.textContent = "";
    delete monitor.dataset.from;
  }

  function showMonitor(bytes) {
    shown.total += bytes.length;
    shown.kept.push(bytes);
    const from = cutFrom(shown.from, shown.total);
    if (from === shown.from) {
      addText(shownSerial(bytes));
      return;
    }
    // Only the last total - from bytes stay, gathered from the end of what was kept.
    const tail = new Uint8Array(shown.total - from);
    let end = tail.length;
    for (let i = shown.kept.length - 1; i >= 0 && end > 0; i--) {
      const chunk = shown.kept[i];
      const take = Math.min(chunk.length, end);
      tail.set(chunk.subarray(chunk.length - take), end - take);
      end -= take;
    }
    shown.from = from;
    shown.kept = [tail];
    setText(shownSerial(tail));
    monitor.dataset.from = from;
    monitorCut.textContent = cutNote(from, "received");
    monitorCut.hidden = false;
  }

  // What the monitor reads shows; a framing or parity error or a break goes on with the
  // port's fresh readable; a lost port is said.
  async function readMonitor(session) {
    for (;;) {
      let got;
      try {
        got = await session.reader.read();
      } catch (e) {
        session.reader.releaseLock();
        if (listening !== session) return;
        if (isLostPort(e) || !session.port.readable) {
          portLost(session.port);
          return;
        }
        session.reader = session.port.readable.getReader();
        continue;
      }
      if (got.done) break;
      const atEnd = monitor.scrollTop + monitor.clientHeight >= monitor.scrollHeight - 4;
      showMonitor(got.value);
      for (const listener of byteListeners) listener(got.value);
      if (atEnd) monitor.scrollTop = monitor.scrollHeight;
    }
    session.reader.releaseLock();
  }

  // Opens the port at the monitor's speed and resets the board, so that the program starts
  // afresh and nothing it sends is missed; what came before the reset (the end of a run
  // that started when the boot loader was left) is dropped.
  async function listen(port) {
    const speed = baudChooser.value;
    try {
      await port.open(monitorOptions(speed));
    } catch (e) {
      // Chromium says "NetworkError" also for a port that another program holds.
      throw Object.assign(new Error(e.message), { opening: true });
    }
    held = port;
    watch(port);
    clearMonitor();
    const session = { port, reader: port.readable.getReader(), writer: port.writable.getWriter(), speed };
    listening = session;
    session.done = readMonitor(session);
    await resetBoard(port);
    clearMonitor();
    if (listening !== session) return;
    setPort("listening", `Listening at ${speed}.`, speed);
    tellMonitor({ writer: session.writer, speed });
  }

  // After a failed listen on `port`: the port given back, and why said.
  async function notListening(port, e, text) {
    await closeHeld();
    if ((isLostPort(e) && !e.opening) || lostPorts.has(port)) setPort("lost", PORT_LOST);
    else setPort("free", text);
  }

  // The port always at the speed shown: a change made while the port reopens is taken up
  // after it, the newest winning.
  function followSpeed() {
    if (speedQueued) return;
    speedQueued = true;
    exclusive(async () => {
      speedQueued = false;
      if (!listening || listening.speed === baudChooser.value) return;
      const port = listening.port;
      await closeHeld();
      setPort("reopening", `Opening the port again at ${baudChooser.value}…`);
      try {
        await listen(port);
      } catch (e) {
        await notListening(port, e, `The monitor could not open the port at ${baudChooser.value} (${e.message}).`);
      }
    });
  }

  async function load() {
    const result = page.current();
    if (!serial || loading || working || !result || result.status !== 0) return;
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
    loading = true;
    showButtons();
    const before = { ...state.dataset, mainText };
    setState("loading", null, "Choose the board's serial port.");
    let chosen;
    try {
      chosen = await asked;
    } catch {
      loading = false;
      showButtons();
      if (before.state !== "loaded") {
        setState("failed", "cancelled", "No port was chosen: nothing was loaded.");
        return;
      }
      // The earlier load stands, and the monitor goes on.
      setState("loaded", null, before.mainText);
      state.dataset.pages = before.pages;
      state.dataset.seconds = before.seconds;
      aside = "No port was chosen: nothing new was loaded.";
      render();
      return;
    }
    try {
      await exclusive(() => loadThrough(chosen, chosenLoader, plan));
    } finally {
      loading = false;
      showButtons();
    }
  }

  async function loadThrough(chosen, chosenLoader, plan) {
    await closeHeld();
    setPort(null);
    try {
      await chosen.open({ baudRate: chosenLoader.baud });
    } catch (e) {
      setState("failed", "open", `The port would not open (${e.message}). Another program ` +
        "(a serial monitor, the Arduino IDE, avrdude) or another tab may have it: close it, " +
        "or unplug the board and plug it in again.");
      return;
    }
    held = chosen;
    watch(chosen);
    let done;
    try {
      setState("loading", null, `Resetting the board into ${chosenLoader.label}…`);
      await resetBoard(chosen);
      done = await loadPages(chosen.readable, chosen.writable, plan, chosenLoader, {
        onProgress(n, total) {
          setState("loading", null, `Writing and reading back page ${n} of ${total}…`);
        },
      });
    } catch (e) {
      await closeHeld();
      if (lostPorts.has(chosen) || isLostPort(e) || (e instanceof LoadError && e.reason === "unplugged")) {
        setState("failed", "unplugged", PORT_LOST);
        setPort("lost");
      } else {
        if (e instanceof LoadError) setState("failed", e.reason, e.message);
        else setState("failed", "no-answer", `The port failed while loading (${e.message}): check the cable.`);
        setPort("free");
      }
      return;
    }
    await closeHeld();
    setState("loaded", null, `Loaded through ${chosenLoader.label}: ${done.pages} ` +
      `page${done.pages === 1 ? "" : "s"} of 128 bytes (${done.bytes} bytes, ${done.fileBytes} of ` +
      `them set by the file, the rest 0xFF) in ${done.seconds.toFixed(2)} s, each read back the ` +
      "same. The rest of the flash keeps what it held.");
    state.dataset.pages = done.pages;
    state.dataset.seconds = done.seconds.toFixed(3);
    try {
      await listen(chosen);
    } catch (e) {
      await notListening(chosen, e, `The monitor could not open the port again (${e.message}).`);
    }
  }

  chooser.addEventListener("change", () => {
    baudChooser.value = bootLoader().monitor;
    showCommand();
    followSpeed();
  });
  loadButton.addEventListener("click", () => {
    load();
  });
  disconnectButton.addEventListener("click", () => {
    if (!held || loading || working) return;
    exclusive(async () => {
      await closeHeld();
      setPort("free", "Disconnected: the port is free for other programs.");
    });
  });
  baudChooser.addEventListener("change", followSpeed);
  // Closing the page gives the port back at once.
  window.addEventListener("pagehide", () => {
    closeHeld();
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
    monitorWriter: () => listening?.writer ?? null,
    onMonitor(listener) {
      monitorListeners.push(listener);
    },
    onMonitorBytes(listener) {
      byteListeners.push(listener);
    },
  };
}
