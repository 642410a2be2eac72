#!/usr/bin/python3
"""The web page in a real browser: Chromium, headless, driven by Selenium.

Opens tamsel.html from disk and checks, for every golden case, that the page converts the
case's listing exactly as the program does; then bytes that text boxes mangle, a change
after an error, the saved file, the accessible names, and that the page asked no server for
anything. Writes screenshots and prints how long a change takes to show.

Usage: test_page.py PAGE PROGRAM SOURCE_DIR SCREENSHOT_DIR
  PAGE        the built tamsel.html
  PROGRAM     the native tamsel, for what the saved file and the extra cases must be
  SOURCE_DIR  the source tree (tests/golden, examples)
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

DEADLINE = 30  # seconds for anything the page is waited for

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def native(program, data):
    """The program's standard output, standard error and status for a listing."""
    r = subprocess.run([program], input=data, capture_output=True, timeout=DEADLINE)
    return r.stdout, r.stderr, r.returncode


def start_browser(download_dir):
    chromium = shutil.which(os.environ.get("CHROMIUM", "chromium"))
    if chromium is None:
        sys.exit("chromium is not installed (Debian's package chromium)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,1000", "--user-data-dir=" + tempfile.mkdtemp(prefix="tamsel-chromium-")):
        options.add_argument(flag)
    # Chromium will not start as root without it; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": str(download_dir),
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    service = ChromeService(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(download_dir)})
    return driver


def text_box_changes(data):
    """Whether a text box would change these bytes: it turns CR LF into LF and cannot hold
    what is not UTF-8."""
    try:
        return "\r" in data.decode("utf-8")
    except UnicodeDecodeError:
        return True


def text_box_keeps(data):
    """Whether the bytes can go in as typed: a text box keeps them, and they hold no NUL,
    which a user cannot type."""
    return not text_box_changes(data) and b"\0" not in data


class Page:
    def __init__(self, driver, path):
        self.driver = driver
        driver.get(path.resolve().as_uri())
        WebDriverWait(driver, DEADLINE).until(lambda d: d.execute_script("return window.tamselLastRun && tamselLastRun()"))
        self.runs = self.run()["runs"]

    def run(self):
        return self.driver.execute_script("return tamselLastRun()")

    def wait_for_new_run(self):
        try:
            WebDriverWait(self.driver, DEADLINE).until(lambda d: self.run()["runs"] > self.runs)
        except TimeoutException:
            return None
        r = self.run()
        self.runs = r["runs"]
        return {"stdout": base64.b64decode(r["stdout"]), "stderr": base64.b64decode(r["stderr"]),
                "status": r["status"], "faultLine": r["faultLine"]}

    def type_text(self, text):
        """As a paste: the text box's whole text replaced, then its input event."""
        self.driver.execute_script(
            "const t = document.getElementById('listing'); t.value = arguments[0];"
            "t.dispatchEvent(new Event('input', {bubbles: true}));", text)
        return self.wait_for_new_run()

    def open_file(self, path):
        self.driver.find_element(By.ID, "file").send_keys(str(path.resolve()))
        return self.wait_for_new_run()

    def enter(self, path):
        """Typed where a text box keeps the bytes, else opened as a file."""
        data = path.read_bytes()
        return self.type_text(data.decode()) if text_box_keeps(data) else self.open_file(path)

    def marked_line(self):
        marks = self.driver.find_elements(By.CSS_SELECTOR, "#gutter .fault")
        return int(marks[0].get_attribute("data-line")) if marks else 0


def expected_out(golden, case):
    text = (case / "expected.out").read_bytes()
    marker = b"(built-in image)\n"
    if text.startswith(marker):
        image = (golden / "empty" / "expected.out").read_bytes()
        image = image[:image.rindex(b":")]
        text = image + text[len(marker):]
    return text


def fault_line(program, data):
    """The listing line the failure comes from, as the program shows it: the first line after
    which the program, given the listing up to there, says the same."""
    _, err, status = native(program, data)
    lines = data.split(b"\n")
    for n in range(1, len(lines) + 1):
        prefix = b"\n".join(lines[:n]) + (b"\n" if n < len(lines) else b"")
        if native(program, prefix)[1:] == (err, status):
            return n
    return 0


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    page_path, program, source, shots = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    shots.mkdir(parents=True, exist_ok=True)
    golden = source / "tests" / "golden"
    work = Path(tempfile.mkdtemp(prefix="tamsel-web-"))
    downloads = work / "downloads"
    downloads.mkdir()
    driver = start_browser(downloads)
    try:
        page = Page(driver, page_path)

        # Every golden case, byte for byte.
        cases = sorted(p for p in golden.iterdir() if (p / "input.lst").exists())
        for case in cases:
            r = page.enter(case / "input.lst")
            if r is None:
                check(False, f"{case.name}: the page did not convert")
                continue
            check(r["stdout"] == expected_out(golden, case), f"{case.name}: the HEX differs")
            check(r["stderr"] == (case / "expected.err").read_bytes(), f"{case.name}: the messages differ")
            status = int((case / "expected.status").read_text())
            check(r["status"] == status, f"{case.name}: status {r['status']}, not {status}")
            if status != 0:
                line = fault_line(program, (case / "input.lst").read_bytes())
                check(r["faultLine"] == line and page.marked_line() == line,
                      f"{case.name}: line {r['faultLine']} marked {page.marked_line()}, not {line}")
            if case.name == "invalid_data_stops_the_run":
                driver.save_screenshot(str(shots / "error.png"))

        # Bytes that text boxes and string conversions tend to mangle: typed text goes as
        # UTF-8, a file as its own bytes; both as the program converts them.
        special = {
            "typed_utf8": ("type", "1 \u00e9\n".encode()),
            "file_latin1_byte": ("file", b"1 \xe9\n"),
            "file_nul": ("file", b"12\x0034\n"),
            "file_high_bytes_in_comment": ("file", b"1 ;" + bytes(range(0x80, 0x100)) + b"\n2\n"),
            "file_crlf": ("file", b"1\r\n2\r\n"),
            # Scanned only after one more read, which finds the end: still its own line.
            "typed_last_line_fails_without_line_feed": ("type", b"1\n2\nzz"),
            "typed_warnings_then_failure": ("type", b"!200 1 2\n\n3 zz\n4\n"),
        }
        for name, (how, data) in special.items():
            path = work / (name + ".lst")
            path.write_bytes(data)
            r = page.type_text(data.decode()) if how == "type" else page.open_file(path)
            out, err, status = native(program, data)
            check(r is not None and (r["stdout"], r["stderr"], r["status"]) == (out, err, status),
                  f"{name}: not as the program converts it")
            if r is not None and status != 0:
                line = fault_line(program, data)
                check(r["faultLine"] == line and page.marked_line() == line,
                      f"{name}: line {r['faultLine']} marked {page.marked_line()}, not {line}")
            note = driver.find_element(By.ID, "file-note")
            # Whether a text box keeps a NUL is the browser's affair: either way is right there.
            if b"\0" not in data:
                check(note.is_displayed() == (how == "file" and text_box_changes(data)),
                      f"{name}: the note on the file's bytes is wrong")
        page.open_file(work / "file_latin1_byte.lst")
        message = driver.find_element(By.CSS_SELECTOR, "#messages pre").text
        check(message.startswith("Invalid data: \\xE9"), f"a byte that is not UTF-8 shows as {message!r}")
        page.type_text("1 \u00e9\n")
        message = driver.find_element(By.CSS_SELECTOR, "#messages pre").text
        check(message.startswith("Invalid data: \u00e9"), f"typed UTF-8 shows as {message!r}")

        # A change after an error shows the new result, not the old one.
        page.type_text("1\nzz\n")
        r = page.type_text("1\n2\n")
        out, err, status = native(program, b"1\n2\n")
        check(r is not None and (r["stdout"], r["stderr"], r["status"]) == (out, err, 0),
              "after an error, the changed text's result is not shown")
        check(not driver.find_elements(By.CSS_SELECTOR, "#messages li") and page.marked_line() == 0,
              "after an error, its message or mark stays")
        check(driver.find_element(By.ID, "save").is_displayed(), "no save button after a success")
        page.type_text("zz\n")
        check(not driver.find_element(By.ID, "save").is_displayed(), "a save button after a failure")

        # The example, saved through the button: the program's bytes.
        count = source / "examples" / "count.lst"
        r = page.open_file(count)
        driver.save_screenshot(str(shots / "count.png"))
        check(driver.find_element(By.ID, "save").text == "Save count.hex", "the save button's name")
        driver.find_element(By.ID, "save").click()
        saved = downloads / "count.hex"
        deadline = time.time() + DEADLINE
        while not saved.exists() and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        check(saved.exists() and saved.read_bytes() == native(program, count.read_bytes())[0],
              "the saved file is not what the program writes")

        # Every control has an accessible name.
        for element in driver.find_elements(By.CSS_SELECTOR, "input, textarea, button, select, [tabindex]"):
            name = element.accessible_name
            check(bool(name and name.strip()),
                  f"{element.tag_name}#{element.get_attribute('id')} has no accessible name")

        # A phone's width.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 360, "height": 780, "deviceScaleFactor": 1, "mobile": True})
        page.open_file(count)
        width = driver.execute_script("return document.documentElement.scrollWidth")
        check(width <= 360, f"at 360 pixels the page is {width} wide")
        driver.save_screenshot(str(shots / "phone-360.png"))
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

        # How long a change takes to show: to the next frame after the new output is in.
        words = [f"{(i * 40503) & 0xFFFF:04X}" for i in range(16384)]
        full = "!0\n" + "\n".join(" ".join(words[i:i + 8]) for i in range(0, len(words), 8)) + "\n"
        # Each change as a paste of the whole text and as one key at its end: the handler's
        # own time (conversion and display), the time to the next animation frame, and to the
        # one after it, by when the browser has laid out and painted the text box and page.
        for name, text in (("examples/count.lst", count.read_text()), ("full flash, 16384 words", full)):
            for how in ("paste", "key"):
                times = driver.execute_async_script("""
                    const [text, how, done] = arguments, t = document.getElementById('listing');
                    const handler = [], frame = [], painted = [];
                    t.value = text;
                    function once(i) {
                      if (i === 9) { done([handler, frame, painted]); return; }
                      const end = t.value.length;
                      if (how === 'paste') t.value = i % 2 ? text : text + ' ';
                      else if (i % 2) t.setRangeText('', end - 2, end - 1);
                      else t.setRangeText('1', end - 1, end - 1);
                      const start = performance.now();
                      t.dispatchEvent(new Event('input', {bubbles: true}));
                      handler.push(performance.now() - start);
                      requestAnimationFrame(() => {
                        frame.push(performance.now() - start);
                        requestAnimationFrame(() => {
                          painted.push(performance.now() - start);
                          setTimeout(() => once(i + 1), 20);
                        });
                      });
                    }
                    once(0);""", text, how)
                handler, frame, painted = (sorted(t) for t in times)
                print(f"benchmark: {name}, {how}: to the next frame median {frame[len(frame) // 2]:.1f} ms "
                      f"({frame[0]:.1f} to {frame[-1]:.1f}); the page's handler median "
                      f"{handler[len(handler) // 2]:.1f} ms; to the frame after, the first laid out and "
                      f"painted, median {painted[len(painted) // 2]:.1f} ms; {len(frame)} changes")
        r = page.type_text(full)
        check(r is not None and r["stdout"] == native(program, full.encode())[0], "the full-flash listing differs")

        # Nothing but the page itself: no request to any server.
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") in ("Network.requestWillBeSent", "Network.webSocketCreated"):
                url = message["params"].get("request", {}).get("url") or message["params"].get("url", "")
                check(not url.split(":", 1)[0].lower() in ("http", "https", "ws", "wss"),
                      f"the page asked for {url}")
        print(f"page: {page_path.stat().st_size} bytes")
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"all passed: {len(cases)} golden cases and the page's own checks")


if __name__ == "__main__":
    main()
