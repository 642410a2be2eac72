#!/bin/sh
# The conformance test: the page's chip modules bundled for node as the page bundles them
# (esbuild, avr8js with our corrections from the page's build), then compared step by step
# with tamsel_stepper.
# Usage: run_conformance.sh NODE_MODULES STEPPER TAMSEL SOURCE_DIR SCRATCH_DIR [PART]
#   PART: one part of conformance.mjs (each part its own SCRATCH_DIR when run side by side).
set -eu
modules=$1 stepper=$2 tamsel=$3 source=$4 scratch=$5 part=${6:-}
. "${0%/*}/../need.sh"
need_tools node esbuild avr-as avr-ld avr-objcopy
if [ ! -d "$modules/avr8js" ] || [ ! -x "$stepper" ]; then
  missing "the page's avr8js ($modules) or tamsel_stepper ($stepper)"
fi
mkdir -p "$scratch"
# The package's ES modules, as the page's bundle takes them (node would take its CommonJS).
NODE_PATH=$modules esbuild "$source/tests/chip/page_chip.js" --bundle --format=esm --platform=node \
  --main-fields=module,main --log-level=warning --outfile="$scratch/page_chip.mjs"
exec node "$source/tests/chip/conformance.mjs" "$scratch/page_chip.mjs" "$stepper" "$tamsel" "$source" "$scratch" ${part:+"$part"}
