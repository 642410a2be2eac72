// The page's chip (web/chip/chip.js on avr8js with our corrections, bundled as the page bundles
// it) against libsimavr (tamsel_stepper), one instruction at a time: after every step the PC,
// r0-r31, SREG, SP and the cycle count must agree, on the examples, a program of every
// instruction class, random ALU programs from a printed seed, and timer and watchdog programs.
// Where the ATmega328P datasheet settles a difference against simavr, the difference is on the
// allow-list below, and small cases assert the datasheet's PC and cycle for it.
//
// Usage: node conformance.mjs CHIP_BUNDLE.mjs STEPPER TAMSEL SOURCE_DIR SCRATCH_DIR [PART]
//   PART runs one part, so that CTest can run the parts side by side: `example:NAME.lst`,
//   `program:NAME.S`, `random` (the random ALU programs) or `datasheet` (the datasheet's own
//   cases and the watchdog's reset); without it, every part in turn.
//   TAMSEL_CONFORMANCE_SEED=N repeats the random programs.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [bundle, stepper, tamsel, source, scratch, part] = process.argv.slice(2);
const wanted = (kind, name) => !part || part === kind || part === `${kind}:${name}`;
const { Chip, Receiver, loadHex, FLASH_BYTES } = await import(pathToFileURL(bundle).href);
mkdirSync(scratch, { recursive: true });

let failures = 0;
function fail(text) {
  failures++;
  console.log(`FAIL: ${text}`);
}

const hex4 = (n) => n.toString(16).toUpperCase().padStart(4, "0");

// --- Programs ---------------------------------------------------------------------------

function convert(listing, name) {
  const file = join(scratch, `${name}.hex`);
  writeFileSync(file, execFileSync(tamsel, { input: listing, stdio: ["pipe", "pipe", "ignore"] }));
  return file;
}

function assemble(path, name) {
  const file = join(scratch, `${name}.hex`);
  execFileSync("sh", [join(source, "tests", "chip", "asm_to_hex.sh"), tamsel, path, file]);
  return file;
}

// A small random generator of our own (mulberry32), so that a seed means the same programs
// wherever it runs.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Operands that set and clear each flag: the edges of the nibbles, the signs and zero, and
// any byte.
const EDGES = [0x00, 0x01, 0x07, 0x08, 0x0f, 0x10, 0x7f, 0x80, 0x81, 0xf0, 0xf8, 0xff];

// Every ALU form with operands from EDGES or any byte, SREG set to random flags (I clear)
// before many of them, so that carries and Z come in both ways; then sleep for good.
function aluListing(rnd) {
  const pick = (n) => Math.floor(rnd() * n);
  const byte = () => (rnd() < 0.6 ? EDGES[pick(EDGES.length)] : pick(256));
  const words = [];
  const put = (w) => words.push(w);
  const rd5 = (op, d, r) => op | ((r & 0x10) << 5) | (d << 4) | (r & 0x0f);
  const imm = (op, d, k) => op | ((k & 0xf0) << 4) | ((d - 16) << 4) | (k & 0x0f);
  const TWO = { add: 0x0c00, adc: 0x1c00, sub: 0x1800, sbc: 0x0800, and: 0x2000, or: 0x2800,
    eor: 0x2400, cp: 0x1400, cpc: 0x0400, mov: 0x2c00, mul: 0x9c00 };
  const ONE = { com: 0x9400, neg: 0x9401, swap: 0x9402, inc: 0x9403, asr: 0x9405, lsr: 0x9406,
    ror: 0x9407, dec: 0x940a };
  const IMM = { subi: 0x5000, sbci: 0x4000, andi: 0x7000, ori: 0x6000, cpi: 0x3000 };
  const HIGH = { muls: 0x0200 };
  const LOW = { mulsu: 0x0300, fmul: 0x0308, fmuls: 0x0380, fmulsu: 0x0388 };
  for (let d = 0; d < 32; d++) {
    if (d >= 16) put(imm(0xe000, d, byte()));
  }
  for (let d = 0; d < 16; d++) put(rd5(0x2c00, d, 16 + pick(16)));  // mov rd, r16..r31
  for (let i = 0; i < 220; i++) {
    if (rnd() < 0.3) {
      put(imm(0xe000, 16, pick(128)));  // ldi r16, flags with I clear
      put(0xbf0f);                      // out SREG, r16
    }
    const d = 16 + pick(16);
    if (rnd() < 0.4) put(imm(0xe000, d, byte()));  // a fresh operand
    const kind = pick(8);
    if (kind < 3) {
      const names = Object.keys(TWO);
      put(rd5(TWO[names[pick(names.length)]], pick(32), pick(32)));
    } else if (kind === 3) {
      const names = Object.keys(ONE);
      put(ONE[names[pick(names.length)]] | (pick(32) << 4));
    } else if (kind === 4) {
      const names = Object.keys(IMM);
      put(imm(IMM[names[pick(names.length)]], d, byte()));
    } else if (kind === 5) {
      put((rnd() < 0.5 ? 0x9600 : 0x9700) | (pick(4) << 4) | (pick(4) << 6) | pick(16));  // adiw, sbiw
    } else if (kind === 6) {
      if (rnd() < 0.5) put(HIGH.muls | (pick(16) << 4) | pick(16));
      else {
        const names = Object.keys(LOW);
        put(LOW[names[pick(names.length)]] | (pick(8) << 4) | pick(8));
      }
    } else {
      put(0x0100 | (pick(16) << 4) | pick(16));  // movw
    }
  }
  put(0xe005); put(0xbf03); put(0x94f8); put(0x9588);  // SMCR = power-down with SE; cli; sleep
  return "!0\n" + words.map(hex4).join("\n") + "\n";
}

// --- Running both -----------------------------------------------------------------------

function simavrTrace(file, count, stimulus) {
  const env = { ...process.env, TAMSEL_STIMULUS: stimulus.map((c) => `${c.cycle} ${c.name}=${c.value}`).join(";") };
  const r = spawnSync(stepper, [file, String(count)], { encoding: "utf8", maxBuffer: 1 << 30, env });
  if (r.status !== 0) throw new Error(`tamsel_stepper ${file}: ${r.stderr}`);
  const states = [];
  for (const line of r.stdout.split("\n")) {
    const m = /^pc=(\w{4}) sp=(\w{4}) sreg=(\w{2}) cycles=(\d+) r=(\w{64})$/.exec(line);
    if (m) states.push({ pc: parseInt(m[1], 16), sp: parseInt(m[2], 16), sreg: parseInt(m[3], 16),
      cycles: Number(m[4]), r: m[5] });
  }
  return states;
}

function pageState(chip) {
  const { cpu } = chip;
  let r = "";
  for (let i = 0; i < 32; i++) r += cpu.data[i].toString(16).toUpperCase().padStart(2, "0");
  return { pc: cpu.pc, sp: cpu.SP, sreg: cpu.data[0x5f], cycles: cpu.cycles, r };
}

const show = (s) => `pc=${hex4(s.pc)} sp=${hex4(s.sp)} sreg=${s.sreg.toString(16).padStart(2, "0")} ` +
  `cycles=${s.cycles} r=${s.r}`;

const SLEEP = 0x9588;
const SMCR = 0x53;

// The differences between the two, each with its reason, and how it shows in a step. Most
// the datasheet settles against simavr; `ends` ends that program's comparison there (the two
// then run apart); `resync` steps the one behind to where both agree again (a wait loop's
// exit, an interrupt's vector) and goes on with the cycles apart by what it took.
const LDS = 0x9000;
const isPoll = (prog, at) => (prog[at] & 0xfe0f) === LDS && prog[at + 1] === 0x00c0 &&
  (prog[at + 2] & 0xfc08) === 0xfc00 && prog[at + 3] === (0xc000 | ((-4) & 0xfff));
const PIN_CHANGE_VECTORS = [0x0006, 0x0008, 0x000a];   // PCINT0-2
const PIN_NAMES = [..."BCD"].flatMap((p, k) => Array.from({ length: k === 1 ? 7 : 8 }, (_, i) => `P${p}${i}`));
const ALLOWED = [
  { name: "interrupt entry in 4 cycles",
    reason: "datasheet, Interrupt Response Time: 4 cycles to push the PC and jump to the vector; simavr takes 0",
    match: (c) => c.pageEntered && c.simEntered && c.sameButCycles && c.cycleGap === 4 },
  { name: "one instruction after sei/reti",
    reason: "instruction set manual, SEI (and the datasheet on RETI): one instruction runs before a pending interrupt; simavr runs two",
    match: (c) => c.pageEntered && !c.simEntered && (c.previousOp === 0x9478 || c.previousOp === 0x9518),
    ends: true },
  { name: "a pin change entered later",
    reason: "datasheet, I/O-Ports (Reading the Pin) and Pin Change Interrupt Timing: PINx has a level one clock after the write that sets it, and PCIF is set one clock after PINx; simavr sets PCIF at the write, so the page enters the vector instructions later; compared up to there (tests/node/inputs.test.mjs asserts the page's 10 cycles from the out to the handler)",
    match: (c) => c.pageEntered !== c.simEntered && c.pinChange, ends: true },
  { name: "interrupt entry in 4 cycles, an instruction apart",
    reason: "datasheet, Interrupt Response Time, as above: 4 cycles further on after each entry, the page meets a timer's next interrupt instructions earlier in its program (checked: the cycles apart grow by 4 less simavr's extra instructions, or by 4 and the page's); the compare flags' own timing is the datasheet cases' timer_flags.S",
    match: (c) => c.pageEntered !== c.simEntered, resync: "vector" },
  { name: "UDRE0 set at once after a write to an idle transmitter",
    reason: "datasheet, USART Data Transmission: the shift register takes the byte from UDR0 at once when idle, so UDRE0 stays set (two bytes go in at once); simavr clears UDRE0 for a whole frame",
    match: (c) => isPoll(c.prog, c.at), resync: "poll" },
  { name: "sleep without SE",
    reason: "datasheet, SMCR: SLEEP does nothing unless SE is set; simavr sleeps regardless",
    match: (c) => c.op === SLEEP && !(c.smcr & 1), ends: true },
  { name: "asleep, time in other steps",
    reason: "asleep, both let chip time pass up to the interrupt that wakes them, in steps of their own (and the datasheet adds 4 cycles to the wake-up's entry): both are stepped to that interrupt's vector, must agree there, and are compared on from it, the cycles apart taken anew",
    match: (c) => c.op === SLEEP && (c.smcr & 1), resync: "wake" },
  { name: "UDR0 written while UDRE0 is clear",
    reason: "datasheet, USART: a byte written while UDRE0 is clear is lost; simavr queues it",
    match: (c) => c.udrDropped, ends: true },
  { name: "ADIF written 1",
    reason: "datasheet, ADCSRA: ADIF is cleared by writing a logical one to it; simavr keeps the 1 written, so a read of ADCSRA after differs in ADIF alone (the page's 0 checked, simavr's value taken on)",
    match: (c) => (c.op & 0xfe0f) === LDS && c.prog[c.at + 1] === 0x007a && c.adifOnly, resync: "adif" },
  { name: "ADC = VIN * 1024 / VREF",
    reason: "datasheet, ADC Conversion Result: ADC = VIN * 1024 / VREF; simavr scales by 1023 (2.5 V at 5 V: the page 512, simavr 511), so a read of ADCL or ADCH may differ in that register alone (tests/node/inputs.test.mjs asserts the page's results; simavr's value taken on)",
    match: (c) => (c.op & 0xfe0f) === LDS && (c.prog[c.at + 1] === 0x0078 || c.prog[c.at + 1] === 0x0079) && c.oneRegister,
    resync: "register" },
  { name: "a floating input",
    reason: "datasheet, I/O-Ports: an input with its pull-up off and nothing driving it floats, its level undefined; the page reads it as 0 (and marks it floating), simavr keeps the level the pull-up left",
    match: (c) => c.pinRead >= 0 && c.bits > 0 && (c.bits & ~c.floating[c.pinRead]) === 0, ends: true },
  { name: "PINx through the synchroniser",
    reason: "datasheet, I/O-Ports, Reading the Pin: a change from outside reaches PINx through a synchroniser, between half a clock and a clock and a half later (the page: for the instruction after the next); simavr's PINx has it at once, so a read right after the change differs (simavr's value taken on; tests/node/inputs.test.mjs asserts the page's timing)",
    match: (c) => c.pinRead >= 0 && c.bits > 0, resync: "register" },
  { name: "MCUSR's PORF",
    reason: "datasheet, MCUSR: PORF is set by a power-on reset and kept until the program clears it; simavr leaves it clear: a read of MCUSR that differs in PORF alone takes simavr's",
    match: (c) => isInMcusr(c.op) && c.sameButReg === 0x01, resync: "mcusr" },
  { name: "watchdog reset",
    reason: "datasheet, Watchdog System Reset: a reset of every I/O register with WDRF forcing WDE on, at the time-out; simavr's comes at another cycle: simavr is stepped to its own reset (word 0, the stack empty), both must agree there, and are compared on from it, the cycles apart taken anew",
    match: (c) => c.pageReset, resync: "reset" },
];
const allowedSeen = new Map();  // name -> count

let comparedSteps = 0;
let comparedAfter = 0;  // of them, after a sleep, a watchdog reset or a USART wait

// The bits by which the two differ in their one differing register, or -1.
function differsIn(a, b) {
  let bits = -1;
  for (let r = 0; r < 32; r++) {
    const x = parseInt(a.substr(2 * r, 2), 16) ^ parseInt(b.substr(2 * r, 2), 16);
    if (x === 0) continue;
    if (bits >= 0) return -1;
    bits = x;
  }
  return bits;
}

// `in rd, MCUSR` (0x34).
const isInMcusr = (op) => (op & 0xf800) === 0xb000 && (((op >> 5) & 0x30) | (op & 0x0f)) === 0x34;
// The bits apart in register d when the two states differ in it alone (else -1).
function regDifference(p, s, d) {
  if (p.pc !== s.pc || p.sp !== s.sp || p.sreg !== s.sreg) return -1;
  for (let i = 0; i < 32; i++) if (i !== d && p.r.substr(2 * i, 2) !== s.r.substr(2 * i, 2)) return -1;
  return parseInt(p.r.substr(2 * d, 2), 16) ^ parseInt(s.r.substr(2 * d, 2), 16);
}
const sameState = (p, s) => p.pc === s.pc && p.sp === s.sp && p.sreg === s.sreg && p.r === s.r;

// Steps both, comparing after each; returns what ended it.
// A program's stimulus: its source's line "; stimulus: CYCLE NAME=VALUE; ...", NAME a pin
// (PD2: 0 or 1) or ADC0-ADC5 (millivolts), given to both: simavr's port and ADC input IRQs,
// the page's stimulus (the pin tied to the level; the ADC input's voltage) at the same cycle.
function stimulusOf(source) {
  const m = source ? /^; stimulus: (.*)$/m.exec(readFileSync(source, "utf8")) : null;
  if (!m) return [];
  return m[1].split(";").map((item) => {
    const [cycle, change] = item.trim().split(/\s+/);
    const [name, value] = change.split("=");
    return { cycle: Number(cycle), name, value: Number(value) };
  });
}

function compare(name, file, count, source) {
  const stimulus = stimulusOf(source);
  const sim = simavrTrace(file, count, stimulus);
  const chip = new Chip(loadHex(readFileSync(file), FLASH_BYTES).image);
  for (const c of stimulus) {
    const adc = /^ADC(\d)$/.exec(c.name);
    const pin = PIN_NAMES.indexOf(c.name);
    chip.atCycle(c.cycle, adc ? () => chip.analog.put(Number(adc[1]), c.value / 1000) : () => chip.inputs.drive(pin, c.value));
  }
  const { cpu } = chip;
  const prog = cpu.progMem;
  let offset = 0;  // the page's cycles ahead of simavr's by allowed differences
  let previousOp = -1;
  let resets = 0;
  let dropped = 0;
  let j = 0;       // simavr's state
  let resynced = false;  // past a sleep, a reset or a USART wait
  // One page step as simavr steps: an instruction with the interrupt entered after it.
  const pageStep = () => {
    const why = chip.step();
    let entered = false;
    while (!why && !chip.sleeping && cpu.interruptsEnabled && cpu.nextInterrupt >= 0 && !cpu.interruptHoldoff) {
      chip.step();
      entered = true;
    }
    return { why, entered };
  };
  const simEnteredAt = (k) => k > 0 && sim[k].sp === sim[k - 1].sp - 2 && sim[k].pc < 0x34 &&
    (sim[k].pc & 1) === 0 && !isCall(prog[sim[k - 1].pc]);
  const check = (c) => {
    const p = pageState(chip);
    const s = sim[j];
    const same = sameState(p, s);
    if (same && p.cycles - offset === s.cycles) return null;
    const context = { ...c, prog, sameButCycles: same, cycleGap: p.cycles - offset - s.cycles,
      adifOnly: p.pc === s.pc && p.sreg === s.sreg && differsIn(p.r, s.r) === 0x10,
      bits: p.pc === s.pc && p.sreg === s.sreg ? differsIn(p.r, s.r) : -1,
      oneRegister: p.pc === s.pc && p.sreg === s.sreg && p.sp === s.sp && differsIn(p.r, s.r) > 0,
      pinChange: PIN_CHANGE_VECTORS.includes(p.pc) || PIN_CHANGE_VECTORS.includes(s.pc),
      sameButReg: regDifference(p, s, (c.op >> 4) & 0x1f) };
    const rule = ALLOWED.find((a) => a.match(context));
    const differs = () => {
      fail(`${name}: after simavr's step ${j} (the word at ${hex4(c.at)}${c.pageEntered ? ", page entered an interrupt" : ""}` +
        `${c.simEntered ? ", simavr entered one" : ""}): page ${show(pageState(chip))}\n` +
        `${" ".repeat(name.length + 8)}simavr ${show(sim[j])}`);
      return "differs";
    };
    if (!rule) return differs();
    allowedSeen.set(rule.name, (allowedSeen.get(rule.name) || 0) + 1);
    if (rule.ends) return `allowed: ${rule.name}`;
    if (rule.resync === "vector") {
      // The one that has not entered yet steps once more: simavr's instruction and entry (in
      // 0 cycles), or the page's instruction and entry (in 4; the wait loops' rjmp takes 2).
      let expected = 4;
      if (c.pageEntered) {
        const from = sim[j].cycles;
        for (let n = 0; n < 8 && j < sim.length - 1 && sim[j].pc !== cpu.pc; n++) j++;
        expected -= sim[j].cycles - from;
      } else {
        for (let n = 0; n < 8 && expected !== null && cpu.pc !== sim[j].pc; n++) {
          const before = cpu.cycles;
          const rjmp = (prog[cpu.pc] & 0xf000) === 0xc000;
          const { entered } = pageStep();
          if (!entered) expected += cpu.cycles - before;
          else expected = rjmp ? expected + 2 : null;
        }
      }
      if (!sameState(pageState(chip), sim[j])) return differs();
      const gap = cpu.cycles - sim[j].cycles - offset;
      if (expected !== null && gap !== expected) {
        fail(`${name}: an interrupt an instruction apart at simavr's step ${j}: the cycles apart grew by ${gap}, ` +
          `not ${expected} (an entry in 4 cycles)`);
        return "differs";
      }
    } else if (rule.resync === "adif") {
      const d = (c.op >> 4) & 0x1f;
      if (cpu.data[d] & 0x10) return differs();
      cpu.data[d] = parseInt(sim[j].r.substr(2 * d, 2), 16);
    } else if (rule.resync === "register") {
      const d = (c.op >> 4) & 0x1f;
      cpu.data[d] = parseInt(sim[j].r.substr(2 * d, 2), 16);
    } else if (rule.resync === "mcusr") {
      const d = (c.op >> 4) & 0x1f;
      cpu.data[d] = parseInt(sim[j].r.substr(2 * d, 2), 16);
    } else if (rule.resync === "wake") {
      // The page sleeps until an interrupt wakes it and enters its vector; simavr the same.
      for (let n = 0; n < 1e7 && chip.sleeping; n++) {
        const { why } = pageStep();
        if (why) return `page: ${why}`;
      }
      while (j < sim.length - 1 && !(simEnteredAt(j) && sim[j].pc === cpu.pc)) j++;
      if (!(simEnteredAt(j) && sim[j].pc === cpu.pc)) return "simavr's steps ended";
      resynced = true;
    } else if (rule.resync === "reset") {
      // The page is at word 0 after its reset; simavr steps to its own.
      while (j < sim.length - 1 && !(sim[j].pc === 0 && sim[j].sp === 0x08ff)) j++;
      if (sim[j].pc !== 0) return "simavr's steps ended";
      resynced = true;
    } else if (rule.resync === "poll") {
      const exit = c.at + 4;
      for (let n = 0; n < 1e6 && cpu.pc !== exit; n++) pageStep();
      while (j < sim.length - 1 && sim[j].pc !== exit) j++;
      if (sim[j].pc !== exit) return "simavr's steps ended";
      resynced = true;
      // The status read differs in what the two have sent by then (TXC0): it takes simavr's.
      const d = (prog[c.at] >> 4) & 0x1f;
      cpu.data[d] = parseInt(sim[j].r.substr(2 * d, 2), 16);
    }
    if (!sameState(pageState(chip), sim[j])) return differs();
    offset = cpu.cycles - sim[j].cycles;
    return null;
  };
  let ended = check({ at: 0 });
  while (!ended && ++j < sim.length) {
    const at = cpu.pc;
    const op = prog[at];
    const smcr = cpu.data[SMCR];
    const wasAsleep = !!chip.sleeping;
    const floating = chip.inputs.floating.slice();
    const pinRead = (op & 0xf800) === 0xb000 ? [0x03, 0x06, 0x09].indexOf(((op >> 5) & 0x30) | (op & 0x0f)) : -1;
    const { why, entered } = pageStep();
    const udrDropped = chip.notes.some((n) => n.kind === "udr-dropped") && dropped++ === 0;
    const pageReset = chip.resets > resets;
    resets = chip.resets;
    comparedSteps++;
    if (resynced) comparedAfter++;
    ended = check({ at, op: wasAsleep ? SLEEP : op, smcr, previousOp, pageEntered: entered,
      simEntered: simEnteredAt(j), udrDropped, pageReset, floating, pinRead });
    if (why && !ended) ended = `page: ${why}`;
    previousOp = op;
  }
  const how = ended || (sim.length < count + 1 ? "simavr ended" : "all steps");
  console.log(`${name}: ${j} of simavr's steps, ${how}`);
  return how;
}

const isCall = (op) => (op & 0xf000) === 0xd000 || (op & 0xfe0e) === 0x940e || op === 0x9509;

// --- The datasheet's own cases, where simavr differs ----------------------------------------

// Runs a listing on the page's chip until the PC reaches `pc` (or `steps` run); its cycles.
function pageRunTo(listing, name, pc, steps = 1000) {
  const chip = new Chip(loadHex(readFileSync(convert(listing, name)), FLASH_BYTES).image);
  for (let i = 0; i < steps && chip.cpu.pc !== pc; i++) chip.step();
  return chip;
}

function datasheetCases() {
  // Timer0 overflows at once (TCNT0 = 0xFF, no prescaler), its interrupt waits for sei: the
  // instruction after sei (a nop, at word 0x0046) runs, then the interrupt is entered.
  const pending = [
    "!0", "940C 0040",             // 0x0000 jmp 0x0040
    "!20", "9508",                 // 0x0020 TIMER0_OVF: ret (the test stops there)
    "!40",
    "EF0F", "BD06",                // 0x0040 ldi r16,0xFF; out TCNT0,r16
    "E001", "9300 006E",           // 0x0042 ldi r16,1; sts TIMSK0,r16
    "BD05",                        // 0x0045 out TCCR0B,r16 (no prescaler)
    "0000", "0000", "0000",        // 0x0046 nops: the overflow comes meanwhile
    "9478",                        // 0x0049 sei
    "E011",                        // 0x004A ldi r17, 1: runs before the interrupt
    "E012",                        // 0x004B ldi r18, 2 would run if it were not entered
    "CFFF",
  ].join("\n") + "\n";
  let chip = pageRunTo(pending, "sei-rule", 0x0020);
  const c = chip.cpu;
  // jmp 3, ldi 1, out 1, ldi 1, sts 2, out 1, three nops 3, sei 1, ldi r17 1: 14 cycles, then
  // the entry's 4.
  const ok1 = c.pc === 0x0020 && c.data[17] === 1 && c.data[18] === 0 && c.cycles === 18 &&
    c.data[c.SP + 1] === 0x00 && c.data[c.SP + 2] === 0x4b;
  if (!ok1) fail(`sei rule: at ${hex4(c.pc)} after ${c.cycles} cycles, r17=${c.data[17]} r18=${c.data[18]}, ` +
    `return ${hex4((c.data[c.SP + 1] << 8) | c.data[c.SP + 2])}; the datasheet: the vector 0x0020 after 18 ` +
    "cycles, r17=1 r18=0, return to 0x004B");
  else console.log("datasheet case: the instruction after sei runs first, the entry in 4 cycles: at 0x0020 after 18 cycles");

  // reti: the handler sets TOV0 again (TCNT0 = 0xFF, then time to overflow), so an interrupt
  // is pending at every reti: each reti is followed by one main-program instruction, then the
  // next entry.
  const reti = [
    "!0", "940C 0040",
    "!20", "9513", "EF0F", "BD06", "0000", "0000", "0000", "9518",  // 0x0020 inc r17; TCNT0=0xFF; nops; reti
    "!40",
    "EF0F", "BD06", "E001", "9300 006E", "BD05", "9478",  // as above, then sei at 0x0045
    "9523", "9523", "9523", "9523",          // 0x0046 inc r18 (main program)
    "CFFB",                                  // 0x004A rjmp 0x0046
  ].join("\n") + "\n";
  chip = new Chip(loadHex(readFileSync(convert(reti, "reti-rule")), FLASH_BYTES).image);
  let afterReti = 0, wrong = 0, entries = 0;
  for (let i = 0; i < 400; i++) {
    const op = chip.cpu.progMem[chip.cpu.pc];
    const before = chip.cpu.pc;
    chip.step();
    const entered = chip.cpu.pc === 0x0020 && before !== 0x0020 && (before < 0x20 || before > 0x26);
    if (entered) entries++;
    if (afterReti === 1 && (entered || before < 0x46)) wrong++;       // the main program's one instruction
    if (afterReti === 2 && !entered) wrong++;                          // then the pending interrupt
    afterReti = op === 0x9518 ? 1 : afterReti === 1 ? 2 : 0;
  }
  if (wrong || entries < 10) fail(`reti rule: ${wrong} times not one main-program instruction between reti and the next entry (${entries} entries)`);
  else console.log(`datasheet case: one main-program instruction after each reti before the pending interrupt (${entries} entries)`);

  // sleep with SE clear does nothing: the next word runs one cycle later.
  chip = pageRunTo("9588\nE011\nCFFF\n", "sleep-no-se", 0x0002);
  if (!(chip.cpu.pc === 2 && chip.cpu.data[17] === 1 && chip.cpu.cycles === 2 && !chip.sleeping))
    fail(`sleep without SE: at ${hex4(chip.cpu.pc)} after ${chip.cpu.cycles} cycles; the datasheet: it runs on, 0x0002 after 2`);
  else console.log("datasheet case: sleep without SE runs on: 0x0002 after 2 cycles");

  // With SE (power-down) and interrupts off nothing can wake it: the run stops at the sleep.
  chip = new Chip(loadHex(readFileSync(convert("E005\nBF03\n94F8\n9588\nE011\nCFFF\n", "sleep-se")), FLASH_BYTES).image);
  const why = chip.run(16e6, 100);
  if (!(why === "sleep" && chip.pc === 3 && chip.cycles === 4 && chip.cpu.data[17] === 0))
    fail(`sleep with SE, interrupts off: ${why} at ${hex4(chip.pc)} after ${chip.cycles}; the datasheet: asleep at 0x0003 after 4 cycles`);
  else console.log("datasheet case: power-down with interrupts off: asleep at 0x0003 after 4 cycles");

  // UDR0 written twice at once with the transmitter on: the first goes to the shift register,
  // the second waits in UDR0; a third while UDRE0 is clear is dropped.
  const udr = ["E008", "9300 00C1", "E401", "9300 00C6", "E402", "9300 00C6", "E403", "9300 00C6",
    "CFFF"].join("\n") + "\n";
  chip = new Chip(loadHex(readFileSync(convert(udr, "udr")), FLASH_BYTES).image);
  chip.run(16e6, 1000);
  const dropped = chip.notes.find((n) => n.kind === "udr-dropped");
  const sent = String.fromCharCode(...chip.sent);
  if (!(sent === "AB" && dropped && dropped.pc === 0x000a))
    fail(`UDR0 while UDRE0 is clear: sent ${JSON.stringify(sent)}, dropped at ${dropped ? hex4(dropped.pc) : "none"}; ` +
      "the datasheet: \"AB\" sent, the third byte (0x000A) dropped");
  else console.log("datasheet case: UDR0 while UDRE0 is clear: AB sent, the third byte dropped at 0x000A");
}

// A case of tests/chip/cases run on the page's chip alone until it sleeps for good (each
// case's header lists the registers it leaves and the datasheet's values); the registers
// that differ from `want` ({ register: [value, what] }).
function caseRun(file, steps = 2e6) {
  const chip = new Chip(loadHex(readFileSync(assemble(join(source, "tests", "chip", "cases", file),
    file.replace(".S", ""))), FLASH_BYTES).image);
  const why = chip.run(Infinity, steps);
  if (why !== "sleep") fail(`${file}: the run ended with ${why} at ${hex4(chip.pc)}, not asleep`);
  return chip;
}

function checkRegisters(file, chip, want) {
  let wrong = 0;
  for (const [r, [value, what]] of Object.entries(want)) {
    const got = chip.cpu.data[Number(r)];
    if (got !== value) {
      wrong++;
      fail(`${file}: r${r} = 0x${got.toString(16)}, the datasheet: 0x${value.toString(16)} (${what})`);
    }
  }
  if (!wrong) console.log(`datasheet case: ${file}: ${Object.keys(want).length} registers as the datasheet has them`);
}

// The compare flags at the timer clock after the match (datasheet, Timer/Counter0 and 2:
// Timer/Counter Timing Diagrams, "OCF0x is set at the next timer clock cycle after the
// match"; Timer/Counter1 the same), and the flag registers bit by bit (datasheet, I/O Memory:
// SBI and CBI on status flags; EIFR: an edge sets INTFn, EIMSK only gates the vector). The
// edges and changes are seen through the pin's synchroniser, as INTn and PCINTn take the pin
// after it (I/O-Ports: Alternate Port Functions; Pin Change Interrupt Timing): the program
// waits a nop after its own write before it reads EIFR and PCIFR.
function flagCases() {
  const file = "timer_flags.S";
  checkRegisters(file, caseRun(file), {
    2: [2, "Timer0 normal: TCNT0 just after OCF0A with OCR0A = 1"],
    3: [0, "Timer0 CTC: TCNT0 just after OCF0A, cleared with it"],
    4: [101, "Timer2 fast PWM: TCNT2 just after OCF2A with OCR2A = 100"],
    5: [101, "Timer2 phase correct, counting up: TCNT2 just after OCF2A"],
    6: [99, "Timer2 phase correct, counting down: TCNT2 just after OCF2A"],
    7: [0x02, "TIFR2's OCF2A set by the down-count, TOV2 not yet"],
    8: [0, "Timer1 CTC: TCNT1L just after OCF1A, cleared with it"],
    9: [0, "Timer1 CTC: TCNT1H"],
    10: [0x06, "sbi TIFR0, 0 clears TOV0 alone"],
    11: [0x06, "cbi TIFR0, 1 clears nothing"],
    12: [0x03, "rising edges set INTF0 and INTF1 with EIMSK clear"],
    13: [0x02, "sbi EIFR, 0 clears INTF0 alone"],
    14: [0x05, "changes set PCIF0 and PCIF2 with PCICR clear"],
    15: [0x04, "sbi PCIFR, 0 clears PCIF0 alone"],
    18: [0x00, "a TCNT0 write blocks the match at the next timer clock"],
  });
}

// The EEPROM (datasheet, EEPROM Data Memory): EEPE's times from the cycle its write starts
// (3.4 ms, 1.8 ms, 1.8 ms at 16 MHz: 54,400, 28,800, 28,800 cycles, seen within the poll
// loop's 3 cycles), the CPU halted 2 cycles by a write and 4 by a read, and the cells kept
// for the next run (a chip keeps them over a reset and a power cycle).
function eepromCase() {
  const file = "eeprom.S";
  const image = loadHex(readFileSync(assemble(join(source, "tests", "chip", "cases", file), "eeprom")), FLASH_BYTES).image;
  const chip = new Chip(image);
  const d = chip.cpu.data;
  const times = [], halts = [];
  let started = -1;
  for (let i = 0; i < 1e6 && !chip.sleeping; i++) {
    const before = chip.cycles, op = chip.cpu.progMem[chip.cpu.pc], was = d[0x3f] & 2;
    chip.step();
    if (op === 0x9af9 && !was && d[0x3f] & 2) { started = before; halts.push(chip.cycles - before); }  // sbi EECR, EEPE
    if (op === 0x9af8) halts.push(chip.cycles - before);                                             // sbi EECR, EERE
    if (started >= 0 && !(d[0x3f] & 2)) { times.push(chip.cycles - started); started = -1; }
  }
  const wantTimes = [54400, 54400, 28800, 28800];
  const timed = times.length === 4 && times.every((t, k) => t >= wantTimes[k] && t <= wantTimes[k] + 3);
  if (!timed) fail(`${file}: EEPE cleared ${times.join(", ")} cycles after the writes started; the datasheet: ` +
    "54,400 and 54,400 (erase and write, 3.4 ms), 28,800 (a write alone, 1.8 ms), 28,800 (an erase alone), within 3");
  // EERE, EEPE (0x234), EERE, then EEPE (0x100) thrice, an EERE during the second (no read,
  // no halt), a read after the last two, and one more read before sei.
  const halted = halts.length === 10 && halts.every((h, k) => h === [6, 4, 6, 4, 4, 2, 6, 4, 6, 6][k]);
  if (!halted) fail(`${file}: sbi on EECR took ${halts.join(", ")} cycles; the datasheet: a write 2 + 2 halted, a read 2 + 4`);
  const want = { 2: [0x5a, "0x234 read back"], 3: [0, "EEPE without EEMPE does nothing"],
    4: [0, "EEPE past EEMPE's four cycles does nothing"], 5: [0x05, "a write alone only clears bits"],
    6: [0xff, "an erase alone"], 7: [1, "EE_READY taken once, pending over a read"], 8: [0xff, "erased at first"],
    9: [0x02, "EEPE kept over a write of EECR during the write"], 10: [0x0f, "no read while a write goes on"] };
  checkRegisters(file, chip, want);
  const again = new Chip(image, chip.eeprom);
  again.run(Infinity, 1e6);
  checkRegisters(`${file} run again on its cells`, again, { 8: [0x5a, "0x234 kept from the run before"] });
}

// USART0 to the cycle (datasheet, USART: Sending Frames, "the transmit buffer is loaded
// into the shift register ... immediately after the last stop bit"; Power Management: the
// USART runs on clkIO, which idle keeps and power-down stops; Disabling the Receiver).
function usartCases() {
  // count.lst's frames at 9600 baud 8N2 (18,304 cycles each) follow each other to the cycle:
  // the ends a chip has, not the moment each end is handled.
  const count = new Chip(loadHex(readFileSync(convert(readFileSync(join(source, "examples", "count.lst")), "usart-count")),
    FLASH_BYTES).image);
  const ends = [];
  for (let i = 0, n = 0; i < 400000 && ends.length < 6; i++) {
    count.step();
    if (count.sent.length !== n) {
      n = count.sent.length;
      ends.push(count.transmitter.frameEnd);
    }
  }
  const want = [18330, 36634, 54938, 73242, 91546, 109850];
  if (ends.join() !== want.join()) fail(`count.lst's frames end at ${ends.join(", ")}; a chip's: ${want.join(", ")}`);
  else console.log(`datasheet case: count.lst's frames end 18,304 cycles apart: ${ends.join(", ")}`);

  // "A" into the shift register, "B" waiting in UDR0 (UBRR0 103, 8N1: 16,640 cycles a frame),
  // then a sleep with interrupts off: idle sends both first, power-down cuts them, noted.
  const sendAndSleep = (smcr) => ["E008", "9300 00C1", "E607", "9300 00C4", "E401", "9300 00C6", "E402",
    "9300 00C6", `E00${smcr}`, "BF03", "94F8", "9588"].join("\n") + "\n";
  let chip = new Chip(loadHex(readFileSync(convert(sendAndSleep(1), "usart-idle")), FLASH_BYTES).image);
  let why = chip.run(16e6, 1e6);
  const last = chip.transmitter.frameEnd;
  const txc = (chip.cpu.data[0xc0] & 0x40) !== 0;
  if (!(why === "sleep" && String.fromCharCode(...chip.sent) === "AB" && txc && chip.cycles >= last && last >= 2 * 16640 &&
        !chip.notes.some((n) => n.kind === "tx-cut")))
    fail(`idle sleep with a frame going: ${why} after ${chip.cycles} cycles, TXC0 ${txc}, the last stop bit at ${last}, ` +
      `notes ${chip.notes.map((n) => n.kind)}; the datasheet: both frames sent first (TXC0 set), asleep after cycle ${2 * 16640}`);
  else console.log(`datasheet case: idle sleep lets the transmitter finish: asleep at cycle ${chip.cycles}, after the last stop bit at ${last}`);
  chip = new Chip(loadHex(readFileSync(convert(sendAndSleep(5), "usart-power-down")), FLASH_BYTES).image);
  why = chip.run(16e6, 1e6);
  const cut = chip.notes.find((n) => n.kind === "tx-cut");
  if (!(why === "sleep" && chip.cycles < 100 && cut && cut.bytes === 2 && cut.mode === "power-down" && cut.pc === 15))
    fail(`power-down with a frame going: ${why} after ${chip.cycles} cycles, note ${JSON.stringify(cut)}; ` +
      "the datasheet: clkIO stops at once, the two bytes unsent (noted at the sleep, 0x000F)");
  else console.log("datasheet case: power-down cuts the transmitter: 2 bytes unsent, noted at the sleep");

  // Power-down woken by the watchdog's interrupt with "A" half sent and "B" waiting: the
  // frame goes on after the wake-up, and "B"'s frame follows "A"'s last stop bit to the cycle.
  const woken = ["!0", "940C 0020", "!C", "9518", "!20", "E008", "9300 00C1", "E607", "9300 00C4",
    "E108", "9300 0060", "E400", "9300 0060", "E401", "9300 00C6", "E402", "9300 00C6", "E005", "BF03",
    "9478", "9588", "CFFF"].join("\n") + "\n";
  chip = new Chip(loadHex(readFileSync(convert(woken, "usart-woken")), FLASH_BYTES).image);
  const frames = [];
  for (let i = 0, n = 0; i < 100000 && frames.length < 2; i++) {
    chip.step();
    if (chip.sent.length !== n) {
      n = chip.sent.length;
      frames.push([chip.transmitter.frameEnd, chip.cycles]);
    }
  }
  // "B" goes into the shift register at "A"'s end (seen at the end of the instruction then
  // running, up to 4 cycles on), and its frame ends 16,640 cycles after that.
  const [bEnd, bLoaded] = frames.length === 2 ? frames[1] : [0, 0];
  if (!(bLoaded > 256000 && bEnd - bLoaded <= 16640 && bEnd - bLoaded > 16640 - 4))
    fail(`power-down woken mid-frame: "B" loaded by cycle ${bLoaded}, its frame ending at ${bEnd}; the datasheet: ` +
      "loaded after the 16 ms sleep at \"A\"'s end, ending 16,640 cycles after it");
  else console.log(`datasheet case: a frame cut by power-down goes on after the wake-up: "B" from ${bEnd - 16640} to ${bEnd}`);

  // Bytes that come in with RXEN0 clear are lost; once the program sets RXEN0, the next come in.
  const late = ["E008", "9300 00C1", "E607", "9300 00C4", "CFFF"].join("\n") + "\n";
  chip = new Chip(loadHex(readFileSync(convert(late, "usart-rx-off")), FLASH_BYTES).image);
  const receiver = new Receiver(chip);
  receiver.send([0x31, 0x32, 0x33]);
  chip.run(4 * 16640, 1e6);
  const off = chip.notes.find((n) => n.kind === "rx-off");
  chip.cpu.writeData(0xc1, 0x18);  // RXEN0 as the program would set it
  receiver.send([0x34]);
  chip.run(6 * 16640, 1e6);
  const c = receiver.counts();
  if (!(off && off.bytes === 3 && c.lostOff === 3 && c.received === 1 && chip.cpu.readData(0xc6) === 0x34))
    fail(`bytes with RXEN0 clear: note ${JSON.stringify(off)}, counts ${JSON.stringify(c)}; the datasheet: ` +
      "the three lost (noted), the one after RXEN0 received");
  else console.log("datasheet case: 3 bytes lost with RXEN0 clear, noted; the one after RXEN0 received");
}

// Timer1's input capture on ICP1 (datasheet, Input Capture Unit: ICES1's edge, ICNC1's four
// samples, ICF1 and TIMER1_CAPT). ICP1 is "sampled using the same technique as for the T1
// pin" (Input Capture Trigger Source): through the pin's synchroniser, so ICR1 holds TCNT1
// from the clock the synchronised pin changes, 2 cycles after the pin's edge (which is 1
// cycle after the read), not from the edge itself.
function captureCase() {
  const file = "capture.S";
  checkRegisters(file, caseRun(file), {
    2: [3, "a rising edge with ICES1 set: ICR1 is TCNT1 as the synchronised pin changes, 3 cycles after the read"],
    3: [0x20, "ICF1 set by the capture"],
    4: [3, "a falling edge with ICES1 clear"],
    5: [7, "with ICNC1, captured four cycles after the synchronised edge"],
    6: [0, "with ICNC1, a 2-cycle pulse captures nothing"],
    7: [1, "TIMER1_CAPT taken with ICIE1 set"],
    8: [0, "a falling edge with ICES1 set captures nothing"],
    9: [0, "with ICNC1, a 2-cycle low glitch on a high pin captures nothing"],
  });
}

// The corrections the random programs and the examples do not reach, each a small listing
// whose register (or program counter) shows it; undone, each fails here.
function correctionCases() {
  const regs = (listing, name, steps = 2000) => {
    const chip = new Chip(loadHex(readFileSync(convert(listing, name)), FLASH_BYTES).image);
    chip.run(Infinity, steps);
    return chip;
  };
  const hex2 = (n) => `0x${n.toString(16).padStart(2, "0")}`;
  const cases = [];
  // neg of 0x80: 0x80 with V set (instruction set manual, NEG: V = R7·!R6..R0); C and N too.
  let chip = regs("E800\n9501\nB71F\nCFFF\n", "neg-80");
  cases.push(["neg of 0x80: SREG 0x0D (V, N, C)", chip.cpu.data[17], 0x0d]);
  // cpc, sbc, sbci of 0x00 - 0xFF - C: -256, a result byte of 0x00: Z kept (set before),
  // C and H set (instruction set manual, CPC/SBC/SBCI: Z = !R7..R0 · Z).
  const minus256 = (op) => ["E018", "E000", "EF1F", "E023", "BF2F", op, "B74F", "CFFF"].join("\n") + "\n";
  for (const [name, op] of [["cpc r16, r17", "0701"], ["sbc r16, r17", "0B01"], ["sbci r16, 0xFF", "4F0F"]]) {
    chip = regs(minus256(op), `z-${op}`);
    cases.push([`${name} giving -256 with Z set: SREG 0x23 (H, Z, C)`, chip.cpu.data[20], 0x23]);
  }
  // UCSR0A written 0x00: UDRE0 (read-only) stays set (datasheet, UCSR0A).
  chip = regs("E000\n9300 00C0\n9110 00C0\nCFFF\n", "ucsr0a-write");
  cases.push(["UCSR0A written 0x00: reads 0x20 (UDRE0 kept)", chip.cpu.data[17], 0x20]);
  // TXC0 set by a frame's end stays set over the next write to UDR0 (datasheet, UCSR0A: TXC0 is
  // cleared by its interrupt or by writing 1 to it).
  chip = regs(["E008", "9300 00C1", "E401", "9300 00C6", "9110 00C0", "FF16", "CFFC",
    "9300 00C6", "9120 00C0", "CFFF"].join("\n") + "\n", "txc-kept", 20000);
  cases.push(["UCSR0A just after UDR0 written with TXC0 set: 0x40 (TXC0 kept), UDRE0 set", chip.cpu.data[18] & 0x40, 0x40]);
  // After a watchdog reset WDRF forces WDE: the program's WDCE then 0x00 leaves WDTCSR 0x08
  // (datasheet, WDTCSR: WDE is overridden by WDRF in MCUSR).
  chip = regs(["B714", "FD13", "C007", "E108", "9300 0060", "E008", "9300 0060", "CFFF",
    "E118", "9310 0060", "E010", "9310 0060", "9120 0060", "CFFF"].join("\n") + "\n", "wdrf-wde", 200000);
  cases.push(["WDTCSR written 0x00 after a watchdog reset: 0x08 (WDE forced by WDRF)",
    chip.resets >= 1 ? chip.cpu.data[18] : -1, 0x08]);
  // The prescaler runs from reset, not from the write of CS02:0 (datasheet, Timer/Counter0 and
  // Timer/Counter1 Prescalers): clk/256 set at cycle 199 counts first at cycle 256.
  chip = regs(["E412", "951A", "F7F1", "E004", "BD05", "E211", "951A", "F7F1", "B426", "CFFF"].join("\n") + "\n",
    "prescaler", 500);
  cases.push(["TCNT0 at cycle 300, clk/256 set at cycle 199: 1 (the prescaler's tick at 256)", chip.cpu.data[2], 1]);
  // The program counter's 14 bits: rjmp .-2 at word 0 arrives at word 0x3FFF.
  chip = new Chip(loadHex(readFileSync(convert("CFFE\n", "pc-below-0")), FLASH_BYTES).image);
  chip.step();
  cases.push(["rjmp .-2 at word 0: the next word 0x3FFF", chip.nextPc, 0x3fff]);
  // Step back's copy from power-on, put back just after a write of TCNT0 (which blocks the next
  // match): the run from it again sets OCF0A at the same cycle as the first time.
  chip = new Chip(loadHex(readFileSync(convert("E001\nBD05\n9BA9\nCFFE\nB426\nBD06\nCFFF\n", "block-rewind")),
    FLASH_BYTES).image);
  const powerOn = chip.save();
  const runTo = (pc) => { for (let i = 0; i < 2000 && chip.cpu.pc !== pc; i++) chip.step(); return chip.cycles; };
  const first = runTo(4);
  runTo(6);
  chip.restore(powerOn);
  cases.push(["a copy from power-on put back after a TCNT0 write: OCF0A at the same cycle again", runTo(4), first]);
  // A watchdog reset while a TCNT0 write's block is pending ends it: the program run again
  // after the reset (WDRF set) starts Timer0 at clk/1 with OCR0A 0 and counts its polls in
  // r20 until OCF0A, which the first timer clock sets (1 poll; a block left over: 64 more).
  chip = regs(["B714", "FF13", "C006", "E001", "BD05", "9543", "9BA9", "CFFD", "CFFF",
    "E108", "9300 0060", "E008", "9300 0060", "E005", "BD05", "BD06", "CFFE"].join("\n") + "\n",
  "block-reset", 200000);
  cases.push(["after a watchdog reset during TCNT0 writes: the polls until the first match (1)",
    chip.resets >= 1 && chip.cpu.pc === 8 ? chip.cpu.data[20] : -1, 1]);
  let wrong = 0;
  for (const [what, got, want] of cases) {
    if (got !== want) {
      wrong++;
      fail(`correction: ${what}; the page: ${hex2(got)}`);
    }
  }
  if (!wrong) console.log(`datasheet case: ${cases.length} corrections no other case reaches, each as the datasheet has it`);
}

// The watchdog's system reset, as the datasheet has it: every I/O register to its reset value
// (UCSR0A 0x20, UCSR0C 0x06, SP 0x08FF, the rest 0 but MCUSR), SREG 0, the program from
// word 0 after the time-out (16 ms: 256,000 cycles), MCUSR's WDRF set beside PORF, and WDE
// forced on by WDRF, so that a program that leaves the watchdog alone is reset again.
function watchdogCase() {
  const listing = [
    "E108", "9300 0060", "E008", "9300 0060",  // WDTCSR = WDCE|WDE, then WDE (16 ms)
    "E008", "9300 00C1", "9478", "9408",       // TXEN0 on, sei, sec: all undone by the reset
    "9503", "CFFE",                            // 0x0008 inc r16; rjmp 0x0008
  ].join("\n") + "\n";
  const chip = new Chip(loadHex(readFileSync(convert(listing, "watchdog-reset")), FLASH_BYTES).image);
  const d = chip.cpu.data;
  const powerOn = d[0x54];
  let steps = 0;
  while (chip.resets === 0 && steps++ < 1e6) chip.step();
  const at = chip.cycles;
  const io = [];
  for (let a = 0x20; a < 0x100; a++) {
    const want = { 0xc0: 0x20, 0xc2: 0x06, 0x54: 0x09, 0x60: 0x08, 0x5d: 0xff, 0x5e: 0x08 }[a] || 0;
    if (d[a] !== want) io.push(`0x${a.toString(16)}=0x${d[a].toString(16)} (not 0x${want.toString(16)})`);
  }
  if (powerOn !== 0x01) fail(`MCUSR after power-on reads 0x${powerOn.toString(16)}, not PORF (0x01)`);
  if (!(chip.cpu.pc === 0 && chip.cpu.SP === 0x08ff && io.length === 0 && at >= 256000 && at < 256000 + 20))
    fail(`watchdog reset: at ${hex4(chip.cpu.pc)}, SP ${hex4(chip.cpu.SP)}, cycle ${at}, I/O ${io.join(", ") || "as at reset"}; ` +
      "the datasheet: word 0, SP 0x08FF, about 256,000 cycles in, every I/O register at its reset value, MCUSR 0x09, WDTCSR 0x08");
  while (chip.resets === 1 && steps++ < 2e6) chip.step();
  if (chip.resets !== 2 || chip.cycles - at < 256000 || chip.cycles - at > 256000 + 20)
    fail(`watchdog reset again: ${chip.resets} resets, the second ${chip.cycles - at} cycles after the first; ` +
      "the datasheet: WDE forced on by WDRF, a second reset 16 ms later");
  else console.log(`datasheet case: MCUSR 0x01 at power-on; the watchdog reset at cycle ${at}, every I/O register ` +
    `reset, MCUSR 0x09, WDE forced on: reset again ${chip.cycles - at} cycles later`);
}

// --- The programs ---------------------------------------------------------------------------

const seed = Number(process.env.TAMSEL_CONFORMANCE_SEED || Math.floor(Math.random() * 2 ** 32));
const started = process.hrtime.bigint();
const cases = [];
const examples = readdirSync(join(source, "examples")).filter((f) => f.endsWith(".lst")).sort();
const programs = join(source, "tests", "chip", "programs");
const sources = readdirSync(programs).filter((f) => f.endsWith(".S")).sort();
const known = ["random", "datasheet", ...examples.map((f) => `example:${f}`), ...sources.map((f) => `program:${f}`)];
if (part && !known.includes(part)) {
  console.log(`no part ${part}: the parts are ${known.join(", ")}`);
  process.exit(1);
}
for (const f of examples.filter((f) => wanted("example", f))) {
  cases.push([`example ${f}`, convert(readFileSync(join(source, "examples", f)), f.replace(".lst", "")), 1500000]);
}
// Asleep the comparison ends (see ALLOWED), so a program that sleeps early needs few steps:
// simavr would spend half a minute on 200,000 steps of idle sleep nobody compares.
const PROGRAM_STEPS = { "sleep_idle.S": 2000 };
for (const f of sources.filter((f) => wanted("program", f))) {
  cases.push([f, assemble(join(programs, f), f.replace(".S", "")), PROGRAM_STEPS[f] || 200000, join(programs, f)]);
}
if (wanted("random")) {
  console.log(`random ALU programs: seed ${seed} (TAMSEL_CONFORMANCE_SEED=${seed} repeats them)`);
  const rnd = random(seed);
  for (let k = 0; k < 8; k++) cases.push([`random ALU ${k + 1}`, convert(aluListing(rnd), `alu${k}`), 5000]);
}

for (const [name, file, count, source] of cases) compare(name, file, count, source);
if (wanted("datasheet")) {
  datasheetCases();
  watchdogCase();
  flagCases();
  eepromCase();
  usartCases();
  captureCase();
  correctionCases();
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
console.log(`${comparedSteps} steps compared in ${cases.length} programs (${comparedAfter} after a sleep, a watchdog ` +
  `reset or a USART wait), ${seconds.toFixed(1)} s`);
for (const a of ALLOWED) {
  console.log(`allowed: ${a.name} (${allowedSeen.get(a.name) || 0} times): ${a.reason}`);
}
if (failures) {
  console.log(`${failures} failures`);
  process.exit(1);
}
console.log("conformance: passed");
