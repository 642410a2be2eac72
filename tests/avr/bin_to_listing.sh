#!/bin/sh
# Turns a flash image (a binary file from address 0) into a listing for tamsel:
# a directive to word 0, then the image's words, eight to a line.
set -eu
od -An -v -tx1 "$1" | awk '
  BEGIN { print "; flash image, word by word"; print "!0"; n = 0 }
  { for (i = 1; i <= NF; i++) bytes[n++] = $i }
  END {
    if (n % 2) bytes[n++] = "ff"   # an odd last byte: its partner stays erased
    line = ""
    for (i = 0; i < n; i += 2) {
      line = line bytes[i + 1] bytes[i] " "
      if (i % 16 == 14) { print line; line = "" }
    }
    if (line != "") print line
  }'
