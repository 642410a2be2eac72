#!/bin/sh
# Assembles an ATmega328P program (avr-as, words from address 0) and converts it with tamsel,
# so that it comes with the built-in image as the page's Run and the stepper both load it.
# Usage: asm_to_hex.sh TAMSEL IN.S OUT.hex
set -eu
tamsel=$1 in=$2 out=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
avr-as -mmcu=atmega328p -o "$tmp/p.o" "$in"
avr-ld -o "$tmp/p.elf" "$tmp/p.o"
avr-objcopy -O binary -j .text "$tmp/p.elf" "$tmp/p.bin"
sh "$(dirname "$0")/../avr/bin_to_listing.sh" "$tmp/p.bin" > "$tmp/p.lst"
"$tamsel" < "$tmp/p.lst" > "$out"
