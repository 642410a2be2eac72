// Breakpoints on the listing's lines: toggled by a click on a line number in the gutter, or a
// key on the line that holds the caret; kept on their lines as the text above them changes.
// A breakpoint stops the chip before the first instruction that starts on its line and that
// the flash still holds (a later record at the same address takes the address over).
import { FLASH_BYTES } from "../chip/memory.js";
import { isTwoWord } from "../chip/instructions.js";
import { hexWord } from "../ui/display.js";
import { lineHeight, padTop } from "../listing/editor.js";

const FLASH_WORDS = FLASH_BYTES / 2;

function countLineFeeds(text, from, to) {
  let n = 0;
  for (let i = text.indexOf("\n", from); i >= 0 && i < to; i = text.indexOf("\n", i + 1)) ++n;
  return n;
}

// Where each breakpoint's line is after the text went from `before` to `after`: a line
// keeps its breakpoint while its start is kept; a line wholly removed loses it.
export function moveLines(lines, before, after) {
  if (lines.size === 0 || before === after) return lines;
  let p = 0;
  const most = Math.min(before.length, after.length);
  while (p < most && before.charCodeAt(p) === after.charCodeAt(p)) ++p;
  let s = 0;
  while (s < most - p && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) ++s;
  const removedEnd = before.length - s;          // before[p, removedEnd) became after[p, insertedEnd)
  const inserted = countLineFeeds(after, p, after.length - s);
  const removed = countLineFeeds(before, p, removedEnd);
  const changeLine = countLineFeeds(before, 0, p) + 1;
  const moved = new Set();
  // Each line's start in `before`, walked in order.
  const sorted = [...lines].sort((a, b) => a - b);
  let line = 1, start = 0;
  for (const bp of sorted) {
    while (line < bp) {
      const next = before.indexOf("\n", start);
      if (next < 0) { start = before.length + 1; line = bp; break; }
      start = next + 1;
      ++line;
    }
    if (start > before.length) continue;   // past the text's end: let it be
    if (start < p) moved.add(bp);
    else if (start >= removedEnd) moved.add(bp + inserted - removed);
    else {
      // Its start was removed: gone if its line feed went too, else it joins the changed line.
      const end = before.indexOf("\n", start);
      if (end >= 0 && end < removedEnd) continue;
      moved.add(changeLine + inserted);
    }
  }
  return moved;
}

// For each line with a breakpoint, the word address it stops at (none when no instruction
// starts on the line in the flash).
export function stopAddresses(words, lines) {
  const at = new Map();
  if (!words || lines.size === 0) return at;
  const { length, address, word, boxLine } = words;
  const last = new Int32Array(FLASH_WORDS).fill(-1);
  for (let i = 0; i < length; i++) if (address[i] < FLASH_WORDS) last[address[i]] = i;
  for (let i = 0; i < length; i++) {
    const line = boxLine[i];
    const a = address[i];
    if (lines.has(line) && !at.has(line) && a < FLASH_WORDS && last[a] === i) at.set(line, a);
    // The listing's next word at the next address is this instruction's second word.
    if (isTwoWord(word[i]) && i + 1 < length && address[i + 1] === a + 1) ++i;
  }
  return at;
}

// The gutter's marks: a breakpoint on each line (marked where it stops nothing, once the
// words are known: `addresses` null before), and the paused chip's next line.
function marks(lines, addresses, next) {
  const frag = document.createDocumentFragment();
  for (const line of [...lines].sort((a, b) => a - b)) {
    const e = document.createElement("div");
    e.className = "breakpoint";
    e.dataset.line = line;
    e.dataset.breakpoint = "on";
    const at = addresses && addresses.get(line);
    // A line where no instruction starts: kept, but it stops nothing.
    if (addresses && at === undefined) e.dataset.stops = "no";
    e.title = at !== undefined && at !== null ? `Breakpoint at word ${hexWord(at)}`
      : "Breakpoint: no instruction starts on this line";
    e.style.top = (line - 1) * lineHeight + "px";
    frag.append(e);
  }
  if (next) {
    const e = document.createElement("div");
    e.className = "next-line";
    e.dataset.nextLine = next;
    e.style.top = (next - 1) * lineHeight + "px";
    frag.append(e);
  }
  return frag;
}

// `note`: says when breakpoints were cleared because another file was opened (hidden otherwise).
export function createBreakpoints({ listing, gutter, layer, note, onChange }) {
  let lines = new Set();
  let text = listing.value;
  let words = null;
  let addresses = new Map();
  let next = 0;     // the paused chip's next line, marked
  let scrolled = 0;
  const flags = new Uint8Array(FLASH_WORDS);

  function recompute() {
    addresses = stopAddresses(words, lines);
    flags.fill(0);
    for (const a of addresses.values()) flags[a] = 1;
  }

  function paint() {
    layer.replaceChildren(marks(lines, words && addresses, next));
    layer.style.top = padTop - scrolled + "px";
  }

  function say(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  function toggle(line) {
    say("");
    if (lines.has(line)) lines.delete(line);
    else lines.add(line);
    recompute();
    paint();
    onChange();
  }

  gutter.addEventListener("click", (event) => {
    const y = event.clientY - gutter.getBoundingClientRect().top + listing.scrollTop - padTop;
    const line = Math.floor(y / lineHeight) + 1;
    const count = listing.value.split("\n").length;
    if (line >= 1 && line <= count) toggle(line);
  });
  // The text box's scroll position as its scroll events tell it: reading it at every step
  // would lay the page out each time.
  listing.addEventListener("scroll", () => {
    scrolled = listing.scrollTop;
    layer.style.top = padTop - scrolled + "px";
  });
  // The lines move with the text: whoever learns of an edit first, whichever way the text
  // changed, the texts before and after say where each line went.
  function follow() {
    if (listing.value === text) return false;
    lines = moveLines(lines, text, listing.value);
    text = listing.value;
    return true;
  }

  return {
    flags,
    // The caret's line.
    toggleAtCaret() {
      const at = listing.selectionStart;
      toggle(countLineFeeds(listing.value, 0, at) + 1);
    },
    toggleLine: (line) => toggle(line),
    caretLine: () => countLineFeeds(listing.value, 0, listing.selectionStart) + 1,
    none: () => addresses.size === 0,
    // The text was edited (the page's change): the lines move with it at once.
    edited() {
      if (follow()) paint();
    },
    caretFocused: () => document.activeElement === listing,
    // Another file's text is in the box: its lines are not the ones the breakpoints were on,
    // even where a line's text happens to be the same.
    opened(name) {
      const gone = lines.size;
      if (listing.value === text) return;
      text = listing.value;
      if (gone === 0) return;
      lines = new Set();
      recompute();
      paint();
      say(`${gone === 1 ? "The breakpoint was" : `The ${gone} breakpoints were`} cleared: ${name} was opened.`);
      note.dataset.cleared = String(gone);
      onChange();
    },
    // A new result: its words decide where each breakpoint stops.
    update(result) {
      follow();
      words = result.status === 0 ? result.words : null;
      recompute();
      paint();
    },
    markNext(line) {
      if (line === next) return;
      next = line;
      paint();
    },
    lineOf(address) { for (const [l, a] of addresses) if (a === address) return l; return 0; },
  };
}
