// The simulators side by side in node, on the same programs: the page's chip driven by the
// page's own run session at the fast pace, avr8js's own loop (avrInstruction and cpu.tick()
// with avr8js's peripherals alone, from its config tables) and libsimavr (tamsel_avr_speed).
// Each figure is the best of ROUNDS runs of SECONDS of chip time, the simulators and programs
// taken in turn in each round, each run a process of its own (so that one simulator's code
// never shares node's compiled code with another's). A program that stops (a sleep with
// interrupts off) is started again from power-on until its runs add up to SECONDS.
//
// Usage: node bench/chip_speed.mjs BUNDLE.mjs HARNESS [--seconds S] [--rounds N] [--on TEXT]
//                                  LABEL=FILE.hex ...
//   BUNDLE.mjs: bench/chip_entry.js bundled by esbuild (bench/chip_speed.sh makes it)
//   HARNESS: tamsel_avr_speed, built with the project where libsimavr is found
//   --on: the "measured on" cell of the rows (a commit, say)
// Prints the table's rows in millions of chip cycles a wall-clock second (and as a multiple
// of a 16 MHz chip), the page's chip's ratio to libsimavr, and the bytes each sent.
// Exit status 0; 1 when a run failed; 2 on a usage error.
//
// node bench/chip_speed.mjs --one page|avr8js BUNDLE.mjs FILE.hex SECONDS: one run, printed
// as JSON { cycles, wall, runs, bytes } (what the rounds above start).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";

const load = (bundle) => import(pathToFileURL(bundle).href);

// The page's chip: one run session, as the Run panel has, at the fast pace with no
// breakpoint, each run a press of Run.
async function pageRuns(bundle, image, goal) {
  const { Session, createPaceCore, FLASH_BYTES } = await load(bundle);
  const now = () => performance.now();
  const session = new Session({ pace: createPaceCore({ now, mode: "fast" }),
    stops: { flags: new Uint8Array(FLASH_BYTES / 2), none: () => true }, now,
    schedule: (fn, ms) => (ms > 0 ? setTimeout(fn, ms) : setImmediate(fn)) });
  const stopped = () => new Promise((resolve) => { resolveStop = resolve; });
  let resolveStop = null;
  session.subscribe((event) => { if (event === "stopped" && resolveStop) resolveStop(); });
  let cycles = 0, runs = 0, bytes = 0;
  const start = now();
  while (cycles < goal) {
    const done = stopped();
    session.start({ image, bytes: null, words: null, until: goal - cycles, held: false });
    await done;
    if (session.reason !== "limit" && session.reason !== "sleep") throw new Error(`the run stopped: ${session.reason}`);
    cycles += session.chip.cycles;
    bytes += session.chip.sent.length;
    runs++;
  }
  return { cycles, wall: (now() - start) / 1000, runs, bytes };
}

// avr8js as its own documentation runs it: an instruction, then the clock's due events and
// an interrupt; its sleep is a nop, so a sleep with interrupts off is looked for here.
async function avr8jsRuns(bundle, image, goal) {
  const { avr8js: a, SRAM_BYTES, CLOCK_HZ, SLEEP } = await load(bundle);
  const program = new Uint16Array(image.length / 2);
  for (let w = 0; w < program.length; w++) program[w] = image[2 * w] | (image[2 * w + 1] << 8);
  let cycles = 0, runs = 0, bytes = 0;
  const start = performance.now();
  while (cycles < goal) {
    const cpu = new a.CPU(program, SRAM_BYTES);
    const clock = new a.AVRClock(cpu, CLOCK_HZ, a.clockConfig);
    for (const config of [a.portBConfig, a.portCConfig, a.portDConfig]) new a.AVRIOPort(cpu, config);
    for (const config of [a.timer0Config, a.timer1Config, a.timer2Config]) new a.AVRTimer(cpu, config);
    const usart = new a.AVRUSART(cpu, a.usart0Config, CLOCK_HZ);
    usart.onByteTransmit = () => { bytes++; };
    new a.AVRADC(cpu, a.adcConfig);
    new a.AVRWatchdog(cpu, a.watchdogConfig, clock);
    new a.AVREEPROM(cpu, new a.EEPROMMemoryBackend(1024));
    const until = goal - cycles;
    while (cpu.cycles < until) {
      if (cpu.progMem[cpu.pc] === SLEEP && !cpu.interruptsEnabled) break;
      a.avrInstruction(cpu);
      cpu.tick();
    }
    cycles += cpu.cycles;
    runs++;
  }
  return { cycles, wall: (performance.now() - start) / 1000, runs, bytes };
}

async function one([simulator, bundle, file, seconds]) {
  const { loadHex, FLASH_BYTES, CLOCK_HZ } = await load(bundle);
  const { image } = loadHex(new Uint8Array(readFileSync(file)), FLASH_BYTES);
  const goal = Math.round(Number(seconds) * CLOCK_HZ);
  const run = { page: pageRuns, avr8js: avr8jsRuns }[simulator];
  if (!run) throw new Error(`no simulator ${simulator}`);
  console.log(JSON.stringify(await run(bundle, image, goal)));
}

const SIMULATORS = ["page", "avr8js", "libsimavr"];

function measure(simulator, bundle, harness, file, seconds) {
  if (simulator === "libsimavr") {
    const out = execFileSync(harness, [file, String(seconds)], { encoding: "utf8" });
    const fields = Object.fromEntries(out.trim().split(/\s+/).map((f) => f.split("=")));
    return { cycles: Number(fields.cycles), wall: Number(fields.wall), runs: Number(fields.runs),
      bytes: Number(fields.bytes) };
  }
  const out = execFileSync(process.execPath, [fileURLToPath(import.meta.url), "--one", simulator, bundle, file,
    String(seconds)], { encoding: "utf8" });
  return JSON.parse(out);
}

const rate = (r) => r.cycles / r.wall / 1e6;
const cell = (r) => `${rate(r).toFixed(1)} (${(rate(r) / 16).toFixed(2)}x)`;

function main(args) {
  const options = { seconds: 5, rounds: 3, on: "" };
  const programs = [];
  const positional = [];
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "--seconds" || a === "--rounds" || a === "--on") options[a.slice(2)] = args[++i];
    else if (a.includes("=")) programs.push({ label: a.slice(0, a.lastIndexOf("=")), file: a.slice(a.lastIndexOf("=") + 1) });
    else positional.push(a);
  }
  const [bundle, harness] = positional;
  const seconds = Number(options.seconds), rounds = Number(options.rounds);
  if (!bundle || !harness || programs.length === 0 || !(seconds > 0) || !(rounds >= 1)) {
    console.error("usage: node bench/chip_speed.mjs BUNDLE.mjs HARNESS [--seconds S] [--rounds N] [--on TEXT] LABEL=FILE.hex ...");
    process.exit(2);
  }
  const best = programs.map(() => ({}));
  for (let round = 0; round < rounds; round++) {
    programs.forEach((p, k) => {
      for (const s of SIMULATORS) {
        const r = measure(s, bundle, harness, p.file, seconds);
        if (!best[k][s] || rate(r) > rate(best[k][s])) best[k][s] = r;
      }
    });
  }
  const on = options.on ? ` ${options.on} |` : "";
  console.log(`node ${process.version}: best of ${rounds} of ${seconds} s of chip time; millions of chip cycles ` +
    "a wall-clock second (a multiple of a 16 MHz chip)");
  console.log(`| program |${on ? " measured on |" : ""} the page's chip in node | avr8js's own loop | libsimavr | the page's chip / libsimavr |`);
  console.log(`|---|${on ? "---|" : ""}---|---|---|---|`);
  programs.forEach((p, k) => {
    const b = best[k];
    console.log(`| ${p.label} |${on} ${cell(b.page)} | ${cell(b.avr8js)} | ${cell(b.libsimavr)} | ` +
      `${(rate(b.page) / rate(b.libsimavr)).toFixed(2)} |`);
  });
  for (const [k, p] of programs.entries()) {
    const b = best[k];
    console.log(`${p.label}: bytes sent ${SIMULATORS.map((s) => `${s} ${b[s].bytes}`).join(", ")}; ` +
      `runs from power-on ${SIMULATORS.map((s) => `${s} ${b[s].runs}`).join(", ")}`);
  }
}

const args = process.argv.slice(2);
if (args[0] === "--one") await one(args.slice(1));
else main(args);
