#!/usr/bin/python3
"""A browser that stops answering ends the test at once, naming the command, in the browser
TAMSEL_BROWSER names: the processes the test started (the browser, or its driver) are
stopped (SIGSTOP) with the page open, and the next commands must each fail within their bound
(browsers.GRACE, made short here) with NoAnswer, not wait for ever; then they are let go and
the browser is ended as usual.

Usage: test_browser_hang.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import os
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, Page, arguments, check, finish  # noqa: E402

import browsers  # noqa: E402

GRACE = 4  # the bound of a command that waits for nothing itself


def children():
    """The pids of this process's own children (the browser, its driver, an Xvfb)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == os.getpid():
                found.append(int(entry))
    return found


def timed(call):
    """(the NoAnswer's message or None, seconds taken) of call()."""
    start = time.monotonic()
    try:
        call()
        return None, time.monotonic() - start
    except browsers.NoAnswer as e:
        return str(e), time.monotonic() - start


def main():
    page_path, _, _, _ = arguments(__doc__)
    browsers.GRACE = GRACE
    with Browser() as driver:
        Page(driver, page_path)
        check(driver.execute_script("return 1 + 1") == 2, "the page answers before the browser is stopped")
        driver.set_script_timeout(3)
        stopped = children()
        check(stopped, "the browser's processes found")
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        try:
            # (what is called, the command's name as it is told, the longest it may take)
            # The browser's own bound, then the client's 10 s beyond it (Chromium's and
            # WebKit's bounds are the client's alone); 5 s for a loaded machine.
            cases = [
                ("title", lambda: driver.title, "GetTitle", GRACE + 10 + 5),
                ("an async script", lambda: driver.execute_async_script("arguments[0](1)"), "xecute",
                 GRACE + 3 + 10 + 5),
            ]
            for what, call, named, most in cases:
                message, seconds = timed(call)
                print(f"{what}: {seconds:.1f} s: {message}", flush=True)
                told = message and message.split(" within ")[0].split(" not sent")[0]
                check(told and named.lower() in told.lower(),
                      f"{what} with the browser stopped: NoAnswer naming {named}, not {message}")
                check(seconds <= most, f"{what} with the browser stopped: ended in {seconds:.1f} s, more than {most} s")
                check(seconds >= GRACE - 0.5 or (browsers.name() == "firefox" and what != "title"),
                      f"{what} with the browser stopped: gave up after {seconds:.1f} s, before its bound")
            if browsers.name() == "firefox":
                # The connection is given up after a command got no answer: the next is not sent.
                message, seconds = timed(lambda: driver.find_element("id", "status"))
                check(message is not None and "not sent" in message and seconds < 1,
                      f"a command after one that got no answer: not sent, at once, not {message} in {seconds:.1f} s")
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
    finish("a stopped browser ends each command within its bound, naming it")


if __name__ == "__main__":
    main()
