// How a node test reaches the page's modules.
//
// A test is tests/node/NAME.test.mjs, written for node's own runner (node:test, node:assert)
// and run as `node --test tests/node/NAME.test.mjs`; CTest runs each file as the test
// node.NAME (tests/CMakeLists.txt, through run_node_test.sh, which skips when node or the
// page's build is missing). A test imports what it needs from here:
//
//   const { hexWord } = await loadWeb("ui/display.js");       // a module of web/
//   const m = await loadTamsel();                              // the converter's WebAssembly
//   const { CPU } = await loadPackage("avr8js");               // a package of the page's build
//
// loadWeb(path) imports web/PATH. A module whose imports are all relative (web/package.json
// makes web/ ES modules) is imported from web/ as it is. One that, itself or through the
// modules it imports, imports a package by name (avr8js, "tamsel-wasm", "tamsel-worker.txt")
// is bundled first by esbuild as the page's build bundles it: the packages from the page's
// build (TAMSEL_NPM_MODULES: the patched avr8js; TAMSEL_WEB_MODULES: tamsel-wasm.js and
// tamsel-worker.txt), into a scratch directory (TAMSEL_NODE_SCRATCH, or a fresh one in the
// system's temporary directory), and that bundle imported. Without those variables the
// directories of ./build are taken, so that a test runs by hand after a build (and
// `node --test tests/node/` runs them all); a scratch directory made here goes at exit.
// loadPackage(name) bundles the package alone, from the same directories.
// A bundle is a copy of its modules: a class it exports (HexError, say) is not the class of
// a module imported directly, so a test takes both from the same loadWeb(). A module that
// needs a global of the page's (the worker's `self`) gets a stand-in set before loadWeb()
// (words_model.test.mjs talks to the worker so).

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = resolve(here, "../..");
export const WEB_DIR = join(SOURCE_DIR, "web");
const build = join(SOURCE_DIR, "build/web");
export const NPM_MODULES = process.env.TAMSEL_NPM_MODULES || join(build, "npm/node_modules");
export const WEB_MODULES = process.env.TAMSEL_WEB_MODULES || join(build, "web-modules");

let scratch = null;
function scratchDir() {
  if (scratch) return scratch;
  if (process.env.TAMSEL_NODE_SCRATCH) {
    scratch = process.env.TAMSEL_NODE_SCRATCH;
    mkdirSync(scratch, { recursive: true });
  } else {
    scratch = mkdtempSync(join(tmpdir(), "tamsel-node-"));
    const made = scratch;
    process.on("exit", () => rmSync(made, { recursive: true, force: true }));
  }
  return scratch;
}

// The specifiers a module imports, statically or with import("...").
function importsOf(file) {
  const text = readFileSync(file, "utf8");
  const found = [];
  const forms = [/^\s*(?:import|export)\b[^;]*?\bfrom\s*["']([^"']+)["']/gm, /^\s*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g];
  for (const form of forms) for (const m of text.matchAll(form)) found.push(m[1]);
  return found;
}

// Whether `file` or a module it imports, however deep, imports a package by name.
function needsPackages(file, seen = new Set()) {
  if (seen.has(file)) return false;
  seen.add(file);
  for (const specifier of importsOf(file)) {
    if (!specifier.startsWith(".") && !specifier.startsWith("/")) return true;
    if (needsPackages(resolve(dirname(file), specifier), seen)) return true;
  }
  return false;
}

// `entry` bundled for node, ES module out, packages found in the page's build.
function bundle(entry, name) {
  for (const [dir, what] of [[NPM_MODULES, "avr8js"], [WEB_MODULES, "tamsel-wasm.js"]]) {
    if (!existsSync(join(dir, what))) {
      throw new Error(`missing: the page's build (${what} in ${dir}); set TAMSEL_NPM_MODULES and TAMSEL_WEB_MODULES`);
    }
  }
  const out = join(scratchDir(), name.replace(/[^A-Za-z0-9_.-]/g, "_") + ".mjs");
  execFileSync("esbuild", [entry, "--bundle", "--format=esm", "--platform=node", "--main-fields=module,main",
    "--loader:.txt=text", "--log-level=warning", `--outfile=${out}`],
  { env: { ...process.env, NODE_PATH: `${WEB_MODULES}:${NPM_MODULES}` }, stdio: ["ignore", "inherit", "inherit"] });
  return out;
}

const loaded = new Map();

// The exports of web/PATH (see the header).
export function loadWeb(path) {
  if (!loaded.has(path)) {
    const file = join(WEB_DIR, path);
    const url = needsPackages(file) ? pathToFileURL(bundle(file, path)) : pathToFileURL(file);
    loaded.set(path, import(url.href));
  }
  return loaded.get(path);
}

// The exports of a package of the page's build (the patched avr8js), bundled on its own.
export function loadPackage(name) {
  const key = `package:${name}`;
  if (!loaded.has(key)) {
    const entry = join(scratchDir(), `package-${name}.entry.mjs`);
    writeFileSync(entry, `export * from ${JSON.stringify(name)};\n`);
    loaded.set(key, import(pathToFileURL(bundle(entry, `package-${name}`)).href));
  }
  return loaded.get(key);
}

// A fresh instance of the converter's WebAssembly, as the worker makes one.
export async function loadTamsel() {
  if (!loaded.has("tamsel-wasm")) {
    loaded.set("tamsel-wasm", import(pathToFileURL(bundle(join(WEB_MODULES, "tamsel-wasm.js"), "tamsel-wasm")).href));
  }
  const { default: createTamsel } = await loaded.get("tamsel-wasm");
  return createTamsel();
}

// Bytes of a string (UTF-8), or of a list of byte values.
export const bytes = (s) => typeof s === "string" ? new TextEncoder().encode(s) : Uint8Array.from(s);

// A flash of the ATmega328P's 32 KiB with `parts` placed at their word addresses
// ({ at: words }, nested lists flattened), the rest erased.
export function flash(parts) {
  const image = new Uint8Array(0x8000).fill(0xff);
  for (const [at, words] of Object.entries(parts)) {
    words.flat(Infinity).forEach((w, i) => {
      image[2 * (Number(at) + i)] = w & 0xff;
      image[2 * (Number(at) + i) + 1] = w >> 8;
    });
  }
  return image;
}
