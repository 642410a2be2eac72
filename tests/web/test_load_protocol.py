#!/usr/bin/python3
"""The Load panel's protocol in node (stk500_check.mjs): the page plan of count.lst and of
records made there, the refusals before any port, the reset pulse's timing, and loads onto a
boot loader made in the check, with each of its faults said as it should be. Needs no browser.

Usage: test_load_protocol.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import check, finish, missing, native  # noqa: E402


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, source, out = sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    if shutil.which("node") is None:
        missing("node (Debian's nodejs)")
    out.mkdir(parents=True, exist_ok=True)
    (out / "count.hex").write_bytes(native(program, (source / "examples" / "count.lst").read_bytes())[0])
    r = subprocess.run(["node", str(source / "tests" / "web" / "stk500_check.mjs"), str(out / "count.hex")],
                       capture_output=True, text=True, timeout=120)
    print(r.stdout + r.stderr, end="", flush=True)
    check(r.returncode == 0, "the protocol's cases in node")
    finish("the Load panel's protocol")


if __name__ == "__main__":
    main()
