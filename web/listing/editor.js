// The listing's text box: the gutter beside it (line numbers and marked lines), the list of
// messages, and selecting a line.
import { shownBytes } from "../ui/display.js";

export const lineHeight = 18;  // px, the gutter's and the text box's (shell.html)
export const padTop = 6;       // px, their top padding

// A message's text without the line feeds that end it (its own, and the quoted line's).
/** @param {Uint8Array} text */
export function withoutLineFeeds(text) {
  let end = text.length;
  while (end > 0 && text[end - 1] === 10) --end;
  return text.subarray(0, end);
}

// Where line `line` of `text` starts and ends (before its line feed). The text box's lines
// are split at line feeds only: it shows every break as one.
/** @param {string} text @param {number} line */
export function lineRange(text, line) {
  let start = 0;
  for (let n = 1; n < line; ++n) {
    const next = text.indexOf("\n", start);
    if (next < 0) return { start: text.length, end: text.length };
    start = next + 1;
  }
  const end = text.indexOf("\n", start);
  return { start, end: end < 0 ? text.length : end };
}

// The gutter's marks of a result's messages: one a line, a line with a warning and the
// error marked as the error.
/** @param {import("../main.js").Message[]} messages */
export function marksOf(messages) {
  const byLine = new Map();
  for (const m of messages) {
    if (!m.located) continue;
    if (byLine.get(m.boxLine) !== "error") byLine.set(m.boxLine, m.kind);
  }
  return [...byLine].map(([line, kind]) => ({ line, kind }));
}

/** @param {{ line: number, kind: string }[]} marks */
function markElements(marks) {
  const frag = document.createDocumentFragment();
  for (const { line, kind } of marks) {
    const mark = document.createElement("div");
    mark.className = kind;
    mark.textContent = String(line);
    mark.dataset.line = String(line);
    mark.dataset.kind = kind;
    mark.style.top = (line - 1) * lineHeight + "px";
    frag.appendChild(mark);
  }
  return frag;
}

// A message in the list, with a button to its line when it is located.
/** @param {import("../main.js").Message} m @param {(line: number) => void} selectLine */
function messageItem(m, selectLine) {
  const item = document.createElement("li");
  item.className = m.kind;
  item.dataset.kind = m.kind;
  if (m.located) {
    item.dataset.line = String(m.boxLine);
    const go = document.createElement("button");
    go.type = "button";
    go.textContent = "Line " + m.boxLine;
    go.setAttribute("aria-label", "Go to line " + m.boxLine + " of the listing");
    go.addEventListener("click", () => selectLine(m.boxLine));
    item.appendChild(go);
  }
  const text = document.createElement("pre");
  text.textContent = shownBytes(withoutLineFeeds(m.text));
  item.appendChild(text);
  return item;
}

/**
 * @param {object} elements
 * @param {HTMLTextAreaElement} elements.listing
 * @param {HTMLElement} elements.gutterNumbers  the line numbers in view
 * @param {HTMLElement} elements.gutterMarks    the marked lines
 * @param {HTMLElement} elements.messageList
 * @param {HTMLElement} elements.noMessages     said while there are none
 */
export function createEditor({ listing, gutterNumbers, gutterMarks, messageList, noMessages }) {
  let lines = 1;

  // Only the numbers in view are made: a large listing has a million lines. Numbers and
  // marks are placed against the text box's own scroll position, so that they stay on
  // their lines whatever its scroll bars take.
  function paint() {
    const top = listing.scrollTop;
    const first = Math.max(1, Math.floor((top - padTop) / lineHeight) + 1);
    const last = Math.min(lines, first + Math.ceil(listing.clientHeight / lineHeight) + 1);
    const numbers = [];
    for (let n = first; n <= last; ++n) numbers.push(n);
    gutterNumbers.textContent = numbers.join("\n");
    gutterNumbers.style.top = padTop + (first - 1) * lineHeight - top + "px";
    gutterMarks.style.top = padTop - top + "px";
  }

  /** @param {number} line */
  function selectLine(line, { focus = true } = {}) {
    const { start, end } = lineRange(listing.value, line);
    if (focus) listing.focus();
    listing.setSelectionRange(start, end);
    // Bring the line into view: the text box scrolls to a selection only on some browsers.
    const want = (line - 1) * lineHeight;
    if (want < listing.scrollTop || want > listing.scrollTop + listing.clientHeight - 2 * lineHeight)
      listing.scrollTop = Math.max(0, want - listing.clientHeight / 3);
    paint();
  }


  listing.addEventListener("scroll", paint);
  new ResizeObserver(paint).observe(listing);

  return {
    selectLine,
    // Shows a result's messages and marks their lines.
    /** @param {import("../main.js").Result} result */
    show(result) {
      const marks = marksOf(result.messages);
      lines = Math.max(result.boxLines, 1, ...marks.map((m) => m.line));
      const items = document.createDocumentFragment();
      for (const m of result.messages) items.appendChild(messageItem(m, selectLine));
      messageList.replaceChildren(items);
      noMessages.hidden = result.messages.length > 0;
      gutterMarks.replaceChildren(markElements(marks));
      paint();
    },
  };
}
