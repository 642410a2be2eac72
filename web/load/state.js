// The Load panel's #load-state: what was done (data-state, data-reason, and data-pages and
// data-seconds after a load), a word on the last press, and the port's state (data-port,
// data-speed), said in that order as one text. It is a live region: busy while port work
// goes on, so that what is heard is where the work ends, not each page on the way.

/** @param {HTMLElement} state */
export function createLoadState(state) {
  let mainText = "";
  let aside = "";
  let portText = "";

  function render() {
    state.textContent = [mainText, aside, portText].filter(Boolean).join(" ");
  }

  /** What was done: "idle", "loading", "loaded" or "failed", with a reason for a failure. */
  function set(name, reason, text) {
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

  return {
    set,
    /** A load that ended well: its pages, and its seconds as text. */
    loaded(text, pages, seconds) {
      set("loaded", null, text);
      state.dataset.pages = String(pages);
      state.dataset.seconds = seconds;
    },
    /** What was done, to be said again after a press that changed nothing. */
    kept: () => ({ state: state.dataset.state, pages: state.dataset.pages, seconds: state.dataset.seconds, text: mainText }),
    /** A word on the last press, until what was done or the port's state changes. */
    aside(text) {
      aside = text;
      render();
    },
    /**
     * The port's state: "listening" (with the speed it is open at), "reopening", "free",
     * "lost", or null while a load has the port.
     */
    port(kind, text = "", speed = null) {
      if (kind) state.dataset.port = kind;
      else delete state.dataset.port;
      if (speed) state.dataset.speed = speed;
      else delete state.dataset.speed;
      portText = text;
      aside = "";
      render();
    },
    busy(busy) {
      if (busy) state.setAttribute("aria-busy", "true");
      else state.removeAttribute("aria-busy");
    },
  };
}
