#!/usr/bin/python3
"""The debugger in headless Chromium: a generated listing (printed seed) and a timer's
interrupts stepped from power-on and on from a breakpoint past the first call's return, each
step against a libsimavr stepper's trace of the same file, and stepped back (test_debug.py's
stepper section, a browser of its own so that CTest runs it beside the others).

Usage: test_debug_generated.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_RUN_SEED=N repeats the generated listing; TAMSEL_STEPPER names the stepper (else
  tests/tamsel_stepper beside PROGRAM).
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_debug import main  # noqa: E402

if __name__ == "__main__":
    main(("stepper",), ("generated", "timer"))
