#!/usr/bin/python3
"""The debugger in headless Chromium: Step back over more than 10,000 instructions, each state
(registers, serial text, memory rows) as it was on the way there, the same steps again after
going back, and a step back from a stop (test_debug.py's section, a browser of its own so that
CTest runs it beside the others).

Usage: test_debug_back.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_debug import main  # noqa: E402

if __name__ == "__main__":
    main(("back",))
