#!/bin/sh
# The words view's cycles against the page's chip: the page's modules and its WebAssembly
# bundled for node as the page bundles them, then cycles_check.mjs.
# Usage: run_cycles.sh NODE_MODULES WEB_MODULES SOURCE_DIR SCRATCH_DIR
set -eu
modules=$1 generated=$2 source=$3 scratch=$4
for tool in node esbuild; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing: $tool"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
if [ ! -d "$modules/avr8js" ] || [ ! -f "$generated/tamsel-wasm.js" ]; then
  echo "missing: the page's build (its patched avr8js in $modules, its WebAssembly in $generated)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
mkdir -p "$scratch"
NODE_PATH=$generated:$modules esbuild "$source/tests/cycles/page_modules.js" --bundle --format=esm \
  --platform=node --main-fields=module,main --log-level=warning --outfile="$scratch/page_modules.mjs"
exec node "$source/tests/cycles/cycles_check.mjs" "$scratch/page_modules.mjs"
