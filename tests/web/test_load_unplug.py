#!/usr/bin/python3
"""The Load panel with the board unplugged while listening and during a load, said as such, and
Load working again once it is back; Load and Disconnect disabled while a change converts and
during a load that an edit comes into, which goes on with what it started with (the rest of
test_load_ports.py's cases, beside it in a browser of its own).

Usage: test_load_unplug.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_load_ports import main  # noqa: E402

if __name__ == "__main__":
    main("lost", __doc__)
