// Bytes as a learner can read them: UTF-8 text, with every byte that is not part of valid
// UTF-8, every control character but tab and line feed, and a byte order mark as \xNN.

const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

// A byte as a learner reads it in text: \x and two upper-case digits.
export function escapedByte(b) {
  return "\\x" + hexDigits(b, 2);
}

// `n` as `width` upper-case hex digits, nothing before them: "1B", "940C".
export function hexDigits(n, width) {
  return n.toString(16).toUpperCase().padStart(width, "0");
}

// A byte's value as the page writes it: 0x and two upper-case digits.
export function hexByteValue(b) {
  return "0x" + hexDigits(b, 2);
}

// A word address as the page writes it everywhere: 0x and four upper-case digits.
export function hexWord(n) {
  return "0x" + hexDigits(n, 4);
}

// Printable ASCII, tab and line feed stand for themselves.
function plain(b) {
  return (b >= 0x20 && b < 0x7f) || b === 0x09 || b === 0x0a;
}

// What a program sent on the serial port: printable ASCII and line feeds as they are, the
// rest as \xNN, from byte `from` on.
export function shownSerial(bytes, from = 0) {
  let s = "";
  for (let i = from; i < bytes.length; ++i) {
    const b = bytes[i];
    s += (b >= 0x20 && b < 0x7f) || b === 0x0a ? String.fromCharCode(b) : escapedByte(b);
  }
  return s;
}

// Of a flood, a serial box keeps only its last SHOWN_BYTES bytes, laid out again once it
// holds twice as many, so that no task of the page lays out megabytes of text.
export const SHOWN_BYTES = 1 << 16;

// The first byte a box showing bytes `from` to `total` keeps: `from`, or once that is more
// than twice SHOWN_BYTES, the start of the last SHOWN_BYTES.
export function cutFrom(from, total) {
  return total - from > 2 * SHOWN_BYTES ? total - SHOWN_BYTES : from;
}

// What the note under a box cut at byte `from` says; `what` is "sent" or "received".
export function cutNote(from, what) {
  const n = from.toLocaleString("en");
  return `Showing the last bytes ${what}, from byte ${n} on: the ${n} bytes before are not shown.`;
}

// A view that shows only its first `shown` of `total` items says so in data-shown and
// data-total, and offers its button for the rest.
export function markShown(view, button, shown, total, noun) {
  if (shown < total) {
    view.dataset.shown = shown;
    view.dataset.total = total;
    button.hidden = false;
    button.textContent = `Show all ${total} ${noun} (${shown} shown)`;
  } else {
    delete view.dataset.shown;
    delete view.dataset.total;
    button.hidden = true;
  }
}

export function shownBytes(bytes) {
  const parts = [];
  for (let i = 0; i < bytes.length; ) {
    let run = i;
    while (run < bytes.length && plain(bytes[run])) ++run;
    if (run > i) {
      parts.push(utf8.decode(bytes.subarray(i, run)));
      i = run;
      continue;
    }
    const b = bytes[i];
    let n = 0, cp = 0, min = 0;
    if (b >= 0xc2 && b <= 0xdf) { n = 2; cp = b & 0x1f; min = 0x80; }
    else if (b >= 0xe0 && b <= 0xef) { n = 3; cp = b & 0x0f; min = 0x800; }
    else if (b >= 0xf0 && b <= 0xf4) { n = 4; cp = b & 0x07; min = 0x10000; }
    let ok = n > 0 && i + n <= bytes.length;
    for (let k = 1; ok && k < n; ++k) {
      const c = bytes[i + k];
      if ((c & 0xc0) !== 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3f);
    }
    if (ok && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    // U+0080 to U+009F are control characters too; a byte order mark would be invisible.
    if (!ok || cp <= 0x9f || cp === 0xfeff) {
      for (let j = 0; j < (ok ? n : 1); ++j) parts.push(escapedByte(bytes[i + j]));
      i += ok ? n : 1;
      continue;
    }
    parts.push(String.fromCodePoint(cp));
    i += n;
  }
  return parts.join("");
}

export function startsWithBOM(bytes) {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
}
