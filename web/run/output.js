// What a run sent and met, in the Run panel: the serial output (#serial, #serial-cut), the
// USART's setting (#usart), the bytes written with the transmitter off (#tx-off-note) and the
// run's notes (#run-notes), from the session's events.
import { hexWord, shownSerial } from "../ui/display.js";
import { createSerialBox } from "../ui/serial_box.js";
import { describeSetting, peripheralOf } from "../chip/chip.js";

const times = (n, one, many) => (n === 1 ? one : `${n} ${many}`);

// A note in words a learner understands: what happened where, and what a chip does.
function noteText(n, line) {
  const where = `${hexWord(n.pc)}${line ? ` (line ${line})` : ""}`;
  switch (n.kind) {
    case "tx-off":
      return `The word at ${where} wrote UDR0 with the transmitter off (TXEN0 clear in UCSR0B): ` +
        `a chip sends nothing then (${times(n.count, "1 byte", "bytes in all")}).`;
    case "sleep-without-se":
      return `\`sleep\` at ${where} did nothing: SMCR's SE bit is clear, so a chip runs on` +
        `${n.count > 1 ? ` (${n.count} times)` : ""}. Set SE (and the sleep mode) in SMCR first.`;
    case "udr-dropped":
      return `The word at ${where} wrote UDR0 while UDRE0 was clear (the byte before still waiting ` +
        `to go): a chip drops such a byte, so it is not in the serial output ` +
        `(${times(n.count, "one byte", "bytes dropped")}). Wait for UDRE0 in UCSR0A before each write.`;
    case "watchdog-reset":
      return `The watchdog reset the chip at ${where}: the program starts again from word 0 with ` +
        `every I/O register as after a reset (the transmitter off), and WDRF in MCUSR keeps the ` +
        `watchdog on until the program clears WDRF and then WDE (${times(n.count, "one reset", "resets")}).`;
    case "tx-cut":
      return `The sleep at ${where}: ${n.mode} stopped the USART with ${times(n.bytes || 0, "1 byte", "bytes")} unsent: ` +
        "wait for TXC0 before sleeping (that mode stops the I/O clock, and the transmitter with it; idle keeps it).";
    case "rx-off":
      return `${times(n.bytes || 0, "1 byte", "bytes")} came in with the receiver off (RXEN0 clear in UCSR0B), ` +
        `first while the program was at ${where}: a chip's receiver sees nothing then, so ` +
        `${n.bytes === 1 ? "it is" : "they are"} lost. Set RXEN0 before the bytes come.`;
    case "wrapped":
      return `The program counter went past its ends at ${where}: it has 14 bits, so below word 0 ` +
        `is word 0x3FFF and after 0x3FFF comes word 0, as on a chip` +
        `${n.count > 1 ? ` (${n.count} times)` : ""}.`;
    case "stack":
      return `The stack grew down past SRAM's first byte (0x0100) at ${where}: SP is below it, so the ` +
        `pushes and calls from here write over the I/O registers and then r0-r31, as on a chip. ` +
        `A call that never returns, or more pushes than pops, does this.`;
    case "unmodelled":
      return `The word at ${where} reads ${n.name}, a register of ${peripheralOf(n.name)}, which this ` +
        `simulated chip does not run: its bits change only when the program writes them, so a loop ` +
        `that waits on one waits until the time limit (${times(n.count, "1 read", "reads")}).`;
    default:
      return `${n.kind} at ${where}`;
  }
}

function txOffText(unsent, line) {
  const first = unsent[0];
  const n = unsent.length;
  return `The program wrote ${n} byte${n === 1 ? "" : "s"} to UDR0 with the ` +
    `transmitter off (TXEN0 clear in UCSR0B), the first by the word at ${hexWord(first.pc)}` +
    `${line ? ` (line ${line})` : ""}. A chip sends nothing then, so ${n === 1 ? "it is" : "they are"} ` +
    `not in the serial output: ${shownSerial(unsent.map((u) => u.byte).slice(0, 64), 0)}` +
    `${n > 64 ? " …" : ""}`;
}

// The run's notes in #run-notes, one element per kind, each in its first time's words.
function createNotes(runNotes, session) {
  let notes = [];     // the elements, in the chip's order
  return {
    clear() {
      runNotes.replaceChildren();
      runNotes.hidden = true;
      notes = [];
    },
    show(chip) {
      for (let i = 0; i < chip.notes.length; i++) {
        const n = chip.notes[i];
        let el = notes[i];
        if (!el) {
          el = document.createElement("li");
          el.dataset.note = n.kind;
          el.dataset.pc = hexWord(n.pc);
          if (n.name) el.dataset.register = n.name;
          const line = session.lineAt(n.pc);
          if (line) el.dataset.line = line;
          notes.push(el);
          runNotes.append(el);
          runNotes.hidden = false;
        }
        if (el.dataset.count !== String(n.count)) {
          el.dataset.count = n.count;
          el.textContent = noteText(n, Number(el.dataset.line) || 0);
        }
      }
    },
    // A step back: the notes the chip no longer has go.
    cut(count) {
      for (const el of notes.splice(count)) el.remove();
      runNotes.hidden = notes.length === 0;
    },
    // The lines again, for the listing as it is now, or none once it is another's.
    relabel() {
      const { stale } = session;
      notes.forEach((el, i) => {
        const n = session.chip.notes[i];
        const line = stale ? 0 : session.lineAt(n.pc);
        if (line) el.dataset.line = line;
        else delete el.dataset.line;
        el.textContent = noteText(n, line) + (stale ? " (The listing has changed since.)" : "");
      });
    },
  };
}

// Returns { echo(bytes) }: bytes sent into the chip, shown in the output with local echo on.
export function createRunOutput({ serialBox, serialCut, usart, txOffNote, runNotes }, session) {
  const serial = createSerialBox({ box: serialBox, cut: serialCut, what: "sent" });
  const notes = createNotes(runNotes, session);

  function clear() {
    serial.clear();
    txOffNote.hidden = true;
    txOffNote.textContent = "";
    delete txOffNote.dataset.count;
    notes.clear();
    usart.textContent = "";
  }

  function showTxOff(chip) {
    if (chip.unsent.length > 0) {
      txOffNote.textContent = txOffText(chip.unsent, session.lineAt(chip.unsent[0].pc));
      txOffNote.dataset.count = chip.unsent.length;
      txOffNote.hidden = false;
    } else if (!txOffNote.hidden) {
      // A step back to before the first such byte.
      txOffNote.hidden = true;
      delete txOffNote.dataset.count;
    }
  }

  function showProgress() {
    const { chip } = session;
    // Of a flood, the last part only (serial_box.js): no slice lays out megabytes of text.
    if (chip.sent.length > serial.total) serial.append(chip.sent.slice(serial.total));
    usart.textContent = chip.setting ? "USART0 at its first byte: " + describeSetting(chip.setting)
      : "USART0: nothing sent yet.";
    notes.show(chip);
    showTxOff(chip);
  }

  // The serial text again from the start: a step back took bytes away.
  function rewound() {
    serial.rewrite(session.chip.sent);
    notes.cut(session.chip.notes.length);
    showProgress();
  }

  const handlers = { start: clear, refused: clear, progress: showProgress, rewound, words: () => notes.relabel() };
  session.subscribe((event) => { if (handlers[event]) handlers[event](); });

  return { echo: (bytes) => serial.echo(shownSerial(bytes)) };
}
