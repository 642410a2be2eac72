"""The browsers the page tests drive besides Chromium, each as a Selenium WebDriver with the
standard calls the tests make (find_element, click, send_keys, execute_script,
execute_async_script, window size, screenshots, downloads into a directory).

The browser is TAMSEL_BROWSER's: chromium (page_harness.Browser's own), firefox or webkit.

Firefox: Debian has no geckodriver, and Firefox has its own remote protocol, Marionette,
whose commands are WebDriver's. A small HTTP server on the loopback address here carries each
WebDriver request to the browser's Marionette port and its answer back, so that Selenium's
Remote driver drives it unchanged.

WebKit: Debian's WebKitWebDriver runs the MiniBrowser of webkit2gtk, which needs a display: an
Xvfb of its own for each browser.

What only Chromium's DevTools can do (scripts run before the page's own, CPU throttling, the
performance log) is not here; a test asks `chromium_only(what)` and says so. The one DevTools
call that has a plain counterpart, a viewport's width, is the window's size here.
"""
import glob
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from contextlib import contextmanager
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import urllib3

# Imported after page_harness, which says so when selenium is missing.
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.webelement import WebElement
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions
from selenium.webdriver.webkitgtk.service import Service as WebKitService

NAMES = ("chromium", "firefox", "webkit")


def name():
    browser = os.environ.get("TAMSEL_BROWSER", "chromium") or "chromium"
    if browser not in NAMES:
        raise SystemExit(f"TAMSEL_BROWSER={browser}: not one of {', '.join(NAMES)}")
    return browser


def chromium_only(what):
    """Whether a check that needs Chromium's DevTools is to run; says so where it is not."""
    if name() == "chromium":
        return True
    print(f"{what}: runs in Chromium only (it needs Chromium's DevTools), not in {name()}", flush=True)
    return False


class ChromiumOnly(Exception):
    """A DevTools call in a browser that has none."""


# Every command a test sends a browser has a bound: what the command may wait for itself (its
# script's, page load's or element search's timeout, the session's) and GRACE seconds more,
# well above the harness's waits (30 s) on a loaded machine; START for a new session, which
# starts the browser first. A browser that has not answered by then has stopped answering, and
# the test ends there (NoAnswer), not when CTest kills it.
GRACE = 60
START = 120
TIMEOUTS = {"script": 30000, "pageLoad": 300000, "implicit": 0}  # WebDriver's defaults, ms


class NoAnswer(Exception):
    """A browser that gave no answer to a command within its bound."""


def bound(kind, timeouts):
    """Seconds a command of `kind` ("script", "pageLoad", "implicit", "start" or None) may
    take, given the session's timeouts (ms)."""
    if kind == "start":
        return START
    return GRACE + (timeouts.get(kind) or 0) / 1000 if kind else GRACE


# Selenium's commands that wait on one of the session's timeouts.
_KINDS = {"newSession": "start", "w3cExecuteScript": "script", "w3cExecuteScriptAsync": "script",
          "get": "pageLoad", "refresh": "pageLoad", "goBack": "pageLoad", "goForward": "pageLoad",
          "findElement": "implicit", "findElements": "implicit", "findChildElement": "implicit",
          "findChildElements": "implicit"}


class _BoundedPool:
    """A connection pool whose next request has the bound `timeout` (seconds) and is sent once."""

    def __init__(self, pool):
        self.pool = pool
        self.timeout = GRACE

    def request(self, method, url, **kwargs):
        return self.pool.request(method, url, timeout=urllib3.Timeout(connect=GRACE, read=self.timeout),
                                 retries=False, **kwargs)

    def __getattr__(self, name):
        return getattr(self.pool, name)


class Bounded:
    """A WebDriver whose every HTTP call to its driver (ChromeDriver, WebKitWebDriver, the
    Firefox bridge here) is bounded, and which raises NoAnswer, naming the command, past it."""

    browser = "the browser"

    def execute(self, driver_command, params=None):
        executor = self.command_executor
        if not hasattr(self, "_timeouts"):
            self._timeouts = dict(TIMEOUTS)
            # Selenium's connections are kept alive: one pool, made with the executor.
            executor._conn = _BoundedPool(executor._conn)
        # Beyond what the browser's own side is given (the bridge's, for Firefox), so that it
        # is the one that says which command got no answer where it can.
        seconds = bound(_KINDS.get(driver_command), self._timeouts) + 10
        executor._conn.timeout = seconds
        try:
            answer = super().execute(driver_command, params)
        except urllib3.exceptions.TimeoutError:
            raise NoAnswer(f"{self.browser} gave no answer to {driver_command} within {seconds:.0f} s") from None
        if driver_command == "setTimeouts" and params:
            self._timeouts.update((k, v) for k, v in params.items() if k in TIMEOUTS)
        return answer


# What a browser can be started without, its own way: Firefox's prefs, MiniBrowser's options.
# (In Chromium a test has a stand-in script run before the page's, through DevTools.)
SETTINGS = {
    "no-serial": {"firefox": {"dom.webserial.enabled": False}, "webkit": []},  # WebKit has none
    "no-storage": {"firefox": {"dom.storage.enabled": False}, "webkit": ["--enable-html5-local-storage=false"]},
    "full-storage": {"firefox": {"dom.storage.default_quota": 0}},  # KB a site
}


def has_setting(setting, what):
    """Whether this browser (other than Chromium) can be started with `setting`; says so where
    it cannot."""
    if name() in SETTINGS[setting]:
        return True
    print(f"{what}: not in {name()}, which cannot be started with {setting}", flush=True)
    return False


@contextmanager
def started(missing, settings=(), **options):
    """A driver for the browser started with `settings` (SETTINGS' names), ended afterwards."""
    driver, cleanup = launch(missing, settings=settings, **options)
    try:
        yield driver
    finally:
        cleanup()


class _Element(WebElement):
    """A line feed typed is the Enter key, as ChromeDriver takes it."""

    def send_keys(self, *value):
        return super().send_keys(*(v.replace("\n", Keys.ENTER) if isinstance(v, str) else v for v in value))


class _Viewport:
    """execute_cdp_cmd for the page tests' viewport override: the window sized so that the
    page's own width and height are the ones asked for, and back to its size before."""

    def execute_cdp_cmd(self, cmd, args):
        if cmd == "Emulation.setDeviceMetricsOverride":
            if not hasattr(self, "_window_before"):
                self._window_before = self.get_window_size()
            self.fit_viewport(args["width"], args["height"])
            return {}
        if cmd == "Emulation.clearDeviceMetricsOverride":
            before = getattr(self, "_window_before", None)
            if before:
                self.set_window_size(before["width"], before["height"])
                del self._window_before
            return {}
        raise ChromiumOnly(f"{cmd} is Chromium's DevTools only")

    def fit_viewport(self, width, height):
        """The window sized so that innerWidth and innerHeight are these (the frame's size
        measured, as browsers' windows differ)."""
        for _ in range(3):
            inner = self.execute_script("return [innerWidth, innerHeight]")
            size = self.get_window_size()
            if inner == [width, height]:
                return
            self.set_window_size(size["width"] + width - inner[0], size["height"] + height - inner[1])
            time.sleep(0.1)

    def create_web_element(self, element_id):
        return _Element(self, element_id)

    def get_log(self, kind):
        raise ChromiumOnly(f"the {kind} log is Chromium's only")


# Firefox over Marionette -------------------------------------------------------------------

# WebDriver's routes and Marionette's commands: (method, path under /session/ID, command,
# the path's parameters' names). What the tests and Selenium's Remote driver ask for.
_ROUTES = [
    ("DELETE", "", "quit", ()),
    ("GET", "timeouts", "WebDriver:GetTimeouts", ()),
    ("POST", "timeouts", "WebDriver:SetTimeouts", ()),
    ("POST", "url", "WebDriver:Navigate", ()),
    ("GET", "url", "WebDriver:GetCurrentURL", ()),
    ("POST", "back", "WebDriver:Back", ()),
    ("POST", "forward", "WebDriver:Forward", ()),
    ("POST", "refresh", "WebDriver:Refresh", ()),
    ("GET", "title", "WebDriver:GetTitle", ()),
    ("GET", "window", "WebDriver:GetWindowHandle", ()),
    ("GET", "window/handles", "WebDriver:GetWindowHandles", ()),
    ("DELETE", "window", "WebDriver:CloseWindow", ()),
    ("POST", "window", "WebDriver:SwitchToWindow", ()),
    ("POST", "window/new", "WebDriver:NewWindow", ()),
    ("GET", "window/rect", "WebDriver:GetWindowRect", ()),
    ("POST", "window/rect", "WebDriver:SetWindowRect", ()),
    ("POST", "window/maximize", "WebDriver:MaximizeWindow", ()),
    ("POST", "frame", "WebDriver:SwitchToFrame", ()),
    ("POST", "frame/parent", "WebDriver:SwitchToParentFrame", ()),
    ("POST", "element", "WebDriver:FindElement", ()),
    ("POST", "elements", "WebDriver:FindElements", ()),
    ("GET", "element/active", "WebDriver:GetActiveElement", ()),
    ("POST", "element/*/element", "WebDriver:FindElement", ("element",)),
    ("POST", "element/*/elements", "WebDriver:FindElements", ("element",)),
    ("GET", "element/*/selected", "WebDriver:IsElementSelected", ("id",)),
    ("GET", "element/*/displayed", "WebDriver:IsElementDisplayed", ("id",)),
    ("GET", "element/*/enabled", "WebDriver:IsElementEnabled", ("id",)),
    ("GET", "element/*/attribute/*", "WebDriver:GetElementAttribute", ("id", "name")),
    ("GET", "element/*/property/*", "WebDriver:GetElementProperty", ("id", "name")),
    ("GET", "element/*/css/*", "WebDriver:GetElementCSSValue", ("id", "propertyName")),
    ("GET", "element/*/text", "WebDriver:GetElementText", ("id",)),
    ("GET", "element/*/name", "WebDriver:GetElementTagName", ("id",)),
    ("GET", "element/*/rect", "WebDriver:GetElementRect", ("id",)),
    ("GET", "element/*/computedrole", "WebDriver:GetComputedRole", ("id",)),
    ("GET", "element/*/computedlabel", "WebDriver:GetComputedLabel", ("id",)),
    ("POST", "element/*/click", "WebDriver:ElementClick", ("id",)),
    ("POST", "element/*/clear", "WebDriver:ElementClear", ("id",)),
    ("POST", "element/*/value", "WebDriver:ElementSendKeys", ("id",)),
    ("GET", "element/*/screenshot", "WebDriver:TakeScreenshot", ("id",)),
    ("GET", "source", "WebDriver:GetPageSource", ()),
    ("POST", "execute/sync", "WebDriver:ExecuteScript", ()),
    ("POST", "execute/async", "WebDriver:ExecuteAsyncScript", ()),
    ("POST", "actions", "WebDriver:PerformActions", ()),
    ("DELETE", "actions", "WebDriver:ReleaseActions", ()),
    ("POST", "alert/dismiss", "WebDriver:DismissAlert", ()),
    ("POST", "alert/accept", "WebDriver:AcceptAlert", ()),
    ("GET", "alert/text", "WebDriver:GetAlertText", ()),
    ("POST", "alert/text", "WebDriver:SendAlertText", ()),
    ("GET", "screenshot", "WebDriver:TakeScreenshot", ()),
]

# WebDriver's HTTP status for an error.
_STATUS = {"no such element": 404, "no such frame": 404, "no such window": 404, "stale element reference": 404,
           "detached shadow root": 404, "no such alert": 404, "no such cookie": 404, "invalid session id": 404,
           "unknown command": 404, "invalid argument": 400, "element click intercepted": 400,
           "element not interactable": 400, "invalid element state": 400, "invalid selector": 400,
           "insecure certificate": 400, "script timeout": 500, "timeout": 500}


# Marionette's commands that wait on one of the session's timeouts.
_MARIONETTE_KINDS = {"WebDriver:NewSession": "start", "WebDriver:ExecuteScript": "script",
                     "WebDriver:ExecuteAsyncScript": "script", "WebDriver:Navigate": "pageLoad",
                     "WebDriver:Refresh": "pageLoad", "WebDriver:Back": "pageLoad", "WebDriver:Forward": "pageLoad",
                     "WebDriver:FindElement": "implicit", "WebDriver:FindElements": "implicit"}


class Marionette:
    """One connection to Firefox's Marionette port: a command at a time, each
    LENGTH:[0, id, name, parameters] answered by LENGTH:[1, id, error, result] within its
    bound. After a command that got no answer the connection is given up: its answer could
    still come, taken for the next's."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=START)
        self.file = self.sock.makefile("rb")
        self.lock = threading.Lock()
        self.next_id = 0
        self.timeouts = dict(TIMEOUTS)
        self.unanswered = None  # what gave up the connection
        self.sent = []  # the last commands' names, the newest last
        try:
            self._read()  # the greeting: the application and the protocol's version
        except socket.timeout:
            raise NoAnswer(f"Firefox's Marionette port gave no greeting within {START} s") from None

    def _read(self):
        length = b""
        while True:
            c = self.file.read(1)
            if not c:
                raise ConnectionError("Firefox closed its Marionette connection")
            if c == b":":
                break
            length += c
        return json.loads(self.file.read(int(length)))

    def command(self, name, params, seconds=None):
        with self.lock:
            if self.unanswered:
                raise NoAnswer(f"{name} not sent: {self.unanswered}")
            seconds = seconds or bound(_MARIONETTE_KINDS.get(name), self.timeouts)
            end = time.monotonic() + seconds
            self.next_id += 1
            self.sent = self.sent[-4:] + [name]
            data = json.dumps([0, self.next_id, name, params]).encode()
            try:
                self.sock.settimeout(seconds)
                self.sock.sendall(str(len(data)).encode() + b":" + data)
                while True:
                    self.sock.settimeout(max(end - time.monotonic(), 0.001))
                    kind, mid, error, result = self._read()
                    if kind == 1 and mid == self.next_id:
                        break
            except socket.timeout:
                self.unanswered = (f"Firefox gave no answer to {name} within {seconds:.0f} s"
                                   f" (Marionette; the last commands sent: {', '.join(self.sent)})")
                raise NoAnswer(self.unanswered) from None
            if name == "WebDriver:SetTimeouts" and not error:
                self.timeouts.update((k, v) for k, v in params.items() if k in TIMEOUTS)
            return error, result

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def _session_capabilities(body):
    """Marionette's new session takes the capabilities as one object: WebDriver's alwaysMatch
    and first firstMatch merged, without what is the driver's (moz:firefoxOptions)."""
    caps = body.get("capabilities", {})
    merged = dict(caps.get("alwaysMatch", {}))
    merged.update((caps.get("firstMatch") or [{}])[0])
    for key in ("moz:firefoxOptions", "browserName", "webSocketUrl", "moz:debuggerAddress"):
        merged.pop(key, None)
    return merged


class _Bridge(BaseHTTPRequestHandler):
    """WebDriver's HTTP requests to Marionette commands."""

    marionette = None  # set on the server's own subclass
    on_quit = None

    def log_message(self, *args):
        pass

    def _answer(self, status, value):
        data = json.dumps({"value": value}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _handle(self, method):
        try:
            self._dispatch(method)
        except NoAnswer as e:
            self._answer(500, {"error": "no answer", "message": str(e), "stacktrace": ""})

    def _dispatch(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}") if length else {}
        parts = self.path.strip("/").split("/")
        if parts == ["session"] and method == "POST":
            error, result = self.marionette.command("WebDriver:NewSession", _session_capabilities(body))
            return self._reply(error, result, whole=True)
        if parts == ["status"]:
            return self._answer(200, {"ready": False, "message": "one session only"})
        if len(parts) < 2 or parts[0] != "session":
            return self._answer(404, {"error": "unknown command", "message": self.path, "stacktrace": ""})
        rest = parts[2:]
        for route_method, route, command, names in _ROUTES:
            pattern = route.split("/") if route else []
            if route_method != method or len(pattern) != len(rest):
                continue
            values = [r for p, r in zip(pattern, rest) if p == "*"]
            if any(p != "*" and p != r for p, r in zip(pattern, rest)):
                continue
            if command == "quit":
                self.marionette.command("Marionette:Quit", {})
                self._answer(200, None)
                return
            params = dict(body)
            for key, value in zip(names, values):
                params[key] = value
            if command == "WebDriver:TakeScreenshot":
                params.update({"full": False, "hash": False, "scroll": True})
            error, result = self.marionette.command(command, params)
            return self._reply(error, result, whole=command in ("WebDriver:GetWindowRect", "WebDriver:SetWindowRect",
                                                                "WebDriver:GetElementRect", "WebDriver:GetTimeouts",
                                                                "WebDriver:NewWindow"))
        return self._answer(404, {"error": "unknown command", "message": f"{method} {self.path}", "stacktrace": ""})

    def _reply(self, error, result, whole=False):
        if error:
            return self._answer(_STATUS.get(error.get("error"), 500), error)
        if not whole and isinstance(result, dict) and set(result) == {"value"}:
            result = result["value"]
        return self._answer(200, result)

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def do_DELETE(self):
        self._handle("DELETE")


def _tail(path, size=2000):
    try:
        with open(path, errors="replace") as f:
            return f.read()[-size:]
    except OSError as e:
        return str(e)


def _free_display():
    """An Xvfb on a display it chooses; (process, display)."""
    read, write = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x2000x24", "-nolisten", "tcp"],
                               pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                process.kill()
                raise RuntimeError("Xvfb gave no display")
            number += c
    return process, ":" + number.decode().strip()


def launch(missing, download_dir=None, width=1280, height=1000, settings=()):
    """A driver for TAMSEL_BROWSER's browser, and a function that ends it and removes what it
    made. `missing(tool)` ends the test for want of a tool; `settings` are SETTINGS' names."""
    browser = name()
    own = [SETTINGS[setting][browser] for setting in settings]
    cleanups = []

    def cleanup():
        for f in reversed(cleanups):
            try:
                f()
            except Exception:  # noqa: BLE001 (the rest are still done)
                pass

    try:
        if browser == "firefox":
            driver = _firefox(missing, cleanups, download_dir, {k: v for prefs in own for k, v in prefs.items()})
        else:
            driver = _webkit(missing, cleanups, download_dir, [arg for args in own for arg in args])
        cleanups.append(driver.quit)
        # As Chromium's headless window: the page's own width and height these.
        driver.set_window_size(width, height)
        driver.fit_viewport(width, height)
        return driver, cleanup
    except BaseException:
        cleanup()
        raise


# Firefox's first page is a file:// page of its own, and the start-up ends with a command
# answered there: a Navigate from about:blank to a file:// page switches processes, and now
# and then (a few in a hundred, on a loaded machine) Marionette never answers in the new one.
# The start page has an unload listener, so that it is kept in no back-forward cache: leaving
# it then keeps its browsing context, and the tests' first Navigate changes nothing but the page.
# A Firefox that does not answer the probe within PROBE seconds is ended and started again, at
# most RESTARTS times.
PROBE = 20
RESTARTS = 2


def _firefox(missing, cleanups, download_dir, more_prefs):
    firefox = shutil.which(os.environ.get("FIREFOX", "firefox-esr")) or shutil.which("firefox")
    if firefox is None:
        missing("firefox (Debian's package firefox-esr)")
    for attempt in range(RESTARTS + 1):
        own = []  # this start's own, ended if its probe gets no answer
        try:
            driver = _firefox_started(firefox, own, download_dir, more_prefs)
        except NoAnswer as e:
            for f in reversed(own):
                try:
                    f()
                except Exception:  # noqa: BLE001 (the rest are still done)
                    pass
            if attempt == RESTARTS:
                raise
            print(f"Firefox ended and started again ({attempt + 1} of {RESTARTS}): {e}", flush=True)
            continue
        cleanups.extend(own)
        return driver


def _probe(marionette, start_url):
    """The file:// start page loaded (no process switch left for the tests' first Navigate) and
    a script answered in it, within PROBE seconds each; NoAnswer if not."""
    error, _ = marionette.command("WebDriver:Navigate", {"url": start_url}, seconds=PROBE)
    if error:
        raise RuntimeError(f"Firefox would not load its start page: {error}")
    error, result = marionette.command("WebDriver:ExecuteAsyncScript", {
        "args": [], "script": "arguments[0](document.URL)"}, seconds=PROBE)
    url = result.get("value") if isinstance(result, dict) else result
    if error or url != start_url:
        raise RuntimeError(f"Firefox's start page answered {error or url!r}, not {start_url}")


def _firefox_started(firefox, cleanups, download_dir, more_prefs):
    profile = tempfile.mkdtemp(prefix="tamsel-firefox-")
    cleanups.append(lambda: shutil.rmtree(profile, ignore_errors=True))
    start_page = os.path.join(profile, "start.html")
    with open(start_page, "w") as f:
        f.write("<!DOCTYPE html><title>start</title><script>addEventListener(\"unload\", () => {})</script>\n")
    start_url = pathlib.Path(start_page).as_uri()
    prefs = {
        "marionette.port": 0,  # a free port, written to the profile's MarionetteActivePort
        # Nothing fetched from the network on its own.
        "app.update.disabledForTesting": True, "browser.shell.checkDefaultBrowser": False,
        "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.reportingpolicy.firstRun": False,
        "browser.safebrowsing.malware.enabled": False, "browser.safebrowsing.phishing.enabled": False,
        "browser.newtabpage.enabled": False, "browser.startup.page": 0, "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False, "extensions.update.enabled": False,
        "app.normandy.enabled": False, "messaging-system.rsexperimentloader.enabled": False,
        "remote.prefs.recommended": True, "dom.disable_beforeunload": False,
        # Downloads saved into the directory without asking.
        "browser.download.folderList": 2, "browser.download.useDownloadDir": True,
        "browser.download.always_ask_before_handling_new_types": False,
        "browser.download.start_downloads_in_tmp_dir": False, "browser.download.panel.shown": True,
        "browser.download.alwaysOpenPanel": False,
    }
    prefs["browser.download.dir"] = str(download_dir) if download_dir is not None else os.path.join(profile, "downloads")
    prefs.update(more_prefs)
    if os.environ.get("TAMSEL_FIREFOX_TRACE"):  # each Marionette packet and page load in its output
        prefs.update({"remote.log.level": "Trace", "remote.log.truncate": True})
    with open(os.path.join(profile, "user.js"), "w") as f:
        for key, value in prefs.items():
            f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
    log_path = os.path.join(profile, "firefox.log")
    log = open(log_path, "w")
    env = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
    process = subprocess.Popen([firefox, "--headless", "--marionette", "--remote-allow-system-access", "--no-remote", "--profile", profile, start_url],
                               stdout=log, stderr=subprocess.STDOUT, env=env)

    def stop():
        try:
            # Quit was asked for unless Marionette stopped answering.
            process.wait(timeout=1 if marionette_of[0] and marionette_of[0].unanswered else 20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
    marionette_of = [None]
    cleanups.append(stop)
    port_file = os.path.join(profile, "MarionetteActivePort")
    deadline = time.time() + 60
    port = None
    while port is None and time.time() < deadline and process.poll() is None:
        try:
            port = int(open(port_file).read().strip() or "x")
        except (OSError, ValueError):
            time.sleep(0.05)
    if port is None:
        raise RuntimeError("Firefox gave no Marionette port: " + open(os.path.join(profile, "firefox.log")).read()[-2000:])
    marionette = Marionette(port)
    marionette_of[0] = marionette
    cleanups.append(marionette.close)
    handler = type("Bridge", (_Bridge,), {"marionette": marionette})
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    cleanups.append(server.server_close)
    cleanups.append(server.shutdown)

    class Firefox(Bounded, _Viewport, webdriver.Remote):
        browser = "Firefox"

        def execute(self, driver_command, params=None):
            try:
                return super().execute(driver_command, params)
            except WebDriverException as e:
                if not marionette.unanswered:
                    raise
                # The bridge's answer for a command Firefox did not answer; the first time with
                # what Firefox last wrote, for whoever looks into it.
                told = "" if "not sent" in (e.msg or "") else "\nFirefox's output ends:\n" + _tail(log_path, 12000 if os.environ.get("TAMSEL_FIREFOX_TRACE") else 2000)
                raise NoAnswer((e.msg or "") + told) from None

    options = webdriver.FirefoxOptions()
    options.page_load_strategy = "eager"
    driver = Firefox(command_executor=f"http://127.0.0.1:{server.server_address[1]}", options=options)
    # The browser is on this machine: a file's path is typed as it is, not uploaded first.
    driver._is_remote = False
    # Firefox's window is no narrower than 500 px (its main window's min-width), a phone's
    # 360 are asked for: its own, chrome, document told otherwise (with the system access
    # the browser was started with).
    errors = [marionette.command("Marionette:SetContext", {"value": "chrome"})[0]]
    try:
        errors.append(marionette.command("WebDriver:ExecuteScript", {
            "args": [], "script": "document.documentElement.style.minWidth = '0'"})[0])
    finally:
        errors.append(marionette.command("Marionette:SetContext", {"value": "content"})[0])
    if any(errors):
        raise RuntimeError(f"Firefox's window would not be made narrower: {errors}")
    _probe(marionette, start_url)
    return driver


def _webkit(missing, cleanups, download_dir, more_args):
    driver_path = shutil.which("WebKitWebDriver")
    if driver_path is None:
        missing("WebKitWebDriver (Debian's package webkit2gtk-driver)")
    minibrowser = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
    if not minibrowser:
        missing("MiniBrowser (Debian's package webkit2gtk-driver)")
    if shutil.which("Xvfb") is None:
        missing("Xvfb (Debian's package xvfb)")
    xvfb, display = _free_display()

    def stop_xvfb():
        xvfb.terminate()
        xvfb.wait(timeout=10)
    cleanups.append(stop_xvfb)
    # WebKitWebDriver starts the browser with its own environment: the display, and a GTK
    # style of the tests' own in which MiniBrowser's toolbar lets its window be as narrow as a
    # phone (360 px; its buttons and address field would hold it at 447).
    # Its data and cache in a home of its own, and downloads saved (without asking) in the
    # desktop's download directory, the test's.
    home = tempfile.mkdtemp(prefix="tamsel-webkit-")
    cleanups.append(lambda: shutil.rmtree(home, ignore_errors=True))
    config = os.path.join(home, "config")
    os.makedirs(os.path.join(config, "gtk-3.0"))
    with open(os.path.join(config, "gtk-3.0", "gtk.css"), "w") as f:
        f.write("headerbar, headerbar *, toolbar, toolbar *, entry, button"
                " { min-width: 0; padding: 0; margin: 0; border-width: 0; font-size: 1px; }\n")
    downloads = str(download_dir) if download_dir is not None else os.path.join(home, "downloads")
    os.makedirs(downloads, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write(f"XDG_DOWNLOAD_DIR={json.dumps(os.path.abspath(downloads))}\n")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    options = WebKitOptions()
    options.binary_location = minibrowser[-1]
    options.add_argument("--automation")
    for arg in more_args:
        options.add_argument(arg)
    # Its eager strategy never sees Back end (WebKitWebDriver 2.50).
    options.page_load_strategy = "normal"

    service = WebKitService(executable_path=driver_path, log_path=os.devnull, env=env)
    service.start()
    cleanups.append(service.stop)

    class WebKit(Bounded, _Viewport, webdriver.Remote):
        browser = "WebKit"
    driver = WebKit(command_executor=service.service_url, options=options)
    driver._is_remote = False  # a file's path typed as it is, not uploaded first
    return driver
