// The listing kept in the browser's storage as it is typed, so that a reload, Back or a
// closed tab gives it back; leaving with text that could not be kept asks first.
const KEY = "tamsel:listing";
// Up to this many characters a change is kept in the same task; a longer text once typing
// pauses (and at the latest when the page is left), as writing megabytes on every key
// would hold up typing.
const NOW_UP_TO = 256 * 1024;
const PAUSE_MS = 300;

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;  // storage turned off for this page
  }
}

// Where the listing is kept, in the note's words.
function storageWhere() {
  return location.protocol === "file:"
    ? "this browser's storage for pages opened from files (file://), on this machine only"
    : `this browser's storage for ${location.origin}, on this machine only`;
}

// `text` written to `store`: [the state it leaves, what the note says]. `onDisk` names the
// file the box holds unedited, else "".
function keep(store, text, onDisk, where) {
  if (!store) {
    return ["unavailable", "This browser keeps no storage for this page, so the listing is not kept: save it " +
      "yourself before you leave."];
  }
  try {
    store.setItem(KEY, text);
    return ["kept", `The listing is kept in ${where}, and comes back when you reload or come back.`];
  } catch (e) {
    // Storage full: the older copy would come back instead of this text, so it goes.
    try { store.removeItem(KEY); } catch { /* nothing kept either way */ }
    return ["not-kept", `The listing (${text.length.toLocaleString("en")} characters) is too large for ` +
      `this browser's storage (${e && e.name || e}), so it is not kept: ` +
      (onDisk ? `it is the file ${onDisk} on your disk.` : "save it yourself before you leave.")];
  }
}

// Leaving the page asks first while `ask(true)`; `flush()` writes what waits, and says
// whether the text is kept then.
function createLeaveGuard(flush) {
  let asking = false;
  /** @param {BeforeUnloadEvent} event */
  function askFirst(event) {
    if (flush()) return;
    event.preventDefault();
    event.returnValue = "";
  }
  return (ask) => {
    if (ask === asking) return;
    asking = ask;
    if (ask) window.addEventListener("beforeunload", askFirst);
    else window.removeEventListener("beforeunload", askFirst);
  };
}

/**
 * @param {object} elements
 * @param {HTMLTextAreaElement} elements.listing
 * @param {HTMLElement} elements.note    what is kept where, in its span; data-kept the state
 * @param {HTMLElement} elements.forget  the button that forgets the kept listing
 */
export function createKeeper({ listing, note, forget }) {
  const store = storage();
  let timer = 0;
  let waiting = false;   // a change not yet written
  let state = "none";    // "kept", "not-kept", "unavailable" or "none"
  let onDisk = "";       // the name of the file the box holds unedited, else ""
  const where = storageWhere();
  const askBeforeLeaving = createLeaveGuard(() => {
    if (waiting) write();
    return state === "kept";
  });

  function show(text) {
    note.dataset.kept = state;
    note.querySelector("span").textContent = text;
    forget.hidden = state !== "kept";
    // Leaving asks first only while there is text that nothing keeps: the listener would
    // also keep the page out of the browser's back-forward cache.
    askBeforeLeaving((state === "not-kept" || state === "unavailable") && !onDisk);
  }

  function write() {
    clearTimeout(timer);
    timer = 0;
    waiting = false;
    let text;
    [state, text] = keep(store, listing.value, onDisk, where);
    show(text);
  }

  // A text not yet written goes into storage before the page is left or put away.
  window.addEventListener("pagehide", () => { if (waiting) write(); });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" && waiting) write();
  });
  forget.addEventListener("click", () => {
    clearTimeout(timer);
    waiting = false;
    try { store.removeItem(KEY); } catch { /* nothing to remove */ }
    state = "none";
    show("The kept listing is forgotten: a reload now gives the built-in example. Your next " +
      "edit is kept again.");
  });

  return {
    // The kept listing, or null when there is none.
    restore() {
      let text;
      try { text = store ? store.getItem(KEY) : null; } catch { text = null; }
      if (!store) write();
      else if (text !== null) {
        state = "kept";
        show(`This listing came back from ${where}.`);
      } else {
        show(`As you type, the listing is kept in ${where}.`);
      }
      return text;
    },
    // The box's text changed: typed, or a file's (`file`, its name) that is still on disk.
    changed(file = "") {
      onDisk = file;
      waiting = true;
      if (listing.value.length <= NOW_UP_TO) write();
      else {
        clearTimeout(timer);
        timer = setTimeout(write, PAUSE_MS);
      }
    },
  };
}
