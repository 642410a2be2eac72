// The words view's cycles against the page's chip. Every 16-bit word goes through the words
// view (web/convert/words_model.js on the converter's WebAssembly, as the page's worker makes it); the
// entries' formats name the instruction forms, and each form the view gives cycles for has
// some of its words run, one step each, on the page's Chip (web/chip/chip.js on the patched
// avr8js) in states that take each way: a branch not taken and taken, a skip not taken and
// over a one-word and a two-word instruction. The cycles the chip takes must be the number
// the view's `data-cycles` text gives for that way ("1", "1/2", "1/2/3").
//
// Usage: node cycles_check.mjs PAGE_MODULES.mjs
//   TAMSEL_CYCLES_SEED=N picks the same words again.
import { pathToFileURL } from "node:url";

const [bundle] = process.argv.slice(2);
const { Chip, addWordsView, FLASH_BYTES, createTamsel } = await import(pathToFileURL(bundle).href);
const m = await createTamsel();
const started = Date.now();

let failures = 0;
const failed = [];
function fail(text) {
  failures++;
  if (failed.length < 40) failed.push(text);
}

const hex4 = (n) => "0x" + n.toString(16).toUpperCase().padStart(4, "0");

// mulberry32, so that a seed means the same words wherever it runs.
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
const seed = Number(process.env.TAMSEL_CYCLES_SEED ?? Date.now() % 1000000);
const rnd = random(seed);
console.log(`seed ${seed} (TAMSEL_CYCLES_SEED=${seed} picks the same words)`);

// The words view of `placed` ([{ address, word }] in listing order, each on a line of its
// own): its instruction entries, as the page shows them (`data-cycles` is an entry's cycles).
function wordsView(placed) {
  const n = placed.length;
  const words = {
    length: n,
    address: Uint16Array.from(placed, (p) => p.address),
    word: Uint16Array.from(placed, (p) => p.word),
    offset: new Uint32Array(n),
    boxLine: Uint32Array.from(placed, (_, i) => i + 1),
  };
  const reply = { words, stdout: new Uint8Array(0), bytes: new Uint8Array(0) };
  addWordsView(m, reply);
  return reply.wordsView.lines.flatMap((l) => l.entries).filter((e) => e.secondOf === undefined);
}

// --- The forms: every first word through the view, grouped by format -----------------------

const forms = new Map();  // format => { cycles: Set, words: [], instruction }
for (let batch = 0; batch < 4; batch++) {
  // Two words apart, so that no word is taken for another's second word.
  const placed = [];
  for (let i = 0; i < 0x4000; i++) placed.push({ address: 2 * i, word: batch * 0x4000 + i });
  const entries = wordsView(placed);
  if (entries.length !== placed.length) fail(`the view made ${entries.length} entries of ${placed.length} words`);
  for (const e of entries) {
    let form = forms.get(e.encoding);
    if (!form) forms.set(e.encoding, form = { cycles: new Set(), words: [], instruction: e.instruction });
    form.cycles.add(e.cycles);
    form.words.push(e.words[0]);
  }
}
const timed = [...forms].filter(([, f]) => [...f.cycles].some((c) => c !== ""));
const untimed = [...forms].filter(([, f]) => [...f.cycles].every((c) => c === "") && !f.instruction.startsWith(".word"));
for (const [format, f] of timed) {
  if (f.cycles.size !== 1) fail(`${format} (${f.instruction}): the view gives ${[...f.cycles].join(", ")} for one form`);
  for (const c of f.cycles) {
    if (!/^[1-9](\/[1-9]){0,2}$/.test(c)) fail(`${format} (${f.instruction}): cycles "${c}" are not N, N/N or N/N/N`);
  }
}

// --- Running them ---------------------------------------------------------------------------

// What follows the instruction: a one-word instruction, or each two-word one (lds, sts, jmp,
// call), which a skip passes whole.
const FOLLOWERS = [[0x0000], [0x9000, 0x0100], [0x9200, 0x0100], [0x940c, 0x0100], [0x940e, 0x0100]];
const SECOND = 0x0100;  // a two-word instruction's own second word: SRAM 0x0100, word 0x0100

// Register and I/O states that set and clear every bit, and registers that differ from each
// other (cpse). X, Y and Z point into SRAM and the stack pointer is below its top, so that
// loads, stores, pushes and returns stay in SRAM.
const STATES = [
  { reg: () => 0x00, io: () => 0x00, sreg: 0x00 },
  { reg: () => 0xff, io: () => 0xff, sreg: 0xff },
  { reg: () => 0x55, io: () => 0x55, sreg: 0x55 },
  { reg: () => 0xaa, io: () => 0xaa, sreg: 0xaa },
  { reg: (i) => (i * 0x1d + 3) & 0xff, io: (i) => (i * 0x35 + 7) & 0xff, sreg: 0x0f },
  { reg: (i) => (i * 0x3b + 0x90) & 0xff, io: (i) => (i * 0x13 + 0xc8) & 0xff, sreg: 0xf0 },
];

const branch = (w) => (w & 0xf800) === 0xf000;  // brbs, brbc: 1111 0Xkk kkkk ksss
// Taken when SREG's bit s is set (brbs) or clear (brbc).
const taken = (w, sreg) => ((sreg >> (w & 7)) & 1) === ((w & 0x0400) === 0 ? 1 : 0);

let runs = 0;
let wordsRun = 0;
// One step of `words` at `at`, in `state`: { took, pc, why, sreg }.
function runOnce(words, at, state) {
  const flash = new Uint8Array(FLASH_BYTES).fill(0xff);
  words.forEach((w, k) => {
    flash[2 * (at + k)] = w & 0xff;
    flash[2 * (at + k) + 1] = w >> 8;
  });
  const chip = new Chip(flash);
  const { cpu } = chip;
  for (let r = 0; r < 32; r++) cpu.data[r] = state.reg(r);
  for (let a = 0x20; a < 0x40; a++) cpu.data[a] = state.io(a);
  cpu.dataView.setUint16(26, 0x0300, true);
  cpu.dataView.setUint16(28, 0x0400, true);
  cpu.dataView.setUint16(30, 0x0500, true);
  cpu.dataView.setUint16(0x5d, 0x0800, true);
  cpu.data[0x5f] = state.sreg;
  // The EEPROM busy with a write: a strobe of EERE or EEPE (sbi or out on EECR) halts the CPU
  // 4 or 2 cycles beyond the instruction's own (datasheet, EECR), but not while it writes.
  chip.eepromUnit.writeCompleteCycles = Infinity;
  cpu.pc = at;
  const before = chip.cycles;
  const why = chip.step();
  runs++;
  return { took: chip.cycles - before, pc: chip.pc, why, sreg: state.sreg };
}

const flashWords = FLASH_BYTES / 2;
let checkedForms = 0;
for (const [format, f] of timed) {
  // Each word of a small form; of a large one its first and last and some at random.
  let picks = f.words;
  if (picks.length > 12) {
    picks = [f.words[0], f.words[f.words.length - 1]];
    while (picks.length < 12) picks.push(f.words[Math.floor(rnd() * f.words.length)]);
  }
  const expectedText = [...f.cycles][0];
  const ways = expectedText.split("/").length;
  const seen = new Set();
  for (const word of picks) {
    // Two words if the view shows two for it.
    const programs = (ways === 3 ? FOLLOWERS : [FOLLOWERS[0]]).map((follower) => ({ follower }));
    for (const p of programs) {
      // The program where the chip runs it, somewhere in the flash, with the view of those words.
      const at = 0x0100 + Math.floor(rnd() * (flashWords - 0x0200));
      const probe = wordsView([{ address: at, word }, { address: at + 1, word: SECOND }]);
      const own = probe[0].words.length === 2 ? [word, SECOND] : [word];
      const words = [...own, ...p.follower];
      const view = wordsView(words.map((w, k) => ({ address: at + k, word: w })));
      const entry = view[0];
      const name = `${hex4(word)} "${entry.instruction}" at ${hex4(at)}`;
      if (entry.cycles !== expectedText) {
        fail(`${name}: data-cycles "${entry.cycles}" here, "${expectedText}" for its form ${format}`);
        continue;
      }
      const expected = entry.cycles.split("/").map(Number);
      const after = at + own.length;
      for (const state of STATES) {
        const r = runOnce(words, at, state);
        let way = 0;
        if (ways === 2) {
          // A branch: the way from SREG; it lands on the next word or on its target.
          way = branch(word) && taken(word, r.sreg) ? 1 : 0;
          const offset = ((((word >> 3) & 0x7f) ^ 0x40) - 0x40);
          const target = way === 1 ? (after + offset + flashWords) % flashWords : after;
          if (!branch(word)) fail(`${name}: "${entry.cycles}" but not a branch`);
          else if (r.pc !== target) fail(`${name}, SREG ${r.sreg.toString(16)}: the chip went to ${hex4(r.pc)}, not ${hex4(target)}`);
        } else if (ways === 3) {
          // A skip: to the next instruction, or past the whole of the one after it.
          if (r.pc === after) way = 0;
          else if (r.pc === after + p.follower.length) way = p.follower.length;
          else {
            fail(`${name} before ${p.follower.map(hex4).join(" ")}: the chip went to ${hex4(r.pc)}`);
            continue;
          }
        }
        seen.add(way);
        if (r.why !== null && r.why !== "sleep") fail(`${name}: the step stopped with "${r.why}"`);
        if (r.took !== expected[way]) {
          const wayName = ways === 2 ? (way ? "taken" : "not taken")
            : ways === 3 ? ["not skipping", "skipping one word", "skipping two words"][way] : "";
          fail(`${name}${ways === 3 ? ` before ${p.follower.map(hex4).join(" ")}` : ""}` +
            `${wayName ? `, ${wayName}` : ""}: the chip took ${r.took} cycles, data-cycles "${entry.cycles}" gives ${expected[way]}`);
        }
      }
      wordsRun++;
    }
  }
  for (let way = 0; way < ways; way++) {
    if (!seen.has(way)) fail(`${format} (${f.instruction}): no state took way ${way + 1} of "${expectedText}"`);
  }
  checkedForms++;
}

console.log(`${forms.size} formats in the words view; ${timed.length} with cycles, each run on the chip ` +
  `(${wordsRun} programs, ${runs} steps) in ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`no cycles in the view (none checked): ${untimed.map(([, f]) => f.instruction.split(" ")[0])
  .filter((x, i, a) => a.indexOf(x) === i).join(", ")}`);
for (const text of failed) console.log(`FAIL: ${text}`);
if (failures) {
  console.log(`${failures} failure${failures === 1 ? "" : "s"}${failures > failed.length ? ` (the first ${failed.length} shown)` : ""}`);
  process.exit(1);
}
console.log(`all ${checkedForms} forms take the cycles the words view gives`);
