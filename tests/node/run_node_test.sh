#!/bin/sh
# One node test file (tests/node/NAME.test.mjs) under node's own runner, as CTest runs it.
# It skips (77) when node, esbuild or the page's build is missing, or fails under CI=true.
# Usage: run_node_test.sh FILE, with TAMSEL_NPM_MODULES and TAMSEL_WEB_MODULES set (support.mjs).
set -eu
file=$1
. "${0%/*}/../need.sh"
need_tools node esbuild
if [ ! -d "${TAMSEL_NPM_MODULES:-}/avr8js" ] || [ ! -f "${TAMSEL_WEB_MODULES:-}/tamsel-wasm.js" ]; then
  missing "the page's build (its patched avr8js in ${TAMSEL_NPM_MODULES:-?}, its WebAssembly in ${TAMSEL_WEB_MODULES:-?})"
fi
exec node --test "$file"
