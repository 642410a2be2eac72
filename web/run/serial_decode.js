// The serial line's bytes read back from a pin's trace, as a logic analyser reads them: a frame
// starts at a falling edge from the idle high level, each bit is sampled in its middle at the
// USART's bit time, and a frame whose stop bit is not high is no byte (a framing error).

/**
 * @typedef {{ start: number, end: number, byte: number, ok: boolean }} Frame
 *   start: the start bit's cycle; end: the end of its last stop bit; ok: its stop bit high.
 */

// `edges`: [cycle, level] of one pin in order, `before` its level before them; `bitCycles` the
// bit time in cycles; `bits`, `parity` ("none", "even", "odd") and `stop` the frame's format.
// The frames that start within the edges, in order.
/** @returns {Frame[]} */
export function decodeFrames(edges, before, bitCycles, { bits, parity, stop }) {
  const frames = [];
  const levelAt = (cycle, from) => {
    let i = from;
    let level = i > 0 ? edges[i - 1][1] : before;
    while (i < edges.length && edges[i][0] <= cycle) level = edges[i++][1];
    return level;
  };
  const length = 1 + bits + (parity === "none" ? 0 : 1) + stop;
  let k = 0;
  while (k < edges.length) {
    const [at, level] = edges[k];
    const was = k > 0 ? edges[k - 1][1] : before;
    if (!(was === 1 && level === 0)) {
      k++;
      continue;
    }
    let byte = 0;
    for (let b = 0; b < bits; b++) byte |= levelAt(at + (1.5 + b) * bitCycles, k) << b;
    const stopAt = at + (length - stop + 0.5) * bitCycles;
    const ok = levelAt(stopAt, k) === 1;
    const end = at + length * bitCycles;
    frames.push({ start: at, end, byte, ok });
    // The next start bit comes after this frame's stop bit began.
    while (k < edges.length && edges[k][0] < stopAt) k++;
  }
  return frames;
}
