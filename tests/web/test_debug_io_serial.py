#!/usr/bin/python3
"""Step back with what lies beside the chip, in headless Chromium: an echo listing fed bytes
through #serial-input, stepped back over their receipt and forward again, each step as the
first time, and Continue from before the send echoing them once (test_debug_io.py's section,
a browser of its own so that CTest runs it beside the others; test_debug_io_echo.py has the
serial box with local echo on).

Usage: test_debug_io_serial.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_debug_io import main  # noqa: E402

if __name__ == "__main__":
    main(("serial",))
