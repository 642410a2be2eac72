#!/usr/bin/python3
"""The Load panel's monitor sending in the first second after the board's reset, in headless
Chromium through the stand-in Web Serial and the simulated board, with each boot loader: text
sent as soon as the monitor listens (the boot loader still has the line then, and took such
text, which was lost) waits, #monitor-send carrying data-held="yes" and its note saying so, and
reaches the program, which echoes it; text sent later goes at once. Prints how long the first
text waited.

Usage: test_load_monitor_held.py PAGE PROGRAM SOURCE_DIR OUT_DIR
  TAMSEL_BOARD: the simulated board (else PROGRAM's build tests/tamsel_board)
"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from avr_words import ldi, lds, listing, rjmp, sbrs, sts  # noqa: E402
from load_harness import Board, Browser, Page, Relay, boot_loader_hex, check, click, load, setup  # noqa: E402
from page_harness import LoadPanel, finish  # noqa: E402

UCSR0A, UCSR0B, UCSR0C, UBRR0L, UBRR0H, UDR0 = 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6


def echo_listing(ubrr, ucsr0c):
    """A program that sends back each byte it receives, at UBRR0 `ubrr` with UCSR0C `ucsr0c`."""
    return listing(
        "echo", (ldi(16, ubrr), "ldi r16, UBRR"), (sts(UBRR0L, 16), "sts UBRR0L, r16"),
        (ldi(16, 0), "ldi r16, 0"), (sts(UBRR0H, 16), "sts UBRR0H, r16"), (sts(UCSR0A, 16), "sts UCSR0A, r16"),
        (ldi(16, ucsr0c), "ldi r16, frame"), (sts(UCSR0C, 16), "sts UCSR0C, r16"),
        (ldi(16, 0x18), "ldi r16, RXEN0 | TXEN0"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
        (lds(17, UCSR0A), "wait: lds r17, UCSR0A"), (sbrs(17, 7), "sbrs r17, RXC0"), (rjmp(-4), "rjmp wait"),
        (lds(16, UDR0), "lds r16, UDR0"),
        (lds(17, UCSR0A), "empty: lds r17, UCSR0A"), (sbrs(17, 5), "sbrs r17, UDRE0"), (rjmp(-4), "rjmp empty"),
        (sts(UDR0, 16), "sts UDR0, r16"), (rjmp(-14), "rjmp wait"))


# name: UBRR0 and UCSR0C for the monitor's speed after it (9600 8N2, 57600 8N1; U2X0 off)
SETTINGS = {"optiboot": (103, 0x0E), "atmegaboot": (16, 0x06)}


def held_send(page, relay, board_program, scratch, boot_loader):
    boot_hex = boot_loader_hex(boot_loader, scratch)
    board = Board(board_program, boot_hex, scratch)
    relay.attach(board)
    r, _ = load(page, relay, boot_loader)
    check(r is not None and r["state"] == "loaded", f"{boot_loader}: not loaded: {r and (r['reason'], r['text'])}")
    check(relay.until(lambda r: r["port_state"] == "listening", 30) is not None,
          f"{boot_loader}: the monitor does not listen")
    panel = LoadPanel(page)
    started = time.time()
    panel.send("hello", "text", "lf")
    said = page.js("const s = document.getElementById('monitor-send'), n = document.getElementById('monitor-send-note');"
                   "return [s.dataset.held || null, n.hidden ? null : n.textContent]")
    check(said[0] == "yes" and said[1] and "Held back until the boot loader lets go" in said[1],
          f"{boot_loader}: a send just after the reset is not held back: {said}")
    r = relay.until(lambda r: r["monitor"] == "hello\n", 15)
    waited = time.time() - started
    check(r is not None, f"{boot_loader}: the program did not echo the text sent after the reset: "
          f"the monitor shows {relay.last['monitor']!r}")
    said = page.js("const s = document.getElementById('monitor-send'), n = document.getElementById('monitor-send-note');"
                   "return [s.dataset.held || null, n.hidden ? null : n.textContent, s.dataset.sent]")
    check(said[:2] == [None, None], f"{boot_loader}: still held once sent: {said}")
    print(f"benchmark: {boot_loader}: text sent as the monitor starts listening waited and came back "
          f"after {waited:.2f} s", flush=True)
    # Later, the program running: at once.
    started = time.time()
    panel.send("again", "text", "lf")
    held = page.js("return document.getElementById('monitor-send').dataset.held || null")
    check(held is None, f"{boot_loader}: a send with the program running is held back")
    r = relay.until(lambda r: r["monitor"] == "hello\nagain\n", 10)
    check(r is not None, f"{boot_loader}: the second text did not come back: {relay.last['monitor']!r}")
    check(time.time() - started < 0.9, f"{boot_loader}: the second text took {time.time() - started:.2f} s")
    click(page, "disconnect")
    relay.until(lambda r: not r["port"]["open"] and r["port_state"] == "free", 10)
    relay.detach()
    status, _, sent = board.stop()
    check(sent == b"hello\nagain\n", f"{boot_loader}: the board says the program sent {sent!r}")


def main():
    page_path, program, source, out, board_program, scratch, standin = setup(__doc__)
    with Browser(before_scripts=[standin]) as driver:
        page = Page(driver, page_path)
        relay = Relay(page)
        for boot_loader, (ubrr, ucsr0c) in SETTINGS.items():
            result = page.type_text(echo_listing(ubrr, ucsr0c))
            check(result["status"] == 0, "the echo listing does not convert")
            held_send(page, relay, board_program, scratch, boot_loader)
        relay.close()
    finish("the monitor's sends held back while the boot loader has the line")


if __name__ == "__main__":
    main()
