#!/bin/sh
# The words view's cycles against the page's chip: the page's modules and its WebAssembly
# bundled for node as the page bundles them, then cycles_check.mjs.
# Usage: run_cycles.sh NODE_MODULES WEB_MODULES SOURCE_DIR SCRATCH_DIR
set -eu
modules=$1 generated=$2 source=$3 scratch=$4
. "${0%/*}/../need.sh"
need_tools node esbuild
if [ ! -d "$modules/avr8js" ] || [ ! -f "$generated/tamsel-wasm.js" ]; then
  missing "the page's build (its patched avr8js in $modules, its WebAssembly in $generated)"
fi
mkdir -p "$scratch"
NODE_PATH=$generated:$modules esbuild "$source/tests/cycles/page_modules.js" --bundle --format=esm \
  --platform=node --main-fields=module,main --log-level=warning --outfile="$scratch/page_modules.mjs"
exec node "$source/tests/cycles/cycles_check.mjs" "$scratch/page_modules.mjs"
