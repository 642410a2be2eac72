#!/usr/bin/python3
"""The page's speed in headless Chromium, one line a figure; it checks nothing.

For one key at a time at the end of examples/count.lst, a full flash (16,384 words) and
generated listings of 1 MiB and 8 MiB: the time until the page shows the new result, the
page's own longest script task and the longest task the browser ran meanwhile (its layout
included); "Show all" of 16,000 entries: the time until all are laid out, in parts, and the
longest task meanwhile. Then the converter's memory after the 8 MiB listing and after going back to
count.lst, and, for what the browser alone takes, a bare <textarea> holding 8 MiB. Last, the
page's size, and a run of examples/hello.lst's loop at the fast pace for 2 s of chip time:
the simulator's speed and the longest wait for a frame meanwhile; and a loop of nops (one
cycle each, the hardest for the page to keep up with) at the fast and the real pace, by the
Run panel's own clocks.

Usage: bench/page.py PAGE   (build/web/tamsel.html; Debian's /usr/bin/python3, which has
selenium, with chromium and chromium-driver)

Exits 0 when every figure was measured, 1 when one was not (the browser's tab crashed, say:
the figures after it come from a fresh browser), 77 when a tool is missing.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "web"))

from page_harness import SHOW_ALL_TIMED, Browser, Page  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402

# One key at the end of the listing, and the time until the page shows the new result (its
# status's run counter grows), with every task of 50 ms or more noted meanwhile.
KEY_TIMING = """
    const [text, keys, done] = arguments, t = document.getElementById('listing'), s = document.getElementById('status');
    const times = [];
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
    });
    observer.observe({ entryTypes: ['longtask'] });
    t.value = text;
    t.dispatchEvent(new Event('input', {bubbles: true}));
    function key(i) {
      if (i === keys) {
        observer.disconnect();
        const own = performance.getEntriesByType('measure').filter((m) => m.name.startsWith('tamsel:'));
        done([times, longest, Math.max(0, ...own.map((m) => m.duration))]);
        return;
      }
      const end = t.value.length;
      if (i % 2) t.setRangeText('', end - 2, end - 1); else t.setRangeText('1', end - 1, end - 1);
      const start = performance.now();
      t.dispatchEvent(new Event('input', {bubbles: true}));
      (function wait() {
        if (s.hasAttribute('data-status')) {
          requestAnimationFrame(() => { times.push(performance.now() - start); setTimeout(() => key(i + 1), 50); });
        } else setTimeout(wait, 1);
      })();
    }
    (function first() {
      if (s.hasAttribute('data-status')) { performance.clearMeasures(); key(0); } else setTimeout(first, 5);
    })();
"""

# The page replaced by a bare text box holding the text: one key to the next frame.
BARE_TEXTAREA = """
    const [text, keys, done] = arguments;
    document.body.innerHTML = '<textarea id="bare" wrap="off" style="width:600px;height:400px"></textarea>';
    const t = document.getElementById('bare');
    t.value = text;
    const times = [];
    function key(i) {
      if (i === keys) { done(times); return; }
      const end = t.value.length, start = performance.now();
      if (i % 2) t.setRangeText('', end - 2, end - 1); else t.setRangeText('1', end - 1, end - 1);
      t.scrollTop = t.scrollHeight;
      requestAnimationFrame(() => { times.push(performance.now() - start); setTimeout(() => key(i + 1), 50); });
    }
    setTimeout(() => key(0), 200);
"""

# Run pressed, and each frame's time until the run stops.
RUN_FRAMES = """
    const done = arguments[0], times = [];
    document.getElementById('run').click();
    const t0 = performance.now();
    function frame(t) {
      times.push(t);
      if (document.getElementById('run-state').dataset.state === 'running') requestAnimationFrame(frame);
      else done({times, wall: performance.now() - t0,
                 cycles: Number(document.getElementById('run-state').dataset.cycles)});
    }
    requestAnimationFrame(frame);
"""

SCRIPT_TIMEOUT = 600  # seconds for one figure


def spread(times):
    times = sorted(times)
    return f"median {times[len(times) // 2]:.0f} ms ({times[0]:.0f} to {times[-1]:.0f})"


class Session:
    """The page in a browser, opened afresh after a crash."""

    def __init__(self, page_path):
        self.page_path = page_path
        self.browser = None
        self.open()

    def open(self):
        self.browser = Browser()
        self.driver = self.browser.driver
        self.driver.set_script_timeout(SCRIPT_TIMEOUT)
        self.page = Page(self.driver, self.page_path)

    def close(self):
        if self.browser is not None:
            self.browser.__exit__(None, None, None)
            self.browser = None

    def reopen(self):
        try:
            self.close()
        except WebDriverException:
            pass
        self.open()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    page_path = Path(sys.argv[1])
    if not page_path.exists():
        sys.exit(f"{page_path}: no such page (built with emscripten: build/web/tamsel.html)")

    with tempfile.TemporaryDirectory(prefix="tamsel-bench-") as work:
        make_listing = Path(work) / "make_listing"
        subprocess.run(["c++", "-O2", "-o", str(make_listing), str(root / "bench" / "make_listing.cpp")],
                       check=True)
        generated = subprocess.run([str(make_listing), "56"], capture_output=True, check=True).stdout

    def cut(size):
        data = generated[:size]
        return data[:data.rindex(b"\n") + 1].decode()

    count = (root / "examples" / "count.lst").read_text()
    words = [f"{(i * 40503) & 0xFFFF:04X}" for i in range(16384)]
    full = "!0\n" + "\n".join(" ".join(words[i:i + 8]) for i in range(0, len(words), 8)) + "\n"
    eight = cut(8 << 20)

    session = Session(page_path)
    unmeasured = []

    def figure(name, measure):
        try:
            print(f"benchmark: {measure()}", flush=True)
            return True
        except WebDriverException as e:
            reason = (e.msg or str(e) or type(e).__name__).strip().splitlines()[0]
            print(f"benchmark: {name}: not measured: {reason}", flush=True)
            unmeasured.append(name)
            session.reopen()
            return False

    def key_timing(name, text, keys):
        def measure():
            times, longest, own = session.driver.execute_async_script(KEY_TIMING, text, keys)
            return (f"one key at the end of {name}: shown after {spread(times)}; the page's own script "
                    f"at most {own:.1f} ms a task; the longest task meanwhile, the browser's layout "
                    f"included, {longest:.0f} ms")
        return figure(name, measure)

    # Fewer keys on the large listings, where the browser's own layout takes seconds a key.
    key_timing("examples/count.lst", count, 5)
    key_timing("a full flash, 16384 words", full, 5)

    def show_all():
        session.page.type_text("0000\n" * 16000)
        longest, count, measured, took, _, _ = session.driver.execute_async_script(SHOW_ALL_TIMED)
        tasks = f"the longest task meanwhile {longest:.0f} ms ({count} of 50 ms or more; 0 is none)" if measured \
            else "no 'longtask' entries in this browser"
        return f"Show all of 16,000 entries, laid out in parts: all shown after {took:.0f} ms; {tasks}"
    figure("Show all", show_all)
    key_timing("1 MiB", cut(1 << 20), 3)
    after_eight = key_timing("8 MiB", eight, 2)

    def memory():
        page = session.page
        page.run = page.shown_run() or 0
        large = page.js("return window.tamselTest.last().memory")
        page.type_text(count)
        back = page.type_text(count + " ")
        if back is None:
            raise WebDriverException("no result shown for count.lst")
        return (f"the converter's WebAssembly memory: {large / (1 << 20):.0f} MiB after the 8 MiB "
                f"listing, {back['memory'] / (1 << 20):.0f} MiB after going back to count.lst")
    if after_eight:
        figure("memory", memory)
    else:
        print("benchmark: memory: not measured: the 8 MiB listing was not", flush=True)
        unmeasured.append("memory")

    figure("bare textarea", lambda: "a bare <textarea> holding 8 MiB, one key to the next frame: "
           + spread(session.driver.execute_async_script(BARE_TEXTAREA, eight, 2)))

    def run_speed():
        page = session.page
        page.type_text((root / "examples" / "hello.lst").read_text())
        page.choose("pace", "fast")
        page.set_value("run-limit", 2)
        r = session.driver.execute_async_script(RUN_FRAMES)
        times = r["times"]
        longest = max((b - a for a, b in zip(times, times[1:])), default=0)
        return (f"hello.lst's loop, 2 s of chip time: {r['cycles'] / r['wall'] / 1000:.1f} million cycles "
                f"a second ({r['wall'] / 1000:.2f} s); the longest wait for a frame {longest:.1f} ms over "
                f"{len(times)} frames")

    def nops():
        page = session.page
        page.type_text("0000\n" * 8 + "CFF7\n")
        paces = []
        for pace, limit in (("fast", 2), ("real", 2)):
            page.choose("pace", pace)
            page.set_value("run-limit", limit)
            r = session.driver.execute_async_script(RUN_FRAMES)
            chip, wall = page.js("const c = document.getElementById('run-clock').dataset;"
                                 "return [Number(c.chipSeconds), Number(c.wallSeconds)];")
            paces.append(f"{pace} {chip / wall:.2f}" if wall else f"{pace}: no wall-clock time")
        return "a loop of nops, chip seconds a wall-clock second: " + ", ".join(paces)
    print(f"benchmark: page size {page_path.stat().st_size} bytes", flush=True)
    session.reopen()
    figure("run", run_speed)
    figure("nops", nops)
    session.close()
    if unmeasured:
        print(f"benchmark: not measured: {', '.join(unmeasured)}", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
