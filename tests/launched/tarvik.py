"""Tarvik as a user runs it: the program with no arguments, against the
simulated tracker on a pseudo-terminal (as scripts/demo starts them)."""

import os
import re
import time

import pyatspi

from launched import (BUILD, ROOT, Failure, after_a_close, answer_box, application, box_stays, centre, click,
                      click_at, control, describe, descendants, double_click, enabled, expect_box, expect_exit,
                      expect_ignores_file_size_signal, expect_no_box, file_text, focused, hold_key, key, key_twice,
                      message_boxes, replace_text, seen_shown, stop_pid, tab_round, tab_to, text_of, type_text,
                      wait_for, window, x_window_shown, xdo)

MAIN = "GLONASS/GPS Real-Time Tracking Configuration S/W (Ver 2.3)"
# Control ids of the main dialog.
LOG, CONNECT, CONFIGURATION, HISTORY, FLASH, DEBUG, PORT = 1000, 1003, 1004, 1005, 1006, 1007, 1008
DISPLAY = 1069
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
    expect_ignores_file_size_signal(tarvik, "Tarvik")

    def received(*needles):
        """A step's effect: the simulator received each of `needles`."""
        return lambda: all(n in file_text(record) for n in needles)

    # CONNECT to the typed port.
    connect_to(app, main, port)
    expect_no_box(app, "CONNECT", lambda: "tracker ready" in text_of(control(main, LOG)), 15,
                  what="the tracker's lines in the log")

    # Enter on a focused push button presses nothing: still connected.
    key("Tab")
    key("Return")
    expect_no_box(app, "Enter on a push button")
    if not enabled(control(main, DISCONNECT)):
        raise Failure("Enter on a push button disconnected")

    # APPLY unlocks the three admin menus.
    assert not enabled(control(main, CONFIGURATION))
    replace_text(control(main, ADMIN_CODE), ADMIN)
    click(control(main, APPLY))
    expect_no_box(app, "APPLY", lambda: enabled(control(main, CONFIGURATION)), 5)

    # A debug line goes out on Enter.
    debug_line_reaches(app, main, "PING", record)
    # From the first control, the log, Tab goes round every button.
    tab_reaches_every_button(main, LOG)

    configuration(s, app, main, received)
    requests(s, app, main, received)
    sat_viewer(s, app, main, received)
    upgrade_flash(s, app, main)
    flash_return_twice_on_start(s, app, main)
    space_twice_on_launchers(s, app, main)

    # Every tool dialog so far closed itself alone; the main dialog still works.
    if not enabled(control(main, DISCONNECT)):
        raise Failure("the main dialog lost its connection while tool dialogs closed")

    device_gone(s, app, main, tarvik.pid, port)
    streams_without_line_breaks(s, app, main, port)

    # EXIT with the port open: a clean end.
    click(control(main, EXIT))
    code = expect_exit(app, tarvik, "EXIT")
    if code != 0:
        raise Failure("Tarvik ended with %d" % code)
    check_quiet_stderr(s.output("Tarvik", "err"))
    if not os.path.exists(os.path.join(s.work, "Queued.log")):
        raise Failure("no Queued.log in the working directory")


def connect_to(app, main, port):
    combo = control(main, PORT)
    edit = [a for a in combo if a is not None and a.getRoleName() == "text"][0]
    replace_text(edit, port)
    click(control(main, CONNECT))
    expect_no_box(app, "CONNECT to " + port,
                  lambda: enabled(control(main, DISCONNECT)) and not enabled(control(main, CONNECT)), 15)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def device_gone(s, app, main, pid, port):
    """A second tracker ends while connected (as a pulled USB adapter): Tarvik
    says so once, is ready to CONNECT again, and idles."""
    click(control(main, DISCONNECT))
    expect_no_box(app, "DISCONNECT", lambda: enabled(control(main, CONNECT)))
    record = os.path.join(s.work, "received-gone.txt")
    gone = s.start("tracker-sim-gone", [os.path.join(BUILD, "sim/tracker-sim"), "--script",
                                        os.path.join(ROOT, "sim/tracker/scripts/demo.sim"), "--repeat",
                                        "--record", record])
    connect_to(app, main, s.first_line("tracker-sim-gone"))
    debug_line_reaches(app, main, "SECOND", record)
    stop_pid(gone)

    box = expect_box(app, "the tracker ended", "Tarvik", r"^Port connection lost$")
    s.screenshot("tarvik_device_gone")
    answer_box(app, box, key_name="Return")
    expect_no_box(app, "the lost port's box answered",
                  lambda: enabled(control(main, CONNECT)) and not enabled(control(main, DISCONNECT)),
                  what="CONNECT enabled again and DISCONNECT disabled after the tracker ended")

    before, began = cpu_seconds(pid), time.monotonic()
    time.sleep(2)
    share = (cpu_seconds(pid) - before) / (time.monotonic() - began)
    print("Tarvik CPU after the device went away: %.1f %%" % (share * 100))
    if share >= 0.05:
        raise Failure("Tarvik uses %.0f %% of a core after the device went away" % (share * 100))
    expect_no_box(app, "after the port was lost")

    # Back to the first tracker: the link works as before.
    connect_to(app, main, port)
    debug_line_reaches(app, main, "BACK", os.path.join(s.work, "received.txt"))


def streams_without_line_breaks(s, app, main, port):
    """A tracker that sends text without a line break at the line's rate for a minute, into the main log,
    then into History Log with the main log stopped: a DISCONNECT click then still acts within a second."""
    click(control(main, DISCONNECT))
    expect_no_box(app, "DISCONNECT before the streams", lambda: enabled(control(main, CONNECT)))
    # Taken while Tarvik answers: the click after the stream must not wait for the accessibility bus.
    disconnect_at = centre(control(main, DISCONNECT))
    for label, record, history in (("stream-main", "x" * 1000, False),
                                   ("stream-history", "&HISTGR," + "x" * 5000, True)):
        script = os.path.join(s.work, label + ".sim")
        with open(script, "w") as f:
            f.write("send %s\nsleep 200\n" % record)
        sim = s.start(label, [os.path.join(BUILD, "sim/tracker-sim"), "--script", script, "--repeat"])
        connect_to(app, main, s.first_line(label))
        if history:
            click(control(main, DISPLAY))
            expect_no_box(app, "DISPLAY STOP", lambda: text_of(control(main, DISPLAY)) == "DISPLAY START")
            dlg = open_tool(app, main, HISTORY, "History Log")
            # Put aside as a user drags it (no window manager here): it opens over DISCONNECT.
            xdo("search", "--onlyvisible", "--name", "^History Log$", "windowmove", "--sync", 0, 620)
            if centre(control(main, DISCONNECT)) != disconnect_at or in_extents(dlg, *disconnect_at):
                raise Failure("History Log still covers DISCONNECT")
        time.sleep(60)
        s.screenshot("tarvik_" + label.replace("-", "_"))
        began = time.monotonic()
        click_at(*disconnect_at)
        wait_for(lambda: enabled(control(main, CONNECT)) and not enabled(control(main, DISCONNECT)), 300,
                 "DISCONNECT to act after a minute of %s" % label)
        took = time.monotonic() - began
        print("DISCONNECT after a minute of %s acted in %.2f s" % (label, took))
        if took > 1.0:
            raise Failure("DISCONNECT after a minute of %s took %.1f s" % (label, took))
        expect_no_box(app, "DISCONNECT after " + label)
        if history:
            click(control(dlg, 1053))
            escape_closes_only(app, dlg, "History Log")
            click(control(main, DISPLAY))
            expect_no_box(app, "DISPLAY START", lambda: text_of(control(main, DISPLAY)) == "DISPLAY STOP")
        stop_pid(sim)
    connect_to(app, main, port)


def in_extents(acc, x, y):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x <= x < e.x + e.width and e.y <= y < e.y + e.height


def debug_line_reaches(app, main, text, record):
    replace_text(control(main, DEBUG), text)
    key("Return")
    expect_no_box(app, "the debug line " + text, lambda: "&DBGSQ,%s" % text in file_text(record))


def check_quiet_stderr(err):
    bad = [line for line in err.splitlines()
           if any(w in line for w in ("QWidget", "QObject", "Warning", "warning", "runtime error",
                                      "Sanitizer", "QThread", "QSocketNotifier", "Cannot"))]
    if bad:
        raise Failure("stderr holds warnings:\n" + "\n".join(bad))


def tab_reaches_every_button(win, first, back=False):
    """From the control `first`, Tab (Shift+Tab with back) goes round the window and comes back to it,
    stopping at every enabled button on the way; returns the stops."""
    click(control(win, first))
    stops = tab_round(win, back)
    buttons = {a.description for a in descendants(win) if a.getRoleName() == "push button" and enabled(a)}
    missed = sorted(buttons - {description for _, description, _ in stops})
    if missed:
        raise Failure("%s from control %d of %r never reaches %s; its stops: %r"
                      % ("Shift+Tab" if back else "Tab", first, win.name, missed, stops))
    return stops


def open_tool(app, main, button, title):
    click(control(main, button))
    expect_no_box(app, "opening " + title, lambda: x_window_shown(title))
    return window(app, title, exact=True)


def double_click_on_close(app, main, launcher, title, beneath):
    """A double-click on a tool dialog's CLOSE: the second click, on the main dialog's button at that spot,
    opens nothing (the window `beneath` stays closed)."""
    dlg = open_tool(app, main, launcher, title)
    double_click(control(dlg, 2), 0.12)
    expect_no_box(app, "a double-click on %s's CLOSE" % title, lambda: not x_window_shown(title), settle=2,
                  what="%s to close and stay closed" % title)
    if x_window_shown(beneath):
        raise Failure("a double-click on %s's CLOSE opened %s" % (title, beneath))
    after_a_close()


def escape_closes_only(app, dlg, title):
    key("Escape")
    expect_no_box(app, "Escape in " + title, lambda: not x_window_shown(title))
    if not x_window_shown(MAIN) or s_tarvik_ended():
        raise Failure("Escape in %s also closed the main dialog" % title)
    after_a_close()


def configuration(s, app, main, received):
    dlg = open_tool(app, main, CONFIGURATION, "Configuration")
    status = 1052
    # The tracker's configuration passes every check: READ and WRITE raise no box.
    click(control(dlg, 1053))  # CONFIGURATION READ
    expect_no_box(app, "CONFIGURATION READ", lambda: text_of(control(dlg, 1011)) == "654321", 15)
    if text_of(control(dlg, 1012)) != "SimCar":
        raise Failure("READ showed name %r, the tracker holds 'SimCar'" % text_of(control(dlg, 1012)))
    replace_text(control(dlg, 1012), "TierCar")
    click(control(dlg, 1051))  # CONFIGURATION WRITE
    expect_no_box(app, "CONFIGURATION WRITE",
                  lambda: received(",11,TierCar,")() and "CONFSR" in text_of(control(dlg, status)))
    line = [l for l in file_text(os.path.join(s.work, "received.txt")).splitlines() if l.startswith("&CONFSQ")][-1]
    if not line.startswith("&CONFSQ,%s," % ADMIN):
        raise Failure("WRITE sent %r" % line)

    # FILE SAVE, then FILE READ of the same file after a change.
    saved = os.path.join(s.work, "config.txt")
    click(control(dlg, 1025))
    answer_file_dialog(app, saved)
    expect_no_box(app, "FILE SAVE", lambda: "TierCar" in file_text(saved))
    replace_text(control(dlg, 1012), "Other")
    click(control(dlg, 1050))
    answer_file_dialog(app, saved)
    expect_no_box(app, "FILE READ", lambda: text_of(control(dlg, 1012)) == "TierCar")

    geofence_double_clicks(s, app, dlg)
    geofence_typed_hemisphere(s, app, dlg, received)
    s.screenshot("tarvik_configuration")
    click(control(dlg, 1012))
    escape_closes_only(app, dlg, "Configuration")


def answer_file_dialog(app, path, box_follows=False, twice=False):
    """Types a full path into the file dialog that opened, and Enter (twice, 100 ms apart, with twice).
    With box_follows, the box that the program raises at once is left for the caller to read."""
    def file_dialogs():
        return [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)
                and any(a.getRoleName() == "label" and a.name == "File name:" for a in descendants(w))]
    expect_no_box(app, "opening a file dialog", file_dialogs, settle=0)
    seen_shown()
    key("ctrl+a")
    type_text(path)
    if not path.isascii():
        # xdotool types a character beyond the keyboard map through a keycode it remaps on the fly,
        # and now and then one is lost: typed again until the name box holds the path.
        def name_box():
            return wait_for(lambda: next((a for w in file_dialogs() for a in descendants(w)
                                          if a.getRoleName() == "text" and a.getState().contains(pyatspi.STATE_FOCUSED)),
                                         None), 10, "the file dialog's name box")
        for _ in range(5):
            if text_of(name_box()) == path:
                break
            key("ctrl+a")
            xdo("type", "--delay", 120, "--", path)
        if text_of(name_box()) != path:
            raise Failure("the file dialog's name box holds %r, typed %r" % (text_of(name_box()), path))
    key_twice("Return", 0.1) if twice else key("Return")
    if box_follows:
        wait_for(lambda: not file_dialogs(), 10, "the file dialog to close")
        return
    expect_no_box(app, "the file dialog", lambda: not file_dialogs(), settle=0)
    after_a_close()


def requests(s, app, main, received):
    # KVT Port Control: a control request reaches the tracker and its answer the log.
    dlg = open_tool(app, main, PORT_CONTROL, "KVT Port Control")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    replace_text(control(dlg, 1013), "3")
    replace_text(control(dlg, 1014), "1")
    click(control(dlg, 1015))
    expect_no_box(app, "the Port Control request",
                  lambda: received("&CONTSQ")() and "&CONTSR" in text_of(control(dlg, 1017)))
    tab_reaches_every_button(dlg, 1017)
    escape_closes_only(app, dlg, "KVT Port Control")
    double_click_on_close(app, main, PORT_CONTROL, "KVT Port Control", "KVT Port Control")

    # Report Request.
    dlg = open_tool(app, main, REPORT, "Report Request")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    click(control(dlg, 1092))
    expect_no_box(app, "the Report request",
                  lambda: received("&REPOSQ")() and "&REPOSR" in text_of(control(dlg, 1000)))
    tab_reaches_every_button(dlg, 1000)
    escape_closes_only(app, dlg, "Report Request")

    # History Log: request between two dates, then SAVE to a file.
    dlg = open_tool(app, main, HISTORY, "History Log")
    for cid, value in ((1095, "261212"), (1093, "000000"), (1096, "261213"), (1094, "235959")):
        replace_text(control(dlg, cid), value)
    click(control(dlg, 1051))
    expect_no_box(app, "the History request",
                  lambda: received("&HISTGQ")() and "&HISTGR" in text_of(control(dlg, 1053)))
    saved = os.path.join(s.work, "history.txt")
    click(control(dlg, 1050))
    answer_file_dialog(app, saved)
    expect_no_box(app, "History SAVE", lambda: "&HISTGR" in file_text(saved))
    tab_reaches_every_button(dlg, 1053)
    history_names_and_edits(s, app, dlg)
    click(control(dlg, 1053))
    escape_closes_only(app, dlg, "History Log")


def sat_viewer(s, app, main, received):
    dlg = open_tool(app, main, GPS_TEST, "SAT VIEWER")
    wait_for(lambda: "$GPGSV" in text_of(control(dlg, 1067)) or "GSV" in text_of(control(dlg, 1067)), 10,
             "NMEA sentences in the SAT VIEWER")
    click(control(dlg, 3))  # WARM START
    expect_no_box(app, "WARM START", received("$PORST,W*31"))

    # From the first control, the log, Tab goes round every button and every cell of the grid, and
    # Shift+Tab the other way: the grid is left after its last cell (before its first).
    grid = [a for a in descendants(dlg) if a.getRoleName() == "table"][0].queryTable()
    for back in (False, True):
        stops = tab_reaches_every_button(dlg, 1067, back)
        in_grid = sum(1 for role, _, _ in stops if role == "table")
        if in_grid != grid.nRows * grid.nColumns:
            raise Failure("%s stopped %d times in the grid of %d cells: %r"
                          % ("Shift+Tab" if back else "Tab", in_grid, grid.nRows * grid.nColumns, stops))
    s.screenshot("tarvik_sat_viewer")
    click(control(dlg, 1067))
    escape_closes_only(app, dlg, "SAT VIEWER")
    double_click_on_close(app, main, GPS_TEST, "SAT VIEWER", "Upgrade Flash")


def open_image(app, main, image, size):
    """Upgrade Flash with the codes typed and `image` chosen with Open; returns the dialog."""
    dlg = open_tool(app, main, FLASH, "Upgrade Flash")
    replace_text(control(dlg, 1012), ADMIN)
    replace_text(control(dlg, 1011), "654321")
    click(control(dlg, 1087))  # Open
    answer_file_dialog(app, image)
    shown = "0 / %d bytes" % size
    expect_no_box(app, "Open", lambda: text_of(control(dlg, 1086)) == image and text_of(control(dlg, 1089)) == shown,
                  what="Open to show the file's path and \"%s\"" % shown)
    return dlg


def upgrade_flash(s, app, main):
    """Open picks the image in a file dialog, Start sends it; the tracker's
    rebuilt image is what the file holds."""
    image = os.path.join(s.work, "fw_tier.bin")
    data = bytes((i * 131 + 7) & 0xFF for i in range(2500))
    data = data[:1000] + b"\r\n,\0" + data[1004:]  # a line end, a comma and a zero inside a block
    with open(image, "wb") as f:
        f.write(data)
    progress = 1089
    dlg = open_image(app, main, image, len(data))
    click(control(dlg, 1088))  # Start

    expect_box(app, "Start", "Tarvik", r"^Complete flash upgrade$", 30)
    if text_of(control(dlg, progress)) != "2500 / 2500 bytes":
        raise Failure("the progress shows %r at the end" % text_of(control(dlg, progress)))
    s.screenshot("tarvik_upgrade_flash")
    # Return held over the box: the box goes, and the key's repeats press nothing, though the focus is
    # back on Start.
    hold_key("Return", 1.5)
    expect_no_box(app, "Return held over the completion box", settle=2)

    def upgrade_reports():
        return [l for l in s.output("tracker-sim").splitlines() if l.startswith("upgrade complete")]
    expect_no_box(app, "the upgrade's end", upgrade_reports, 5)
    done = upgrade_reports()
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
    if log.count("recv &UPDASQ") != 1:
        raise Failure("the tracker asked for the file %d times:\n%s" % (log.count("recv &UPDASQ"), log[-600:]))
    flash_name_beyond_latin1(s, app, dlg, data)
    click(control(dlg, 1000))
    escape_closes_only(app, dlg, "Upgrade Flash")


def flash_return_twice_on_start(s, app, main):
    """Return pressed twice 100 ms apart on Start, reached with Tab: one transfer, whose image the tracker
    rebuilds whole, and one success box."""
    image = os.path.join(s.work, "fw_twice.bin")
    data = bytes((i * 197 + i // 1024) & 0xFF for i in range(100000))
    with open(image, "wb") as f:
        f.write(data)
    err_before = s.output("tracker-sim", "err")
    dlg = open_image(app, main, image, len(data))
    click(control(dlg, 1086))  # the focus back in the dialog, then Tab from the path box
    tab_to(dlg, "Start")
    xdo("key", "--delay", 100, "Return", "Return")
    box = expect_box(app, "Return twice on Start", "Tarvik", r"^Complete flash upgrade$", 60)
    s.screenshot("tarvik_flash_return_twice")
    answer_box(app, box, button="OK")
    expect_no_box(app, "the answered success box", settle=3)

    reports = [l for l in s.output("tracker-sim").splitlines() if l.startswith("upgrade complete fw_twice.bin")]
    if reports != ["upgrade complete fw_twice.bin 100000 bytes admin %s device 654321" % ADMIN]:
        raise Failure("after Return twice on Start the simulator reported %r" % reports)
    with open(os.path.join(s.work, "rebuilt.bin"), "rb") as f:
        if f.read() != data:
            raise Failure("after Return twice on Start the tracker's rebuilt image differs from the file")
    err = s.output("tracker-sim", "err")[len(err_before):]
    if "tracker-sim: upgrade:" in err:
        raise Failure("after Return twice on Start the simulator found faults in the frames:\n" + err)
    log = text_of(control(dlg, 1000))
    if log.count("send &UPDASQ (Update ID : 1)") != 1:
        raise Failure("Return twice on Start announced the file %d times:\n%s"
                      % (log.count("send &UPDASQ (Update ID : 1)"), log[-600:]))

    # Open of a file without the image's extension, Return twice in the file dialog: the refusal stays.
    text_file = os.path.join(s.work, "fw.txt")
    with open(text_file, "w") as f:
        f.write("not an image\n")
    click(control(dlg, 1087))  # Open
    answer_file_dialog(app, text_file, box_follows=True, twice=True)
    box = box_stays(app, "Return twice on Open of fw.txt", "Tarvik", r"^Error : Can not Read file extension$")
    s.screenshot("tarvik_flash_bad_extension")
    answer_box(app, box, key_name="Return")
    if text_of(control(dlg, 1086)) != image:
        raise Failure("a refused Open left the path %r; the image was %r" % (text_of(control(dlg, 1086)), image))
    click(control(dlg, 1000))
    escape_closes_only(app, dlg, "Upgrade Flash")


def space_twice_on_launchers(s, app, main):
    """Space pressed twice, 100 ms apart, on a menu button reached with Tab: the first opens the tool
    dialog; the second presses nothing in it (Upgrade Flash's focused CLOSE, or the first field)."""
    for button, title, opens_in_a_field in (("FLASH Downloading\nMenu", "Upgrade Flash", False),
                                            ("KVT Port Control\nMenu", "KVT Port Control", True),
                                            ("View/Setup/Download\nConfiguration\nMenu", "Configuration", True)):
        click(control(main, LOG))
        tab_to(main, button)
        key_twice("space", 0.1)
        step = "Space twice on " + button.replace("\n", " ")
        expect_no_box(app, step, lambda: x_window_shown(title), what="%s to open" % title)
        dlg = window(app, title, exact=True)
        expect_no_box(app, step, settle=1.5)
        if not x_window_shown(title):
            raise Failure("%s: the second Space closed %s" % (step, title))
        first = focused(dlg)
        if opens_in_a_field and (first is None or first.getRoleName() != "text"):
            raise Failure("%s: %s opened with the focus on %s, not in a field" % (step, title, describe(first)))
        if opens_in_a_field and " " in text_of(first):
            raise Failure("%s: the second Space was typed into %s: %r" % (step, describe(first), text_of(first)))
        s.screenshot("tarvik_space_twice_" + title.split()[-1].lower())
        escape_closes_only(app, dlg, title)


def checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def geofence_typed_hemisphere(s, app, dlg, received):
    """A hemisphere typed into its box is kept as typed: SETUP stores a lower-case s, WRITE's field
    check names it, and the tracker gets the s."""
    title = "GEO fencing area setup"
    geo = open_geofence(app, dlg)
    click(control(geo, 1049))  # Activation Number: 1
    key("Home")
    key("Down")
    key("Return")
    expect_no_box(app, "Activation Number 1", lambda: enabled(control(geo, 1054)))
    for cid, value in ((1054, "3735.1000"), (1011, "3730.2000"), (1010, "12659.3000"), (1012, "12650.4000")):
        replace_text(control(geo, cid), value)
    north_south = [a for a in control(geo, 1068) if a is not None and a.getRoleName() == "text"][0]
    replace_text(north_south, "s")
    s.screenshot("tarvik_geofence_typed_hemisphere")
    click(control(geo, 1062))  # SETUP
    expect_no_box(app, "SETUP", lambda: not x_window_shown(title))
    after_a_close()
    click(control(dlg, 1051))  # CONFIGURATION WRITE
    box = expect_box(app, "WRITE with a typed hemisphere", "Tarvik", r"^DownPartNorthSouth Invalid$")
    s.screenshot("tarvik_geofence_check")
    answer_box(app, box, key_name="Return")
    expect_no_box(app, "WRITE with a typed hemisphere", received(",80,0,3735.1000,N,3730.2000,s,12659.3000,E,"))


def open_geofence(app, dlg):
    geofence, title = control(dlg, 1046), "GEO fencing area setup"
    if checked(geofence):  # unchecking opens nothing
        click(geofence)
        expect_no_box(app, "unchecking Geofence Detect Enable", lambda: not checked(control(dlg, 1046)))
    click(control(dlg, 1046))
    expect_no_box(app, "Geofence Detect Enable", lambda: x_window_shown(title))
    return window(app, title, exact=True)


def geofence_double_clicks(s, app, dlg):
    """A double-click on the Geofence dialog's SETUP or CLOSE: the first click closes it; the second, at the
    same spot of the Configuration dialog beneath, presses nothing there (CONFIGURATION WRITE would send
    the configuration, CONFIGURATION READ would replace what the user typed)."""
    record, name, title = os.path.join(s.work, "received.txt"), 1012, "GEO fencing area setup"

    def sent(keyword):
        return sum(1 for line in file_text(record).splitlines() if line.startswith(keyword))
    replace_text(control(dlg, name), "Typed")
    for button, caption, beneath, keyword in ((1062, "SETUP", 1051, "&CONFSQ"), (2, "CLOSE", 1053, "&CONFGQ")):
        geo = open_geofence(app, dlg)
        x, y = centre(control(geo, button))
        under = control(dlg, beneath).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if not (under.x <= x < under.x + under.width and under.y <= y < under.y + under.height):
            raise Failure("Geofence %s no longer lies over control %d of the Configuration dialog: the double-"
                          "click shows nothing" % (caption, beneath))
        before = sent(keyword)
        double_click(control(geo, button), 0.12)
        expect_no_box(app, "a double-click on Geofence " + caption, lambda: not x_window_shown(title), settle=2)
        if sent(keyword) != before:
            raise Failure("a double-click on Geofence %s sent %s to the tracker" % (caption, keyword))
        if text_of(control(dlg, name)) != "Typed":
            raise Failure("a double-click on Geofence %s replaced the typed name with %r"
                          % (caption, text_of(control(dlg, name))))
        after_a_close()


def history_names_and_edits(s, app, dlg):
    """A refused SAVE names the user's folders as they are; once the user has typed into the log,
    SAVE writes what it shows, one byte a character and CR LF a line break."""
    missing = os.path.join(s.work, "иван", "Прошивки", "журнал")
    click(control(dlg, 1050))
    answer_file_dialog(app, missing, box_follows=True)
    box = expect_box(app, "SAVE into a missing folder", "Tarvik",
                     r"^Cannot create the file %s\.txt: No such file or directory$" % re.escape(missing))
    s.screenshot("tarvik_history_save_refused")
    answer_box(app, box, key_name="Return")
    # Return twice, 100 ms apart, on a name in a folder that is not there: the second Return leaves the
    # refusal the first one brought up.
    click(control(dlg, 1050))
    answer_file_dialog(app, "missing/dir/journal", box_follows=True, twice=True)
    box = box_stays(app, "Return twice on a SAVE into a missing folder", "Tarvik",
                    r"^Cannot create the file \S*/missing/dir/journal\.txt: No such file or directory$")
    answer_box(app, box, key_name="Return")
    if os.path.exists(os.path.join(s.work, "missing")):
        raise Failure("a refused SAVE made the folder missing/")

    log = control(dlg, 1053)
    click(log)
    # At the top: the tracker's lines keep coming in at the end, and would land inside the typed text there.
    key("ctrl+Home")
    type_text("typed by hand ")
    for _ in range(5):  # a character beyond the keyboard map may be lost on the way (see answer_file_dialog)
        xdo("type", "--delay", 120, "--", "ж")
        if text_of(log).startswith("typed by hand ж"):
            break
    key("Return")
    folder = os.path.join(s.work, "Прошивки")
    os.mkdir(folder)
    edited = os.path.join(folder, "edited.txt")
    click(control(dlg, 1050))
    answer_file_dialog(app, edited, box_follows=True)
    box = expect_box(app, "SAVE of an edited log", "Tarvik", r"saved as '\?'")
    s.screenshot("tarvik_history_edited_save")
    answer_box(app, box, key_name="Return")
    with open(edited, "rb") as f:
        data = f.read()
    if b"typed by hand ?\r\n" not in data or data.count(b"\n") != data.count(b"\r\n") or b"&HISTGR" not in data:
        raise Failure("the edited log was saved as %r" % data[-300:])


def flash_name_beyond_latin1(s, app, dlg, data):
    """An image whose name the tracker cannot take whole: Open says so, the name goes out one byte a
    character with '?', and the tracker's echo reads the same in the log."""
    image = os.path.join(s.work, "прошивка v2.bin")
    with open(image, "wb") as f:
        f.write(data)
    click(control(dlg, 1087))  # Open
    answer_file_dialog(app, image, box_follows=True)
    box = expect_box(app, "Open of a Cyrillic name", "Tarvik",
                     r'^The file name "прошивка v2\.bin" holds characters the tracker cannot take')
    s.screenshot("tarvik_flash_name_box")
    answer_box(app, box, key_name="Return")
    expect_no_box(app, "Open of a Cyrillic name", lambda: text_of(control(dlg, 1086)) == image)
    click(control(dlg, 1088))  # Start
    box = expect_box(app, "Start", "Tarvik", r"^Complete flash upgrade$", 30)
    s.screenshot("tarvik_flash_name_sent")
    # Return twice over the box: the second one presses nothing, though the focus is back on Start.
    key_twice("Return", 0.08)

    def closed_after_one_upgrade():
        if s.output("tracker-sim").count("upgrade complete ???????? v2.bin") > 1:
            raise Failure("Return twice over the completion box sent the image again")
        return not message_boxes(app)
    wait_for(closed_after_one_upgrade, 10, "the box to close on Return")
    expect_no_box(app, "the second upgrade's end",
                  lambda: "upgrade complete ???????? v2.bin 2500 bytes" in s.output("tracker-sim"), 5, settle=3)
    if s.output("tracker-sim").count("upgrade complete ???????? v2.bin") != 1:
        raise Failure("Return twice over the completion box sent the image again:\n" + s.output("tracker-sim")[-600:])
    after_a_close()
    if ",000015,???????? v2.bin," not in text_of(control(dlg, 1000)):
        raise Failure("the tracker's echo of the name is not in the log:\n" + text_of(control(dlg, 1000))[-600:])
