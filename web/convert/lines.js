// The text box's lines, counted in the listing's bytes: a text box breaks a line at a line
// feed, at CR LF (once) and at a lone CR, where the converter counts line feeds only.

// The byte offset where each of the box's lines starts.
export function boxLineStarts(bytes) {
  let starts = new Uint32Array(1024);
  let count = 1;
  const push = (at) => {
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count++] = at;
  };
  if (bytes.indexOf(13) < 0) {
    // No CR: the line feeds alone, found natively.
    for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, i + 1)) push(i + 1);
  } else {
    for (let i = 0; i < bytes.length; ++i) {
      const b = bytes[i];
      if (b === 10 || (b === 13 && bytes[i + 1] !== 10)) push(i + 1);
    }
  }
  return starts.subarray(0, count);
}

// The box's line (from 1) that holds the byte at `offset`.
export function boxLineOf(starts, offset) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo + 1;
}
