// A stand-in for Web Serial (navigator.serial), put into the page before its own scripts.
// It keeps the API's rules that the page must follow: requestPort only with user
// activation; open once, with a baud rate; setSignals only while open; close only with both
// streams unlocked; a cancelled readable replaced by a fresh one. Opening a port raises DTR
// (as Linux does), and so does setSignals({dataTerminalReady: true}) after it was false: each
// is a board reset.
//
// The test carries the bytes: exchange(base64, ms) hands the page what the board sent and
// resolves to everything that happened since the last call, in order; when it handed bytes
// over, it first waits up to `ms` for the page's answer to them, so that one exchange is one
// round trip. Nothing goes over a network.
// With window.__serialStandinMode === "none" set before it, it takes Web Serial away instead.
(() => {
  if (window.__serialStandinMode === "none") {
    delete Navigator.prototype.serial;
    delete navigator.serial;
    return;
  }
  const events = [];  // what happened, in order: the test reads and empties it
  let waiting = null; // an exchange waiting for the page to do something
  const record = (event) => {
    events.push(event);
    if (waiting) waiting();
  };
  const config = { cancel: false, signature: null };
  const READ_SIGN = [0x75, 0x20];

  const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const invalid = (what) => new DOMException(what, "InvalidStateError");

  class SerialPort extends EventTarget {
    #open = false;
    #options = null;
    #dtr = false;
    #readable = null;
    #writable = null;
    #controller = null;
    #written = [];      // the last two bytes the page wrote
    #altering = -1;     // where in the signature reply the next byte from the board is

    getInfo() {
      return { usbVendorId: 0x2341, usbProductId: 0x0043 };
    }

    async open(options) {
      if (!options || !Number.isInteger(options.baudRate) || options.baudRate <= 0)
        throw new TypeError("Failed to execute 'open' on 'SerialPort': a baud rate is required.");
      if (this.#open) throw invalid("The port is already open.");
      this.#open = true;
      this.#options = { baudRate: options.baudRate, dataBits: options.dataBits ?? 8,
                        stopBits: options.stopBits ?? 1, parity: options.parity ?? "none" };
      record({ t: "open", ...this.#options });
      this.#dtr = true;
      record({ t: "reset", why: "open" });
    }

    get readable() {
      if (!this.#open) return null;
      if (this.#readable === null) {
        this.#readable = new ReadableStream({
          start: (controller) => { this.#controller = controller; },
          cancel: () => { this.#readable = null; this.#controller = null; },
        });
      }
      return this.#readable;
    }

    get writable() {
      if (!this.#open) return null;
      if (this.#writable === null) {
        this.#writable = new WritableStream({
          write: (chunk) => {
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

    #wrote(b) {
      this.#written = [this.#written[this.#written.length - 1], b];
      if (this.#written[0] === READ_SIGN[0] && this.#written[1] === READ_SIGN[1]) this.#altering = 0;
    }

    async setSignals(signals = {}) {
      if (!this.#open) throw invalid("The port is closed.");
      record({ t: "signals", dtr: signals.dataTerminalReady, rts: signals.requestToSend });
      if (signals.dataTerminalReady === true && !this.#dtr) record({ t: "reset", why: "dtr" });
      if (signals.dataTerminalReady !== undefined) this.#dtr = signals.dataTerminalReady;
    }

    async close() {
      if (!this.#open) throw invalid("The port is already closed.");
      if ((this.#readable && this.#readable.locked) || (this.#writable && this.#writable.locked))
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot cancel a locked stream");
      if (this.#controller) this.#controller.close();
      this.#readable = this.#writable = this.#controller = null;
      this.#open = false;
      this.#dtr = false;
      record({ t: "close" });
    }

    // Bytes from the board: lost while the port is closed or nobody has its readable, as
    // they would be past a real port's buffer.
    deliver(bytes) {
      if (!this.#open || !this.#controller || bytes.length === 0) return false;
      const out = Uint8Array.from(bytes);
      if (config.signature) {
        for (let i = 0; i < out.length && this.#altering >= 0; ++i) {
          if (this.#altering >= 1 && this.#altering <= 3) out[i] = config.signature[this.#altering - 1];
          this.#altering = this.#altering === 4 ? -1 : this.#altering + 1;
        }
      }
      this.#controller.enqueue(out);
      return true;
    }

    get state() {
      return { open: this.#open, options: this.#options };
    }
  }

  const port = new SerialPort();
  const serial = new EventTarget();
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
    exchange(incoming, ms = 0) {
      const delivered = port.deliver(fromBase64(incoming || ""));
      const taken = () => ({ events: events.splice(0), port: port.state });
      if (!delivered || ms <= 0 || events.length > 0) return Promise.resolve(taken());
      return new Promise((resolve) => {
        // What the page writes in the same task as its first write comes along.
        const done = () => {
          waiting = null;
          clearTimeout(timer);
          setTimeout(() => resolve(taken()), 0);
        };
        const timer = setTimeout(done, ms);
        waiting = done;
      });
    },
  });
})();
