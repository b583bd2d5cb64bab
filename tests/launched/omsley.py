"""Omsley as a user runs it: `Omsley --settings FILE --resident FILE` (as the
README and scripts/demo omsley start it), against the simulated RX-5813."""

import os
import time

from launched import (BUILD, Failure, application, click, close_box, enabled, key, named, text_of, wait_exit, wait_for,
                      window, window_with_text, descendants)
from tarvik import check_quiet_stderr

TITLE = "RX-5813 Firmware Updater"


def firmware(path, size):
    desc = bytearray(93)

    def put(at, width, text):
        b = text.encode()[:width]
        desc[at:at + len(b)] = b
    put(0, 13, "=== Device ID"); put(20, 6, "RX5813"); put(26, 3, "2"); put(29, 3, "14")
    put(32, 12, "Nov 26 2009"); put(44, 9, "12:34:56"); put(53, 30, "tier firmware")
    body = bytes((i * 37) & 0xFF for i in range(size - 93 - 907))
    with open(path, "wb") as f:
        f.write(body + bytes(desc) + bytes(907))


def log_lines(main):
    box = [a for a in descendants(main) if a.getRoleName() == "list"]
    return [item.name for item in box[0] if item is not None] if box else []


def run(s):
    s.start("receiver-sim", [os.path.join(BUILD, "sim/receiver-sim")])
    port = s.first_line("receiver-sim")
    image = os.path.join(s.work, "tier.bin")
    firmware(image, 64 * 1024)
    resident = os.path.join(s.work, "ResidentBin.bin")
    with open(resident, "wb") as f:
        f.write(bytes((i * 31 + 7) & 0xFF for i in range(17504)))
    settings = os.path.join(s.work, "Omsley.ini")
    with open(settings, "w") as f:
        f.write("ComPort=%s\nComRate=115200\nSystemFile=%s\nProtocol=BINR\nResetType=0\nLang=0\n" % (port, image))

    omsley = s.start("Omsley", [os.path.join(BUILD, "receiver-updater/Omsley"), "--settings", settings,
                                "--resident", resident])
    app = application("Omsley")
    s.app = app
    main = window(app, TITLE, exact=True)
    program = named(main, "push button", "Programming")

    # A full flash in Auto reset mode over BINR, ending with the versions read back.
    click(program)
    report = wait_for(lambda: window_with_text(app, "Execution is successfully completed"), 90,
                      "the final report")
    text = " ".join(a.name for a in descendants(report) if a.getRoleName() == "label")
    if "Bootloader version: 1.0.2" not in text:
        raise Failure("the final report shows %r" % text)
    s.screenshot("omsley_versions")
    click(named(report, "push button", "OK"))
    wait_for(lambda: enabled(program), 10, "the form to be idle again")

    # Manual reset: busy at once, waiting for the bootloader. Closing asks; No keeps the form.
    click(named(main, "combo box", "Auto"))
    key("Down")
    key("Return")
    wait_for(lambda: named(main, "combo box", "Manual"), 5, "Reset to show Manual")
    click(program)
    wait_for(lambda: not enabled(program), 10, "Programming to start")
    for answer in ("No", "Yes"):
        close_box(TITLE)
        question = wait_for(lambda: window_with_text(app, "Execution in process!"), 10, "the close question")
        if question.name != "Warning":
            raise Failure("the close question is captioned %r" % question.name)
        if answer == "No":
            s.screenshot("omsley_close_question")
        click(named(question, "push button", answer))
        if answer == "No":
            time.sleep(0.5)
            if omsley.poll() is not None:
                raise Failure("Omsley ended although the close question was answered No")
    code = wait_exit(omsley, 15, "closing after Yes")
    if code != 0:
        raise Failure("Omsley ended with %d" % code)
    check_quiet_stderr(s.output("Omsley", "err"))
