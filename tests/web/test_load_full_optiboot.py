#!/usr/bin/python3
"""The Load panel through optiboot in headless Chromium: a full flash (every page below the
boot loader) loaded for real onto the simulated board (load_harness.py carries the bytes), the
board's flash then equal to the file, the port's speeds and DTR pulses avrdude's. Prints the
load's time.

Usage: test_load_full_optiboot.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
  TAMSEL_LOAD_SEED=N repeats the words.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from load_harness import through_boot_loader  # noqa: E402

if __name__ == "__main__":
    through_boot_loader("optiboot", __doc__, full=True)
