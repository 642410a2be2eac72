// A stand-in for Web Serial (navigator.serial), put into the page before its own scripts.
// It keeps the API's rules that the page must follow: requestPort only with user
// activation; open once, with a baud rate; setSignals only while open; close only with both
// streams unlocked; a cancelled readable replaced by a fresh one. Opening a port raises DTR
// (as Linux does), and so does setSignals({dataTerminalReady: true}) after it was false: each
// is a board reset.
//
// Everything that happens is an event, { t, at (performance.now(), ms), n (its number) ... },
// handed at once to window.__serialStandinOut(JSON) where the test has put that binding (a
// DevTools binding: the test hears it with no WebDriver command between), which carries the
// page's bytes to the board and each reset to its reset line. deliver(base64) hands the page
// what the board sent. Nothing goes over a network.
// With window.__serialStandinMode === "none" set before it, it takes Web Serial away instead.
(() => {
  if (window.__serialStandinMode === "none") {
    delete Navigator.prototype.serial;
    delete navigator.serial;
    return;
  }
  let count = 0;
  const record = (event) => {
    const out = { ...event, at: performance.now(), n: ++count };
    if (typeof window.__serialStandinOut === "function") window.__serialStandinOut(JSON.stringify(out));
  };
  // cancel: the prompt is closed; openError: open fails as a port another program holds;
  // mute: nothing comes from the board; signature: the signature reply says another chip;
  // corrupt: the byte at this index of every page read back is flipped; stale: bytes that
  // come as DTR drops, before the board's reset (the end of what the program sent before).
  const config = { cancel: false, openError: false, mute: false, signature: null, corrupt: null, stale: null };

  const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const invalid = (what) => new DOMException(what, "InvalidStateError");
  const lostError = () => new DOMException("The device has been lost.", "NetworkError");
  const serial = new EventTarget();

  class SerialPort extends EventTarget {
    #open = false;
    #lost = false;
    #options = null;
    #dtr = false;
    #readable = null;
    #writable = null;
    #controller = null;
    #writer = null;     // the writable's controller
    #written = [];      // the last five bytes the page wrote
    #reply = null;      // the reply being altered: what it answers, and where in it the next byte is

    getInfo() {
      return { usbVendorId: 0x2341, usbProductId: 0x0043 };
    }

    async open(options) {
      if (!options || !Number.isInteger(options.baudRate) || options.baudRate <= 0)
        throw new TypeError("Failed to execute 'open' on 'SerialPort': a baud rate is required.");
      if (this.#open) throw invalid("The port is already open.");
      if (config.openError || this.#lost) throw new DOMException("Failed to open serial port.", "NetworkError");
      this.#open = true;
      this.#options = { baudRate: options.baudRate, dataBits: options.dataBits ?? 8,
                        stopBits: options.stopBits ?? 1, parity: options.parity ?? "none" };
      record({ t: "open", ...this.#options });
      this.#dtr = true;
      record({ t: "reset", why: "open" });
    }

    get readable() {
      if (!this.#open || this.#lost) return null;
      if (this.#readable === null) {
        this.#readable = new ReadableStream({
          start: (controller) => { this.#controller = controller; },
          cancel: () => { this.#readable = null; this.#controller = null; },
        });
      }
      return this.#readable;
    }

    get writable() {
      if (!this.#open || this.#lost) return null;
      if (this.#writable === null) {
        this.#writable = new WritableStream({
          start: (controller) => { this.#writer = controller; },
          write: (chunk) => {
            if (this.#lost) throw lostError();
            if (!(chunk instanceof Uint8Array)) throw new TypeError("write takes a Uint8Array");
            for (const b of chunk) this.#wrote(b);
            record({ t: "bytes", data: toBase64(chunk) });
          },
          close: () => { this.#writable = null; },
          abort: () => { this.#writable = null; },
        });
      }
      return this.#writable;
    }

    // READ_SIGN is 75 20; READ_PAGE 74 HI LO 46 20.
    #wrote(b) {
      this.#written = [...this.#written.slice(-4), b];
      const w = this.#written;
      if (w[3] === 0x75 && w[4] === 0x20) this.#reply = { to: "signature", at: 0 };
      if (w[0] === 0x74 && w[3] === 0x46 && w[4] === 0x20) this.#reply = { to: "page", at: 0 };
    }

    #alter(byte) {
      const reply = this.#reply;
      if (!reply) return byte;
      const at = reply.at++;
      if (reply.to === "signature") {
        if (at === 4) this.#reply = null;
        if (config.signature && at >= 1 && at <= 3) return config.signature[at - 1];
      } else if (at >= 1 && at <= 128) {
        if (at === 128) this.#reply = null;
        if (config.corrupt === at - 1) return byte ^ 0x01;
      }
      return byte;
    }

    async setSignals(signals = {}) {
      if (!this.#open) throw invalid("The port is closed.");
      if (this.#lost) throw lostError();
      record({ t: "signals", dtr: signals.dataTerminalReady, rts: signals.requestToSend });
      if (signals.dataTerminalReady === true && !this.#dtr) record({ t: "reset", why: "dtr" });
      if (signals.dataTerminalReady !== undefined) this.#dtr = signals.dataTerminalReady;
      if (signals.dataTerminalReady === false && config.stale) this.deliver(fromBase64(config.stale));
    }

    async close() {
      if (!this.#open) throw invalid("The port is already closed.");
      if ((this.#readable && this.#readable.locked) || (this.#writable && this.#writable.locked))
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot cancel a locked stream");
      if (this.#controller && !this.#lost) this.#controller.close();
      this.#readable = this.#writable = this.#controller = this.#writer = null;
      this.#open = false;
      this.#dtr = false;
      record({ t: "close" });
    }

    // Bytes from the board: lost while the port is closed or nobody has its readable, as
    // they would be past a real port's buffer.
    deliver(bytes) {
      if (!this.#open || this.#lost || !this.#controller || bytes.length === 0 || config.mute) return false;
      const out = Uint8Array.from(bytes, (b) => this.#alter(b));
      this.#controller.enqueue(out);
      return true;
    }

    // The cable pulled: reads and writes fail as Chromium's do, the port says "disconnect",
    // and it never opens again (a board plugged back in is a new port).
    unplug() {
      this.#lost = true;
      if (this.#controller) this.#controller.error(lostError());
      if (this.#writer) this.#writer.error(lostError());
      record({ t: "unplugged" });
      this.dispatchEvent(new Event("disconnect"));
      serial.dispatchEvent(new Event("disconnect"));
    }

    // A framing error, say: the readable errors and a fresh one takes its place.
    readError(name) {
      if (!this.#controller) return;
      this.#controller.error(new DOMException("A framing error was detected.", name));
      this.#readable = this.#controller = null;
    }

    get state() {
      return { open: this.#open, lost: this.#lost, options: this.#options };
    }
  }

  let port = new SerialPort();
  serial.requestPort = async () => {
    const active = navigator.userActivation.isActive;
    record({ t: "request", active });
    if (!active)
      throw new DOMException("Must be handling a user gesture to show a permission request.", "SecurityError");
    if (config.cancel) throw new DOMException("No port selected by the user.", "NotFoundError");
    return port;
  };
  serial.getPorts = async () => [port];
  Object.defineProperty(Navigator.prototype, "serial", { get: () => serial, configurable: true });

  window.__serialStandin = Object.freeze({
    configure(options) {
      Object.assign(config, options);
    },
    deliver(incoming) {
      port.deliver(fromBase64(incoming));
    },
    unplug() {
      port.unplug();
    },
    // The board back: a new port, which requestPort gives.
    replug() {
      port = new SerialPort();
      record({ t: "plugged" });
      serial.dispatchEvent(new Event("connect"));
    },
    readError(name) {
      port.readError(name);
    },
    // The port's state, and how many events there have been.
    state() {
      return { ...port.state, events: count };
    },
  });
})();
