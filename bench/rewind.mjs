// The cost of Step back's recording: a run in stretches with and without the recorder's
// copies, one step at a time (as with a breakpoint set), a copy, a step back from just past a
// copy (the steps since the one before run again) and each step back after it.
//
// Usage: node bench/rewind.mjs BUILD_WEB_DIR FILE.hex
//   BUILD_WEB_DIR: the emscripten build's directory (its npm/node_modules holds avr8js, patched)
//   FILE.hex: a program that runs for good (examples/hello.lst converted, say)
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [build, hexFile] = process.argv.slice(2);
if (!build || !hexFile) {
  console.error("usage: node bench/rewind.mjs BUILD_WEB_DIR FILE.hex");
  process.exit(2);
}
// The page's modules import "avr8js" by name: a copy of them beside the build's packages.
const scratch = mkdtempSync(join(tmpdir(), "tamsel-rewind-"));
try {
  cpSync(resolve(dirname(fileURLToPath(import.meta.url)), "..", "web"), join(scratch, "web"), { recursive: true });
  symlinkSync(resolve(build, "npm", "node_modules"), join(scratch, "node_modules"));
  writeFileSync(join(scratch, "package.json"), '{"type": "module"}');
  const load = (name) => import(pathToFileURL(join(scratch, "web", name)).href);
  const { Chip } = await load("chip/chip.js");
  const { Recorder, PERIOD } = await load("run/rewind.js");
  const { loadHex } = await load("chip/hexload.js");
  const { image } = loadHex(new Uint8Array(readFileSync(hexFile)), 0x8000);
  const N = 400 * PERIOD;
  const best = { plain: Infinity, recorded: Infinity, single: Infinity, copy: Infinity, back: Infinity,
    next: Infinity };
  const time = (f, n) => { const t = performance.now(); f(); return (performance.now() - t) / n; };
  for (let round = 0; round < 7; round++) {
    let chip = new Chip(image);
    best.plain = Math.min(best.plain, time(() => { for (let i = 0; i < N / PERIOD; i++) chip.run(Infinity, PERIOD); }, N));
    chip = new Chip(image);
    const rec = new Recorder(chip, () => chip.run(Infinity, 1));
    best.recorded = Math.min(best.recorded, time(() => {
      for (let i = 0; i < N / PERIOD; i++) { chip.run(Infinity, PERIOD); rec.skipped(PERIOD); }
    }, N));
    const one = new Chip(image);
    const oneRec = new Recorder(one, () => one.run(Infinity, 1));
    best.single = Math.min(best.single, time(() => {
      for (let i = 0; i < N / 10; i++) { one.run(Infinity, 1); oneRec.stepped(); }
    }, N / 10));
    best.copy = Math.min(best.copy, time(() => { for (let i = 0; i < 1000; i++) chip.save(); }, 1000));
    best.back = Math.min(best.back, time(() => rec.goTo(rec.count - 1), 1));
    best.next = Math.min(best.next, time(() => { for (let i = 0; i < 1000; i++) rec.goTo(rec.count - 1); }, 1000));
  }
  if (new Chip(image).run(Infinity, N) !== null) console.log("note: the program stops before the benchmark's steps");
  console.log(`benchmark: ${(best.plain * 1e6).toFixed(1)} ns a step in stretches of ${PERIOD}, ` +
    `${(best.recorded * 1e6).toFixed(1)} ns with the recorder's copy after each; ` +
    `${(best.single * 1e6).toFixed(1)} ns a step one at a time (as with a breakpoint set); ` +
    `a copy ${(best.copy * 1e3).toFixed(1)} µs (${(best.copy * 1e6 / PERIOD).toFixed(2)} ns a step); ` +
    `a step back from a copy's next step ${(best.back * 1e3).toFixed(0)} µs, ` +
    `each of the next 1,000 ${(best.next * 1e3).toFixed(0)} µs (best of 7)`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
