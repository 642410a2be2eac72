"""What the Load panel's tests (test_load_*.py) share: the simulated board on a pseudo-terminal
with its reset line, the boot loaders as the flashing tests build them, and the relay that
carries bytes and resets between the stand-in Web Serial (serial_standin.js) and the board.

The relay is a thread on a DevTools connection of its own: the stand-in hands it each event at
once through a binding, and it hands the page each chunk the board sends as it comes, so that
a command's round trip costs the board's own serial time and about a millisecond, not a
WebDriver command's (over ten here) each way.
"""
import base64
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
from pathlib import Path

from devtools import DevTools
from page_harness import LOAD_JS, Browser, By, LoadPanel, Page, arguments, check, missing, native  # noqa: F401
from selenium.webdriver.support.ui import Select

ARDUINO = Path("/usr/share/arduino/hardware/arduino/avr/bootloaders")
# name: (baud, where its section starts, the monitor's speed and stop bits after it)
BOOT_LOADERS = {"optiboot": (115200, 0x7E00, 9600, 2), "atmegaboot": (57600, 0x7800, 57600, 1)}
LOAD_LIMIT = 240  # seconds for one load, a full flash on a loaded machine included
RESET_LOW = 0.250  # avrdude's reset: DTR and RTS low this long, then high
RESET_SETTLE = 0.050  # and this long before the first byte
# Timers fire no earlier than asked; the stand-in's clock is coarsened to 0.1 ms.
TIMER_SLACK = 0.002


def setup(doc, tools=("board", "avr-gcc")):
    """The command line and the tools a Load test needs: (page, program, source, out, board
    program, scratch directory, the stand-in's source)."""
    page_path, program, source, out = arguments(doc)
    board_program = os.environ.get("TAMSEL_BOARD") or str(Path(program).parent / "tests" / "tamsel_board")
    if "board" in tools and not os.access(board_program, os.X_OK):
        missing(f"the simulated board {board_program} (libsimavr-dev and libelf-dev)")
    if "avr-gcc" in tools:
        for tool in ("avr-gcc", "avr-objcopy"):
            if shutil.which(tool) is None:
                missing(f"{tool} (Debian's gcc-avr and binutils-avr)")
        if not (ARDUINO / "optiboot" / "optiboot.c").exists():
            missing("the boot loaders (Debian's arduino-core-avr)")
    scratch = Path(tempfile.mkdtemp(prefix="tamsel-load-", dir=out))
    standin = (source / "tests" / "web" / "serial_standin.js").read_text()
    return page_path, program, source, out, board_program, scratch, standin


def flash_of(hex_text, size):
    """The flash that Intel HEX records leave: the later record wins, 0xFF where none writes."""
    flash = bytearray(b"\xff" * size)
    for line in hex_text.split("\n"):
        if not line.startswith(":") or line[7:9] != "00":
            continue
        count, address = int(line[1:3], 16), int(line[3:7], 16)
        flash[address:address + count] = bytes.fromhex(line[9:9 + 2 * count])
    return bytes(flash)


def boot_loader_hex(name, scratch):
    """The boot loader as the flashing tests have it: Debian's ATmegaBOOT, and optiboot built
    from Debian's source without the LED flashes (its prebuilt file does not fit)."""
    out = scratch / f"{name}.hex"
    if name == "atmegaboot":
        shutil.copy(ARDUINO / "atmega" / "ATmegaBOOT_168_atmega328.hex", out)
        return out
    elf = scratch / "optiboot.elf"
    subprocess.run(["avr-gcc", "-Os", "-fno-inline-small-functions", "-fno-split-wide-types",
                    "-mmcu=atmega328p", "-DF_CPU=16000000L", "-DBAUD_RATE=115200", "-DLED_START_FLASHES=0",
                    "-Wl,--section-start=.text=0x7e00", "-Wl,--section-start=.version=0x7ffe",
                    "-Wl,--relax", "-Wl,--gc-sections", "-nostartfiles", "-nostdlib", "-w", "-o", str(elf),
                    str(ARDUINO / "optiboot" / "optiboot.c")], check=True)
    subprocess.run(["avr-objcopy", "-j", ".text", "-j", ".data", "-j", ".version", "--set-section-flags",
                    ".version=alloc,load", "-O", "ihex", str(elf), str(out)], check=True)
    return out


class Board:
    """The simulated board with its reset line, on a pseudo-terminal this process holds."""

    def __init__(self, program, boot_hex, scratch):
        self.dir = Path(tempfile.mkdtemp(prefix="board-", dir=scratch))
        self.out = open(self.dir / "board.out", "w")
        self.err = open(self.dir / "board.err", "w")
        self.process = subprocess.Popen(
            [program, "--reset-line", "--no-poll-sleep", "--stay-on", str(boot_hex), str(self.dir / "flash.bin"),
             str(self.dir / "serial.txt"), "600"], stdout=self.out, stderr=self.err)
        deadline = time.time() + 30
        terminal = None
        while terminal is None and time.time() < deadline and self.process.poll() is None:
            for line in (self.dir / "board.out").read_text().splitlines():
                if line.startswith("pty: "):
                    terminal = line[5:]
            time.sleep(0.01)
        if terminal is None:
            raise RuntimeError("the board gave no terminal: " + (self.dir / "board.err").read_text())
        self.fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.resets = 0

    def read(self):
        """What the board has sent and this side has not read."""
        data = b""
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except (BlockingIOError, OSError):  # nothing more, or the board has ended
                break
            if not chunk:
                break
            data += chunk
        return data

    def write(self, data):
        while data:
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:  # the board has ended: its status tells why
                return

    def reset(self):
        self.resets += 1
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGUSR1)

    def stop(self):
        """Ends the board; the flash it wrote and what the program sent since the last reset."""
        if self.process.poll() is None:
            self.process.terminate()
        status = self.process.wait(timeout=30)
        os.close(self.fd)
        self.out.close()
        self.err.close()
        flash = (self.dir / "flash.bin").read_bytes()
        sent = (self.dir / "serial.txt").read_bytes().split(b"--- reset ---\n")[-1]
        return status, flash, sent


class Relay:
    """Carries bytes and resets between the stand-in and the board (when one is attached), and
    keeps every event the stand-in reports, in order."""

    # The panel's state (LoadPanel's) and the stand-in port's.
    SNAPSHOT = LOAD_JS + "return Object.assign(loadPanel.state(), {port: window.__serialStandin.state()});"

    def __init__(self, page):
        self.page = page
        self.devtools = DevTools(page.driver)
        self.devtools.send("Runtime.addBinding", {"name": "__serialStandinOut"})
        self.board = None
        self.events = []
        self.seen = 0  # the number of the last event that came
        self.last = None
        self.lock = threading.Lock()
        self.stopped = False
        self.failure = None
        self.thread = threading.Thread(target=self.carry, daemon=True)
        self.thread.start()

    def carry(self):
        try:
            while not self.stopped:
                board = self.board
                fds = [self.devtools] + ([board.fd] if board else [])
                ready = select.select(fds, [], [], 0.05)[0]
                with self.lock:
                    if board is not self.board:
                        continue
                    if self.devtools in ready:
                        for message in self.devtools.messages():
                            if message.get("method") != "Runtime.bindingCalled":
                                continue
                            event = json.loads(message["params"]["payload"])
                            if board and event["t"] == "bytes":
                                board.write(base64.b64decode(event["data"]))
                            elif board and event["t"] == "reset":
                                board.reset()
                            self.events.append(event)
                            self.seen = event["n"]
                    if board and board.fd in ready:
                        data = board.read()
                        if data:
                            self.devtools.send("Runtime.evaluate", {
                                "expression": f"window.__serialStandin.deliver('{base64.b64encode(data).decode()}')"})
        except Exception as e:  # noqa: BLE001 (said by the test that waits on it)
            self.failure = e

    def attach(self, board):
        with self.lock:
            self.board = board

    def detach(self):
        with self.lock:
            self.board = None

    def close(self):
        self.stopped = True
        self.thread.join(timeout=5)
        self.devtools.close()

    def snapshot(self):
        """The panel as the page shows it, once every event the stand-in had reported by then
        has come here."""
        r = self.page.js(self.SNAPSHOT)
        deadline = time.time() + 10
        while self.seen < r["port"]["events"] and time.time() < deadline and self.failure is None:
            time.sleep(0.001)
        check(self.failure is None, f"the relay failed: {self.failure!r}")
        self.last = r
        return r

    def until(self, condition, timeout):
        """The first snapshot that meets the condition, or None after `timeout` seconds."""
        deadline = time.time() + timeout
        pause = 0.005  # soon at first, then less often: each snapshot is a WebDriver call
        while time.time() < deadline:
            r = self.snapshot()
            if condition(r):
                return r
            time.sleep(pause)
            pause = min(0.05, pause * 1.5)
        return None

    def settle(self, seconds):
        """A while for anything more to come, then the snapshot."""
        time.sleep(seconds)
        return self.snapshot()


def choose(driver, element_id, value):
    Select(driver.find_element(By.ID, element_id)).select_by_value(value)


def click(page, element_id):
    page.driver.find_element(By.ID, element_id).click()


def load(page, relay, boot_loader):
    """Presses Load and carries the bytes until the load ends; the snapshot then, and seconds."""
    choose(page.driver, "boot-loader", boot_loader)
    relay.events.clear()
    started = time.time()
    click(page, "load")
    r = relay.until(lambda r: r["state"] in ("loaded", "failed"), LOAD_LIMIT)
    return r, time.time() - started


def opens(events):
    return [(e["baudRate"], e["stopBits"]) for e in events if e["t"] == "open"]


def check_pulses(events, what):
    """Every open is followed by DTR and RTS low for avrdude's 250 ms, then high (a reset),
    and then 50 ms before any byte goes."""
    for i, e in enumerate(events):
        if e["t"] != "open":
            continue
        following = [x for x in events[i + 1:] if x["t"] in ("signals", "bytes", "close")][:3]
        check([(x["t"], x.get("dtr"), x.get("rts")) for x in following[:2]] ==
              [("signals", False, False), ("signals", True, True)],
              f"{what}: the port opened without a DTR/RTS pulse next: {following}")
        if len(following) >= 2:
            low = (following[1]["at"] - following[0]["at"]) / 1000
            check(low >= RESET_LOW - TIMER_SLACK, f"{what}: DTR low for {low * 1000:.1f} ms, not 250")
        if len(following) == 3 and following[2]["t"] == "bytes":
            settle = (following[2]["at"] - following[1]["at"]) / 1000
            check(settle >= RESET_SETTLE - TIMER_SLACK,
                  f"{what}: the first byte {settle * 1000:.1f} ms after DTR rose, not 50")
    check(sum(1 for e in events if e["t"] == "reset" and e["why"] == "dtr") == len(opens(events)),
          f"{what}: not one DTR reset per opening")


def generated_listing(rng):
    """Words in several pages below both boot loaders: a jump to itself first (so no random word
    runs), blocks of random words at random word addresses, one word written twice (the later
    wins) and the last word below ATmegaBOOT's section."""
    lines = ["; generated for the load test", "CFFF ; rjmp to itself"]
    for start in sorted(rng.sample(range(0x41, 0x3B00), 6)):
        words = [rng.randrange(0x10000) for _ in range(rng.randrange(1, 80))]
        lines.append(f"!{start:X}")
        lines += [" ".join(f"{w:04X}" for w in words[i:i + 8]) for i in range(0, len(words), 8)]
    lines += ["!3BFF", f"{rng.randrange(0x10000):04X}", "!3BFF", f"{rng.randrange(0x10000):04X} ; the later wins"]
    return "\n".join(lines) + "\n"


def full_listing(words, rng):
    values = ["CFFF"] + [f"{rng.randrange(0x10000):04X}" for _ in range(words - 1)]
    return "\n".join(" ".join(values[i:i + 8]) for i in range(0, words, 8)) + "\n"


def load_onto_board(page, relay, board_program, boot_hex, boot_loader, hex_text, serial, scratch, what,
                    again=None):
    """One real load and monitor, then (with `again`, "BAUD 8N1") the monitor at another speed,
    which listens anew from a reset; the load's seconds, as the page says and from the click."""
    baud, section, monitor_baud, stop_bits = BOOT_LOADERS[boot_loader]
    board = Board(board_program, boot_hex, scratch)
    relay.attach(board)
    r, seconds = load(page, relay, boot_loader)
    check(r is not None and r["state"] == "loaded", f"{what}: not loaded: {r and (r['reason'], r['text'])}")
    seconds_shown = float(r and r["state"] == "loaded" and LoadPanel(page).state()["seconds"] or 0)
    check(relay.until(lambda r: r["port_state"] == "listening", 30) is not None, f"{what}: the monitor does not listen")
    if serial is not None:
        relay.until(lambda r: len(r["monitor"]) >= len(serial), 60)
        relay.settle(0.3)  # anything more would come with the same run
    monitor = relay.last["monitor"]
    if again is not None:
        choose(page.driver, "monitor-baud", again)
        r = relay.until(lambda r: r["speed"] == again and len(r["monitor"]) >= len(serial), 60)
        relay.settle(0.3)
        check(relay.last["monitor"] == serial, f"{what}: at {again} the monitor shows {relay.last['monitor']!r}")
        check(relay.last["text"].endswith(f"Listening at {again}."), f"{what}: at {again}: {relay.last['text']!r}")
    click(page, "disconnect")
    relay.until(lambda r: not r["port"]["open"] and r["port_state"] == "free", 10)
    if again is not None:  # the speed stays as chosen: back to the boot loader's own for what follows
        choose(page.driver, "monitor-baud", f"{monitor_baud} 8N{stop_bits}")
    relay.detach()
    events = list(relay.events)
    status, flash, sent = board.stop()
    check(status == 0, f"{what}: the board ended with status {status}")
    check(flash[:section] == flash_of(hex_text, section), f"{what}: the board's flash differs from the file")
    openings = [(baud, 1), (monitor_baud, stop_bits)] + ([(int(again.split()[0]), 1)] if again else [])
    check(opens(events) == openings, f"{what}: the port's openings {opens(events)}, not {openings}")
    check(relay.last["text"].endswith("Disconnected: the port is free for other programs."),
          f"{what}: after Disconnect the page says {relay.last['text']!r}")
    check([e["active"] for e in events if e["t"] == "request"] == [True],
          f"{what}: requestPort not asked once with user activation")
    check_pulses(events, what)
    check(events[-1]["t"] == "close", f"{what}: Disconnect did not close the port")
    if serial is not None:
        check(sent.decode("latin1") == serial, f"{what}: the board says the program sent {sent!r}, not {serial!r}")
        check(monitor == serial, f"{what}: the monitor shows {monitor!r}, not {serial!r}")
    return seconds_shown, seconds


def through_boot_loader(boot_loader, doc, again=None, full=False):
    """Onto the board and back through one boot loader: count.lst (printing its time) and a
    generated listing, or (with `full`) a full flash, printing its time."""
    import random
    from page_harness import finish
    page_path, program, source, out, board_program, scratch, standin = setup(doc)
    boot_hex = boot_loader_hex(boot_loader, scratch)
    seed = int(os.environ.get("TAMSEL_LOAD_SEED") or random.randrange(1 << 32))
    print(f"generated listing: seed {seed} (TAMSEL_LOAD_SEED={seed} repeats it)", flush=True)
    rng = random.Random(seed)
    words = {"optiboot": 16128, "atmegaboot": 15360}[boot_loader]
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        relay = Relay(page)
        check(relay.snapshot()["state"] == "idle", "the Load panel is not idle at the start")
        check(not page.shown_element("avrdude-note"), "the avrdude note shows with Web Serial there")
        if full:
            # Every page below the boot loader.
            result = page.type_text(full_listing(words, rng))
            seconds, wall = load_onto_board(page, relay, board_program, boot_hex, boot_loader,
                                            result["stdout"].decode(), None, scratch,
                                            f"a full flash through {boot_loader}")
            print(f"benchmark: a full flash ({words} words) through {boot_loader}: {seconds:.2f} s loading, "
                  f"{wall:.2f} s from the click", flush=True)
        else:
            count = source / "examples" / "count.lst"
            count_hex = page.open_file(count)["stdout"].decode()
            # After optiboot's watchdog reset the USART is off: the routine's first call sends "@".
            serial = (source / "examples" / "count.serial").read_text()
            if boot_loader == "optiboot":
                serial = "@" + serial
            seconds, wall = load_onto_board(page, relay, board_program, boot_hex, boot_loader, count_hex, serial,
                                            scratch, f"count.lst through {boot_loader}", again=again)
            print(f"benchmark: count.lst through {boot_loader}: {seconds:.2f} s loading, "
                  f"{wall:.2f} s from the click", flush=True)
            result = page.type_text(generated_listing(rng))
            check(result["status"] == 0, "the generated listing does not convert")
            load_onto_board(page, relay, board_program, boot_hex, boot_loader, result["stdout"].decode(), None,
                            scratch, f"the generated listing through {boot_loader}")
            page.js("document.getElementById('load-panel').scrollIntoView()")
            driver.save_screenshot(str(out / f"load-{boot_loader}.png"))
        relay.close()
    finish(f"{'a full flash' if full else 'loading'} through {boot_loader}")
