#!/usr/bin/python3
"""Step back with local echo on, in headless Chromium: the serial box after a step back holds
what the program sent, each byte once (test_debug_io.py's section, a browser of its own so
that CTest runs it beside the others).

Usage: test_debug_io_echo.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_debug_io import main  # noqa: E402

if __name__ == "__main__":
    main(("echo",))
