// The ADC as an ATmega328P's (datasheet, Analog-to-Digital Converter), on avr8js's AVRADC with
// the voltages a learner sets. Where avr8js departs from the datasheet, corrected here:
//   - ADIF is cleared by writing a 1 to it (avr8js stores the 1, so the flag stays set);
//   - clearing ADEN ends a conversion under way (avr8js finishes it);
//   - ADATE starts conversions by itself: free running (ADTS 000) starts the next one as a
//     conversion ends, the other sources on the rising edge of their interrupt flag (INT0,
//     Timer0 compare A and overflow, Timer1 compare B, overflow and capture; the analog
//     comparator is not modelled, so ADTS 001 never starts one); avr8js has no auto trigger;
//   - the temperature sensor reads 314 mV (25 °C in the datasheet's table; avr8js: 378 mV).
// A conversion takes 13 ADC clocks, the first after ADEN 25, an ADC clock being the CPU clock
// by ADPS's prescaler; the result is ADC = Vin * 1024 / Vref, at most 1023, with the reference
// by REFS: AREF (REFS 00), AVCC at 5 V (01), the internal 1.1 V (11). ADC6 and ADC7 have no
// pins on the Uno's package (PDIP): they read 0 V.
import { ADC } from "./config.js";

const ADEN = 0x80, ADSC = 0x40, ADATE = 0x20, ADIF = 0x10;
const ADTS_MASK = 0x07;
const TEMPERATURE_V = 0.314;
export const ADC_INPUTS = 6;       // ADC0-ADC5, the Uno's A0-A5
export const AVCC_V = 5;

// ADTS's sources by their interrupt flag: [register, mask] for each of ADTS 010-111.
function triggers(chip) {
  const [t0, t1] = chip.timers.map((t) => /** @type {any} */ (t));
  const ext = chip.ports[2].externalInts[2];
  // Timer1's capture event is capture.js's (avr8js's timer has none).
  return [null, null, ext, t0.OCFA, t0.OVF, t1.OCFB, t1.OVF, chip.capture.interrupt];
}

export class AnalogInputs {
  constructor(chip) {
    const { cpu } = chip;
    const adc = /** @type {any} */ (chip.adc);
    this.adc = adc;
    this.voltages = new Array(ADC_INPUTS).fill(0);
    this.aref = AVCC_V;
    this.through = null;
    this.started = 0;               // conversions started, to know a cancelled one
    adc.onADCRead = (input) => this.convert(input);
    const control = cpu.writeHooks[ADC.ADCSRA];
    cpu.writeHooks[ADC.ADCSRA] = (value, old, addr, mask) => {
      const flag = old & ADIF && !(value & ADIF) ? ADIF : 0;
      if (!(value & ADEN) && adc.converting) {
        adc.converting = false;
        this.started++;
      }
      const done = control(value & ~ADIF, old, addr, mask);
      if (!done) cpu.data[ADC.ADCSRA] = value & ~ADIF;
      cpu.data[ADC.ADCSRA] = (cpu.data[ADC.ADCSRA] & ~ADIF) | flag;
      if (!(value & ADEN)) cpu.data[ADC.ADCSRA] &= ~ADSC;
      if (!flag) cpu.clearInterrupt(adc.ADC, false);
      return true;
    };
    const finish = adc.completeADCRead.bind(adc);
    adc.completeADCRead = (result) => {
      finish(result);
      if (this.autoSource() === 0) this.start();
    };
    // The auto-trigger's sources: the rising edge of their flag.
    const sources = triggers(chip);
    const raise = cpu.setInterruptFlag.bind(cpu);
    cpu.setInterruptFlag = (interrupt) => {
      const was = cpu.data[interrupt.flagRegister] & interrupt.flagMask;
      raise(interrupt);
      const source = this.autoSource();
      if (!was && source > 1 && sources[source] === interrupt) this.start();
    };
  }

  // ADTS with ADATE and ADEN set, or -1.
  autoSource() {
    const d = this.adc.cpu.data;
    if ((d[ADC.ADCSRA] & (ADEN | ADATE)) !== (ADEN | ADATE)) return -1;
    return d[ADC.ADCSRB] & ADTS_MASK;
  }

  // A conversion as ADSC written 1 starts one.
  start() {
    const { adc } = this;
    if (adc.converting) return;
    const hook = adc.cpu.writeHooks[ADC.ADCSRA];
    const d = adc.cpu.data;
    hook((d[ADC.ADCSRA] & ~ADIF) | ADSC, d[ADC.ADCSRA], ADC.ADCSRA, 0xff);   // ADIF kept
  }

  convert(input) {
    const { adc } = this;
    const voltage = input.type === 0 ? (input.channel < ADC_INPUTS ? this.voltages[input.channel] : 0)
      : input.type === 2 ? input.voltage : input.type === 3 ? TEMPERATURE_V : 0;
    const reference = adc.referenceVoltageType === 1 ? this.aref : adc.referenceVoltage;
    const result = Math.min(Math.max(Math.floor((voltage * 1024) / reference), 0), 1023);
    const started = ++this.started;
    adc.cpu.addClockEvent(() => {
      if (started === this.started && adc.converting) adc.completeADCRead(result);
    }, adc.sampleCycles);
  }

  // From the learner (through the recorder when the steps are recorded): input n's voltage,
  // n = ADC_INPUTS for AREF; clipped to 0..5 V.
  set(n, volts) {
    const act = () => this.put(n, volts);
    if (this.through) this.through(act);
    else act();
  }

  put(n, volts) {
    const v = Math.min(Math.max(volts, 0), AVCC_V);
    if (n === ADC_INPUTS) this.aref = v;
    else this.voltages[n] = v;
  }

  save() { return { voltages: this.voltages.slice(), aref: this.aref, started: this.started }; }
  restore(s) {
    this.voltages = s.voltages.slice();
    this.aref = s.aref;
    this.started = s.started;
  }
}
