// The Load panel's port: the one it holds open (for a load, then the monitor), its work one
// piece at a time in the order asked for, and the board unplugged.
import { PORT_LOST } from "./stk500.js";

/**
 * @param {object} hooks
 * @param {() => Promise<void>} hooks.beforeClose  lets go of the port's streams (the monitor's)
 * @param {(working: boolean) => void} hooks.onWork  port work starts or ends
 * @param {(kind: string, text: string) => void} hooks.onLost  says the held port went away
 */
export function createPort({ beforeClose, onWork, onLost }) {
  let held = null;       // the open port, while loading or listening
  let working = false;   // port work under way (a load, a reopen, Disconnect)
  let lock = Promise.resolve();
  const lostPorts = new WeakSet();
  const watched = new WeakSet();

  // Port work, one at a time, in the order asked for.
  function exclusive(work) {
    const run = lock.then(async () => {
      working = true;
      onWork(true);
      try {
        return await work();
      } finally {
        working = false;
        onWork(false);
      }
    });
    lock = run.catch(() => {});
    return run;
  }

  async function close() {
    await beforeClose();
    if (!held) return;
    const open = held;
    held = null;
    await open.close().catch(() => {});
  }

  // The board unplugged: said, and the panel ready for Load once it is back.
  function lost(port) {
    lostPorts.add(port);
    exclusive(async () => {
      if (port !== held) return; // a load that had it has said so already
      await close();
      onLost("lost", PORT_LOST);
    });
  }

  return {
    exclusive,
    close,
    lost,
    get held() {
      return held;
    },
    get working() {
      return working;
    },
    /** Whether `port` went away since it was first held. */
    wasLost: (port) => lostPorts.has(port),
    /** An opened port, held until close(). */
    hold(port) {
      held = port;
      if (watched.has(port)) return;
      watched.add(port);
      port.addEventListener("disconnect", () => lost(port));
    },
  };
}
