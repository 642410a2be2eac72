// The Load panel's serial monitor: the held port opened at #monitor-baud after a load, the
// board reset so that the program starts afresh, what it sends shown in #monitor, and the
// port opened again when the speed changes. After each reset the boot loader has the line
// for a while: heldFor() says how much longer, until the program is heard from or the boot
// loader's time (`holds`) has passed, so that text sent meanwhile waits rather than being
// taken by the boot loader and lost.
import { createSerialBox } from "../ui/serial_box.js";
import { PORT_LOST, isLostPort, resetBoard } from "./stk500.js";

// "9600 8N2" -> the port's options.
function monitorOptions(value) {
  const [baud, frame] = value.split(" ");
  return { baudRate: Number(baud), dataBits: 8, parity: "none", stopBits: frame === "8N2" ? 2 : 1 };
}

// What the session reads shows; a framing or parity error or a break goes on with the
// port's fresh readable; a lost port is said. `current()`: whether it is still the monitor's.
async function readSession(session, { current, lost, show }) {
  for (;;) {
    let got;
    try {
      got = await session.reader.read();
    } catch (e) {
      session.reader.releaseLock();
      if (!current()) return;
      if (isLostPort(e) || !session.port.readable) {
        lost(session.port);
        return;
      }
      session.reader = session.port.readable.getReader();
      continue;
    }
    if (got.done) break;
    show(got.value);
  }
  session.reader.releaseLock();
}

/**
 * @param {object} parts
 * @param {{ box: HTMLElement, cut: HTMLElement, baud: HTMLSelectElement }} parts.elements
 * @param {ReturnType<typeof import("./port.js").createPort>} parts.port
 * @param {ReturnType<typeof import("./state.js").createLoadState>} parts.state
 * @param {() => number} parts.holds  the chosen boot loader's time after a reset, in ms
 */
export function createMonitor({ elements, port, state, holds }) {
  const { baud } = elements;
  // What arrived since the monitor last listened; of a flood its last part only.
  const box = createSerialBox({ box: elements.box, cut: elements.cut, what: "received" });
  let listening = null;  // the monitor on the held port: { port, reader, writer, speed, done }
  const monitorListeners = [];
  const byteListeners = [];
  const tell = (news) => monitorListeners.forEach((listener) => listener(news));
  const show = (bytes) => {
    // A byte after the reset is the program's: the boot loader has let go.
    if (listening && listening.letGo > 0 && listening.reset) listening.letGo = 0;
    box.append(bytes);
    for (const listener of byteListeners) listener(bytes);
  };

  // Opens `opened` at the monitor's speed and resets the board, so that the program starts
  // afresh and nothing it sends is missed; what came before the reset (the end of a run
  // that started when the boot loader was left) is dropped.
  async function listen(opened) {
    const speed = baud.value;
    try {
      await opened.open(monitorOptions(speed));
    } catch (e) {
      // Chromium says "NetworkError" also for a port that another program holds.
      throw Object.assign(new Error(e.message), { opening: true });
    }
    port.hold(opened);
    box.clear();
    const session = { port: opened, reader: opened.readable.getReader(), writer: opened.writable.getWriter(), speed,
      reset: false, letGo: 0 };
    listening = session;
    session.done = readSession(session, { current: () => listening === session, lost: port.lost, show });
    await resetBoard(opened);
    session.reset = true;
    session.letGo = performance.now() + holds();
    box.clear();
    if (listening !== session) return;
    state.port("listening", `Listening at ${speed}.`, speed);
    tell({ writer: session.writer, speed });
  }

  async function stop() {
    if (!listening) return;
    const stopped = listening;
    listening = null;
    tell(null);
    stopped.writer.releaseLock();
    await stopped.reader.cancel().catch(() => {});
    await stopped.done;
  }

  return { listen, stop, ...createFollower({ baud, port, state, listen, session: () => listening }),
    writer: () => listening?.writer ?? null,
    // Milliseconds the boot loader may still have the line (0 once the program runs).
    heldFor: () => (listening ? Math.max(0, listening.letGo - performance.now()) : 0),
    onMonitor(listener) {
      monitorListeners.push(listener);
    },
    onMonitorBytes(listener) {
      byteListeners.push(listener);
    },
  };
}

// After a failed listen, the port given back and why said; and the port always at the
// speed shown.
function createFollower({ baud, port, state, listen, session }) {
  let queued = false;

  async function notListening(opened, e, text) {
    await port.close();
    if ((isLostPort(e) && !e.opening) || port.wasLost(opened)) state.port("lost", PORT_LOST);
    else state.port("free", text);
  }

  // A change made while the port reopens is taken up after it, the newest winning.
  function followSpeed() {
    if (queued) return;
    queued = true;
    port.exclusive(async () => {
      queued = false;
      const now = session();
      if (!now || now.speed === baud.value) return;
      const opened = now.port;
      await port.close();
      state.port("reopening", `Opening the port again at ${baud.value}…`);
      try {
        await listen(opened);
      } catch (e) {
        await notListening(opened, e, `The monitor could not open the port at ${baud.value} (${e.message}).`);
      }
    });
  }

  return { notListening, followSpeed };
}
