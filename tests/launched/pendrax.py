"""Pendrax as a user runs it: `Pendrax --flash-dir DIR` (the README's form),
the port asked for in its port dialog and typed by the user, then a tracker
(the TCP simulator) downloading a file."""

import os
import socket
import subprocess

from launched import (BUILD, Failure, application, click, control, descendants, file_text, key, named, replace_text, text_of,
                      wait_exit, wait_for, window)
from tarvik import check_quiet_stderr

PORT_DIALOG = "KVT Zedize Zovorod Izered"
MAIN = "KVT Zedize Zovorod Izered S/W (ver 1.2)"
LOG, DEVICE_ID, ADMIN_CODE, APPLY, CLOSE, PORT_EDIT = 1000, 1011, 1012, 1088, 2, 1008


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run(s):
    flash = os.path.join(s.work, "KVT_FLASH_FILE")
    os.makedirs(flash)
    image = os.path.join(flash, "fw_tier.bin")
    with open(image, "wb") as f:
        f.write(bytes((i * 131 + 7) & 0xFF for i in range(5000)))
    port = free_port()

    server = s.start("Pendrax", [os.path.join(BUILD, "upgrade-server/Pendrax"), "--flash-dir", flash])
    app = application("Pendrax")
    s.app = app
    ask = window(app, PORT_DIALOG, exact=True)
    replace_text(control(ask, PORT_EDIT), str(port))
    key("Return")  # the port dialog's default button
    main = window(app, MAIN)
    wait_for(lambda: "Server is created." in text_of(control(main, LOG)), 10, "\"Server is created.\" in the log")

    replace_text(control(main, ADMIN_CODE), "7654321")
    replace_text(control(main, DEVICE_ID), "000042")
    click(control(main, APPLY))

    tracker = subprocess.run(
        [os.path.join(BUILD, "sim/tcp-tracker-sim"), "--port", str(port), "--file", "fw_tier.bin",
         "--admin", "7654321", "--device", "000042", "--compare", image, "--wait", "20"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if tracker.returncode != 0:
        raise Failure("the tracker's download failed:\n" + tracker.stdout.decode("utf-8", "replace"))
    wait_for(lambda: text_of(control(main, 1089)) == "5000 / 5000 bytes", 10, "\"5000 / 5000 bytes\" shown")

    def complete_box():
        for w in app:
            if w is not None and any(a.getRoleName() == "label" and "Complete flash upgrade" in a.name
                                     for a in descendants(w)):
                return w
        return None
    box = wait_for(complete_box, 10, "the \"Complete flash upgrade\" box")
    s.screenshot("pendrax")
    click(named(box, "push button", "OK"))
    wait_for(lambda: not complete_box(), 10, "the box to close on OK")

    click(control(main, CLOSE))
    code = wait_exit(server, 15, "CLOSE")
    if code != 0:
        raise Failure("Pendrax ended with %d" % code)
    check_quiet_stderr(s.output("Pendrax", "err"))
