"""Tarvik as a user runs it: the program with no arguments, against the
simulated tracker on a pseudo-terminal (as scripts/demo starts them)."""

import os
import time

import pyatspi

from launched import (BUILD, ROOT, Failure, application, click, control, descendants, enabled, file_text, key,
                      replace_text, stop_pid, text_of, type_text, wait_exit, wait_for, window, window_gone,
                      window_with_text, x_window_shown)

MAIN = "GLONASS/GPS Real-Time Tracking Configuration S/W (Ver 2.3)"
# Control ids of the main dialog.
LOG, CONNECT, CONFIGURATION, HISTORY, FLASH, DEBUG, PORT = 1000, 1003, 1004, 1005, 1006, 1007, 1008
GPS_TEST, PORT_CONTROL, DISCONNECT, REPORT, ADMIN_CODE, APPLY, EXIT = 1010, 1011, 1012, 1013, 1071, 1072, 2
ADMIN = "ABCDEFG"


def run(s):
    record = os.path.join(s.work, "received.txt")
    s.start("tracker-sim", [os.path.join(BUILD, "sim/tracker-sim"), "--nmea", "--script",
                            os.path.join(ROOT, "sim/tracker/scripts/demo.sim"), "--repeat",
                            "--record", record, "--upgrade-image", os.path.join(s.work, "rebuilt.bin")])
    port = s.first_line("tracker-sim")
    tarvik = s.start("Tarvik", [os.path.join(BUILD, "config-tool/Tarvik")])
    global s_tarvik_ended
    s_tarvik_ended = lambda: tarvik.poll() is not None
    app = application("Tarvik")
    s.app = app
    main = window(app, MAIN)

    def sim_got(needle, timeout=10):
        return wait_for(lambda: needle in file_text(record), timeout,
                        "the simulator to receive %r" % needle)

    # CONNECT to the typed port.
    combo = control(main, PORT)
    edit = [a for a in combo if a is not None and a.getRoleName() == "text"][0]
    replace_text(edit, port)
    click(control(main, CONNECT))
    wait_for(lambda: enabled(control(main, DISCONNECT)) and not enabled(control(main, CONNECT)), 10,
             "CONNECT to take effect")
    wait_for(lambda: "tracker ready" in text_of(control(main, LOG)), 15, "the tracker's lines in the log")

    # Enter on a focused push button presses nothing: still connected.
    key("Tab")
    key("Return")

    # APPLY unlocks the three admin menus.
    assert not enabled(control(main, CONFIGURATION))
    replace_text(control(main, ADMIN_CODE), ADMIN)
    click(control(main, APPLY))
    wait_for(lambda: enabled(control(main, CONFIGURATION)), 5, "APPLY to enable Configuration")

    # A debug line goes out on Enter.
    replace_text(control(main, DEBUG), "PING")
    key("Return")
    sim_got("&DBGSQ,PING")

    configuration(s, app, main, sim_got)
    requests(s, app, main, sim_got)
    sat_viewer(s, app, main, sim_got)
    upgrade_flash(s, app, main)

    # Every tool dialog so far closed itself alone; the main dialog still works.
    if not enabled(control(main, DISCONNECT)):
        raise Failure("the main dialog lost its connection while tool dialogs closed")

    device_gone(s, app, main, tarvik.pid, port)

    # EXIT with the port open: a clean end.
    click(control(main, EXIT))
    code = wait_exit(tarvik, 15, "EXIT")
    if code != 0:
        raise Failure("Tarvik ended with %d" % code)
    check_quiet_stderr(s.output("Tarvik", "err"))
    if not os.path.exists(os.path.join(s.work, "Queued.log")):
        raise Failure("no Queued.log in the working directory")


def shown_boxes(app):
    return [w for w in app if w is not None and w.getRoleName() == "alert"
            and w.getState().contains(pyatspi.STATE_SHOWING)]


def connect_to(main, port):
    combo = control(main, PORT)
    edit = [a for a in combo if a is not None and a.getRoleName() == "text"][0]
    replace_text(edit, port)
    click(control(main, CONNECT))
    wait_for(lambda: enabled(control(main, DISCONNECT)) and not enabled(control(main, CONNECT)), 10,
             "CONNECT to %s to take effect" % port)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def device_gone(s, app, main, pid, port):
    """A second tracker ends while connected (as a pulled USB adapter): Tarvik
    says so once, is ready to CONNECT again, and idles."""
    click(control(main, DISCONNECT))
    wait_for(lambda: enabled(control(main, CONNECT)), 10, "DISCONNECT to take effect")
    record = os.path.join(s.work, "received-gone.txt")
    gone = s.start("tracker-sim-gone", [os.path.join(BUILD, "sim/tracker-sim"), "--script",
                                        os.path.join(ROOT, "sim/tracker/scripts/demo.sim"), "--repeat",
                                        "--record", record])
    connect_to(main, s.first_line("tracker-sim-gone"))
    debug_line_reaches(main, "SECOND", record)
    stop_pid(gone)

    expected = "Port connection lost"
    box = wait_for(lambda: shown_boxes(app), 10, "a box saying the port was lost")
    texts = [a.name for w in box for a in descendants(w) if a.getRoleName() == "label" and a.name]
    if len(box) != 1 or texts != [expected]:
        raise Failure("after the tracker ended the boxes show %r, expected one box %r" % (texts, expected))
    s.screenshot("tarvik_device_gone")
    key("Return")
    wait_for(lambda: not shown_boxes(app), 10, "the box to close on Enter")
    if not enabled(control(main, CONNECT)) or enabled(control(main, DISCONNECT)):
        raise Failure("after the tracker ended CONNECT is not enabled again (or DISCONNECT still is)")

    before, began = cpu_seconds(pid), time.monotonic()
    time.sleep(2)
    share = (cpu_seconds(pid) - before) / (time.monotonic() - began)
    print("Tarvik CPU after the device went away: %.1f %%" % (share * 100))
    if share >= 0.05:
        raise Failure("Tarvik uses %.0f %% of a core after the device went away" % (share * 100))
    if shown_boxes(app):
        raise Failure("a second box came after the port was lost")

    # Back to the first tracker: the link works as before.
    connect_to(main, port)
    debug_line_reaches(main, "BACK", os.path.join(s.work, "received.txt"))


def debug_line_reaches(main, text, record):
    replace_text(control(main, DEBUG), text)
    key("Return")
    wait_for(lambda: "&DBGSQ,%s" % text in file_text(record), 10, "the tracker to receive &DBGSQ,%s" % text)


def check_quiet_stderr(err):
    bad = [line for line in err.splitlines()
           if any(w in line for w in ("QWidget", "QObject", "Warning", "warning", "runtime error",
                                      "Sanitizer", "QThread", "QSocketNotifier", "Cannot"))]
    if bad:
        raise Failure("stderr holds warnings:\n" + "\n".join(bad))


def open_tool(app, main, button, title):
    click(control(main, button))
    return window(app, title, exact=True)


def escape_closes_only(app, dlg, title):
    key("Escape")
    window_gone(app, title)
    if not x_window_shown(MAIN) or s_tarvik_ended():
        raise Failure("Escape in %s also closed the main dialog" % title)


def configuration(s, app, main, sim_got):
    dlg = open_tool(app, main, CONFIGURATION, "Configuration")
    status = 1052
    click(control(dlg, 1053))  # CONFIGURATION READ
    wait_for(lambda: text_of(control(dlg, 1011)) == "654321", 15, "READ to show the tracker's device ID")
    if text_of(control(dlg, 1012)) != "SimCar":
        raise Failure("READ showed name %r, the tracker holds 'SimCar'" % text_of(control(dlg, 1012)))
    # A box may report fields the checks refuse: answer it with Enter.
    dismiss_boxes(app)
    replace_text(control(dlg, 1012), "TierCar")
    click(control(dlg, 1051))  # CONFIGURATION WRITE
    dismiss_boxes(app)
    line = sim_got(",11,TierCar,") and [l for l in file_text(os.path.join(s.work, "received.txt")).splitlines()
                                         if l.startswith("&CONFSQ")][-1]
    if not line.startswith("&CONFSQ,%s," % ADMIN):
        raise Failure("WRITE sent %r" % line)
    wait_for(lambda: "CONFSR" in text_of(control(dlg, status)), 10, "the tracker's &CONFSR in the status")

    # FILE SAVE, then FILE READ of the same file after a change.
    saved = os.path.join(s.work, "config.txt")
    click(control(dlg, 1025))
    answer_file_dialog(app, saved)
    dismiss_boxes(app)
    wait_for(lambda: "TierCar" in file_text(saved), 10, "FILE SAVE to write the file")
    replace_text(control(dlg, 1012), "Other")
    click(control(dlg, 1050))
    answer_file_dialog(app, saved)
    dismiss_boxes(app)
    wait_for(lambda: text_of(control(dlg, 1012)) == "TierCar", 10, "FILE READ to show the saved name")

    s.screenshot("tarvik_configuration")
    click(control(dlg, 1012))
    escape_closes_only(app, dlg, "Configuration")


def modal_windows(app):
    return [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_MODAL)
            and w.getState().contains(pyatspi.STATE_SHOWING)]


def answer_file_dialog(app, path):
    """Types a full path into the file dialog that opened, and Enter."""
    def file_dialogs():
        return [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)
                and any(a.getRoleName() == "label" and a.name == "File name:" for a in descendants(w))]
    wait_for(file_dialogs, 10, "a file dialog")
    key("ctrl+a")
    type_text(path)
    key("Return")
    wait_for(lambda: not file_dialogs(), 10, "the file dialog to close")


def dismiss_boxes(app, settle=0.5):
    """Answers message boxes (if any came) with Enter."""
    time.sleep(settle)
    for _ in range(10):
        if not modal_windows(app):
            return
        key("Return")
        time.sleep(0.3)


def requests(s, app, main, sim_got):
    # KVT Port Control: a control request reaches the tracker and its answer the log.
    dlg = open_tool(app, main, PORT_CONTROL, "KVT Port Control")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    replace_text(control(dlg, 1013), "3")
    replace_text(control(dlg, 1014), "1")
    click(control(dlg, 1015))
    dismiss_boxes(app, 0.2)
    sim_got("&CONTSQ")
    wait_for(lambda: "&CONTSR" in text_of(control(dlg, 1017)), 10, "the &CONTSR answer in Port Control's log")
    escape_closes_only(app, dlg, "KVT Port Control")

    # Report Request.
    dlg = open_tool(app, main, REPORT, "Report Request")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    click(control(dlg, 1092))
    dismiss_boxes(app, 0.2)
    sim_got("&REPOSQ")
    wait_for(lambda: "&REPOSR" in text_of(control(dlg, 1000)), 10, "the &REPOSR answer in Report Request's log")
    escape_closes_only(app, dlg, "Report Request")

    # History Log: request between two dates, then SAVE to a file.
    dlg = open_tool(app, main, HISTORY, "History Log")
    for cid, value in ((1095, "261212"), (1093, "000000"), (1096, "261213"), (1094, "235959")):
        replace_text(control(dlg, cid), value)
    click(control(dlg, 1051))
    dismiss_boxes(app, 0.2)
    sim_got("&HISTGQ")
    wait_for(lambda: "&HISTGR" in text_of(control(dlg, 1053)), 10, "the &HISTGR lines in the History Log")
    saved = os.path.join(s.work, "history.txt")
    click(control(dlg, 1050))
    answer_file_dialog(app, saved)
    wait_for(lambda: "&HISTGR" in file_text(saved), 10, "SAVE to write the history file")
    click(control(dlg, 1053))
    escape_closes_only(app, dlg, "History Log")


def sat_viewer(s, app, main, sim_got):
    dlg = open_tool(app, main, GPS_TEST, "SAT VIEWER")
    wait_for(lambda: "$GPGSV" in text_of(control(dlg, 1067)) or "GSV" in text_of(control(dlg, 1067)), 10,
             "NMEA sentences in the SAT VIEWER")
    click(control(dlg, 3))  # WARM START
    sim_got("$PORST,W*31")
    s.screenshot("tarvik_sat_viewer")
    click(control(dlg, 1067))
    escape_closes_only(app, dlg, "SAT VIEWER")


def upgrade_flash(s, app, main):
    """Open picks the image in a file dialog, Start sends it; the tracker's
    rebuilt image is what the file holds."""
    image = os.path.join(s.work, "fw_tier.bin")
    data = bytes((i * 131 + 7) & 0xFF for i in range(2500))
    data = data[:1000] + b"\r\n,\0" + data[1004:]  # a line end, a comma and a zero inside a block
    with open(image, "wb") as f:
        f.write(data)
    progress = 1089
    dlg = open_tool(app, main, FLASH, "Upgrade Flash")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    click(control(dlg, 1087))  # Open
    answer_file_dialog(app, image)
    wait_for(lambda: text_of(control(dlg, 1086)) == image, 10, "Open to show the file's path")
    wait_for(lambda: text_of(control(dlg, progress)) == "0 / 2500 bytes", 5, "\"0 / 2500 bytes\" after Open")
    click(control(dlg, 1088))  # Start

    def complete_box():
        return window_with_text(app, "Complete flash upgrade")
    box = wait_for(complete_box, 30, "the \"Complete flash upgrade\" box")
    if text_of(control(dlg, progress)) != "2500 / 2500 bytes":
        raise Failure("the progress shows %r at the end" % text_of(control(dlg, progress)))
    s.screenshot("tarvik_upgrade_flash")
    key("Return")
    wait_for(lambda: not complete_box(), 10, "the box to close on Enter")
    done = wait_for(lambda: [l for l in s.output("tracker-sim").splitlines() if l.startswith("upgrade complete")],
                    5, "the simulator to report the upgrade")
    if done != ["upgrade complete fw_tier.bin 2500 bytes admin %s device 654321" % ADMIN]:
        raise Failure("the simulator reported %r" % done)
    with open(os.path.join(s.work, "rebuilt.bin"), "rb") as f:
        if f.read() != data:
            raise Failure("the tracker's rebuilt image differs from the file")
    if "tracker-sim: upgrade:" in s.output("tracker-sim", "err"):
        raise Failure("the simulator found faults in the frames:\n" + s.output("tracker-sim", "err"))
    log = text_of(control(dlg, 1000))
    if "&UPDASR,654321,5" not in log:
        raise Failure("the last reply is not in the dialog's log:\n" + log[-600:])
    click(control(dlg, 1000))
    escape_closes_only(app, dlg, "Upgrade Flash")
