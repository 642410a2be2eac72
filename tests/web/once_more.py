#!/usr/bin/python3
"""Runs a page test, and runs it once more when, and only when, it failed because Firefox
stopped answering WebDriver (browsers.NoAnswer): a Firefox fault under load, at its first
script after it opens a page, that no check of ours has any part in. A test whose check
fails is a failure, and is not run again.

Usage: once_more.py TEST ARGS...
"""
import subprocess
import sys

NO_ANSWER = "browsers.NoAnswer: Firefox"


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(result.stdout)
    sys.stdout.flush()
    return result.returncode, result.stdout


def main():
    command = [sys.executable] + sys.argv[1:]
    status, output = run(command)
    if status not in (0, 77) and NO_ANSWER in output and "FAIL:" not in output:
        print("Firefox stopped answering, with no check failed: the test is run once more", flush=True)
        status, _ = run(command)
    sys.exit(status)


if __name__ == "__main__":
    main()
