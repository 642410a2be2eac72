#!/usr/bin/python3
"""The Load panel through optiboot in headless Chromium, loading for real onto the simulated
board (load_harness.py carries the bytes): the flash the board holds at the end equals the file
(the later record winning, 0xFF elsewhere below the boot loader) for count.lst and a
listing generated here with words in several pages; the monitor shows what the board
says the program sent, also after a change of speed (which listens anew from a reset); the
port's speeds and DTR pulses, their timing included, are avrdude's. Prints the load times.

Usage: test_load_optiboot.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
  TAMSEL_LOAD_SEED=N repeats the generated listing.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from load_harness import through_boot_loader  # noqa: E402

if __name__ == "__main__":
    through_boot_loader("optiboot", __doc__, again="9600 8N1")
