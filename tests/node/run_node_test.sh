#!/bin/sh
# One node test file (tests/node/NAME.test.mjs) under node's own runner, as CTest runs it.
# It skips (77) when node, esbuild or the page's build is missing, or fails under CI=true.
# Usage: run_node_test.sh FILE, with TAMSEL_NPM_MODULES and TAMSEL_WEB_MODULES set (support.mjs).
set -eu
file=$1
for tool in node esbuild; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing: $tool"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
if [ ! -d "${TAMSEL_NPM_MODULES:-}/avr8js" ] || [ ! -f "${TAMSEL_WEB_MODULES:-}/tamsel-wasm.js" ]; then
  echo "missing: the page's build (its patched avr8js in ${TAMSEL_NPM_MODULES:-?}, its WebAssembly in ${TAMSEL_WEB_MODULES:-?})"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
exec node --test "$file"
