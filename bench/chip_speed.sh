#!/usr/bin/env bash
# The simulators side by side in node (bench/chip_speed.mjs): builds what it needs in BUILD_DIR
# (the converter, the page's build with its patched avr8js, the libsimavr harness), converts
# the programs (bench/programs/rows.txt: a listing and its row's label, one a line) with the
# converter just built, bundles the page's chip for node as the page bundles it, and runs the
# rounds.
# Usage: bench/chip_speed.sh [--no-build] [BUILD_DIR]   (build by default; CHIP_SECONDS=5 and
#        ROUNDS=3 to change them, ON=TEXT for the rows' "measured on" cell, the commit by
#        default; --no-build takes the build as it is, as the smoke test does)
# Needs node, esbuild, and libsimavr-dev with libelf-dev for the harness. Exit status 77 when a
# tool or a part of the build is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
make=yes
if [ "${1:-}" = --no-build ]; then make=no; shift; fi
build=$(realpath -m "${1:-$root/build}")
seconds=${CHIP_SECONDS:-5}
rounds=${ROUNDS:-3}
for tool in node esbuild; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 77; }
done
if [ $make = yes ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
  # The page and the harness where this build has them (emscripten, libsimavr).
  targets=(tamsel)
  known=$(cmake --build "$build" --target help)
  for t in tamsel_web_page tamsel_avr_speed; do
    grep -qw -- "$t" <<< "$known" && targets+=("$t")
  done
  cmake --build "$build" --parallel 4 --target "${targets[@]}" >/dev/null
fi
[ -x "$build/tamsel" ] || { echo "missing: $build/tamsel" >&2; exit 77; }
modules=$build/web/npm/node_modules
harness=$build/bench/tamsel_avr_speed
[ -d "$modules/avr8js" ] || { echo "missing: the page's build ($modules)" >&2; exit 77; }
[ -x "$harness" ] || { echo "missing: tamsel_avr_speed (libsimavr-dev, libelf-dev)" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NODE_PATH=$modules esbuild "$root/bench/chip_entry.js" --bundle --format=esm --platform=node \
  --main-fields=module,main --minify --target=es2020 --log-level=warning --outfile="$work/chip.mjs"
programs=()
while read -r name label; do
  "$build/tamsel" < "$root/$name" > "$work/$(basename "$name" .lst).hex"
  programs+=("$label=$work/$(basename "$name" .lst).hex")
done < "$root/bench/programs/rows.txt"
if [ -n "${ON:-}" ]; then
  on=$ON
else
  on=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "?")
  git -C "$root" diff --quiet HEAD -- web 2>/dev/null || on="$on with web/ changed"
fi
exec node "$root/bench/chip_speed.mjs" "$work/chip.mjs" "$harness" --seconds "$seconds" --rounds "$rounds" \
  --on "$on" "${programs[@]}"
