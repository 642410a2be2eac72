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
# What the panels' drivers press and choose with (selenium is there: missing() ended it otherwise).
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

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


class _Chromium(browsers.Bounded, webdriver.Chrome):
    browser = "Chromium"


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
            self.driver = _Chromium(options=options, service=ChromeService(executable_path=chromedriver))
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
  // The words view made in parts (data-shown with no Show all offered) waits for its last.
  const w = document.getElementById('words'), filling = w && w.dataset.shown !== undefined &&
    document.getElementById('words-all').hidden;
  if (s && s.hasAttribute('data-status') && Number(s.dataset.run) > after && !filling) done(window.tamselTest.last());
  else if (performance.now() > end) done(null);
  else setTimeout(poll, 2);
})();
"""


# Presses #words-all (Show all) and gives, once #words holds all it is to show: the longest task meanwhile
# (0 when none reached the 50 ms a long task takes), how many, whether 'longtask' is measured
# here at all, the time it took, and [data-shown, data-total, #words-all hidden] as the press
# left them and as a task queued right after the press saw them.
SHOW_ALL_TIMED = """
const done = arguments[0], w = document.getElementById('words'), all = document.getElementById('words-all');
const measured = PerformanceObserver.supportedEntryTypes.includes('longtask');
let longest = 0, count = 0;
const observer = measured ? new PerformanceObserver((list) => {
  for (const e of list.getEntries()) { longest = Math.max(longest, e.duration); ++count; }
}) : null;
if (observer) observer.observe({ entryTypes: ['longtask'] });
const state = () => [w.dataset.shown || null, w.dataset.total || null, all.hidden];
const start = performance.now();
all.click();
const pressed = state();
let between = null;
setTimeout(() => { between = state(); }, 0);
(function poll() {
  if (w.dataset.shown !== undefined) { setTimeout(poll, 5); return; }
  const took = performance.now() - start;
  // Laid out in the next frames; the observer hears of a task a little after it ends.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
    if (observer) { for (const e of observer.takeRecords()) { longest = Math.max(longest, e.duration); ++count; }
                    observer.disconnect(); }
    done([longest, count, measured, took, pressed, between]);
  }, 300)));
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

    def set_text_at(self, text, caret):
        """As set_text, the caret then put at character `caret` (None: the end) in the same task."""
        self.js("const t = document.getElementById('listing'); t.value = arguments[0];"
                "t.dispatchEvent(new Event('input', {bubbles: true}));"
                "const at = arguments[1] === null ? t.value.length : arguments[1]; t.setSelectionRange(at, at);",
                text, caret)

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

    def words(self):
        """The words view's elements in order, each a dict: address, line, instruction,
        encoding, cycles, target, second (data-second-word) and io (data-io, the register
        named), None where absent; marks (the data-mark of its marks, in order); the texts
        shown: words, ins (the instruction), io_text (its .w-io) and target_text; and label,
        its aria-label."""
        return self.js("""
            const text = (e, c) => { const x = e.querySelector(c); return x ? x.textContent : null; };
            const data = (e, k) => e.dataset[k] === undefined ? null : e.dataset[k];
            return [...document.querySelectorAll('#words [data-line]')].map(e => ({
              address: data(e, 'address'), line: Number(e.dataset.line), instruction: data(e, 'instruction'),
              encoding: data(e, 'encoding'), cycles: data(e, 'cycles'), target: data(e, 'target'),
              second: data(e, 'secondWord'), io: data(e, 'io'), io_text: text(e, '.w-io'),
              label: e.getAttribute('aria-label'),
              marks: [...e.children].filter(m => m.dataset.mark !== undefined).map(m => m.dataset.mark),
              words: text(e, '.w-words'), ins: text(e, '.w-ins'), target_text: text(e, '.w-target')}));""")

    def instructions(self):
        """words(), the instructions alone (no second word on a line of its own)."""
        return [e for e in self.words() if e["instruction"] is not None]

    def view_part(self, view):
        """[data-shown, data-total, whether its Show all shows] of #hex or #words (the first two
        None when the whole view shows)."""
        return self.js("const v = document.getElementById(arguments[0]); return [v.dataset.shown || null, "
                       "v.dataset.total || null, !document.getElementById(arguments[1]).hidden]",
                       view, {"hex": "hex-all", "words": "words-all"}[view])

    def show_all(self, view, if_offered=False):
        """Presses #hex-all or #words-all (only where it shows, with `if_offered`), and waits
        until the view is complete: the words view lays out its entries in parts."""
        self.js("const b = document.getElementById(arguments[0]); if (!arguments[1] || !b.hidden) b.click();",
                {"hex": "hex-all", "words": "words-all"}[view], if_offered)
        self.wait_complete()

    def wait_complete(self, timeout=DEADLINE):
        """Waits until the words view holds every entry it is to show (none left to make)."""
        self.driver.execute_async_script(
            "const [ms, done] = arguments, end = performance.now() + ms;"
            "(function poll() { const w = document.getElementById('words');"
            " if (w.dataset.shown === undefined || !document.getElementById('words-all').hidden ||"
            "     performance.now() > end) done(null); else setTimeout(poll, 2); })();", timeout * 1000)

    def shown_element(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()

    def text_of(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    # --- the text box and its caret -----------------------------------------------------------

    def listing(self):
        """#listing's text."""
        return self.js("return document.getElementById('listing').value")

    def set_caret(self, at):
        """The caret at character `at` of the text box (None: its end)."""
        self.js("const t = document.getElementById('listing');"
                "const at = arguments[0] === null ? t.value.length : arguments[0]; t.setSelectionRange(at, at);", at)

    def caret(self):
        return self.js("return document.getElementById('listing').selectionStart")

    def selection(self):
        """The text box's selected text."""
        return self.js("const t = document.getElementById('listing'); return t.value.slice(t.selectionStart, t.selectionEnd)")

    def selected_line(self):
        """The line (from 1) where the text box's selection starts."""
        return self.js("const t = document.getElementById('listing');"
                       "return t.value.slice(0, t.selectionStart).split('\\n').length;")

    # --- the file, the kept listing, the announcer ----------------------------------------------

    def file_name(self):
        return self.text_of("file-name")

    def file_note(self):
        """#file-note's text ("" when hidden: a hidden element shows no text)."""
        return self.text_of("file-note")

    def kept(self):
        """#keep-note's data-kept."""
        return self.js("return document.getElementById('keep-note').dataset.kept")

    def keep_note(self):
        return self.text_of("keep-note")

    def forget(self):
        self.driver.find_element(By.ID, "forget").click()

    def announced(self):
        """What #announce says now."""
        return self.js("return document.getElementById('announce').textContent")


# Resolves once #asm-input's data-answered is above `after`, or after `ms`.
# An answer after the count `after`; with `text`, the answer shown for that text (the select
# event of a caret set just before may have asked for the field's earlier text, and its
# answer come first: WebKit's is quick enough to, now and then).
WAIT_ANSWER_JS = """
const [after, text, ms, done] = arguments;
const end = performance.now() + ms;
const shownFor = (t) => ['asm-words', 'asm-error'].some((id) => {
  const e = document.getElementById(id);
  return !e.hidden && e.dataset.text === t;
});
(function poll() {
  const n = Number(document.getElementById('asm-input').dataset.answered || '0');
  if ((n > after && (text === null || shownFor(text))) || performance.now() > end) done(n);
  else setTimeout(poll, 2);
})();
"""


class AsmField:
    """The instruction field (#asm-input, #asm-words, #asm-error, #asm-insert)."""

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def answered(self):
        """#asm-input's data-answered."""
        return int(self.page.js("return document.getElementById('asm-input').dataset.answered || '0'"))

    def wait_answer(self, after, text=None, timeout=DEADLINE):
        """Waits in the page for an answer after the count `after` (with `text`, one shown for
        that text, trimmed); the count then."""
        return self.driver.execute_async_script(WAIT_ANSWER_JS, after, text, timeout * 1000)

    def shown(self, text):
        """The answer shown for `text` (trimmed): ("words", #asm-words's data-*, {field: value},
        warned) or ("error", the reason); None when neither is for it."""
        return self.page.js("""
            const w = document.getElementById('asm-words'), e = document.getElementById('asm-error');
            if (!w.hidden && w.dataset.text === arguments[0])
              return ['words', {...w.dataset}, Object.fromEntries([...w.querySelectorAll('.field-value')].map(f =>
                        [f.dataset.field, Number(f.dataset.value)])), w.querySelector('.asm-warning') !== null];
            if (!e.hidden && e.dataset.text === arguments[0]) return ['error', e.textContent];
            return null;""", text)

    def answer(self, text):
        """Types `text` into the field and waits for its answer (as shown() gives it)."""
        before = self.answered()
        self.page.set_value("asm-input", text)
        self.wait_answer(before, text.strip())
        return self.shown(text.strip())

    def insert(self):
        """Insert pressed; the listing's new result."""
        self.driver.find_element(By.ID, "asm-insert").click()
        return self.page.wait_result()

    def insert_disabled(self):
        return self.page.js("return document.getElementById('asm-insert').disabled")

    def enter(self):
        """Enter typed in the field; the listing's new result."""
        self.driver.find_element(By.ID, "asm-input").send_keys("\n")
        return self.page.wait_result()


# The Run panel read in the page: `panel` (a script's own constant, made anew in each call)
# gives the contract's parts as plain values, for the drivers below and for a test's own rows.
PANEL_JS = r"""
const $ = (id) => document.getElementById(id);
const numberOr = (v, none) => v === undefined ? none : Number(v);
const panel = {
  // #run-state's data-* alone: cheap enough to read after every step of a long walk.
  runState() {
    const d = $('run-state').dataset;
    return {state: d.state || null, reason: d.reason || null, pc: d.pc || null, line: numberOr(d.line, null),
            run: Number(d.run || 0), cycles: Number(d.cycles || 0), steps: numberOr(d.steps, null),
            interrupt: d.interrupt || null};
  },
  notes() {
    return [...document.querySelectorAll('#run-notes > [data-note]')].map((e) => ({
      note: e.dataset.note, pc: e.dataset.pc, line: numberOr(e.dataset.line, null),
      count: Number(e.dataset.count), text: e.textContent}));
  },
  // The state and what goes with it: the serial text, the USART's setting, the notes, the
  // buttons and the clocks.
  state() {
    const c = $('run-clock').dataset, n = $('tx-off-note');
    return Object.assign(panel.runState(), {
      text: $('run-state').textContent, serial: $('serial').textContent, usart: $('usart').textContent,
      txOff: n.hidden ? null : n.textContent, notesHidden: $('run-notes').hidden, notes: panel.notes(),
      runDisabled: $('run').disabled, stopDisabled: $('stop').disabled,
      chip: Number(c.chipSeconds), wall: Number(c.wallSeconds)});
  },
  // [[name, value, changed]] in the order shown.
  registers: () => [...document.querySelectorAll('#registers [data-reg]')].map((e) =>
    [e.dataset.reg, e.dataset.value, e.dataset.changed === 'yes']),
  flags: () => [...document.querySelectorAll('#sreg [data-flag]')].map((e) => [e.dataset.flag, e.dataset.value]),
  stack: () => [...$('stack').children].map((e) => [e.dataset.address, e.dataset.value]),
  memory: () => [...$('memory').children].map((e) => [e.dataset.address, e.dataset.bytes, e.dataset.changed === 'yes']),
  io: () => [...document.querySelectorAll('#io [data-name]')].map((e) => [e.dataset.name, e.dataset.address, e.dataset.value]),
  pins: () => [...document.querySelectorAll('#pins [data-pin]')].map((e) =>
    [e.dataset.pin, e.dataset.value, e.dataset.direction, e.textContent]),
  serialIn() {
    const d = $('serial-in-state').dataset;
    return {queued: Number(d.queued), received: Number(d.received), read: Number(d.read),
            overrun: Number(d.overrun), lostOff: Number(d.lostOff), rxOff: d.rxOff,
            text: $('serial-in-state').textContent};
  },
  waveform() {
    const d = $('waveform').dataset;
    return {pins: d.pins === undefined ? null : d.pins, from: Number(d.from), to: Number(d.to),
            changes: Number(d.changes), dropped: Number(d.dropped), noteHidden: $('waveform-note').hidden};
  },
  // What the program sent, the echoes of local echo left out.
  programText() {
    const box = $('serial').cloneNode(true);
    for (const e of box.querySelectorAll('[data-echo]')) e.remove();
    return box.textContent;
  },
};
"""

# Resolves with panel.state() once TEST (an expression over s, the state, a, the arguments,
# and panel) holds, or with null after `ms`: polled every few ms, in the page.
PANEL_WAIT_JS = """
const [args, ms, done] = arguments;
const end = performance.now() + ms;
(function poll() {
  const s = panel.state(), a = args;
  if (TEST) done(s);
  else if (performance.now() > end) done(null);
  else setTimeout(poll, 4);
})();
"""

# Presses `id` up to n times, row(k, a) before the first press and after each; stops early
# where `until` (a step count) is reached, where a row is null, or once the run is not paused.
PANEL_CLICKS_JS = """
const [id, n, until, a] = arguments;
const row = ROW;
const rows = [row(0, a)];
for (let k = 1; k <= n; k++) {
  if (until !== null && panel.runState().steps === until) break;
  $(id).click();
  const r = row(k, a);
  if (r === null) break;
  rows.push(r);
  if (panel.runState().state !== 'paused') break;
}
return rows;
"""

# Presses Continue up to n times, each time waiting for the next pause and taking row(k, a)
# there; ends early, with a last row, if the run stops or no pause comes within `patience` ms.
PANEL_CONTINUES_JS = """
const [n, patience, a, done] = arguments;
const row = ROW;
const rows = [];
let last = panel.runState().steps, since = 0;
const press = () => {
  if (rows.length === n) return done(rows);
  since = performance.now();
  $('continue').click();
  wait();
};
const wait = () => {
  const s = panel.runState();
  if (s.state === 'paused' && s.steps !== last) {
    last = s.steps;
    rows.push(row(rows.length + 1, a));
    press();
  } else if (s.state === 'stopped' || performance.now() - since > patience) {
    rows.push(row(rows.length + 1, a));
    done(rows);
  } else setTimeout(wait, 0);
};
press();
"""


# Which elements the next clicks reach, seen before the page's own handlers; a disabled
# control takes no click, so a press of one is not watched.
PRESS_WATCH_JS = """
const b = arguments[0];
b.scrollIntoView({block: 'center', inline: 'nearest'});
window.tamselClicks = [];
if (!window.tamselClickWatch) {
  window.tamselClickWatch = true;
  addEventListener('click', (e) => { if (window.tamselClicks) window.tamselClicks.push(e.target); }, {capture: true});
}"""
PRESS_LANDED_JS = """
const b = arguments[0], got = window.tamselClicks || [];
window.tamselClicks = null;
if (b.disabled || got.some((t) => b.contains(t))) return [true, []];
return [false, got.map((t) => t.closest('button, input, select, textarea, a, label, summary, [tabindex]'))
  .filter((c) => c).map((c) => c.id ? '#' + c.id : c.tagName)];"""


class RunPanel:
    """The Run panel, its debugger, pins, waveform, pace and serial input, read and driven
    through the DOM contract. A wait is one script that waits in the page."""

    BUTTONS = ("run", "stop", "step", "step-over", "step-out", "continue", "pause", "step-back")
    # The buttons' keys: (key, with Shift).
    KEYS = {"step": ("F4", False), "step-over": ("F2", False), "step-out": ("F2", True),
            "continue": ("F8", False), "pause": ("F8", False), "step-back": ("F4", True),
            "breakpoint": ("F8", True)}

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def js(self, script, *args):
        return self.driver.execute_script(PANEL_JS + script, *args)

    # --- pressing ---------------------------------------------------------------------------

    def press(self, button):
        """A click on one of BUTTONS (or another of the panel's buttons: run-where, vcd-save,
        serial-send, waveform-zoom-in, ...), brought to the window's middle first.

        The page grows above a button as a run goes on (the USART's line, the clock, the
        waveform). WebKit keeps no scroll anchor, so a line that appears between WebDriver's
        look at the button and its click moves the button from under the pointer, and the click
        lands on the panel beside it. Such a click, on nothing that takes one, is made again; one
        that landed on another control fails the test, as that control has taken it."""
        element = self.driver.find_element(By.ID, button)
        for attempt in range(4):
            if attempt:
                print(f"a click on #{button} landed beside it (the page moved): pressed again", flush=True)
            self.driver.execute_script(PRESS_WATCH_JS, element)
            element.click()
            landed, others = self.driver.execute_script(PRESS_LANDED_JS, element)
            if landed or others:
                check(landed, f"a click on #{button} landed on {others}")
                return
        check(False, f"four clicks on #{button} all landed beside it")

    def key(self, button):
        """The key of a button (KEYS), sent to whatever has the focus."""
        name, shift = self.KEYS[button]
        key = getattr(Keys, name)
        chain = ActionChains(self.driver)
        if shift:
            chain.key_down(Keys.SHIFT).send_keys(key).key_up(Keys.SHIFT)
        else:
            chain.send_keys(key)
        chain.perform()

    def disabled(self, button):
        return self.js("return $(arguments[0]).disabled", button)

    def order(self):
        """The ids of the panel's buttons in document (focus) order."""
        return self.js("return [...document.querySelectorAll('#run-panel button')].map(b => b.id)")

    # --- the limit and the pace -----------------------------------------------------------

    def set_limit(self, seconds):
        self.page.set_value("run-limit", seconds)

    def limit(self):
        return self.driver.find_element(By.ID, "run-limit").get_attribute("value")

    def set_pace(self, pace, rate=None):
        if rate is not None:
            self.page.set_value("pace-rate", rate)
        self.page.choose("pace", pace)

    def set_listing(self, text, pace=None, limit=None):
        """The listing typed (it must convert), then the pace and the limit set where given."""
        result = self.page.type_text(text)
        check(result is not None and result["status"] == 0, f"a listing does not convert: {text[:60]!r}")
        if pace is not None:
            self.set_pace(pace)
        if limit is not None:
            self.set_limit(limit)
        return result

    def set_rate(self, rate):
        self.page.set_value("pace-rate", rate)

    def pace(self):
        return self.js("return $('pace').value")

    # --- the state, and waiting for one ---------------------------------------------------

    def state(self):
        """#run-state's data-* (state, reason, pc, line, run, cycles, steps, interrupt: None or 0
        where absent) and text, with #serial's text, #usart, the transmitter-off note (txOff,
        None when hidden), the notes, whether #run-notes is hidden, whether Run and Stop are
        disabled, and #run-clock's chip and wall seconds."""
        return self.js("return panel.state()")

    def run_state(self):
        """#run-state's data-* alone."""
        return self.js("return panel.runState()")

    def wait(self, test, *args, timeout=DEADLINE):
        """The state once `test` holds, a JavaScript expression over s (the state), a (args)
        and panel (PANEL_JS), as "s.state === 'stopped' && s.run > a[0]" or
        "panel.serialIn().read === 4"; None after `timeout` seconds."""
        if timeout + 5 > DEADLINE * 2:
            self.driver.set_script_timeout(timeout + 10)
        return self.driver.execute_async_script(PANEL_JS + PANEL_WAIT_JS.replace("TEST", f"({test})"),
                                                list(args), timeout * 1000)

    def wait_stopped(self, after_run=None, timeout=DEADLINE):
        """The state once stopped (a run after `after_run`, when given); the state as it is
        after `timeout`."""
        test = "s.state === 'stopped'" + ("" if after_run is None else " && s.run > a[0]")
        return self.wait(test, after_run, timeout=timeout) or self.state()

    def wait_paused(self, after_steps=None, timeout=DEADLINE):
        """The state once paused (at a step count other than `after_steps`, when given); the
        state as it is after `timeout`."""
        test = "s.state === 'paused'" + ("" if after_steps is None else " && s.steps !== a[0]")
        return self.wait(test, after_steps, timeout=timeout) or self.state()

    def start(self, limit=None):
        """Run pressed (the limit set first, when given); the run counter before it."""
        if limit is not None:
            self.set_limit(limit)
        before = self.run_state()["run"]
        self.press("run")
        return before

    def run(self, limit=None, timeout=None):
        """Run pressed; waits for that run to stop and gives the state. By default the wait
        allows the limit at a quarter of real time, far slower than the page runs."""
        before = self.start(limit)
        return self.wait_stopped(before, timeout or DEADLINE + 4 * float(limit or 10))

    def stop(self):
        """Stop pressed; the state once stopped."""
        self.press("stop")
        return self.wait_stopped()

    # --- the debugger's views -------------------------------------------------------------

    def registers(self):
        """{name: (value, changed)} of #registers."""
        return {r: (v, c) for r, v, c in self.js("return panel.registers()")}

    def flags(self):
        """{flag: "0" or "1"} of #sreg, in its order."""
        return dict(self.js("return panel.flags()"))

    def flags_set(self):
        """The names of #sreg's set flags, in its order, as one string ("HSNC")."""
        return "".join(f for f, v in self.js("return panel.flags()") if v == "1")

    def stack(self):
        """[[address, value]] of #stack, from SP + 1 up."""
        return self.js("return panel.stack()")

    def stack_sp(self):
        return self.js("return $('stack').dataset.sp")

    def memory(self):
        """{address: bytes} of #memory's rows."""
        return {a: b for a, b, _ in self.js("return panel.memory()")}

    def memory_changed(self):
        """The addresses of the rows marked changed."""
        return [a for a, _, c in self.js("return panel.memory()") if c]

    def io(self):
        """{name: value} of #io."""
        return {n: v for n, _, v in self.js("return panel.io()")}

    def io_addresses(self):
        return {n: a for n, a, _ in self.js("return panel.io()")}

    # --- breakpoints and the next line ----------------------------------------------------

    def gutter_click(self, line, at=9):
        """A click on a line number of the gutter (scrolled so that the line is in view), `at`
        pixels below the top of its 18-pixel line (its middle unless told)."""
        self.js("""
            const t = $('listing'), g = $('gutter');
            t.scrollTop = Math.max(0, (arguments[0] - 3) * 18);
            t.dispatchEvent(new Event('scroll'));
            const r = g.getBoundingClientRect();
            const y = r.top + 6 + (arguments[0] - 1) * 18 - t.scrollTop + arguments[1];
            g.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: r.left + 4, clientY: y}));""", line, at)

    def breakpoint_offset(self, line):
        """How many pixels the breakpoint mark of the line sits below the line's top."""
        return self.js("""
            const t = $('listing'), e = document.querySelector(`#gutter [data-breakpoint="on"][data-line="${arguments[0]}"]`);
            return e.getBoundingClientRect().top - (t.getBoundingClientRect().top + 6 + (arguments[0] - 1) * 18 - t.scrollTop);""",
                       line)

    def breakpoints(self):
        """{line: "yes" or "no" (data-stops)} of the gutter's breakpoints."""
        return {int(l): s for l, s in self.js(
            "return [...document.querySelectorAll('#gutter [data-breakpoint=\"on\"]')].map(e => "
            "[e.dataset.line, e.dataset.stops || 'yes'])")}

    def clear_breakpoints(self):
        for line in self.breakpoints():
            self.gutter_click(line)

    def caret_to_line(self, line):
        """The listing focused, its caret at the start of the line."""
        self.js("""const t = $('listing'), lines = t.value.split('\\n');
            let at = 0;
            for (let i = 0; i < arguments[0] - 1; i++) at += lines[i].length + 1;
            t.focus();
            t.setSelectionRange(at, at);""", line)

    def toggle_breakpoint(self, line):
        """Shift+F8 with the listing's caret on the line."""
        self.caret_to_line(line)
        self.key("breakpoint")

    def next_line(self):
        """The gutter's data-next-line, None when none is marked."""
        return self.js("const e = document.querySelector('#gutter-debug [data-next-line]');"
                       "return e ? e.dataset.nextLine : null")

    def next_word(self):
        """The data-address of the #words entry marked data-next, None when none is."""
        return self.js("const e = document.querySelector('#words [data-next=\"yes\"]'); return e && e.dataset.address")

    # --- walks: many presses, or Continues, in one script ----------------------------------

    def clicks(self, button, n, row, until=None, args=None):
        """Presses `button` up to n times in the page, taking a row before and after each
        press: `row` is a JavaScript function (k, a) of the press's count and `args`, which can
        read the contract through `panel` (PANEL_JS). Stops where a row is null, where the
        step count `until` is reached or once the run is not paused; the rows."""
        self.driver.set_script_timeout(600)
        return self.js(PANEL_CLICKS_JS.replace("ROW", row), button, n, until, args)

    def continues(self, n, row, patience=DEADLINE, args=None):
        """Presses Continue up to n times, each time waiting in the page for the next pause and
        taking row(k, a) there; ends early, with a last row, if the run stops or no pause comes
        within `patience` seconds."""
        self.driver.set_script_timeout(600)
        return self.driver.execute_async_script(PANEL_JS + PANEL_CONTINUES_JS.replace("ROW", row),
                                                n, patience * 1000, args)

    # --- the serial line, the notes, the setting ------------------------------------------

    def serial(self):
        """#serial's text, its data-from (None when all is shown) and #serial-cut's text (None
        when hidden)."""
        return self.js("const s = $('serial'), c = $('serial-cut');"
                       "return {text: s.textContent, from: s.dataset.from === undefined ? null : s.dataset.from,"
                       " cut: c.hidden ? null : c.textContent}")

    def program_text(self):
        """#serial's text without the echoes of local echo."""
        return self.js("return panel.programText()")

    def echoes(self):
        """The texts of #serial's local echoes, in order."""
        return self.js("return [...$('serial').querySelectorAll('[data-echo]')].map(e => e.textContent)")

    def serial_parts(self):
        """[the echoes' texts, the text of #serial's other child nodes]."""
        return self.js("""const s = $('serial');
            return [[...s.querySelectorAll('[data-echo]')].map(e => e.textContent),
                    [...s.childNodes].filter(n => !(n.dataset && 'echo' in n.dataset)).map(n => n.textContent).join('')];""")

    def notes(self):
        """[{note, pc, line, count, text}] of #run-notes."""
        return self.js("return panel.notes()")

    def notes_hidden(self):
        return self.js("return $('run-notes').hidden")

    def tx_off_count(self):
        return self.js("return $('tx-off-note').dataset.count")

    def usart(self):
        return self.js("return $('usart').textContent")

    # --- run to the caret's line, the cycles since a pause, edits while paused -------------

    def run_to_line(self, line):
        """The caret on the line, then #run-to-line pressed; the state at the next pause."""
        before = self.run_state()["steps"]
        self.caret_to_line(line)
        self.press("run-to-line")
        return self.wait_paused(before)

    def since(self):
        """#debug-since's data-cycles (None when absent) and text."""
        return self.js("const e = $('debug-since');"
                       "return [e.dataset.cycles === undefined ? null : Number(e.dataset.cycles), e.textContent]")

    def edit(self, at, value):
        """#edit-at and #edit-value typed, #edit-set pressed; #edit-note's text (None when hidden)."""
        self.page.set_value("edit-at", at)
        self.page.set_value("edit-value", value)
        self.press("edit-set")
        return self.js("return $('edit-note').hidden ? null : $('edit-note').textContent")

    def flip_flag(self, flag):
        """A click on one of #sreg's flags."""
        self.driver.find_element(By.CSS_SELECTOR, f'#sreg [data-flag="{flag}"]').click()

    def note_registers(self):
        """{note's data-note: its data-register} of #run-notes' notes that name a register."""
        return dict(self.js("return [...document.querySelectorAll('#run-notes > [data-register]')]"
                            ".map((e) => [e.dataset.note, e.dataset.register])"))

    # --- the serial input -------------------------------------------------------------------

    def set_echo(self, on):
        """#serial-echo checked or not, as a click on it does."""
        self.js("const e = $('serial-echo'); if (e.checked !== arguments[0]) e.click();", bool(on))

    def send(self, text, mode=None, eol=None, echo=None):
        """Text typed into #serial-input and Send pressed, the mode, line ending and local echo
        chosen first where given."""
        if mode is not None:
            self.page.choose("serial-mode", mode)
        if eol is not None:
            self.page.choose("serial-eol", eol)
        if echo is not None:
            self.set_echo(echo)
        self.js("$('serial-input').value = arguments[0];", text)
        self.press("serial-send")

    def serial_in(self):
        """#serial-in-state's data-* as numbers (rxOff as it is) and its text."""
        return self.js("return panel.serialIn()")

    def serial_input_field(self):
        """[#serial-input's aria-invalid, whether #serial-input-note is hidden, its text]."""
        return self.js("return [$('serial-input').getAttribute('aria-invalid'), $('serial-input-note').hidden,"
                       " $('serial-input-note').textContent]")

    # --- the clocks, pins, LED, waveform, trace -------------------------------------------

    def clock(self):
        """[chip seconds, wall seconds] of #run-clock."""
        return self.js("const c = $('run-clock').dataset; return [Number(c.chipSeconds), Number(c.wallSeconds)];")

    def lagging(self):
        return self.js("return $('run-clock').dataset.lagging") == "yes"

    def clock_text(self):
        return self.js("return $('run-clock').textContent")

    def pins(self):
        """{pin: (value, direction, label text)} of #pins, in its order."""
        return {p: (v, d, t) for p, v, d, t in self.js("return panel.pins()")}

    # --- the learner's inputs, the ADC's voltages and the stimulus -------------------------

    def attach_input(self, pin, kind="button", to="gnd", bounce=False):
        """An input attached to a pin through #input-pin, #input-kind, #input-to,
        #input-bounce and #input-add."""
        self.page.choose("input-pin", pin)
        self.page.choose("input-kind", kind)
        self.page.choose("input-to", to)
        if self.js("return $('input-bounce').checked") != bounce:
            self.press("input-bounce")
        self.press("input-add")

    def hold_input(self, pin, down):
        """The pointer down on (or up from) the pin's .input-knob, as a learner holds a button:
        WebDriver's own pointer, since a made-up PointerEvent's pointerId is a pointer that
        Firefox does not have (its mouse is 0, Chromium's and WebKit's 1) and the knob's
        setPointerCapture refuses it."""
        knob = self.driver.find_element(By.CSS_SELECTOR, f'#inputs [data-pin="{pin}"] .input-knob')
        if down:
            ActionChains(self.driver).move_to_element(knob).click_and_hold().perform()
        else:
            ActionChains(self.driver).release().perform()

    def wait_cycles(self, cycles):
        """Until the running chip is `cycles` past where it is now (#run-state's data-cycles)."""
        return self.wait("s.state !== 'running' || s.cycles >= a[0]", self.run_state()["cycles"] + cycles)

    def toggle_input(self, pin):
        self.driver.find_element(By.CSS_SELECTOR, f'#inputs [data-pin="{pin}"] .input-knob').click()

    def inputs(self):
        """{pin: {kind, to, level, short}} of #inputs."""
        return self.js("""return Object.fromEntries([...$('inputs').children].map(e =>
            [e.dataset.pin, {kind: e.dataset.kind, to: e.dataset.to, level: e.dataset.level, short: e.dataset.short}]))""")

    def pin_inputs(self):
        """{pin: data-input} of the #pins entries that have one."""
        return self.js("""return Object.fromEntries([...$('pins').children].filter(e => e.dataset.input)
            .map(e => [e.dataset.pin, e.dataset.input]))""")

    def set_volts(self, channel, volts):
        """A voltage typed into #adc's number field for the channel (ADC0..ADC5, AREF)."""
        self.js("""const f = document.querySelector(`#adc [data-channel="${arguments[0]}"] .adc-volts`);
            f.value = arguments[1]; f.dispatchEvent(new Event('input', {bubbles: true}));""", channel, str(volts))

    def adc_channels(self):
        return self.js("return [...$('adc').children].map(e => e.dataset.channel)")

    def set_stimulus(self, text):
        self.js("const t = $('stimulus'); t.value = arguments[0]; t.dispatchEvent(new Event('input'));", text)

    def stimulus(self):
        """#stimulus's text, its data-stimulus (None when absent) and #stimulus-note's text (None when hidden)."""
        return self.js("""const t = $('stimulus'), n = $('stimulus-note');
            return {text: t.value, state: t.dataset.stimulus ?? null, note: n.hidden ? null : n.textContent}""")

    def led(self):
        """[#led's data-on, its --led-share as a number]."""
        return self.js("const l = $('led'); return [l.dataset.on, Number(l.style.getPropertyValue('--led-share'))];")

    def waveform(self):
        """#waveform's data-* (pins, from, to, changes, dropped) and whether #waveform-note is hidden."""
        return self.js("return panel.waveform()")

    def vcd(self):
        """window.tamselTest.vcd(): the last run's trace as a VCD file's text."""
        return self.js("return window.tamselTest.vcd()")


# The Load panel read in the page: `loadPanel`, as `panel` is for the Run panel.
LOAD_JS = r"""
const loadPanel = {
  state() {
    const s = document.getElementById('load-state');
    return {state: s.dataset.state, reason: s.dataset.reason || null, text: s.textContent,
            port_state: s.dataset.port || null, speed: s.dataset.speed || null,
            pages: s.dataset.pages || null, seconds: s.dataset.seconds || null, busy: s.getAttribute('aria-busy'),
            monitor: document.getElementById('monitor').textContent,
            baud: document.getElementById('monitor-baud').value,
            disconnect: !document.getElementById('disconnect').disabled,
            load: !document.getElementById('load').disabled};
  },
  monitor() {
    const m = document.getElementById('monitor'), cut = document.getElementById('monitor-cut');
    const hex = document.getElementById('monitor-hex-view');
    return {text: m.textContent, from: m.dataset.from ?? null, cut: cut.hidden ? null : cut.textContent,
            hex: hex.textContent, hexFrom: hex.dataset.from ?? null};
  },
};
"""


class LoadPanel:
    """The Load panel and its monitor, read and driven through the DOM contract (the relay of
    load_harness.py carries a stand-in port's bytes to a board)."""

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def js(self, script, *args):
        return self.driver.execute_script(LOAD_JS + script, *args)

    def state(self):
        """#load-state's data-* (state, reason, port_state, speed, pages, seconds), aria-busy
        (busy) and text, #monitor's text, #monitor-baud's value, and whether Disconnect and
        Load are enabled."""
        return self.js("return loadPanel.state()")

    def monitor(self):
        """#monitor's text and data-from, #monitor-cut's text (None when hidden), and
        #monitor-hex-view's text and data-from."""
        return self.js("return loadPanel.monitor()")

    def choose(self, element_id, value):
        """A value chosen in #boot-loader or #monitor-baud (or #monitor-mode, #monitor-eol) as a
        user chooses it."""
        Select(self.driver.find_element(By.ID, element_id)).select_by_value(value)

    def press(self, button):
        """A click on #load, #disconnect, #monitor-hex or #monitor-send."""
        self.driver.find_element(By.ID, button).click()

    def enabled(self, button):
        return self.driver.find_element(By.ID, button).is_enabled()

    def send(self, text, mode, eol):
        """Text typed into #monitor-input and Send pressed, the mode and line ending chosen first."""
        self.page.choose("monitor-mode", mode)
        self.page.choose("monitor-eol", eol)
        self.driver.execute_script("document.getElementById('monitor-input').value = arguments[0];", text)
        self.press("monitor-send")

    def sent(self):
        """#monitor-send's data-sent."""
        return self.driver.execute_script("return document.getElementById('monitor-send').dataset.sent")

    def avrdude_command(self):
        return self.page.text_of("avrdude-command")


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


__all__ = ["AsmField", "By", "Browser", "LoadPanel", "Page", "RunPanel", "SKIPPED", "DEADLINE", "arguments", "check", "failures", "finish",
           "missing", "native", "no_requests", "wait_until"]
