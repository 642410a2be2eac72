#!/usr/bin/python3
"""The Load panel's port through its states in headless Chromium, on the stand-in Web Serial and
the simulated board (optiboot), every reset pulse as long as avrdude's and bytes from before
the board's reset kept out of the monitor: the port always at the speed shown (quick changes
while it reopens, the newest winning; a change of boot loader while listening); Load pressed
while the monitor listens; a closed prompt while listening, which leaves the monitor and the
earlier load as they were; a framing error, after which the monitor goes on; a new speed at
which the port will not open; Disconnect saying the port is free. test_load_unplug.py runs the
rest beside it: the board unplugged while listening and during a load, said as such, and Load
working again once it is back; Load and Disconnect disabled while a change converts and during
a load that an edit comes into.

Usage: test_load_ports.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import base64
import random
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from load_harness import (BOOT_LOADERS, Board, Browser, By, Page, Relay, boot_loader_hex, check,  # noqa: E402
                          check_pulses, choose, click, flash_of, full_listing, opens, setup)
from page_harness import finish  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

LOST = "The board's port went away: check the cable."
STALE = "STALE"
PAGE = re.compile(r"page (\d+) of")


def past_page(r, n):
    """Whether the load is past its n-th page (the text names each page as it is written)."""
    m = PAGE.search(r["text"])
    return r["state"] == "loading" and m is not None and int(m.group(1)) >= n  # what comes as DTR drops: the end of the old run, before the board's reset


def main(part, doc=__doc__):
    """part: \"states\" (speeds, prompts, Disconnect) or \"lost\" (an unplugged board, edits)."""
    page_path, program, source, out, board_program, scratch, standin = setup(doc)
    boot_hex = boot_loader_hex("optiboot", scratch)
    serial = "@" + (source / "examples" / "count.serial").read_text()
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        relay = Relay(page)
        board = Board(board_program, boot_hex, scratch)
        relay.attach(board)
        configure = lambda settings: page.js("window.__serialStandin.configure(arguments[0])", settings)  # noqa: E731
        configure({"stale": base64.b64encode(STALE.encode()).decode()})
        page.open_file(source / "examples" / "count.lst")

        def listening_at(speed, what, timeout=30):
            """Waits until the monitor listens at `speed` and stays so; the port, the state and
            the select then all say it."""
            r = relay.until(lambda r: r["port_state"] == "listening" and r["speed"] == speed, timeout)
            if r is not None:
                r = relay.settle(0.3)
            check(r is not None, f"{what}: never listening at {speed}: {relay.last}")
            if r is None:
                return relay.last
            baud, frame = speed.split()
            check((r["port_state"], r["speed"], r["baud"]) == ("listening", speed, speed),
                  f"{what}: the panel says {(r['port_state'], r['speed'])} with {r['baud']} chosen, not {speed}")
            check(r["port"]["open"] and r["port"]["options"]["baudRate"] == int(baud) and
                  r["port"]["options"]["stopBits"] == int(frame[-1]),
                  f"{what}: the port is {r['port']}, not at {speed}")
            check(r["text"].endswith(f"Listening at {speed}."), f"{what}: the page says {r['text']!r}")
            check(r["busy"] is None, f"{what}: the state is still aria-busy")
            check(opens(relay.events)[-1] == (int(baud), int(frame[-1])), f"{what}: last opened at {opens(relay.events)[-1]}")
            return r

        def loaded(what, timeout=60):
            r = relay.until(lambda r: r["state"] in ("loaded", "failed"), timeout)
            check(r is not None and r["state"] == "loaded", f"{what}: not loaded: {r and (r['reason'], r['text'])}")
            return r

        # A load, and the monitor without what came before the reset.
        click(page, "load")
        loaded("the first load")
        r = listening_at("9600 8N2", "after the first load")
        r = relay.until(lambda r: len(r["monitor"]) >= len(serial), 30) or relay.last
        check(relay.settle(0.3)["monitor"] == serial, f"the monitor shows {relay.last['monitor']!r}, not {serial!r}")

        if part == "states":
            # Three quick changes of speed, made while the port reopens: the newest wins.
            speed_select = driver.find_element(By.ID, "monitor-baud")
            speed_select.send_keys(Keys.DOWN, Keys.DOWN, Keys.DOWN)
            listening_at("19200 8N1", "after three quick changes of speed")
            # A change of boot loader while listening: the port follows its monitor speed.
            choose(driver, "boot-loader", "atmegaboot")
            listening_at("57600 8N1", "after choosing ATmegaBOOT while listening")
            choose(driver, "boot-loader", "optiboot")
            listening_at("9600 8N2", "after choosing optiboot again")

            # Load pressed while the monitor listens: the monitor's port is closed first.
            mark = len(relay.events)
            click(page, "load")
            r = loaded("a load while the monitor listens")
            check(opens(relay.events[mark:])[:1] == [(115200, 1)] and
                  [e["t"] for e in relay.events[mark:] if e["t"] in ("open", "close")][:2] == ["close", "open"],
                  f"a load while listening: {[e['t'] for e in relay.events[mark:]][:6]}")
            listening_at("9600 8N2", "after a load while listening")
            before = relay.until(lambda r: len(r["monitor"]) >= len(serial), 30) or relay.last
            before = relay.settle(0.3)
            check(before["monitor"] == serial, f"after a load while listening the monitor shows {before['monitor']!r}")

            # A closed prompt while listening: the earlier load and the monitor as they were.
            configure({"cancel": True})
            mark = len(relay.events)
            click(page, "load")
            r = relay.until(lambda r: any(e["t"] == "request" for e in relay.events[mark:]) and r["state"] != "loading", 10)
            r = relay.settle(0.2)
            configure({"cancel": False})
            check((r["state"], r["reason"], r["pages"]) == ("loaded", None, before["pages"]),
                  f"a closed prompt while listening leaves {(r['state'], r['reason'], r['pages'])}")
            check("No port was chosen: nothing new was loaded." in r["text"] and
                  r["text"].startswith(before["text"].split(" Listening")[0]) and
                  "nothing was loaded" not in r["text"], f"a closed prompt while listening says {r['text']!r}")
            check(r["monitor"] == before["monitor"], f"a closed prompt changed the monitor to {r['monitor']!r}")
            check(not any(e["t"] in ("open", "close") for e in relay.events[mark:]), "a closed prompt touched the port")
            listening_at("9600 8N2", "after a closed prompt")
            check(r["disconnect"] and r["load"], f"after a closed prompt Disconnect {r['disconnect']}, Load {r['load']}")

            # A framing error: the monitor goes on with the port's fresh readable.
            page.js("window.__serialStandin.readError('FramingError')")
            page.js("window.__serialStandin.deliver(btoa('after the error'))")
            r = relay.until(lambda r: r["monitor"].endswith("after the error"), 10)
            check(r is not None and r["port_state"] == "listening", f"after a framing error: {relay.last}")

            # A new speed at which the port will not open (another program took it meanwhile):
            # said, the port free, Load offered.
            configure({"openError": True})
            choose(driver, "monitor-baud", "38400 8N1")
            r = relay.until(lambda r: r["port_state"] == "free", 10)
            configure({"openError": False})
            check(r is not None and r["text"].endswith(
                  "The monitor could not open the port at 38400 8N1 (Failed to open serial port.).") and
                  r["state"] == "loaded" and r["load"] and not r["disconnect"] and not r["port"]["open"],
                  f"a reopen that fails: {relay.last['text']!r}, {relay.last['port']}")
            choose(driver, "monitor-baud", "9600 8N2")
            click(page, "load")
            loaded("a load after a failed reopen")
            listening_at("9600 8N2", "after a failed reopen")

            # Disconnect says the port is free.
            click(page, "disconnect")
            r = relay.until(lambda r: r["port_state"] == "free", 10)
            check(r is not None and not r["port"]["open"] and
                  r["text"].endswith("Disconnected: the port is free for other programs.") and
                  "Listening" not in r["text"], f"after Disconnect: {relay.last['text']!r}, {relay.last['port']}")
            check(r is not None and not r["disconnect"] and r["load"], "after Disconnect the buttons are wrong")

        else:
            # The board unplugged while listening: said, and Load works again once it is back.
            click(page, "load")
            loaded("a load before unplugging")
            listening_at("9600 8N2", "before unplugging")
            monitor = relay.last["monitor"]
            page.js("window.__serialStandin.unplug()")
            r = relay.until(lambda r: r["port_state"] == "lost", 10)
            check(r is not None and r["text"].endswith(LOST) and "Listening" not in r["text"] and r["state"] == "loaded",
                  f"unplugged while listening: {relay.last['state']}, {relay.last['text']!r}")
            check(r is not None and not r["port"]["open"] and r["load"] and not r["disconnect"],
                  f"unplugged while listening: port {relay.last['port']}, Load {relay.last['load']}, "
                  f"Disconnect {relay.last['disconnect']}")
            check(relay.last["monitor"] == monitor, "unplugging changed the monitor")
            page.js("window.__serialStandin.replug()")
            click(page, "load")
            loaded("a load once the board is back")
            listening_at("9600 8N2", "once the board is back")

            # Unplugged during a load: said, the port given back, and Load works again.
            rng = random.Random(33)
            big = page.type_text(full_listing(4000, rng))["stdout"].decode()
            click(page, "load")
            r = relay.until(lambda r: past_page(r, 3), 60)
            check(r is not None, "the big load never reached its third page")
            page.js("window.__serialStandin.unplug()")
            r = relay.until(lambda r: r["state"] != "loading", 30)
            check(r is not None and (r["state"], r["reason"], r["text"]) == ("failed", "unplugged", LOST),
                  f"unplugged during a load: {r and (r['state'], r['reason'], r['text'])}")
            check(r is not None and not r["port"]["open"] and r["load"] and not r["disconnect"],
                  f"unplugged during a load: port {relay.last['port']}, Load {relay.last['load']}, "
                  f"Disconnect {relay.last['disconnect']}")
            page.js("window.__serialStandin.replug()")

            # An edit during a load: the load goes on with what it started with, and neither Load
            # nor Disconnect is offered until it ends. (Long enough for the edit's result to come
            # well within it.)
            big = page.type_text(full_listing(8000, rng))["stdout"].decode()
            click(page, "load")
            r = relay.until(lambda r: past_page(r, 2), 60)
            check(r is not None, "the big load never reached its second page")
            page.type_text("0000\n")
            during = []
            r = relay.until(lambda r: during.append(r) or r["state"] != "loading", 120)
            check(r is not None and r["state"] == "loaded", f"the load with an edit in it: {r and r['text']}")
            offered = [(x["load"], x["disconnect"], x["busy"]) for x in during if x["state"] == "loading"]
            check(offered and all(x == (False, False, "true") for x in offered),
                  f"during a load with an edit: Load, Disconnect and aria-busy {sorted(set(offered))}")
            listening_at("9600 8N2", "after the load with an edit in it")

            # While a change converts, Load waits for its result.
            page.js("const send = window.heldSend = Worker.prototype.postMessage;"
                    "Worker.prototype.postMessage = function (...args) { setTimeout(() => send.apply(this, args), 400); };")
            disabled = page.js("const t = document.getElementById('listing'); t.value = '0001\\n';"
                               "t.dispatchEvent(new Event('input', {bubbles: true}));"
                               "return document.getElementById('load').disabled")
            check(disabled, "Load is enabled while a change converts")
            page.wait_result()
            page.js("Worker.prototype.postMessage = window.heldSend")
            check(relay.snapshot()["load"], "Load stays disabled after the change's result")

        check_pulses(relay.events, "the port's states")
        check(sum(1 for e in relay.events if e["t"] == "request" and not e["active"]) == 0,
              "requestPort asked without user activation")
        relay.detach()
        status, flash, _ = board.stop()
        if part != "states":
            section = BOOT_LOADERS["optiboot"][1]
            check(flash[:section] == flash_of(big, section),
                  "the load with an edit in it did not write what it started with")
        relay.close()
    finish(f"the Load panel's port {'states' if part == 'states' else 'lost, and edits'}")


if __name__ == "__main__":
    main("states")
