#!/usr/bin/env bash
# Measures tamsel on a large generated listing (64 blocks of "!240" and 32,192 random words,
# 2,060,288 words), output going to a file, side by side with the I/O floor and the obvious
# fgets/sscanf/printf loop. Given several programs (an older build beside the new one, say),
# it times them in the same rounds and prints a column for each.
# Usage: bench/run.sh [path/to/tamsel ...]   (REPS=n to change repeats)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/tamsel"
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
reps=${REPS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c++ -O2 -o "$work/make_listing" "$root/bench/make_listing.cpp"
c++ -O2 -o "$work/obvious" "$root/bench/obvious.cpp"
"$work/make_listing" 64 > "$work/large.lst"
"$work/make_listing" 1 > "$work/block.lst"
: > "$work/empty.lst"
printf '%s\n' 1 2 3 4 5 6 7 8 9 A > "$work/small.lst"

"$work/obvious" < "$work/large.lst" > "$work/ref.hex"
for p in "${programs[@]}"; do
  "$p" < "$work/large.lst" > "$work/out.hex"
  cmp -s "$work/out.hex" "$work/ref.hex" || { echo "$p: output differs from the obvious loop" >&2; exit 1; }
done
cp "$work/ref.hex" "$work/floor.hex"

now() { date +%s%N; }
declare -a t_floor t_obvious
declare -A t_program
for ((i = 0; i < reps; i++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    s=$(now); "${programs[k]}" < "$work/large.lst" > "$work/out.hex"; e=$(now)
    t_program[$k]="${t_program[$k]:-} $((e - s))"
  done
  s=$(now); cat "$work/large.lst" > /dev/null; cat "$work/floor.hex" > "$work/out.hex"; e=$(now)
  t_floor+=($((e - s)))
  s=$(now); "$work/obvious" < "$work/large.lst" > "$work/out.hex"; e=$(now); t_obvious+=($((e - s)))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
m_floor=$(median "${t_floor[@]}")
m_obvious=$(median "${t_obvious[@]}")

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < "$2" 2>&1 > /dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
peak_kib() { /usr/bin/time -f %M "$1" < "$2" 2>&1 > /dev/null | tail -n 1; }

echo "listing: $(wc -c < "$work/large.lst") bytes, 2060288 words; output $(wc -c < "$work/ref.hex") bytes; $reps repetitions"
echo "I/O floor:           $(ms "$m_floor")"
echo "obvious loop (-O2):  $(ms "$m_obvious")"
for ((k = 0; k < ${#programs[@]}; k++)); do
  p=${programs[k]}
  # shellcheck disable=SC2086
  m=$(median ${t_program[$k]})
  ir_block=$(instructions "$p" "$work/block.lst")
  ir_empty=$(instructions "$p" "$work/empty.lst")
  echo "$p:"
  echo "  time:                $(ms "$m")"
  echo "  ratio to floor:      $(awk -v a="$m" -v b="$m_floor" 'BEGIN { printf "%.2f", a / b }')"
  echo "  obvious loop:        $(awk -v a="$m_obvious" -v b="$m" 'BEGIN { printf "%.1f", a / b }') times slower"
  echo "  instructions/word:   $(awk -v a="$ir_block" -v b="$ir_empty" 'BEGIN { printf "%.1f", (a - b) / 32192 }')"
  echo "  peak RSS:            $(peak_kib "$p" "$work/small.lst") KiB (10 words), $(peak_kib "$p" "$work/large.lst") KiB (large)"
done
