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

Then the simulators side by side (bench/chip_speed.mjs has the same programs in node): the
programs of bench/programs and the examples, each run by the page's own Run button at the
fast pace and timed from the click to the stop (a program that stops is run again until its
runs add up to the chip time), interleaved in one run with libsimavr's harness
(tamsel_avr_speed) on the HEX the page converted, the best of the rounds; and the real pace
of the bench programs under DevTools' fourfold CPU throttling: chip seconds against the
wall-clock seconds from the click to the stop, and whether #run-clock said it lags.

Usage: bench/page.py [--chip-only] [--seconds S] [--rounds N] [--real-seconds S]
                     [--harness PATH] [--on TEXT] PAGE
  PAGE: build/web/tamsel.html; Debian's /usr/bin/python3, which has selenium, with chromium
  and chromium-driver
  --chip-only: the simulators' figures alone
  --seconds, --rounds: chip time a run (5) and rounds (3) at the fast pace
  --real-seconds: chip time a run at the real pace (3)
  --harness: tamsel_avr_speed (by default the build's, beside the page's folder:
  build/bench/tamsel_avr_speed for build/web/tamsel.html)
  --on: the "measured on" cell of the rows (by default the source tree's commit)

Exits 0 when every figure was measured, 1 when one was not (the browser's tab crashed, say:
the figures after it come from a fresh browser), 77 when a tool is missing (the harness's
figures then are not measured, the page's are).
"""
import argparse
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


# Run pressed again and again, each run timed from the click to its stop, until the runs add
# up to `goal` cycles: their cycles, wall-clock milliseconds and the bytes each sent.
FAST_RUNS = """
    const [goal, done] = arguments, state = document.getElementById('run-state');
    const run = document.getElementById('run'), serial = document.getElementById('serial');
    let cycles = 0, wall = 0, runs = 0, bytes = 0;
    function once() {
      const before = state.dataset.run;
      let t0 = 0;
      const observer = new MutationObserver(() => {
        if (state.dataset.run === before || state.dataset.state !== 'stopped') return;
        wall += performance.now() - t0;
        observer.disconnect();
        cycles += Number(state.dataset.cycles);
        bytes += serial.textContent.length;
        runs++;
        const reason = state.dataset.reason;
        if (reason !== 'limit' && reason !== 'sleep') done({error: `the run stopped: ${reason}`});
        else if (cycles < goal) setTimeout(once, 0);
        else done({cycles, wall, runs, bytes});
      });
      observer.observe(state, {attributes: true});
      if (run.disabled) { done({error: 'Run is disabled'}); return; }
      t0 = performance.now();
      run.click();
    }
    once();
"""

# One run at the real pace, timed from the click to its stop, with the time #run-clock said it
# lags (data-lagging "yes").
REAL_RUN = """
    const done = arguments[0], state = document.getElementById('run-state');
    const clock = document.getElementById('run-clock');
    const before = state.dataset.run;
    let t0 = 0, since = null, lagging = 0, times = 0;
    const lags = new MutationObserver(() => {
      const yes = clock.dataset.lagging === 'yes';
      if (yes && since === null) { since = performance.now(); times++; }
      if (!yes && since !== null) { lagging += performance.now() - since; since = null; }
    });
    lags.observe(clock, {attributes: true, attributeFilter: ['data-lagging']});
    const stops = new MutationObserver(() => {
      if (state.dataset.run === before || state.dataset.state !== 'stopped') return;
      const wall = performance.now() - t0;
      if (since !== null) lagging += performance.now() - since;
      stops.disconnect();
      lags.disconnect();
      done({cycles: Number(state.dataset.cycles), wall, reason: state.dataset.reason, lagging, times,
            clock: Number(clock.dataset.chipSeconds) / Number(clock.dataset.wallSeconds)});
    });
    stops.observe(state, {attributes: true});
    t0 = performance.now();
    document.getElementById('run').click();
"""

THROTTLE = 4  # DevTools' CPU throttling for the real pace: a laptop four times slower


def rate(r):
    """Millions of chip cycles a wall-clock second."""
    return r["cycles"] / r["wall"] / 1e6


def cell(r):
    return f"{rate(r):.1f} ({rate(r) / 16:.2f}x)" if r else "not measured"


def harness_run(harness, hex_file, seconds):
    out = subprocess.run([str(harness), str(hex_file), str(seconds)], capture_output=True, text=True, check=True)
    fields = dict(f.split("=") for f in out.stdout.split())
    return {"cycles": int(fields["cycles"]), "wall": float(fields["wall"]), "runs": int(fields["runs"]),
            "bytes": int(fields["bytes"])}


def real_pace(session, args, rows):
    """The real pace of `rows` with the CPU throttled: the table's rows. Gives 1 when a figure
    was not measured, else 0."""
    status = 0
    real = []
    for row in rows:
        try:
            session.page.type_text(row["text"])
            session.page.choose("pace", "real")
            session.page.set_value("run-limit", args.real_seconds)
            session.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": THROTTLE})
            try:
                r = session.driver.execute_async_script(REAL_RUN)
            finally:
                session.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
            chip = r["cycles"] / 16e6
            said = f"yes, {r['lagging'] / 1000:.2f} s of {r['wall'] / 1000:.2f} s" if r["times"] else "no"
            real.append(f"| {row['label']} | {args.on} | {chip / (r['wall'] / 1000):.3f} ({chip:.2f} s in "
                        f"{r['wall'] / 1000:.2f} s; #run-clock {r['clock']:.3f}) | {said} |")
        except WebDriverException as e:
            print(f"benchmark: {row['name']} at the real pace: not measured: {(e.msg or str(e)).splitlines()[0]}",
                  flush=True)
            status = 1
            session.reopen()
    print(f"benchmark: the real pace with the CPU throttled {THROTTLE}x (DevTools), {args.real_seconds:g} s of chip "
          "time a run: chip seconds a wall-clock second from the click to the stop", flush=True)
    print(f"| program | measured on | chip seconds a wall-clock second, CPU throttled {THROTTLE}x | "
          "#run-clock said it lags |")
    print("|---|---|---|---|")
    for line in real:
        print(line)
    return status


def chip_figures(session, args):
    """The simulators' figures at the fast pace against libsimavr: the table's rows; then the
    real pace under throttling. Gives the exit status: 0, 1 when a figure was not measured,
    77 when the harness is missing."""
    rows = []
    for line in (root / "bench" / "programs" / "rows.txt").read_text().splitlines():
        name, label = line.split(" ", 1)
        rows.append({"name": name, "label": label, "text": (root / name).read_text(), "page": None, "sim": None})
    harness = args.harness if args.harness.is_file() else None
    if harness is None:
        print(f"benchmark: {args.harness} is missing (tamsel_avr_speed, built with libsimavr-dev and "
              "libelf-dev): libsimavr's figures are not measured", flush=True)
    status = 0
    goal = round(args.seconds * 16e6)
    with tempfile.TemporaryDirectory(prefix="tamsel-bench-") as work:
        for _ in range(args.rounds):
            for row in rows:
                try:
                    result = session.page.type_text(row["text"])
                    if result is None or result["status"] != 0:
                        raise WebDriverException(f"{row['name']} did not convert")
                    session.page.choose("pace", "fast")
                    session.page.set_value("run-limit", args.seconds)
                    r = session.driver.execute_async_script(FAST_RUNS, goal)
                    if "error" in r:
                        raise WebDriverException(r["error"])
                    r["wall"] /= 1000
                    if row["page"] is None or rate(r) > rate(row["page"]):
                        row["page"] = r
                except WebDriverException as e:
                    print(f"benchmark: {row['name']} in Chromium: not measured: {(e.msg or str(e)).splitlines()[0]}",
                          flush=True)
                    status = 1
                    session.reopen()
                    continue
                if harness is not None:
                    hex_file = Path(work) / "program.hex"
                    hex_file.write_bytes(result["stdout"])
                    r = harness_run(harness, hex_file, args.seconds)
                    if row["sim"] is None or rate(r) > rate(row["sim"]):
                        row["sim"] = r
    browser = session.driver.capabilities.get("browserVersion", "?")
    print(f"benchmark: Chromium {browser} at the fast pace against libsimavr, best of {args.rounds} of "
          f"{args.seconds:g} s of chip time; millions of chip cycles a wall-clock second (a multiple of a 16 MHz chip)",
          flush=True)
    print("| program | measured on | the page's chip in Chromium | libsimavr | the page's chip / libsimavr |")
    print("|---|---|---|---|---|")
    for row in rows:
        ratio = f"{rate(row['page']) / rate(row['sim']):.2f}" if row["page"] and row["sim"] else "not measured"
        print(f"| {row['label']} | {args.on} | {cell(row['page'])} | {cell(row['sim'])} | {ratio} |")
    for row in rows:
        if row["page"] and row["sim"]:
            print(f"benchmark: {row['name']}: bytes sent: the page {row['page']['bytes']}, libsimavr "
                  f"{row['sim']['bytes']}; runs from power-on: the page {row['page']['runs']}, libsimavr "
                  f"{row['sim']['runs']}", flush=True)

    status = real_pace(session, args, rows[:3]) or status
    sys.stdout.flush()
    session.close()
    return status or (77 if harness is None else 0)


def arguments():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("page", type=Path)
    parser.add_argument("--chip-only", action="store_true")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--real-seconds", type=float, default=3)
    parser.add_argument("--harness", type=Path)
    parser.add_argument("--on")
    args = parser.parse_args()
    if not args.page.exists():
        sys.exit(f"{args.page}: no such page (built with emscripten: build/web/tamsel.html)")
    if args.harness is None:
        args.harness = args.page.resolve().parent.parent / "bench" / "tamsel_avr_speed"
    if args.on is None:
        git = subprocess.run(["git", "-C", str(root), "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
        args.on = git.stdout.strip() or "?"
        changed = subprocess.run(["git", "-C", str(root), "diff", "--quiet", "HEAD", "--", "web"])
        if changed.returncode != 0:
            args.on += " with web/ changed"
    return args


def main():
    args = arguments()
    page_path = args.page
    if args.chip_only:
        sys.exit(chip_figures(Session(page_path), args))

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
    session.reopen()
    status = chip_figures(session, args)
    if unmeasured:
        print(f"benchmark: not measured: {', '.join(unmeasured)}", flush=True)
        sys.exit(1)
    sys.exit(status)


if __name__ == "__main__":
    main()
