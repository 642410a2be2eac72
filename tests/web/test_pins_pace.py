#!/usr/bin/python3
"""The Run panel in headless Chromium: the real pace keeps chip time with the wall clock, the slow
one its instructions a second; bytes sent together reach the receiver one frame time apart
(test_pins.py's part, a browser of its own so that CTest runs it beside the others).

Usage: test_pins_pace.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_pins import main  # noqa: E402

if __name__ == "__main__":
    main(("pace", "frames"))
