#!/usr/bin/python3
"""The Run panel in headless Chromium: serial in, an echo listing fed the same bytes through
#serial-input and through the board's terminal sends the same bytes back; RXEN0 clear; overrun
(test_pins.py's part, a browser of its own so that CTest runs it beside the others).

Usage: test_pins_serial.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_pins import main  # noqa: E402

if __name__ == "__main__":
    main(("serial",))
