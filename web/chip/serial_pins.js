// The USART's pins as a chip's (datasheet, USART: the transmitter and receiver override the
// pins' normal port operation): with TXEN0 set, PD1 (TXD0) is an output that idles high and
// carries each frame, low start bit, the data bits from bit 0, the parity bit, high stop
// bits, at the set baud rate; with RXEN0 set, PD0 (RXD0) is an input that carries the frames
// the page's serial input sends, idling high. The bits are put on the pins from what the
// transmitter (usart_tx.js) and the receiver (usart_rx.js) do: a frame starts when a byte goes
// into the shift register, or onto the line into the receiver.
import { USART } from "./config.js";
import { pinIndex } from "./pin_inputs.js";

const TXD = pinIndex("PD1");
const RXD = pinIndex("PD0");
const TXEN = 0x08, RXEN = 0x10;

// The frame's levels bit by bit: start, data from bit 0, parity, stop.
export function frameBits(byte, { bits, parity, stop }) {
  const data = [];
  for (let i = 0; i < bits; i++) data.push((byte >> i) & 1);
  const ones = data.reduce((a, b) => a + b, 0);
  const par = parity === "even" ? ones & 1 : parity === "odd" ? (ones & 1) ^ 1 : null;
  return [0, ...data, ...(par === null ? [] : [par]), ...new Array(stop).fill(1)];
}

export class SerialPins {
  constructor(chip) {
    const { cpu, usart, inputs } = chip;
    this.chip = chip;
    const control = cpu.writeHooks[USART.UCSRB];
    cpu.writeHooks[USART.UCSRB] = (value, old, addr, mask) => {
      const done = control ? control(value, old, addr, mask) : false;
      if ((value ^ old) & TXEN) inputs.take(TXD, value & TXEN ? 1 : null, true);
      if ((value ^ old) & RXEN) inputs.take(RXD, value & RXEN ? 1 : null, false);
      return done;
    };
    const transmit = usart.onByteTransmit;
    usart.onByteTransmit = (byte) => {
      const before = chip.sent.length;
      transmit(byte);
      if (chip.sent.length > before) this.frame(TXD, byte, true);
    };
  }

  // A reset clears TXEN0 and RXEN0: the pins go back to their port.
  reset() {
    this.chip.inputs.take(TXD, null);
    this.chip.inputs.take(RXD, null);
  }

  // The page's receiver: a frame on PD0 each time one starts into it.
  watch(receiver) {
    const feed = receiver.feed.bind(receiver);
    receiver.feed = () => {
      const byte = receiver.queue[0];
      const was = receiver.inFlight;
      feed();
      if (!was && receiver.inFlight) this.frame(RXD, byte, false);
    };
  }

  // One frame's edges from now, a bit time apart (the frame's time over its bits).
  frame(pin, byte, out) {
    const { chip } = this;
    const { cpu, usart, inputs } = chip;
    const bits = frameBits(byte, { bits: usart.bitsPerChar, stop: usart.stopBits,
      parity: usart.parityEnabled ? (usart.parityOdd ? "odd" : "even") : "none" });
    const bitCycles = usart.cyclesPerChar / bits.length;
    const start = cpu.cycles;
    let level = 1;
    bits.forEach((b, k) => {
      if (b === level) return;
      level = b;
      const at = start + k * bitCycles;
      if (k === 0) inputs.take(pin, b, out, at);
      else cpu.addClockEvent(() => { if (inputs.isTaken(pin)) inputs.take(pin, b, out, at); }, k * bitCycles);
    });
  }
}
