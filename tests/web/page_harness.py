"""What the page tests share: a headless Chromium driven by Selenium (or Firefox or WebKit,
TAMSEL_BROWSER's, browsers.py), the page read through its DOM contract (documented at the top
of web/shell.html), the native program for what a result must be, and the verdict.

A page test is run as  test_NAME.py PAGE PROGRAM SOURCE_DIR OUT_DIR  and exits 0 when all its
checks pass, 1 when any fails, and SKIPPED (77) when a tool it needs is missing, naming it,
unless CI=true, where a missing tool is a failure.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIPPED = 77
DEADLINE = 30  # seconds for anything the page is waited for

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def missing(tool):
    """Ends the test for want of a tool: a skip, or a failure under CI."""
    print(f"{tool} is missing", flush=True)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.by import By
except ImportError:
    missing("selenium (Debian's python3-selenium, run with /usr/bin/python3)")

import browsers  # noqa: E402 (after selenium's import, which it needs)


def arguments(doc):
    """PAGE, PROGRAM, SOURCE_DIR and OUT_DIR from the command line."""
    if len(sys.argv) != 5:
        sys.exit(doc)
    page, program, source, out = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    if not page.exists():
        missing(f"the page {page} (built with emscripten)")
    out.mkdir(parents=True, exist_ok=True)
    return page, program, source, out


def native(program, data):
    """The program's standard output, standard error and status for a listing."""
    r = subprocess.run([program], input=data, capture_output=True, timeout=DEADLINE)
    return r.stdout, r.stderr, r.returncode


class Browser:
    """Headless Chromium in a profile of its own, removed when the browser is done with; or
    TAMSEL_BROWSER's other browser (browsers.py), driven with the same WebDriver calls."""

    def __init__(self, download_dir=None, width=1280, height=1000, before_scripts=None):
        self.profile = None
        if browsers.name() != "chromium":
            if before_scripts:
                raise browsers.ChromiumOnly("scripts run before the page's own are Chromium's DevTools only")
            self.driver, self.cleanup = browsers.launch(missing, download_dir, width, height)
            self.driver.set_script_timeout(DEADLINE * 2)
            return
        chromium = shutil.which(os.environ.get("CHROMIUM", "chromium"))
        if chromium is None:
            missing("chromium (Debian's package chromium)")
        chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        if not os.path.exists(chromedriver):
            missing("chromedriver (Debian's package chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="tamsel-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--window-size={width},{height}", "--user-data-dir=" + self.profile,
                     # The browser's own WebUI made ready for its toolbar, which headless has
                     # none of: a renderer and about 1.5 s of CPU a browser, for nothing.
                     "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,"
                     "WebUIReloadButtonPrewarmWebUI,WebUIReloadButtonProfilePrewarming"):
            options.add_argument(flag)
        # Chromium will not start as root without it; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if download_dir is not None:
            options.add_experimental_option("prefs", {"download.default_directory": str(download_dir),
                                                      "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # The page is one file: its script has run at DOMContentLoaded, and every wait for it
        # is the test's own. ChromeDriver's checks for a load under way then cost less a call.
        options.page_load_strategy = "eager"
        try:
            self.driver = webdriver.Chrome(options=options, service=ChromeService(executable_path=chromedriver))
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        # Longer than any wait the page is asked to do itself (wait_result's, say).
        self.driver.set_script_timeout(DEADLINE * 2)
        if download_dir is not None:
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                        {"behavior": "allow", "downloadPath": str(download_dir)})
        # Scripts that run before the page's own, in every document (a stand-in API, say).
        if before_scripts:
            self.driver.execute_cdp_cmd("Page.enable", {})
            for source in before_scripts:
                self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})

    def __enter__(self):
        return self.driver

    def __exit__(self, *exc):
        if self.profile is None:
            return self.cleanup()
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


# Resolves with the test entry's last result once #status shows a run after `after`, or with
# null after `ms`.
WAIT_RESULT_JS = """
const [after, ms, done] = arguments;
const end = performance.now() + ms;
(function poll() {
  const s = document.getElementById('status');
  if (s && s.hasAttribute('data-status') && Number(s.dataset.run) > after) done(window.tamselTest.last());
  else if (performance.now() > end) done(null);
  else setTimeout(poll, 2);
})();
"""


class Page:
    """The page, read and driven through its DOM contract."""

    def __init__(self, driver, path):
        self.driver = driver
        driver.get(path.resolve().as_uri())
        self.run = 0
        self.wait_result()

    def reload(self):
        """Reloads the page and waits for its first result."""
        self.driver.refresh()
        self.run = 0
        return self.wait_result()

    def hold_requests(self, ms):
        """Holds each request to the converter's worker back for `ms` milliseconds on its
        way, counting them in window.heldRequests; release_requests() undoes it."""
        self.js("""const ms = arguments[0];
            const send = window.heldSend = window.heldSend || Worker.prototype.postMessage;
            window.heldRequests = 0;
            Worker.prototype.postMessage = function (...args) {
              if (args[0] && args[0].seq !== undefined) ++window.heldRequests;
              setTimeout(() => send.apply(this, args), ms);
            };""", ms)

    def release_requests(self):
        self.js("if (window.heldSend) Worker.prototype.postMessage = window.heldSend")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shown_run(self):
        """The status's run counter when a result is shown, else None."""
        return self.js("const s = document.getElementById('status');"
                       "return s.hasAttribute('data-status') ? Number(s.dataset.run) : null;")

    def wait_result(self, timeout=DEADLINE):
        """Waits for a newly shown result and gives it: the raw bytes and status from the test
        entry, and the run counter; None when none came. The page waits, not this side: one
        call, where polling from here would cost a WebDriver round trip every few ms."""
        deadline = time.time() + timeout
        r = None
        while time.time() < deadline:
            try:
                r = self.driver.execute_async_script(WAIT_RESULT_JS, self.run, (deadline - time.time()) * 1000)
                # The script gives null at the deadline only; Firefox gives null, not an error,
                # for a document that went away meanwhile (a reload): again.
                if r is None and time.time() < deadline - 1:
                    continue
                break
            except TimeoutException:
                break
            except WebDriverException as e:  # the document went away meanwhile (a reload): again
                if not any(w in (e.msg or "") for w in ("unload", "navigat", "context", "detached")):
                    raise
        if r is None:
            return None
        self.run = r["run"]
        return {"stdout": base64.b64decode(r["stdout"]), "stderr": base64.b64decode(r["stderr"]),
                "status": r["status"], "run": r["run"], "memory": r["memory"]}

    def set_text(self, text):
        """As a paste: the text box's whole text replaced, then its input event."""
        self.js("const t = document.getElementById('listing'); t.value = arguments[0];"
                "t.dispatchEvent(new Event('input', {bubbles: true}));", text)

    def choose(self, element_id, value):
        """A value chosen in a select (or set in a field), then its change event."""
        self.js("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event('change', {bubbles: true}));", element_id, str(value))

    def set_value(self, element_id, value):
        """A field's value as typed: set, then its input event."""
        self.js("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event('input', {bubbles: true}));", element_id, str(value))

    def type_text(self, text):
        self.set_text(text)
        return self.wait_result()

    def choose_file(self, path):
        self.driver.find_element(By.ID, "file").send_keys(str(Path(path).resolve()))

    def open_file(self, path):
        self.choose_file(path)
        return self.wait_result()

    def status(self):
        return self.js("return document.getElementById('status').getAttribute('data-status')")

    def messages(self):
        """[(kind, line, text)] of #messages, line None where there is none."""
        return [tuple(m) for m in self.js(
            "return [...document.getElementById('messages').children].map(m => "
            "[m.dataset.kind, m.dataset.line === undefined ? null : Number(m.dataset.line),"
            " m.querySelector('pre').textContent])")]

    def marks(self):
        """{line: kind} of the gutter's marked lines."""
        return {int(line): kind for line, kind in self.js(
            "return [...document.querySelectorAll('#gutter [data-line]')].map(m => [m.dataset.line, m.dataset.kind])")}

    def hex_text(self):
        return self.js("return [...document.getElementById('hex').children].map(c => c.textContent).join('\\n')")

    def shown_element(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()

    def text_of(self, element_id):
        return self.driver.find_element(By.ID, element_id).text


def no_requests(driver):
    """Checks that the page asked no server for anything (Chromium's performance log; in
    another browser, the page's own resource timing, which sees fetches but not WebSockets)."""
    import json
    if browsers.name() != "chromium":
        print("no requests: the page's resource timing, not Chromium's network log", flush=True)
        for url in driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)"):
            check(url.split(":", 1)[0].lower() not in ("http", "https", "ws", "wss"), f"the page asked for {url}")
        return
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") in ("Network.requestWillBeSent", "Network.webSocketCreated"):
            url = message["params"].get("request", {}).get("url") or message["params"].get("url", "")
            check(url.split(":", 1)[0].lower() not in ("http", "https", "ws", "wss"), f"the page asked for {url}")


def fresh_dirs(out, *names):
    """Directories under OUT_DIR, emptied of an earlier run's files."""
    dirs = []
    for name in names:
        d = out / name
        d.mkdir(parents=True, exist_ok=True)
        for f in d.iterdir():
            f.unlink()
        dirs.append(d)
    return dirs


def scratch_writer(scratch, suffix=""):
    """A function that writes a file named NAME + suffix in `scratch` and returns its path."""
    def write(name, data):
        path = scratch / (name + suffix)
        path.write_bytes(data)
        return path
    return write


def wait_until(condition, timeout=DEADLINE, step=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def finish(what):
    if failures:
        print(f"{len(failures)} failed", flush=True)
        sys.exit(1)
    print(f"all passed: {what}", flush=True)
    sys.exit(0)


__all__ = ["By", "Browser", "Page", "SKIPPED", "DEADLINE", "arguments", "check", "failures", "finish",
           "missing", "native", "no_requests", "wait_until"]
