"""Omsley as a user runs it: `Omsley --settings FILE --resident FILE` (as the
README and scripts/demo omsley start it), against the simulated RX-5813."""

import os
import re
import time

import pyatspi

from launched import (BUILD, Failure, after_a_close, after_a_show, answer_box, application_of, box_stays, box_text,
                      click, click_at, close_box, descendants, enabled, expect_box, expect_boxes, expect_exit,
                      expect_ignores_file_size_signal, expect_no_box, focused, hold_key, key, key_twice,
                      message_boxes, named, replace_text, seen_shown, stop_pid, tab_to, text_of, wait_for, window,
                      x_window_shown)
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
    # The log list, not a combo box's drop-down list.
    box = [a for a in descendants(main) if a.getRoleName() == "list" and a.parent.getRoleName() != "combo box"]
    return [item.name for item in box[0] if item is not None] if box else []


def run(s):
    _, omsley, app, main = start_pair(s, "tier", [])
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
    check_quiet_stderr(s.output("Omsley-tier", "err"))

    keyboard_alone(s)
    double_return_over_boxes(s)
    firmware_path_not_a_file(s)
    port_lost_mid_programming(s)
    close_during_detection(s)
    yes_during_a_silent_erase(s)


def start_pair(s, name, sim_args):
    """A simulated receiver with sim_args and an Omsley set to it in Auto reset over BINR;
    returns (simulator, omsley, app, main window)."""
    receiver = s.start("receiver-sim-" + name, [os.path.join(BUILD, "sim/receiver-sim")] + sim_args)
    port = s.first_line("receiver-sim-" + name)
    image = os.path.join(s.work, name + ".bin")
    firmware(image, 64 * 1024)
    settings = os.path.join(s.work, name + ".ini")
    with open(settings, "w") as f:
        f.write("ComPort=%s\nComRate=115200\nSystemFile=%s\nProtocol=BINR\nResetType=0\nLang=0\n" % (port, image))
    resident = os.path.join(s.work, "ResidentBin.bin")
    with open(resident, "wb") as f:
        f.write(bytes((i * 31 + 7) & 0xFF for i in range(17504)))
    omsley = s.start("Omsley-" + name, [os.path.join(BUILD, "receiver-updater/Omsley"), "--settings", settings,
                                        "--resident", resident])
    app = application_of("Omsley", omsley)  # not one that an earlier scenario ended
    s.app = app
    expect_ignores_file_size_signal(omsley, "Omsley")
    return receiver, omsley, app, window(app, TITLE, exact=True)


def log_has(main, prefix):
    return any(line.startswith(prefix) for line in log_lines(main))


def give_form_the_keyboard(main):
    """What a window manager does when a box has closed: makes the form the active window again
    (Xvfb runs none). A click on the logo, which takes no focus, keeps the form's focused control."""
    form = main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    click_at(form.x + 387, form.y + 70)
    wait_for(lambda: focused(main) is not None, 5, "the form to be the active window")


def keyboard_alone(s):
    """A focused button takes Enter itself, and a held Return starts nothing again; the receiver sees
    an erase only for Programming."""
    receiver, omsley, app, main = start_pair(s, "keys", [])
    program = named(main, "push button", "Programming")

    def erases():
        return s.output("receiver-sim-keys").count("flash erased")

    # Versions Info by Tab and Return: the versions box, and no erase.
    click([a for a in descendants(main) if a.getRoleName() == "list" and a.parent.getRoleName() != "combo box"][0])
    tab_to(main, "Versions Info")
    key("Return")
    versions = expect_box(app, "Return on Versions Info", TITLE, r"^(Firmware|Bootloader) version: ", 60)
    s.screenshot("omsley_keys_versions")
    if erases() or log_has(main, "  Erasing flash"):
        raise Failure("Return on Versions Info erased the flash: %r" % log_lines(main))
    answer_box(app, versions, "OK")

    # Return on Programming (the focus is back on it), then Return held over the completion box: the
    # box goes and the repeats program nothing.
    give_form_the_keyboard(main)
    wait_for(lambda: focused(main) is not None and focused(main).name == "Programming", 5,
             "the focus on Programming")
    key("Return")
    expect_box(app, "Return on Programming", TITLE, r"^Execution is successfully completed\n", 90)
    hold_key("Return", 1.5)
    expect_no_box(app, "Return held over the completion box", lambda: enabled(program), 5, settle=2,
                  what="the form to be idle again")
    if erases() != 1 or not enabled(program):
        raise Failure("a held Return erased the flash %d times; the log reads %r" % (erases(), log_lines(main)))

    # "..." by Tab and Return: the file dialog (Escape leaves it); "?": the About form.
    give_form_the_keyboard(main)
    tab_to(main, "...")
    key("Return")
    def file_dialog():
        return any(a.getRoleName() == "label" and a.name == "File name:"
                   for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)
                   for a in descendants(w))
    seen_shown(wait_for(file_dialog, 10, "the file dialog after Return on \"...\""))
    s.screenshot("omsley_keys_file_dialog")
    key("Escape")
    wait_for(lambda: not file_dialog(), 10, "the file dialog to close on Escape")
    after_a_close()
    give_form_the_keyboard(main)
    tab_to(main, "?")
    key("Return")
    seen_shown(wait_for(lambda: x_window_shown("About"), 10, "the About form after Return on \"?\""))
    s.screenshot("omsley_keys_about")
    key("Escape")
    wait_for(lambda: not x_window_shown("About"), 10, "the About form to close on Escape")
    after_a_close()
    expect_no_box(app, "the keyboard alone")
    if erases() != 1:
        raise Failure("the flash was erased %d times" % erases())
    close_box(TITLE)
    if expect_exit(app, omsley, "closing after the keyboard alone", 10) != 0:
        raise Failure("Omsley ended badly after the keyboard alone")
    check_quiet_stderr(s.output("Omsley-keys", "err"))


def double_return_over_boxes(s):
    """Return pressed twice, 80 ms apart, over the versions box and over the completion box: the first
    closes the box, the second presses nothing, though Programming has the focus and is the default."""
    receiver, omsley, app, main = start_pair(s, "double", [])
    program = named(main, "push button", "Programming")

    def erases():
        return s.output("receiver-sim-double").count("flash erased")

    def return_twice_over(step, pattern, timeout):
        expect_box(app, step, TITLE, pattern, timeout)
        key_twice("Return", 0.08)
        wait_for(lambda: not message_boxes(app), 10, "the box to close on Return")
        expect_no_box(app, "Return twice over the box of " + step, settle=2)

    click(named(main, "push button", "Versions Info"))
    return_twice_over("Versions Info", r"^(Firmware|Bootloader) version: ", 60)
    if erases() or log_has(main, "  Erasing flash"):
        raise Failure("the second Return over the versions box erased the flash: %r" % log_lines(main))

    after_a_close()
    click(program)
    return_twice_over("Programming", r"^Execution is successfully completed\n", 90)
    if erases() != 1 or not enabled(program):
        raise Failure("the second Return over the completion box erased the flash again (%d erases); the log "
                      "reads %r" % (erases(), log_lines(main)))
    close_box(TITLE)
    if expect_exit(app, omsley, "closing after Return twice", 10) != 0:
        raise Failure("Omsley ended badly after Return twice")
    check_quiet_stderr(s.output("Omsley-double", "err"))


def port_lost_mid_programming(s):
    """The receiver unplugged mid-programming: one box saying so, within a second, settings usable again."""
    receiver, omsley, app, main = start_pair(s, "lost", ["--pace", "115200"])
    program = named(main, "push button", "Programming")
    click(program)
    expect_no_box(app, "Programming until the loss",
                  lambda: any(l.startswith("  Programming - ") and l.endswith("%") and l != "  Programming - 0%"
                              for l in log_lines(main)), 60, settle=0, what="programming to be under way")
    lost_at = time.monotonic()
    stop_pid(receiver)
    box = expect_box(app, "the receiver lost mid-programming", TITLE, r"^Error: connection with the port is lost$")
    took = time.monotonic() - lost_at
    print("  port lost mid-programming: the box %.2f s after the loss" % took)
    if took > 1.0:
        raise Failure("the lost port was told after %.2f s" % took)
    s.screenshot("omsley_port_lost")
    answer_box(app, box, "OK")
    expect_no_box(app, "OK on the lost port's box", lambda: enabled(program), 5, what="the form to be idle again")
    lines = log_lines(main)
    if "  Programming - Error: port lost" not in lines or not lines[-1].startswith("Error - "):
        raise Failure("the log reads %r" % lines)
    if any(l == "Repeated execution" or l.startswith("  System restarting") for l in lines):
        raise Failure("the run went on after the loss: %r" % lines)
    close_box(TITLE)
    if expect_exit(app, omsley, "closing after the loss", 10) != 0:
        raise Failure("Omsley ended badly after the loss")
    check_quiet_stderr(s.output("Omsley-lost", "err"))


def close_during_detection(s):
    """Closing while a receiver that holds its line is looked for: no question, the window goes at once."""
    _, omsley, app, main = start_pair(s, "detect", ["--silent", "--hold"])
    click(named(main, "push button", "Programming"))
    expect_no_box(app, "Programming with a silent receiver", lambda: log_has(main, "  BINR connecting"), 10,
                  settle=0.1, what="detection to start")
    t0 = time.monotonic()
    close_box(TITLE)   # waits 0.2 s itself
    wait_for(lambda: not x_window_shown(TITLE) or omsley.poll() is not None, 10, "the window to go")
    took = time.monotonic() - t0
    print("  closing during detection: the window gone %.2f s after the close" % took)
    if took > 0.6:
        raise Failure("closing during detection took %.2f s" % took)
    if expect_exit(app, omsley, "closing during detection", 5) != 0:
        raise Failure("Omsley ended badly after closing during detection")
    check_quiet_stderr(s.output("Omsley-detect", "err"))


def yes_during_a_silent_erase(s):
    """Yes while the receiver never answers its erase: the program ends and lets the port go within seconds."""
    receiver, omsley, app, main = start_pair(s, "erase", ["--erase-silent"])
    click(named(main, "push button", "Programming"))
    expect_no_box(app, "Programming until the erase", lambda: log_has(main, "  Erasing flash - waiting..."), 60,
                  settle=0, what="the erase to start")
    close_box(TITLE)
    question = expect_box(app, "closing during the erase", "Warning", r"^Execution in process! If you stop execution")
    # Answered without answer_box: its read of the boxes would wait on a program that is ending.
    yes = named(question, "push button", "Yes")
    after_a_show()
    yes_at = time.monotonic()
    click(yes)
    wait_for(lambda: not x_window_shown(TITLE) or omsley.poll() is not None, 10, "the window to go")
    gone = time.monotonic() - yes_at
    if expect_exit(app, omsley, "ending after Yes", 30) != 0:
        raise Failure("Omsley ended badly after Yes")
    lived = time.monotonic() - yes_at
    print("  Yes during a silent erase: window gone %.2f s, process gone %.2f s after Yes" % (gone, lived))
    if lived > 8:
        raise Failure("Omsley held the port %.1f s after Yes" % lived)
    wait_for(lambda: "system started" in s.output("receiver-sim-erase"), 5, "the receiver's start command")
    check_quiet_stderr(s.output("Omsley-erase", "err"))


def firmware_path_not_a_file(s):
    """A firmware path that names a folder: it is there, so it cannot be opened (not "not found"),
    then the form's own box; nothing starts. A path that leads nowhere, with Return twice over its box:
    the form's box that the first Return brings up stays for the user to read."""
    _, omsley, app, main = start_pair(s, "folder", [])
    folder = os.path.join(s.work, "firmware.d")
    os.mkdir(folder)
    edit = [a for a in descendants(main) if a.getRoleName() == "text" and text_of(a).endswith("folder.bin")][0]
    replace_text(edit, folder)
    program = named(main, "push button", "Programming")
    click(program)
    box = expect_box(app, "Programming a folder", TITLE, r'^Can`t open "%s" !$' % re.escape(folder))
    s.screenshot("omsley_firmware_folder")
    answer_box(app, box, "OK")
    expect_boxes(app, "Programming a folder", [(TITLE, r"^Error at system file reading!$", "OK")],
                 until=lambda: enabled(program))
    if log_lines(main):
        raise Failure("the log reads %r after a refused firmware path" % log_lines(main))

    missing = os.path.join(s.work, "missing", "firmware.bin")
    replace_text(edit, missing)
    click(program)
    expect_box(app, "Programming a missing file", TITLE, r'^File "%s" not found!$' % re.escape(missing))
    key_twice("Return", 0.1)
    box = box_stays(app, "Return twice over the box of a missing file", TITLE, r"^Error at system file reading!$")
    s.screenshot("omsley_firmware_missing")
    answer_box(app, box, "OK")
    expect_no_box(app, "OK on the system file's box", lambda: enabled(program), what="the form to be idle again")
    if log_lines(main):
        raise Failure("the log reads %r after a missing firmware file" % log_lines(main))
    close_box(TITLE)
    if expect_exit(app, omsley, "closing after the refused path", 10) != 0:
        raise Failure("Omsley ended badly after the refused path")
    check_quiet_stderr(s.output("Omsley-folder", "err"))
