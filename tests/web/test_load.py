#!/usr/bin/python3
"""The Load panel in headless Chromium, loading for real onto the simulated board.

A stand-in navigator.serial (serial_standin.js, put in before the page's scripts) carries the
page's bytes through this process to the board's pseudo-terminal and back, and each reset it
sees (opening the port, DTR raised) to the board's reset line. What must hold, through both
boot loaders: the flash the board holds at its end equals the file (the later record winning,
0xFF elsewhere below the boot loader), for count.lst and a listing generated here with words in
several pages; what the board says the program sent equals the page's monitor and the
example's .serial text; the port's speeds and DTR pulses are as avrdude's. Then the refusals:
a wrong signature, a program into the boot loader's section or past the flash (refused before
any port is asked for), and the page without Web Serial with its avrdude note. Prints the time
of count.lst and of a full flash through each boot loader. Also runs the page plan's own cases
in node (stk500_check.mjs).

Usage: test_load.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
  TAMSEL_LOAD_SEED=N repeats the generated listing.
"""
import base64
import os
import random
import shutil
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, arguments, check, finish, missing, native  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

ARDUINO = Path("/usr/share/arduino/hardware/arduino/avr/bootloaders")
# name: (baud, where its section starts, the monitor's speed and stop bits after it)
BOOT_LOADERS = {"optiboot": (115200, 0x7E00, 9600, 2), "atmegaboot": (57600, 0x7800, 57600, 1)}
LOAD_LIMIT = 240  # seconds for one load, a full flash on a loaded machine included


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

    def read(self, wait=0.0):
        """What the board has sent: after bytes went to it, its answer (waited for up to `wait`
        seconds, then read until it pauses), so that a command's round trip takes one exchange."""
        data = b""
        while select.select([self.fd], [], [], wait if not data else 0.003)[0]:
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                break
            except OSError:  # the board has ended: its status tells why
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
    """Carries bytes and resets between the stand-in and the board, and records what the
    stand-in saw."""

    SCRIPT = ("const done = arguments[arguments.length - 1];"
              "window.__serialStandin.exchange(arguments[0], arguments[1]).then((r) => {"
              "  const s = document.getElementById('load-state');"
              "  r.state = s.dataset.state; r.reason = s.dataset.reason || null;"
              "  r.text = s.textContent; r.monitor = document.getElementById('monitor').textContent;"
              "  r.disconnect = !document.getElementById('disconnect').disabled;"
              "  done(r);"
              "});")

    def __init__(self, page, board=None):
        self.page, self.board, self.events, self.last = page, board, [], None
        self.sent = False

    def step(self):
        incoming = self.board.read(0.05 if self.sent else 0) if self.board else b""
        self.sent = False
        r = self.page.driver.execute_async_script(self.SCRIPT, base64.b64encode(incoming).decode(), 30)
        for event in r["events"]:
            self.events.append(event)
            if self.board and event["t"] == "bytes":
                self.board.write(base64.b64decode(event["data"]))
                self.sent = True
            elif self.board and event["t"] == "reset":
                self.board.reset()
        self.last = r
        return r

    def until(self, condition, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = self.step()
            if condition(r):
                return r
        return None


def choose(driver, element_id, value):
    Select(driver.find_element(By.ID, element_id)).select_by_value(value)


def load(page, relay, boot_loader):
    """Presses Load and carries the bytes until the load ends; the snapshot then, and seconds."""
    choose(page.driver, "boot-loader", boot_loader)
    relay.events.clear()
    started = time.time()
    page.driver.find_element(By.ID, "load").click()
    r = relay.until(lambda r: r["state"] in ("loaded", "failed"), LOAD_LIMIT)
    return r, time.time() - started


def opens(events):
    return [(e["baudRate"], e["stopBits"]) for e in events if e["t"] == "open"]


def check_pulses(events, what):
    """Every open is followed by DTR and RTS low, then high (a reset), before any byte goes."""
    for i, e in enumerate(events):
        if e["t"] != "open":
            continue
        following = [x for x in events[i + 1:] if x["t"] in ("signals", "bytes", "close")][:2]
        check([(x["t"], x.get("dtr"), x.get("rts")) for x in following] ==
              [("signals", False, False), ("signals", True, True)],
              f"{what}: the port opened without a DTR/RTS pulse next: {following}")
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


def load_onto_board(page, board_program, boot_hex, boot_loader, listing_name, hex_text, serial, scratch, what,
                    again=None):
    """One real load and monitor, then (with `again`, "BAUD 8N1") the monitor at another speed,
    which listens anew from a reset; the load's seconds."""
    baud, section, monitor_baud, stop_bits = BOOT_LOADERS[boot_loader]
    board = Board(board_program, boot_hex, scratch)
    relay = Relay(page, board)
    r, seconds = load(page, relay, boot_loader)
    check(r is not None and r["state"] == "loaded", f"{what}: not loaded: {r and (r['reason'], r['text'])}")
    seconds_shown = float(page.js("return document.getElementById('load-state').dataset.seconds") or 0)
    check(relay.until(lambda r: r["disconnect"], 30) is not None, f"{what}: the monitor does not listen")
    if serial is not None:
        relay.until(lambda r: len(r["monitor"]) >= len(serial), 60)
        # Anything more would come with the same run; a moment shows whether it does.
        relay.until(lambda r: False, 0.3)
    monitor = relay.last["monitor"]
    if again is not None:
        choose(page.driver, "monitor-baud", again)
        relay.until(lambda r: r["monitor"] == "", 10)
        relay.until(lambda r: len(r["monitor"]) >= len(serial) and r["disconnect"], 60)
        relay.until(lambda r: False, 0.3)
        check(relay.last["monitor"] == serial, f"{what}: at {again} the monitor shows {relay.last['monitor']!r}")
        check(relay.last["text"].endswith(f"Listening at {again}."), f"{what}: at {again}: {relay.last['text']!r}")
    page.driver.find_element(By.ID, "disconnect").click()
    relay.until(lambda r: not r["port"]["open"], 10)
    if again is not None:  # the speed stays as chosen: back to the boot loader's own for what follows
        choose(page.driver, "monitor-baud", f"{monitor_baud} 8N{stop_bits}")
    events = relay.events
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


def main():
    page_path, program, source, out = arguments(__doc__)
    board_program = os.environ.get("TAMSEL_BOARD") or str(Path(program).parent / "tests" / "tamsel_board")
    if not os.access(board_program, os.X_OK):
        missing(f"the simulated board {board_program} (libsimavr-dev and libelf-dev)")
    for tool in ("avr-gcc", "avr-objcopy"):
        if shutil.which(tool) is None:
            missing(f"{tool} (Debian's gcc-avr and binutils-avr)")
    if not (ARDUINO / "optiboot" / "optiboot.c").exists():
        missing("the boot loaders (Debian's arduino-core-avr)")
    if shutil.which("node") is None:
        missing("node (for the page plan's cases)")
    scratch = Path(tempfile.mkdtemp(prefix="tamsel-load-", dir=out))
    count_native = native(program, (source / "examples" / "count.lst").read_bytes())[0]
    (scratch / "count.hex").write_bytes(count_native)
    r = subprocess.run(["node", str(source / "tests" / "web" / "stk500_check.mjs"), str(scratch / "count.hex")],
                       capture_output=True, text=True)
    print(r.stdout, end="", flush=True)
    check(r.returncode == 0, "the page plan's cases in node")
    boot_hex = {name: boot_loader_hex(name, scratch) for name in BOOT_LOADERS}
    seed = int(os.environ.get("TAMSEL_LOAD_SEED") or random.randrange(1 << 32))
    print(f"generated listing: seed {seed} (TAMSEL_LOAD_SEED={seed} repeats it)", flush=True)
    rng = random.Random(seed)
    standin = (source / "tests" / "web" / "serial_standin.js").read_text()

    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        check(page.js("return document.getElementById('load-state').dataset.state") == "idle",
              "the Load panel is not idle at the start")
        check(not page.shown_element("avrdude-note"), "the avrdude note shows with Web Serial there")

        # count.lst and a generated listing, through each boot loader, onto the board and back.
        count = source / "examples" / "count.lst"
        count_serial = (source / "examples" / "count.serial").read_text()
        count_hex = page.open_file(count)["stdout"].decode()
        generated = generated_listing(rng)
        for boot_loader in BOOT_LOADERS:
            result = page.open_file(count)
            # After optiboot's watchdog reset the USART is off: the routine's first call sends "@".
            serial = "@" + count_serial if boot_loader == "optiboot" else count_serial
            seconds, wall = load_onto_board(page, board_program, boot_hex[boot_loader], boot_loader, "count.hex",
                                            count_hex, serial, scratch, f"count.lst through {boot_loader}",
                                            again="9600 8N1" if boot_loader == "optiboot" else None)
            print(f"benchmark: count.lst through {boot_loader}: {seconds:.2f} s loading, "
                  f"{wall:.2f} s from the click", flush=True)
            result = page.type_text(generated)
            check(result["status"] == 0, "the generated listing does not convert")
            load_onto_board(page, board_program, boot_hex[boot_loader], boot_loader, "listing.hex",
                            result["stdout"].decode(), None, scratch, f"the generated listing through {boot_loader}")

        # What goes wrong on the way: each said, the port given back, and (where a board is
        # there) nothing written before the fault.
        page.open_file(count)
        for what, setting, with_board, reason, said in [
                ("another chip's signature", {"signature": [0x1E, 0x95, 0x14]}, True, "signature", "1E 95 14"),
                ("a page read back otherwise", {"corrupt": True}, True, "verify", "at 0x0001"),
                ("no answer", {"mute": True}, False, "no-answer", "reset button"),
                ("a port that will not open", {"openError": True}, False, "open", "Failed to open serial port")]:
            board = Board(board_program, boot_hex["optiboot"], scratch) if with_board else None
            relay = Relay(page, board)
            page.js("window.__serialStandin.configure(arguments[0])", setting)
            r, _ = load(page, relay, "optiboot")
            check(r is not None and (r["state"], r["reason"]) == ("failed", reason),
                  f"{what}: {r and (r['state'], r['reason'])}, not failed with {reason}")
            check(r is not None and said in r["text"], f"{what}: the page says {r and r['text']!r}")
            check(not relay.last["port"]["open"], f"{what}: the port stays open")
            page.js("window.__serialStandin.configure({signature: null, corrupt: false, mute: false, "
                    "openError: false})")
            if board is not None:
                status, flash, _ = board.stop()
                written = flash[:0x7E00] != b"\xff" * 0x7E00
                check(written == (reason == "verify"), f"{what}: the flash was {'' if written else 'not '}written")

        # Into the boot loader's section or past the flash: refused before any port is asked for.
        # Just below it: the port is asked for (and the prompt closed here).
        page.js("window.__serialStandin.configure({cancel: true})")
        relay = Relay(page)
        for boot_loader, word, refused in [("optiboot", 0x3F00, True), ("optiboot", 0x3EFF, False),
                                           ("atmegaboot", 0x3C00, True), ("atmegaboot", 0x3BFF, False),
                                           ("atmegaboot", 0x3F00, True), ("optiboot", 0x4000, True)]:
            what = f"a word at 0x{word:04X} with {boot_loader}"
            page.type_text(f"!{word:X}\n0000\n")
            relay.step()
            r, _ = load(page, relay, boot_loader)
            requests = [e for e in relay.events if e["t"] == "request"]
            if refused:
                check(r is not None and (r["state"], r["reason"]) == ("failed", "boot-section"),
                      f"{what}: not refused: {r and (r['state'], r['reason'])}")
                check(requests == [], f"{what}: the port was asked for")
                check(r is not None and ("past" in r["text"]) == (word >= 0x4000),
                      f"{what}: the refusal says {r and r['text']!r}")
            else:
                check(r is not None and (r["state"], r["reason"]) == ("failed", "cancelled"),
                      f"{what}: {r and (r['state'], r['reason'])}, not the closed prompt's")
                check(len(requests) == 1, f"{what}: the port was not asked for")
        page.js("window.__serialStandin.configure({cancel: false})")

        # A full flash: every page below the boot loader.
        for boot_loader, words in (("optiboot", 16128), ("atmegaboot", 15360)):
            result = page.type_text(full_listing(words, rng))
            seconds, wall = load_onto_board(page, board_program, boot_hex[boot_loader], boot_loader, "listing.hex",
                                            result["stdout"].decode(), None, scratch,
                                            f"a full flash through {boot_loader}")
            print(f"benchmark: a full flash ({words} words) through {boot_loader}: {seconds:.2f} s loading, "
                  f"{wall:.2f} s from the click", flush=True)
        page.js("document.getElementById('load-panel').scrollIntoView()")
        driver.save_screenshot(str(out / "load.png"))

    # Without Web Serial the panel says so and shows the avrdude command instead.
    with Browser(before_scripts=["window.__serialStandinMode = 'none';\n" + standin]) as driver:
        page = Page(driver, page_path)
        state = page.js("const s = document.getElementById('load-state'); return [s.dataset.state, s.dataset.reason]")
        check(state == ["failed", "no-serial"], f"without Web Serial the state is {state}")
        check(page.shown_element("avrdude-note"), "without Web Serial no avrdude note shows")
        check(not driver.find_element(By.ID, "load").is_enabled(), "without Web Serial Load is enabled")
        page.open_file(source / "examples" / "count.lst")
        for boot_loader, baud in (("optiboot", 115200), ("atmegaboot", 57600)):
            choose(driver, "boot-loader", boot_loader)
            shown = page.text_of("avrdude-command")
            want = f"avrdude -p m328p -c arduino -P /dev/ttyUSB0 -b {baud} -U flash:w:count.hex:i"
            check(shown == want, f"the avrdude note for {boot_loader} says {shown!r}, not {want!r}")
        check(not driver.find_element(By.ID, "load").is_enabled(), "without Web Serial Load is enabled")
        page.js("document.getElementById('load-panel').scrollIntoView()")
        driver.save_screenshot(str(out / "load-no-serial.png"))
    finish("the Load panel")


if __name__ == "__main__":
    main()
