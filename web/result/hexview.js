// The Intel HEX view. A long output is shown in part: laying out a million lines would
// stall the page, and Save writes every byte whatever is shown.
import { IMAGE_RECORDS } from "../convert/image.js";
import { markShown } from "../ui/display.js";

const firstPart = 4096;   // records shown at first
const blockLines = 256;   // records per child, laid out only when in view
const lineHeight = 18;    // px (shell.html)
const padTop = 6;         // px, the view's top padding

const ascii = new TextDecoder("ascii");

// The byte just past the first `count` records of `stdout`.
function endOf(stdout, count) {
  let at = 0;
  for (let n = 0; n < count; ++n) {
    const next = stdout.indexOf(10, at);
    if (next < 0) return stdout.length;
    at = next + 1;
  }
  return at;
}

// The first `count` records of `stdout` in children of blockLines lines each.
function recordBlocks(stdout, count) {
  const lines = ascii.decode(stdout.subarray(0, endOf(stdout, count))).split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  const frag = document.createDocumentFragment();
  for (let i = 0; i < lines.length; i += blockLines) {
    const block = document.createElement("div");
    const part = lines.slice(i, i + blockLines);
    block.textContent = part.join("\n");
    block.style.containIntrinsicBlockSize = "auto " + part.length * lineHeight + "px";
    frag.appendChild(block);
  }
  return frag;
}

export function createHexView({ box, view, mark, showAll, jump }) {
  let stdout = new Uint8Array(0);
  let total = 0;
  let shown = 0;
  // Once "Show all" is pressed, later results are shown in full too while they have at most
  // this many records: twice what was shown then, so that typing keeps it, where a far
  // longer paste goes back to the first part rather than stall every key.
  let allUpTo = 0;

  function render(count) {
    shown = Math.min(count, total);
    view.replaceChildren(recordBlocks(stdout, shown));
    markShown(view, showAll, shown, total, "records");
  }

  // Highlights `count` records from record `first` (from 0) and scrolls them into view.
  function highlight(first, count) {
    if (count <= 0 || first >= total) {
      mark.hidden = true;
      return;
    }
    if (first + count > shown) render(Math.max(first + count, firstPart));
    mark.hidden = false;
    mark.style.top = padTop + first * lineHeight + "px";
    mark.style.height = count * lineHeight + "px";
    const top = padTop + first * lineHeight;
    if (top < box.scrollTop || top + lineHeight > box.scrollTop + box.clientHeight)
      box.scrollTop = Math.max(0, top - lineHeight * 2);
  }

  showAll.addEventListener("click", () => {
    allUpTo = Math.max(2 * total, firstPart);
    render(total);
  });
  jump.addEventListener("click", () => highlight(IMAGE_RECORDS, 1));

  return {
    highlight,
    show(result) {
      stdout = result.stdout;
      total = result.records;
      mark.hidden = true;
      if (total > allUpTo) allUpTo = 0;
      // The reading position stays where it was, as far as the new output reaches.
      const top = box.scrollTop;
      render(allUpTo ? total : firstPart);
      // (Setting it lays the view out at once: only when there is a position to keep.)
      if (top) box.scrollTop = top;
      jump.disabled = total <= IMAGE_RECORDS + (result.status === 0 ? 1 : 0);
    },
  };
}
