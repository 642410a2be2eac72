#!/usr/bin/python3
"""The learner's hand on the chip, in headless Chromium through the DOM contract: a button
program (a press on PD2 lights the LED, as its pull-up reads 1 when released); an INT0 counter
with a bouncing button (five falling edges a press and release); a potentiometer read (ADC0
through #adc) sent on the serial port; a stimulus that fails on a bad line and one that drives
PD2 at its chip times; step back over a press, which goes back and is fed again; the chip view's
I/O registers by peripheral; the waveform's serial bytes over PD1's frames, its cursors and
the time between two edges, and pan.

Usage: test_inputs.py PAGE PROGRAM SOURCE_DIR OUT_DIR
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from page_harness import Browser, By, Page, RunPanel, arguments, check, finish, wait_until  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from avr_words import (CLI, NOP, RETI, SEI, cbi, in_, inc, jmp, ldi, lds, listing, out, rjmp, sbi, sbis, sbrc,  # noqa: E402
                       sbrs, sts)

DDRB, PORTB, PIND, DDRD, PORTD, SMCR = 0x04, 0x05, 0x09, 0x0A, 0x0B, 0x33
EIMSK, EICRA = 0x1D, 0x69
ADMUX, ADCSRA, ADCH = 0x7C, 0x7A, 0x79
UCSR0B, UDR0 = 0xC1, 0xC6
SPL, SPH = 0x3D, 0x3E



BUTTON = listing(
    "a button on PD2 to ground lights the LED while pressed",
    (sbi(DDRB, 5), "sbi DDRB, 5"), (sbi(PORTD, 2), "sbi PORTD, 2 (the pull-up)"),
    (sbis(PIND, 2), "loop: sbis PIND, 2"), (rjmp(2), "rjmp on"),
    (cbi(PORTB, 5), "cbi PORTB, 5"), (rjmp(-4), "rjmp loop"),
    (sbi(PORTB, 5), "on: sbi PORTB, 5"), (rjmp(-6), "rjmp loop"))

# INT0 on a falling edge counts into r24; the main loop spins.
COUNTER = listing(
    "INT0 counts a button's falling edges in r24",
    (jmp(4), "jmp main"), (jmp(8), "INT0: jmp count"),
    (ldi(16, 0x08), "main: ldi r16, 0x08"), (out(SPH, 16), "out SPH, r16"), (sbi(PORTD, 2), "sbi PORTD, 2"),
    (rjmp(4), "rjmp setup"),
    (inc(24), "count: inc r24"), (RETI, "reti"),
    (NOP, "nop"), (NOP, "nop"),
    (ldi(16, 0x02), "setup: ldi r16, 0x02 (ISC01: falling edge)"), (sts(EICRA, 16), "sts EICRA, r16"),
    (ldi(16, 0x01), "ldi r16, 0x01"), (out(EIMSK, 16), "out EIMSK, r16"), (SEI, "sei"),
    (rjmp(-1), "wait: rjmp wait"))

# ADC0 at AVCC, left adjusted, prescaler 128; ADCH sent at 1 Mbaud, then asleep for good.
POT = listing(
    "a potentiometer on ADC0, its top eight bits sent",
    (ldi(16, 0x08), "ldi r16, 0x08 (TXEN0)"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
    (ldi(16, 0x60), "ldi r16, 0x60 (AVCC, ADLAR, ADC0)"), (sts(ADMUX, 16), "sts ADMUX, r16"),
    (ldi(16, 0xC7), "ldi r16, 0xC7 (ADEN, ADSC, /128)"), (sts(ADCSRA, 16), "sts ADCSRA, r16"),
    (lds(17, ADCSRA), "poll: lds r17, ADCSRA"), (sbrc(17, 6), "sbrc r17, 6"), (rjmp(-4), "rjmp poll"),
    (lds(16, ADCH), "lds r16, ADCH"), (sts(UDR0, 16), "sts UDR0, r16"),
    (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"), (CLI, "cli"),
    (0x9588, "sleep"))

# "Hi" at 1 Mbaud (UBRR0 0: 16 cycles a bit, 8N1), TXC0 waited for, then asleep for good.
HI = listing(
    "Hi sent at 1 Mbaud",
    (ldi(16, 0x08), "ldi r16, 0x08 (TXEN0)"), (sts(UCSR0B, 16), "sts UCSR0B, r16"),
    (ldi(16, 0x48), "ldi r16, 'H'"), (sts(UDR0, 16), "sts UDR0, r16"),
    (ldi(16, 0x69), "ldi r16, 'i'"), (sts(UDR0, 16), "sts UDR0, r16"),
    (lds(17, 0xC0), "poll: lds r17, UCSR0A"), (sbrs(17, 6), "sbrs r17, 6 (TXC0)"), (rjmp(-4), "rjmp poll"),
    (ldi(16, 0x05), "ldi r16, 0x05 (SE, power-down)"), (out(SMCR, 16), "out SMCR, r16"), (CLI, "cli"),
    (0x9588, "sleep"))

# PIND into r20 over and over.
READ = listing("PIND into r20", (sbi(PORTD, 2), "sbi PORTD, 2"), (in_(20, PIND), "loop: in r20, PIND"),
               (rjmp(-2), "rjmp loop"))


def button(panel):
    panel.set_listing(BUTTON, pace="real", limit=60)
    panel.attach_input("PD2", "button", "gnd")
    check(panel.inputs().get("PD2", {}).get("kind") == "button", f"#inputs: {panel.inputs()}")
    panel.start()
    check(wait_until(lambda: panel.pins()["PD2"][0] == "1"), f"PD2 pulled up: {panel.pins()['PD2']}")
    check(panel.pin_inputs().get("PD2") == "button-gnd", f"#pins data-input: {panel.pin_inputs()}")
    check(wait_until(lambda: panel.led()[0] == "0"), "the LED off while the button is up")
    panel.hold_input("PD2", True)
    check(wait_until(lambda: panel.led()[0] == "1"), "the LED on while the button is held")
    check(wait_until(lambda: panel.inputs()["PD2"]["level"] == "0"), f"PD2 reads 0 pressed: {panel.inputs()}")
    panel.hold_input("PD2", False)
    check(wait_until(lambda: panel.led()[0] == "0"), "the LED off again once released")
    check(wait_until(lambda: panel.inputs()["PD2"]["level"] == "1"), f"PD2 reads 1 released: {panel.inputs()}")
    # By keyboard: Space held on the button.
    knob = panel.driver.find_element(By.CSS_SELECTOR, '#inputs [data-pin="PD2"] .input-knob')
    knob_js = "document.querySelector('#inputs [data-pin=\"PD2\"] .input-knob')"
    panel.js(f"{knob_js}.focus()")
    ActionChains(panel.driver).key_down(Keys.SPACE).perform()
    check(wait_until(lambda: panel.led()[0] == "1"), "the LED on while Space is held")
    check(knob.get_attribute("aria-pressed") == "true", "the button pressed")
    ActionChains(panel.driver).key_up(Keys.SPACE).perform()
    check(wait_until(lambda: panel.led()[0] == "0"), "the LED off once Space is let go")
    panel.stop()
    # What was done by hand, as a stimulus: two presses, each a PD2=0 and a PD2=z line.
    panel.press("stimulus-record")
    lines = panel.stimulus()["text"].splitlines()
    check([line.split()[1] for line in lines] == ["PD2=0", "PD2=z", "PD2=0", "PD2=z"] and
          all(line.split()[0].endswith("us") for line in lines), f"the hand as a stimulus: {lines}")
    # Run again with it (the button left alone, the chip as fast as it goes): PB5 follows
    # PD2 at the recorded times.
    panel.set_pace("fast")
    panel.run(limit=float(lines[-1].split()[0][:-2]) / 1e6 + 0.001)
    vcd = panel.js("return window.tamselTest.vcd()")
    pd2 = [line for line in vcd.splitlines() if line in ("02", "12")]
    check(pd2[-4:] == ["02", "12", "02", "12"], f"PD2 in the replay: {pd2}")


def counter(panel):
    panel.set_listing(COUNTER, pace="real", limit=60)
    panel.attach_input("PD2", "button", "gnd", bounce=True)
    panel.start()
    wait_until(lambda: panel.pins()["PD2"][0] == "1")
    # Each press and release held until its bounces are over (within the contact's first
    # millisecond, 16000 cycles), as a hand holds it: the chip may run in slices far apart.
    for _ in range(2):
        panel.hold_input("PD2", True)
        wait_until(lambda: panel.inputs()["PD2"]["level"] == "0")
        panel.wait_cycles(16000)
        panel.hold_input("PD2", False)
        wait_until(lambda: panel.inputs()["PD2"]["level"] == "1")
        panel.wait_cycles(16000)
    panel.press("pause")
    panel.wait_paused()
    # Each press closes the contact three times and each release twice (its bounces).
    check(panel.registers()["r24"][0] == "0x0A", f"INT0 counted {panel.registers()['r24']}, not 10 falling edges")
    io = panel.js("return [...$('io').children].map(e => [e.dataset.name, e.dataset.group])")
    groups = dict(io)
    for name, group in [("EICRA", "External and pin-change interrupts"), ("PCMSK2", "External and pin-change interrupts"),
                        ("OCR1A", "Timer/Counter1"), ("ICR1", "Timer/Counter1"), ("OCR0A", "Timer/Counter0"),
                        ("ADCSRA", "ADC"), ("EECR", "EEPROM"), ("UCSR0A", "USART0"), ("SMCR", "Sleep and system")]:
        check(groups.get(name) == group, f"#io {name} in {groups.get(name)}, not {group}")
    check(panel.io().get("EIMSK") == "0x01" and panel.io().get("EICRA") == "0x02", f"#io EIMSK, EICRA: {panel.io()}")
    panel.stop()


def potentiometer(panel):
    panel.set_listing(POT, pace="fast", limit=1)
    check(panel.adc_channels() == ["ADC0", "ADC1", "ADC2", "ADC3", "ADC4", "ADC5", "AREF"], f"#adc: {panel.adc_channels()}")
    # 1.275 V: 1.275 * 1024 / 5 = 261.1, so ADC 261 and ADCH (left adjusted) 65, "A".
    panel.set_volts("ADC0", 1.275)
    s = panel.run(limit=1)
    check(s["reason"] == "sleep", f"the read ends asleep: {s['reason']}")
    check(panel.program_text() == "A", f"sent {panel.program_text()!r}, not 'A'")
    # 1.72 V: 1.72 * 1024 / 5 = 352.3, so ADC 352 and ADCH 88, "X".
    panel.set_volts("ADC0", 1.72)
    panel.run(limit=1)
    check(panel.program_text() == "X", f"at 1.72 V sent {panel.program_text()!r}, not 'X'")


def stimulus(panel):
    panel.set_listing(READ, pace="fast", limit=0.01)
    panel.set_stimulus("1ms PD2=0\nbogus line\n")
    before = panel.run_state()["run"]
    panel.press("run")
    st = panel.stimulus()
    check(st["state"] == "error" and st["note"] and "line 2" in st["note"], f"a bad line: {st}")
    check(panel.run_state()["run"] == before, "nothing run on a bad stimulus")
    panel.set_stimulus("# PD2 low from 1 ms to 2 ms\n1ms PD2=0\n2ms PD2=z\n")
    check(panel.stimulus()["state"] is None, "the error mark goes as the text changes")
    panel.run(limit=0.003)
    vcd = panel.js("return window.tamselTest.vcd()")
    # PD2 is the 21st pin: identifier chr(33 + 17) = "2"; its changes at 1 ms and 2 ms (16000, 32000 cycles).
    times, at = [], None
    for line in vcd.splitlines():
        if line.startswith("#"):
            at = int(line[1:]) // 62500
        elif line in ("02", "12"):
            times.append((at, line[0]))
    # After the start values: the pull-up at power-on, then the stimulus's two lines.
    check(times[-3:] == [(0, "1"), (16000, "0"), (32000, "1")], f"PD2's changes in the VCD: {times}")


def step_back(panel):
    panel.set_listing(READ, pace="fast", limit=1)
    panel.attach_input("PD2", "switch", "gnd")
    panel.press("step")
    panel.wait_paused()
    for _ in range(4):
        panel.press("step")
        panel.wait_paused()
    check(panel.registers()["r20"][0] == "0x04", f"pulled up: r20 {panel.registers()['r20']}")
    panel.toggle_input("PD2")              # closed to ground while paused
    for _ in range(3):
        steps = panel.run_state()["steps"]
        panel.press("step")
        panel.wait_paused(steps)
    check(panel.registers()["r20"][0] == "0x00", f"switched to ground: r20 {panel.registers()['r20']}")
    check(panel.pins()["PD2"][0] == "0", "PD2 low in #pins")
    for _ in range(4):
        steps = panel.run_state()["steps"]
        panel.press("step-back")
        panel.wait_paused(steps)
    check(panel.pins()["PD2"][0] == "1", f"stepped back before the switch: PD2 {panel.pins()['PD2']}")
    for _ in range(4):
        steps = panel.run_state()["steps"]
        panel.press("step")
        panel.wait_paused(steps)
    check(panel.pins()["PD2"][0] == "0", f"the switch fed again: PD2 {panel.pins()['PD2']}")
    check(panel.registers()["r20"][0] == "0x00", f"r20 again {panel.registers()['r20']}")
    panel.stop()


def waveform(panel):
    panel.set_listing(HI, pace="fast", limit=1)
    s = panel.run(limit=1)
    check(s["reason"] == "sleep", f"Hi ends asleep: {s['reason']}")
    check(panel.pins()["PD1"][1] == "out", f"PD1 an output while TXEN0 is set: {panel.pins()['PD1']}")
    frames = panel.js("return [...$('waveform-serial').children].map(e => [e.dataset.pin, Number(e.dataset.cycle), e.dataset.byte])")
    check([(p, b) for p, _, b in frames] == [("PD1", "48"), ("PD1", "69")], f"the frames read back: {frames}")
    if len(frames) != 2:
        return
    # The second frame starts as the first one's 10 bits of 16 cycles end.
    check(frames[1][1] - frames[0][1] == 160, f"frames {frames[1][1] - frames[0][1]} cycles apart, not 160")

    def click_at(cycle, shift=False):
        panel.js("""const c = $('waveform'), r = c.getBoundingClientRect();
            const from = Number(c.dataset.from), to = Number(c.dataset.to), plot = r.width - 64 - 8;
            const pins = c.dataset.pins.split(' '), row = pins.indexOf('PD1');
            const x = r.left + 64 + (arguments[0] - from) / (to - from) * plot + 2;
            const y = r.top + 22 + row * 22 + 11;
            c.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: x, clientY: y, shiftKey: arguments[1]}));""",
                 cycle, shift)

    click_at(frames[0][1])
    click_at(frames[1][1], True)
    w = panel.js("const d = $('waveform').dataset; return [d.cursorA, d.cursorB, d.delta, $('waveform-cursor').textContent]")
    check(w[0] == str(frames[0][1]) and w[1] == str(frames[1][1]), f"cursors on the start bits' edges: {w}")
    check(w[2] == "160" and "10.0000 µs" in w[3], f"B - A: {w}")
    to = int(panel.waveform()["to"])
    panel.press("waveform-zoom-in")
    panel.press("waveform-pan-left")
    after = panel.waveform()
    width = int(after["to"]) - int(after["from"])
    check(int(after["to"]) == to - width // 2 or abs(int(after["to"]) - (to - width / 2)) <= 1,
          f"panned earlier by half a view: {after}, from {to}")
    panel.press("waveform-pan-right")
    check(int(panel.waveform()["to"]) == to, f"panned back to the newest cycle: {panel.waveform()}")


def main():
    page_path, _program, _source, _out = arguments(__doc__)
    with Browser(height=1600) as driver:
        for part in (button, counter, potentiometer, stimulus, step_back, waveform):
            page = Page(driver, page_path)
            part(RunPanel(page))
    finish("the learner's inputs: a button, INT0 with bounces, the ADC on serial, a stimulus, step back, the waveform's cursors, pan and serial bytes")


if __name__ == "__main__":
    main()
