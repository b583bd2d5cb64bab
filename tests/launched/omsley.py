"""Omsley as a user runs it: `Omsley --settings FILE --resident FILE` (as the
README and scripts/demo omsley start it), against the simulated RX-5813."""

import os

from launched import (BUILD, Failure, answer_box, application, box_text, click, close_box, descendants, enabled,
                      expect_box, expect_exit, expect_no_box, key, named, window)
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
    report = expect_box(app, "Programming", TITLE, r"^Execution is successfully completed\n", 90)
    if "Bootloader version: 1.0.2" not in box_text(report):
        raise Failure("the final report shows %r" % box_text(report))
    s.screenshot("omsley_versions")
    answer_box(app, report, "OK")
    expect_no_box(app, "OK on the final report", lambda: enabled(program), what="the form to be idle again")

    # Manual reset: busy at once, waiting for the bootloader. Closing asks; No keeps the form.
    click(named(main, "combo box", "Auto"))
    key("Down")
    key("Return")
    expect_no_box(app, "Reset Manual", lambda: named(main, "combo box", "Manual"), 5, what="Reset to show Manual")
    click(program)
    expect_no_box(app, "Programming in Manual reset", lambda: not enabled(program),
                  what="Programming to start")
    for answer in ("No", "Yes"):
        close_box(TITLE)
        question = expect_box(app, "closing while busy", "Warning",
                              r"^Execution in process! If you stop execution,\n"
                              r"the software of the navigating receiver will be spoilt!\nStop execution\?$")
        if answer == "No":
            s.screenshot("omsley_close_question")
        answer_box(app, question, answer)
        if answer == "No":
            expect_no_box(app, "No to the close question")
            if omsley.poll() is not None:
                raise Failure("Omsley ended although the close question was answered No")
    code = expect_exit(app, omsley, "Yes to the close question")
    if code != 0:
        raise Failure("Omsley ended with %d" % code)
    check_quiet_stderr(s.output("Omsley", "err"))
