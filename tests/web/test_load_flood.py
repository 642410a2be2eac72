#!/usr/bin/python3
"""The Load panel's monitor under a flood, in headless Chromium on the stand-in Web Serial: after
a load onto the simulated board (optiboot, count.lst), the port hands the page about 300 KB in
4 KB chunks every 10 ms, as a board sending at 2 Mbaud would. The monitor keeps only the last
part: at most 131,072 bytes and at least 65,536 shown, #monitor's data-from the first byte shown,
its text exactly those bytes as the page writes serial bytes, and #monitor-cut saying how many
went before; the hex view, shown, is cut at the same byte. Below the cap, and after the monitor
listens anew, nothing is cut. (How long the
page's tasks take under the flood is a benchmark's, not this test's.)

Usage: test_load_flood.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
  TAMSEL_FLOOD_LINES: the flood's lines (24000, about 340 KB), for a longer one by hand
"""
import base64
import os
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from load_harness import Board, Browser, Page, Relay, boot_loader_hex, check, choose, click, setup  # noqa: E402
from page_harness import LOAD_JS, finish  # noqa: E402

SHOWN_LEAST = 65536    # of a flood, the monitor keeps at least this many of the last bytes
SHOWN_MOST = 131072    # and at most this many

FLOOD = ("const data = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));"
         "let at = 0; window.__flooded = false; window.__longest = 0; window.__long = 0;"
         "new PerformanceObserver((list) => { for (const e of list.getEntries()) {"
         "  window.__longest = Math.max(window.__longest, e.duration); window.__long++; } })"
         ".observe({type: 'longtask'});"
         "const tick = () => {"
         "  const end = Math.min(at + 4096, data.length);"
         "  window.__serialStandin.deliver(btoa(String.fromCharCode(...data.subarray(at, end))));"
         "  at = end;"
         "  if (at < data.length) setTimeout(tick, 10); else window.__flooded = true;"
         "};"
         "setTimeout(tick, 50);")

# The monitor as LoadPanel reads it, with the flood's own marks.
STATE = LOAD_JS + ("return Object.assign(loadPanel.monitor(), {flooded: window.__flooded === true,"
                   " longest: window.__longest ?? 0, long: window.__long ?? 0});")


def shown(data):
    """Serial bytes as the page writes them: printable ASCII and line feeds as they are, every
    other byte as \\xNN."""
    return "".join(chr(b) if 0x20 <= b < 0x7f or b == 0x0a else f"\\x{b:02X}" for b in data)


def hex_of(data):
    return "".join(f"{b:02X} " for b in data)


def flood_bytes(rng):
    """About 300 KB of lines, with a byte of any value now and then."""
    parts = []
    for i in range(int(os.environ.get("TAMSEL_FLOOD_LINES") or 24000)):
        parts.append(f"{i:06d} flood\r\n".encode())
        if rng.random() < 0.3:
            parts.append(bytes([rng.randrange(256)]))
    return b"".join(parts)


def main():
    page_path, program, source, out, board_program, scratch, standin = setup(__doc__)
    boot_hex = boot_loader_hex("optiboot", scratch)
    # After optiboot's watchdog reset the USART is off: the routine's first call sends "@".
    serial = "@" + (source / "examples" / "count.serial").read_text()
    flood = flood_bytes(random.Random(2026))
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        relay = Relay(page)
        board = Board(board_program, boot_hex, scratch)
        relay.attach(board)
        click(page, "monitor-hex")
        page.open_file(source / "examples" / "count.lst")
        choose(driver, "boot-loader", "optiboot")
        click(page, "load")
        r = relay.until(lambda r: r["state"] in ("loaded", "failed"), 240)
        check(r is not None and r["state"] == "loaded", f"not loaded: {r and (r['reason'], r['text'])}")
        r = relay.until(lambda r: r["port_state"] == "listening" and len(r["monitor"]) >= len(serial), 60)
        relay.settle(0.3)
        # The board's part is over: what comes now is the flood alone.
        relay.detach()
        status, _, _ = board.stop()
        check(status == 0, f"the board ended with status {status}")
        before = page.js(STATE)
        check(before["text"] == serial and before["from"] is None and before["cut"] is None,
              f"before the flood the monitor shows {before['text']!r}, data-from {before['from']}, "
              f"note {before['cut']!r}")

        check(before["hex"] == hex_of(serial.encode("latin1")) and before["hexFrom"] is None,
              f"before the flood the hex view shows {before['hex'][:60]!r}, data-from {before['hexFrom']}")
        page.js(FLOOD, base64.b64encode(flood).decode())
        everything = serial.encode("latin1") + flood
        want_end = shown(everything[-64:])
        # Only a flag is read until the flood is over: reading the monitor is a task of the test's.
        for _ in range(600):
            if page.js("return window.__flooded === true"):
                break
            relay.settle(0.1)
        r = None
        for _ in range(100):
            r = page.js(STATE)
            if r["flooded"] and r["text"].endswith(want_end):
                break
            relay.settle(0.1)
        check(r["flooded"] and r["text"].endswith(want_end), f"the flood never all showed: it ends {r['text'][-80:]!r}")
        total = len(everything)
        check(r["from"] is not None, "after the flood #monitor has no data-from")
        first = int(r["from"] or 0)
        kept = total - first
        check(SHOWN_LEAST <= kept <= SHOWN_MOST,
              f"the monitor keeps {kept} of {total} bytes, not {SHOWN_LEAST} to {SHOWN_MOST}")
        check(r["text"] == shown(everything[first:]),
              f"the monitor's text is not bytes {first} on of what came ({len(r['text'])} characters)")
        note = f"Showing the last bytes received, from byte {first:,} on: the {first:,} bytes before are not shown."
        check(r["cut"] == note, f"#monitor-cut says {r['cut']!r}, not {note!r}")
        # The hex view, shown, cut at the same byte.
        check(r["hexFrom"] == r["from"] and r["hex"] == hex_of(everything[first:]),
              f"the hex view shows {len(r['hex']) // 3} bytes from byte {r['hexFrom']}, not {kept} from {first}")
        print(f"the flood: {total} bytes came, the monitor shows the last {kept} from byte {first}", flush=True)
        # Said, not asserted: a loaded machine's times are the benchmarks' to judge.
        print(f"benchmark: the longest task during the flood {r['longest']:.0f} ms, {r['long']} over 50 ms", flush=True)

        # The monitor listening anew (another speed, the board reset) starts afresh, uncut.
        choose(driver, "monitor-baud", "19200 8N1")
        r = relay.until(lambda r: r["port_state"] == "listening" and r["speed"] == "19200 8N1", 30)
        check(r is not None, f"never listening at 19200: {relay.last}")
        after = page.js(STATE)
        check(after["text"] == "" and after["from"] is None and after["cut"] is None and
              after["hex"] == "" and after["hexFrom"] is None,
              f"listening anew the monitor shows {after['text'][:40]!r}, data-from {after['from']}, "
              f"note {after['cut']!r}")
        relay.close()
    finish("the Load panel's monitor under a flood")


if __name__ == "__main__":
    main()
