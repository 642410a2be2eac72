// The page's simulator speed in node: chip time per second of wall time on hello's loop and on
// a Timer0-overflow program (an interrupt every 256 cycles).
// Usage: node bench/simulator_speed.mjs CHIP_BUNDLE.mjs NAME=FILE.hex... [SECONDS]
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [bundle, ...rest] = process.argv.slice(2);
const seconds = Number(rest.find((a) => /^\d+(\.\d+)?$/.test(a)) || 10);
const { Chip, loadHex, FLASH_BYTES } = await import(pathToFileURL(bundle).href);
for (const arg of rest.filter((a) => a.includes("="))) {
  const [name, file] = arg.split("=");
  const image = loadHex(readFileSync(file), FLASH_BYTES).image;
  let best = Infinity;
  let instructions = 0;
  for (let round = 0; round < 3; round++) {
    const chip = new Chip(image);
    const until = seconds * 16e6;
    const start = process.hrtime.bigint();
    let n = 0;
    while (chip.cycles < until) {
      const why = chip.run(until, 20000);
      n += 20000;
      if (why && why !== "limit") break;
    }
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    if (wall < best) { best = wall; instructions = n; }
  }
  console.log(`${name}: ${seconds} s of chip time in ${best.toFixed(3)} s ` +
    `(${(seconds / best).toFixed(2)}x real time)`);
}
