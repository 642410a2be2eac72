"""What the page tests that convert listings share: the text box's lines of a listing, the
line of each message as the program writes it, the golden cases' expected output, and one
listing's result checked against the program's own.
"""
from page_harness import check, native


def box_lines(data):
    """The listing cut at each of the text box's line breaks (LF, CR LF, a lone CR), as
    [(line, bytes up to and with its break)]."""
    cuts, i = [], 0
    while i < len(data):
        if data[i:i + 2] == b"\r\n":
            i += 2
        elif data[i] in b"\r\n":
            i += 1
        else:
            i += 1
            continue
        cuts.append(i)
    if not cuts or cuts[-1] != len(data):
        cuts.append(len(data))
    return [(n + 1, data[:cut]) for n, cut in enumerate(cuts)]


def phrases(err):
    """The messages of an error stream, each by its phrase (the text up to the first colon)."""
    return [line.split(b":", 1)[0] for line in err.split(b"\n") if line]


def message_lines(program, data):
    """The text box's line of each message the program writes for a listing: the first line
    whose prefix of the listing already draws that message."""
    wanted = phrases(native(program, data)[1])
    lines = [0] * len(wanted)
    found = 0
    for line, prefix in box_lines(data):
        said = phrases(native(program, prefix)[1])
        while found < len(wanted) and len(said) > found and said[found] == wanted[found]:
            lines[found] = line
            found += 1
        if found == len(wanted):
            break
    return lines


def expected_out(golden, case):
    text = (case / "expected.out").read_bytes()
    marker = b"(built-in image)\n"
    if text.startswith(marker):
        image = (golden / "empty" / "expected.out").read_bytes()
        image = image[:image.rindex(b":")]
        text = image + text[len(marker):]
    return text


def kinds(err):
    return ["warning" if line.startswith(b"Warning: ") else "error" for line in err.split(b"\n") if line]


def text_box_keeps(data):
    """Whether the bytes go in as typed: valid UTF-8 with no CR (a text box turns every CR
    into a line feed), no NUL (which nobody types) and no byte order mark."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return "\r" not in text and "\0" not in text and not text.startswith("\ufeff")


def check_result(page, program, data, name, how):
    r = page.type_text(data.decode()) if how == "type" else page.open_file(page.scratch(name, data))
    out, err, status = native(program, data)
    if not check(r is not None, f"{name}: no result shown"):
        return
    check(r["stdout"] == out, f"{name}: the HEX differs from the program's")
    check(r["stderr"] == err, f"{name}: the messages differ from the program's: {r['stderr']!r}")
    check(r["status"] == status, f"{name}: status {r['status']}, not {status}")
    check(page.status() == str(status), f"{name}: #status says {page.status()}, not {status}")
    shown = page.messages()
    lines = message_lines(program, data)
    expected = list(zip(kinds(err), lines))
    check([(k, line) for k, line, _ in shown] == expected,
          f"{name}: messages shown as {[(k, line) for k, line, _ in shown]}, not {expected}")
    marks = {}
    for kind, line in expected:
        if marks.get(line) != "error":
            marks[line] = kind
    check(page.marks() == marks, f"{name}: gutter marks {page.marks()}, not {marks}")
    if status != 0:
        line = lines[-1]
        check(f"stopped at line {line}." in page.text_of("status"),
              f"{name}: the status names another line than {line}: {page.text_of('status')!r}")
        check(not page.shown_element("save") and "Nothing to save" in page.text_of("save-note"),
              f"{name}: a failed run offers a save")
    else:
        check(page.shown_element("save") and page.text_of("save-note") == "",
              f"{name}: a successful run has no save, or keeps a note")
    check(page.js("return document.getElementById('no-messages').hidden") == bool(err),
          f"{name}: 'No messages.' shown wrongly")
