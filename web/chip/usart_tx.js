// USART0's transmitter as a chip's (datasheet, USART: Data Transmission). avr8js sends
// whatever is written to UDR0 and has one buffer only. Here UDR0 is a buffer in front of the
// shift register: a byte written to an idle transmitter goes straight on into the shift
// register, leaving UDR0 empty (UDRE0 set); a byte written while one is shifted out waits in
// UDR0 (UDRE0 clear) until the shift register takes it; TXC0 is set when the shift register
// empties with nothing waiting. A byte written while UDRE0 is clear is dropped, and one
// written with the transmitter off (TXEN0 clear) stays in UDR0, never sent. The byte waiting
// goes into the shift register at the last stop bit's end (datasheet, Sending Frames: "loaded
// ... immediately after the last stop bit"), so frames follow each other to the cycle, not
// from the moment the page handles a frame's end.
import { USART } from "./config.js";
import { usartSetting } from "./usart_setting.js";

const UCSRA_UDRE = 0x20;

export class Transmitter {
  // `chip` keeps what was sent (sent, setting, unsent) and its notes.
  constructor(chip) {
    const { cpu, usart } = chip;
    this.cpu = cpu;
    this.shifting = false;
    this.waiting = -1;
    this.frameEnd = 0;      // the cycle the frame being shifted out ends
    usart.onByteTransmit = (byte) => {
      if (!usart.txEnable) {
        chip.unsent.push({ byte, pc: chip.at });
        chip.note("tx-off", chip.at);
        return;
      }
      if (!chip.setting) chip.setting = usartSetting(chip);
      chip.sent.push(byte);
    };
    this.shifted = () => {
      if (this.waiting < 0) {
        this.shifting = false;
        cpu.setInterruptFlag(usart.TXC);
        return;
      }
      const byte = this.waiting;
      this.waiting = -1;
      usart.onByteTransmit(byte);
      cpu.setInterruptFlag(usart.UDRE);
      this.frameEnd += usart.cyclesPerChar;
      cpu.addClockEvent(this.shifted, this.frameEnd - cpu.cycles);
    };
    cpu.writeHooks[USART.UDR] = (value) => {
      if (!(cpu.data[USART.UCSRA] & UCSRA_UDRE)) {
        chip.note("udr-dropped", chip.at);
      } else if (!usart.txEnable) {
        usart.onByteTransmit(value);
        cpu.clearInterrupt(usart.UDRE);
      } else if (!this.shifting) {
        this.shifting = true;
        usart.onByteTransmit(value);
        this.frameEnd = cpu.cycles + usart.cyclesPerChar;
        cpu.addClockEvent(this.shifted, usart.cyclesPerChar);
      } else {
        this.waiting = value;
        cpu.clearInterrupt(usart.UDRE);
      }
      return true;
    };
  }

  // Bytes not yet on the line: the one being shifted out and the one waiting in UDR0.
  /** @returns {number} */
  get unsentBytes() { return (this.shifting ? 1 : 0) + (this.waiting >= 0 ? 1 : 0); }

  // A reset: nothing shifted out, nothing waiting.
  reset() {
    this.shifting = false;
    this.waiting = -1;
  }
}
