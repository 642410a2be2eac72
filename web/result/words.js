// The words view: for each listing line that holds words, what they are as instructions and
// where they go, with marks where something is likely wrong. The entries come made from the
// worker (words_model.js, result.wordsView); this lays them out, and selecting one selects
// its listing line and its records.
import { hexDigits, hexWord, markShown } from "../ui/display.js";
import { escapeHtml } from "../ui/dom.js";
import { fieldsHtml } from "../ui/fields.js";

/**
 * An entry of the words view (convert/words_model.js): an instruction, or the second word of
 * one on a line of its own (`secondOf`, the instruction's address).
 * @typedef {object} WordEntry
 * @property {number} address
 * @property {number[]} words  the instruction's word(s)
 * @property {number} [secondOf]
 * @property {string} [instruction]  as avr-objdump -m avr5 spells it
 * @property {string} [encoding]     its format
 * @property {string} [cycles]       as text ("2", "1/2"), "" where there is no count
 * @property {boolean} [hasTarget]
 * @property {number} [target]       the word address it goes to
 * @property {string} [targetName]
 * @property {string} [ioName]       the I/O register its I/O or data address is (PORTB), or ""
 * @property {{ kind: string, text: string }[]} [marks]  what looks wrong
 */
/**
 * The words view's model, made in the worker (result.wordsView).
 * @typedef {object} WordsView
 * @property {{ line: number, entries: WordEntry[] }[]} lines  the listing lines that hold words
 * @property {number} shown  the words shown
 * @property {number} total  the listing's words
 */

const blockEntries = 128;
// Blocks made a task: each task well under 100 ms, however long the view.
const partBlocks = 4;
// Entries laid out at first: thousands of them would hold up the page at every key.
const firstEntries = 256;
const rowHeight = 18;  // px: .mono's line height

// "-0x0002" for a target before word 0, which avr-objdump's arithmetic can give.
const address = (n) => n < 0 ? "-" + hexWord(-n) : hexWord(n);
const wordText = (w) => hexDigits(w, 4);

// The instruction as it is shown, its address operand's register named after it: the
// decoder writes that address as the text's first 0x number (out 0x05, r16; lds r16, 0x00C6).
/** @type {(instruction: string, ioName: string) => { html: string, text: string }} */
function namedInstruction(instruction, ioName) {
  const at = ioName ? /0x[0-9A-Fa-f]+/.exec(instruction) : null;
  if (!at) return { html: escapeHtml(instruction), text: instruction };
  const end = at.index + at[0].length;
  const [before, after] = [instruction.slice(0, end), instruction.slice(end)];
  return { html: `${escapeHtml(before)}<span class="w-io"> (${escapeHtml(ioName)})</span>${escapeHtml(after)}`,
           text: `${before} (${ioName})${after}` };
}

/**
 * @param {WordEntry} e
 * @param {number} line
 * @param {boolean} first  the line's first entry, which shows the line number
 */
function entryHtml(e, line, first) {
  const lineCell = `<span class="w-line">${first ? line : ""}</span>`;
  const words = `<span class="w-words">${e.words.map(wordText).join(" ")}</span>`;
  if (e.secondOf !== undefined)
    return `<button type="button" tabindex="-1" class="w-entry w-second" data-second-word="${hexWord(e.address)}" ` +
      `data-line="${line}" aria-label="Line ${line}, ${hexWord(e.address)}: second word of ${hexWord(e.secondOf)}">${lineCell}<span class="w-addr">${hexWord(e.address)}</span>${words}` +
      `<span class="w-ins">second word of ${hexWord(e.secondOf)}</span></button>`;
  let attributes = `data-address="${hexWord(e.address)}" data-line="${line}" data-instruction="${escapeHtml(e.instruction)}"` +
    ` data-encoding="${escapeHtml(e.encoding)}"` + (e.cycles ? ` data-cycles="${escapeHtml(e.cycles)}"` : "") +
    (e.ioName ? ` data-io="${escapeHtml(e.ioName)}"` : "");
  const shown = namedInstruction(e.instruction, e.ioName);
  let target = "";
  if (e.hasTarget) {
    attributes += ` data-target="${address(e.target)}"`;
    target = "-&gt; " + address(e.target) + (e.targetName ? ", " + escapeHtml(e.targetName) : "");
  }
  const marks = e.marks.map((m) =>
    `<span class="w-mark${m.kind === "self-loop" ? " w-note" : ""}" data-mark="${m.kind}">${escapeHtml(m.text)}</span>`).join("");
  // Named in words for a screen reader, rather than as the columns read.
  const label = `Line ${line}, ${hexWord(e.address)}: ${shown.text}` +
    (e.hasTarget ? ", to " + address(e.target) + (e.targetName ? ", " + e.targetName : "") : "") +
    e.marks.map((m) => "; " + m.text).join("");
  return `<button type="button" tabindex="-1" class="w-entry" ${attributes} aria-label="${escapeHtml(label)}">${lineCell}` +
    `<span class="w-addr">${hexWord(e.address)}</span>${words}<span class="w-ins">${shown.html}</span>` +
    `<span class="w-target">${target}</span>${marks}` +
    // The format with its fields, shown while the entry is selected.
    `<span class="w-encoding">${fieldsHtml(e.encoding, e.words)}` +
    (e.cycles ? `; ${escapeHtml(e.cycles)} cycle${e.cycles === "1" ? "" : "s"}` : "") + `</span></button>`;
}

// The entry of the word a paused chip runs next, marked, and brought into view once a frame,
// not at every step: reading a position lays the page out. Returns markNext(address), null
// for none.
function createNextMark(view) {
  let nextEntry = null;
  let scrolling = false;
  return (address) => {
    if (nextEntry) {
      nextEntry.classList.remove("w-next");
      delete nextEntry.dataset.next;
    }
    nextEntry = address === null ? null : view.querySelector(`[data-address="${hexWord(address)}"]`);
    if (nextEntry) {
      nextEntry.classList.add("w-next");
      nextEntry.dataset.next = "yes";
    }
    if (scrolling) return;
    scrolling = true;
    requestAnimationFrame(() => {
      scrolling = false;
      if (!nextEntry) return;
      const top = nextEntry.offsetTop - view.offsetTop;
      if (top < view.scrollTop || top > view.scrollTop + view.clientHeight - 18)
        view.scrollTop = Math.max(0, top - view.clientHeight / 3);
    });
  };
}

// The view is one Tab stop: the entry that has it (its place among the entries) carries
// tabindex 0, the others -1, and the arrow keys move between them. Pressing an entry (a click,
// Enter or Space) selects its line and records; the focus stays in the view, so that the next
// entry is one key away.
function createEntryFocus(view, page) {
  let selected = null;
  let current = 0;
  const entryList = () => /** @type {NodeListOf<HTMLElement>} */ (view.querySelectorAll(".w-entry"));
  // The element matching `selector` that an event came from, or null.
  const eventIn = (event, selector) =>
    /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest(selector));

  function makeCurrent(index, focus) {
    const list = entryList();
    if (list.length === 0) return;
    index = Math.max(0, Math.min(index, list.length - 1));
    const old = list[Math.min(current, list.length - 1)];
    if (old) old.tabIndex = -1;
    current = index;
    list[index].tabIndex = 0;
    if (focus) list[index].focus();
  }

  view.addEventListener("click", (event) => {
    const entry = eventIn(event, "[data-line]");
    if (!entry || !view.contains(entry)) return;
    if (selected) selected.removeAttribute("aria-current");
    selected = entry;
    entry.setAttribute("aria-current", "true");
    makeCurrent([...entryList()].indexOf(entry), false);
    page.selectLine(Number(entry.dataset.line), { focus: false });
  });
  view.addEventListener("focusin", (event) => {
    const entry = eventIn(event, ".w-entry");
    if (entry && entry.tabIndex !== 0) makeCurrent([...entryList()].indexOf(entry), false);
  });
  const pageRows = () => Math.max(1, Math.floor(view.clientHeight / rowHeight) - 1);
  view.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: pageRows(), PageUp: -pageRows(),
                    Home: -Infinity, End: Infinity };
    const by = moves[event.key];
    if (by === undefined || !eventIn(event, ".w-entry")) return;
    event.preventDefault();
    const last = entryList().length - 1;
    makeCurrent(by === -Infinity ? 0 : by === Infinity ? last : current + by, true);
  });

  return {
    // The entries were made anew (or some of them): the Tab stop kept at its place, or at the
    // last entry laid out while its own is still to come, and the focus if it was on an
    // entry (`focused`).
    restore(focused) {
      const list = entryList();
      if (list.length === 0) return;
      for (const e of view.querySelectorAll(".w-entry[tabindex='0']")) /** @type {HTMLElement} */ (e).tabIndex = -1;
      const at = list[Math.min(current, list.length - 1)];
      at.tabIndex = 0;
      if (focused) at.focus({ preventScroll: true });
    },
    // A new result: nothing is selected.
    clear() { selected = null; },
  };
}

// The view's blocks as HTML, the first `limit` entries, each block sized by its rows until the
// browser lays it out; the instructions and the marked ones counted over all the entries.
/**
 * @param {WordsView} model
 * @param {number} limit
 */
function viewBlocks(model, limit) {
  const parts = [];
  /** @type {{ entries: number, rows: number }[]} */
  const sizes = [];
  let block = [], rows = 0, entries = 0;
  const endBlock = () => {
    parts.push(`<div class="w-block" style="contain-intrinsic-block-size: auto ${rows * rowHeight}px">` +
      block.join("") + "</div>");
    sizes.push({ entries: block.length, rows });
    block = [];
    rows = 0;
  };
  let instructions = 0, marked = 0;
  for (const row of model.lines) {
    row.entries.forEach((e, k) => {
      if (entries++ < limit) {
        block.push(entryHtml(e, row.line, k === 0));
        rows += 1 + (e.marks ? e.marks.length : 0);
        if (block.length === blockEntries) endBlock();
      }
      if (e.secondOf === undefined) {
        ++instructions;
        if (e.marks.some((m) => m.kind !== "self-loop")) ++marked;
      }
    });
  }
  if (block.length) endBlock();
  return { parts, sizes, entries, instructions, marked };
}

// Only the blocks whose text changed are made anew: a key within a line of a long view
// remakes one block of 128 entries, not all of them. Past `partBlocks` blocks to make, the
// rest are made in later tasks, `partBlocks` a task, so that keys, Run and Stop get their
// turn between them; until made, a block is an empty one of its height, so that the reading
// position holds. `progress(entries, done)` is told the entries laid out after each task.
// What a block's entry carries beyond its text (the selection, the Tab stop) goes first, as
// a view made anew has none.
function createBlocks(view, progress) {
  /** @type {(string | null)[]} the text of each child as made, null for one still to make */
  let drawn = [];
  /** @type {string[]} */
  let parts = [];
  /** @type {{ entries: number, rows: number }[]} */
  let sizes = [];
  let next = 0;
  let timer = 0;

  const cancel = () => {
    clearTimeout(timer);
    timer = 0;
  };
  const laidOut = () => sizes.reduce((n, size, i) => n + (drawn[i] === parts[i] ? size.entries : 0), 0);
  // Makes the blocks from `next` on that differ from their text, at most `budget` of them;
  // true when none is left.
  function make(budget) {
    for (; next < parts.length && budget > 0; next++) {
      if (drawn[next] === parts[next]) continue;
      if (next < view.children.length) view.children[next].outerHTML = parts[next];
      else view.insertAdjacentHTML("beforeend", parts[next]);
      drawn[next] = parts[next];
      --budget;
    }
    return next === parts.length;
  }
  // The blocks not made yet, and any left of an older result, stand empty at their height.
  function holdPlaces() {
    const waiting = [];
    for (let i = next; i < parts.length; i++) {
      const place = `<div class="w-block" style="height: ${sizes[i].rows * rowHeight}px"></div>`;
      if (i >= view.children.length) waiting.push(place);
      else if (drawn[i] !== parts[i] && drawn[i] !== null) view.children[i].outerHTML = place;
      if (drawn[i] !== parts[i]) drawn[i] = null;
    }
    if (waiting.length) view.insertAdjacentHTML("beforeend", waiting.join(""));
  }
  function later() {
    const started = performance.now();
    const done = make(partBlocks);
    timer = done ? 0 : setTimeout(later, 0);
    progress(laidOut(), done);
    // For anyone timing the page, as update's own.
    performance.measure("tamsel:words-part", { start: started });
  }

  return {
    /**
     * @param {string[]} newParts
     * @param {{ entries: number, rows: number }[]} newSizes
     * @returns {number} the entries laid out in this task
     */
    draw(newParts, newSizes) {
      cancel();
      if (view.children.length !== drawn.length) drawn = [];
      for (const e of view.querySelectorAll("[aria-current], .w-entry[tabindex='0']")) {
        e.removeAttribute("aria-current");
        /** @type {HTMLElement} */ (e).tabIndex = -1;
      }
      [parts, sizes, next] = [newParts, newSizes, 0];
      while (view.children.length > parts.length) view.lastElementChild.remove();
      drawn.length = Math.min(drawn.length, parts.length);
      if (!make(partBlocks)) {
        holdPlaces();
        timer = setTimeout(later, 0);
      }
      return laidOut();
    },
    // The blocks still to make are left as they are, empty (a change came).
    cancel,
    clear() {
      cancel();
      view.replaceChildren();
      drawn = [];
    },
  };
}

function summaryText(model, instructions, marked) {
  return `${instructions} instruction${instructions === 1 ? "" : "s"} on ` +
    `${model.lines.length} line${model.lines.length === 1 ? "" : "s"}; ` +
    (marked === 0 ? "none marked." : `${marked} marked.`) +
    (model.shown < model.total ? ` Only the first ${model.shown} of the listing's ${model.total} words are shown.` : "");
}

/**
 * @param {import("../main.js").Page} page
 * @returns {import("../main.js").Panel & { markNext(address: number | null): void, focusedLine(): number }}
 */
export function createWordsPanel(page) {
  const view = document.getElementById("words");
  const summary = document.getElementById("words-summary");
  const showAll = document.getElementById("words-all");
  const focus = createEntryFocus(view, page);
  let model = null;
  // Once "Show all" is pressed, later results are shown in full while they have at most
  // this many entries (twice what was shown then).
  let allUpTo = 0;
  let entryCount = 0;
  let shownUpTo = 0;
  let focused = false;
  // While the blocks are made in parts, #words tells how far (data-shown), with no "Show all"
  // offered, as all is on its way; the reading position holds, as the empty blocks stand in.
  const blocks = createBlocks(view, (laidOut, done) => {
    focus.restore(done && focused && (view.contains(document.activeElement) || document.activeElement === document.body));
    showProgress(laidOut);
  });
  function showProgress(laidOut) {
    const wanted = Math.min(shownUpTo, entryCount);
    markShown(view, showAll, Math.min(laidOut, wanted), entryCount, "entries");
    if (laidOut < wanted) showAll.hidden = true;
  }

  // Lays out the first `limit` entries; the reading position, and the focus when it is on an
  // entry, stay where they were.
  function render(limit) {
    const { parts, sizes, entries, instructions, marked } = viewBlocks(model, limit);
    const top = view.scrollTop;
    focused = view !== document.activeElement && view.contains(document.activeElement);
    [entryCount, shownUpTo] = [entries, limit];
    const laidOut = blocks.draw(parts, sizes);
    if (top) view.scrollTop = top;
    focus.restore(focused);
    showProgress(laidOut);
    return { instructions, marked };
  }

  page.onChange(() => {
    view.setAttribute("aria-busy", "true");
    blocks.cancel();
  });
  showAll.addEventListener("click", () => {
    if (!model) return;
    allUpTo = Math.max(2 * entryCount, firstEntries);
    render(Infinity);
  });

  return {
    markNext: createNextMark(view),
    // The line of the view's focused entry, or 0.
    focusedLine() {
      const focused = /** @type {HTMLElement} */ (document.activeElement);
      return focused && focused.dataset && focused.dataset.line && view.contains(focused) ? Number(focused.dataset.line) : 0;
    },
    update(result) {
      const started = performance.now();
      view.removeAttribute("aria-busy");
      focus.clear();
      model = result.wordsView;
      if (!model || model.total === 0) {
        blocks.clear();
        showAll.hidden = true;
        summary.textContent = "The listing holds no words.";
        return;
      }
      const entries = model.lines.reduce((n, row) => n + row.entries.length, 0);
      if (entries > allUpTo) allUpTo = 0;
      const { instructions, marked } = render(allUpTo ? Infinity : firstEntries);
      summary.textContent = summaryText(model, instructions, marked);
      // For anyone timing the page: the view's own work on the main thread.
      performance.measure("tamsel:words", { start: started });
    },
  };
}
