// A box showing a stream of bytes as text: Run's serial output (#serial), the Load panel's
// monitor (#monitor) and its hex view (#monitor-hex-view).
//
//   createSerialBox({ box, cut, what, format })
//     box     the element the text goes in; it carries data-from once a flood is cut
//     cut     the note saying how many bytes went before the cut (cutNote), or null
//     what    "sent" or "received", for that note
//     format  bytes -> their text (shownSerial by default)
//   returns
//     clear()        the box empty, nothing counted yet
//     append(bytes)  the next bytes of the stream (an array or a Uint8Array)
//     rewrite(all)   the stream is now `all`, shorter than what was shown (a step back)
//     echo(text)     text that is not the stream's (a local echo) in a child with data-echo,
//                    until the box is written anew
//     total          how many bytes of the stream it has been given
//
// Of a flood the box keeps only the last part (display.js's cutFrom), written anew as one
// text; the text is laid out in blocks of whole lines, so that an append lays out the last
// block only; a reader at the end stays at the end.
import { SHOWN_BYTES, cutFrom, cutNote, shownSerial } from "./display.js";

const BLOCK_CHARS = 4096;  // of a box's text, about this much in each block

// Whether the reader is at the end of a scrolled box.
function atEnd(box) {
  return box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
}

// The last `n` bytes of a list of chunks, as one array.
function lastBytes(chunks, n) {
  const tail = new Uint8Array(n);
  let end = n;
  for (let i = chunks.length - 1; i >= 0 && end > 0; i--) {
    const chunk = chunks[i];
    const take = Math.min(chunk.length, end);
    tail.set(chunk.slice(chunk.length - take), end - take);
    end -= take;
  }
  return tail;
}

// The box's text in blocks of whole lines; `live` is the last block's text.
function createBlocks(box) {
  let live = null;
  function newBlock() {
    const block = document.createElement("span");
    block.className = "serial-block";
    live = document.createTextNode("");
    block.append(live);
    box.append(block);
  }
  function add(text) {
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
  return {
    add,
    set(text) {
      box.replaceChildren();
      live = null;
      add(text);
    },
    // An element of its own between two stretches of text.
    insert(el) {
      box.append(el);
      live = null;
    },
  };
}

/**
 * @typedef {ArrayLike<number> & { slice(start?: number, end?: number): ArrayLike<number> }} Bytes
 * @typedef {object} SerialBox
 * @property {number} total
 * @property {() => void} clear
 * @property {(bytes: Bytes) => void} append
 * @property {(all: Bytes) => void} rewrite
 * @property {(text: string) => void} echo
 */
/**
 * @param {object} parts
 * @param {HTMLElement} parts.box
 * @param {HTMLElement | null} [parts.cut]
 * @param {"sent" | "received"} [parts.what]
 * @param {(bytes: Bytes) => string} [parts.format]
 * @returns {SerialBox}
 */
export function createSerialBox({ box, cut = null, what = "sent", format = shownSerial }) {
  const blocks = createBlocks(box);
  // Of the `total` bytes given, those from byte `from` on show, held in `kept`.
  let from = 0;
  let total = 0;
  let kept = [];

  function showCut() {
    if (from > 0) box.dataset.from = String(from);
    else delete box.dataset.from;
    if (!cut) return;
    cut.hidden = from === 0;
    cut.textContent = from > 0 ? cutNote(from, what) : "";
  }

  // The box anew from the cut on, as one text: echoes go with it.
  function writeKept() {
    const tail = lastBytes(kept, total - from);
    kept = [tail];
    blocks.set(format(tail));
    showCut();
  }

  return {
    get total() {
      return total;
    },
    clear() {
      from = 0;
      total = 0;
      kept = [];
      blocks.set("");
      showCut();
    },
    append(bytes) {
      if (bytes.length === 0) return;
      const following = atEnd(box);
      total += bytes.length;
      kept.push(bytes);
      const next = cutFrom(from, total);
      if (next === from) blocks.add(format(bytes));
      else {
        from = next;
        writeKept();
      }
      if (following) box.scrollTop = box.scrollHeight;
    },
    rewrite(all) {
      if (all.length < from) from = Math.max(0, all.length - SHOWN_BYTES);
      total = all.length;
      kept = [all.slice(from)];
      writeKept();
    },
    echo(text) {
      const el = document.createElement("span");
      el.className = "serial-echo";
      el.dataset.echo = "";
      el.textContent = text;
      blocks.insert(el);
    },
  };
}
