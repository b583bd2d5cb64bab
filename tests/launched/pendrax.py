"""Pendrax as a user runs it: `Pendrax --flash-dir DIR` (the README's form),
the port asked for in its port dialog and typed by the user, then a tracker
(the TCP simulator) downloading a file."""

import os
import re
import socket
import subprocess
import time

from launched import (BUILD, Failure, answer_box, application_of, box_stays, box_text, box_title, click, control,
                      describe_box, expect_box, expect_exit, expect_ignores_file_size_signal, expect_no_box,
                      find_window, key, key_twice, message_boxes, replace_text, seen_shown, stop_pid, text_of,
                      wait_for, window, xdo)
from tarvik import check_quiet_stderr

PORT_DIALOG = "KVT Zedize Zovorod Izered"
MAIN = "KVT Zedize Zovorod Izered S/W (ver 1.2)"
LOG, DEVICE_ID, ADMIN_CODE, APPLY, CLOSE, PORT_EDIT = 1000, 1011, 1012, 1088, 2, 1008


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


NO_REPLY = r"^Flash Upgrade Failed : there is not responsed data$"
COMPLETE = r"^Complete flash upgrade$"


def request_line(admin, device, name):
    body = "&UPDASQ,%s,%s,1,%06d,%s" % (admin, device, len(name), name)
    xor = 0
    for b in body.encode():
        xor ^= b
    return (body + ",%02X\r\n" % xor).encode()


def silent_tracker(port, admin, device, name):
    """A tracker that asks for `name`, reads frames 2 and 3 and then says nothing."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=20)
    conn.sendall(request_line(admin, device, name))
    got = b""
    while got.count(b"\r\n") < 2:
        chunk = conn.recv(4096)
        if not chunk:
            raise Failure("the server closed the connection before frames 2 and 3; got %r" % got)
        got += chunk
    if b",2,000001,A," not in got or b",3," not in got:
        raise Failure("frames 2 and 3 expected, got %r" % got)
    return conn


def expect_shown_boxes(app, step, expected, timeout):
    """Waits until the boxes showing are exactly `expected` [(title, regex)], in any order; fails on
    a box that is none of them."""
    def match(box):
        return next((i for i, (title, pattern) in enumerate(expected)
                     if box_title(box) == title and re.search(pattern, box_text(box), re.S)), None)

    def arrived():
        shown = message_boxes(app)
        found = {}
        for box in shown:
            i = match(box)
            if i is None:
                raise Failure("%s: unexpected box %s" % (step, describe_box(box)))
            found[i] = box
        return [found[i] for i in range(len(expected))] if len(found) == len(expected) else None
    return seen_shown(wait_for(arrived, timeout, "%s: the boxes %r" % (step, expected)))


def download(port, image, name):
    tracker = subprocess.run(
        [os.path.join(BUILD, "sim/tcp-tracker-sim"), "--port", str(port), "--file", name,
         "--admin", "7654321", "--device", "000042", "--compare", image, "--wait", "20"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if tracker.returncode != 0:
        raise Failure("the tracker's download failed:\n" + tracker.stdout.decode("utf-8", "replace"))


def run(s):
    flash = os.path.join(s.work, "KVT_FLASH_FILE")
    os.makedirs(flash)
    image = os.path.join(flash, "fw_tier.bin")
    with open(image, "wb") as f:
        f.write(bytes((i * 131 + 7) & 0xFF for i in range(5000)))
    port = free_port()

    refused_port(s)

    server = s.start("Pendrax", [os.path.join(BUILD, "upgrade-server/Pendrax"), "--flash-dir", flash])
    app = app_of(server)
    s.app = app
    expect_ignores_file_size_signal(server, "Pendrax")
    ask = window(app, PORT_DIALOG, exact=True)
    # A port another program listens on, and Return twice: the second Return leaves the refusal the first
    # brought up; answered, the port dialog asks again.
    with socket.create_server(("", 0)) as busy:
        taken = busy.getsockname()[1]
        replace_text(control(ask, PORT_EDIT), str(taken))
        key_twice("Return", 0.1)
        box = box_stays(app, "Return twice on a port in use", "Pendrax",
                        r"^The server cannot listen on port %d: \S" % taken)
        s.screenshot("pendrax_port_in_use")
        answer_box(app, box, key_name="Return")
    ask = window(app, PORT_DIALOG, exact=True)
    replace_text(control(ask, PORT_EDIT), str(port))
    key("Return")  # the port dialog's default button
    expect_no_box(app, "the port dialog", lambda: "Server is created." in text_of(control(find_window(app, MAIN), LOG)),
                  what="\"Server is created.\" in the log")
    main = window(app, MAIN)

    replace_text(control(main, ADMIN_CODE), "7654321")
    replace_text(control(main, DEVICE_ID), "000042")
    click(control(main, APPLY))
    expect_no_box(app, "APPLY")

    download(port, image, "fw_tier.bin")
    box = expect_box(app, "the download", "Pendrax", COMPLETE)
    wait_for(lambda: text_of(control(main, 1089)) == "5000 / 5000 bytes", 10, "\"5000 / 5000 bytes\" shown")
    s.screenshot("pendrax")
    answer_box(app, box, "OK")
    expect_no_box(app, "OK on the download's box")

    # A tracker falls silent after frame 3: the failure box comes after the 15 s reply time-out,
    # and stays while another tracker downloads the file.
    silent = silent_tracker(port, "7654321", "000042", "fw_tier.bin")
    try:
        expect_box(app, "the silent tracker", "Pendrax", NO_REPLY, timeout=25)
        download(port, image, "fw_tier.bin")
        boxes = expect_shown_boxes(app, "the download after the failure",
                                   [("Pendrax", NO_REPLY), ("Pendrax", COMPLETE)], timeout=10)
    finally:
        silent.close()
    wait_for(lambda: text_of(control(main, 1089)) == "5000 / 5000 bytes", 10, "\"5000 / 5000 bytes\" shown")
    s.screenshot("pendrax_boxes_stay")
    # The later box lies on top of the earlier one: it is answered first.
    answer_box(app, boxes[1], "OK")
    answer_box(app, expect_box(app, "OK on the completion box", "Pendrax", NO_REPLY), "OK")
    expect_no_box(app, "OK on the failure box")

    notice_while_typing(s, app, main, port, image)

    click(control(main, CLOSE))
    code = expect_exit(app, server, "CLOSE")
    if code != 0:
        raise Failure("Pendrax ended with %d" % code)
    check_quiet_stderr(s.output("Pendrax", "err"))


def start_window_manager(s):
    """openbox on the session's display, managing its windows once it has said so on the root window."""
    wm = s.start("openbox", ["openbox", "--sm-disable"])

    def managing():
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=s.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        return b"window id" in r.stdout
    wait_for(managing, 20, "openbox to manage the display")
    return wm


def notice_while_typing(s, app, main, port, image):
    """Under a window manager, a tracker's download ends while the user types `a b ` into Admin Code:
    the notice box comes up without taking the keyboard, the whole typing lands in the field, and the box
    stays until the user turns to it."""
    wm = start_window_manager(s)
    admin = control(main, ADMIN_CODE)
    click(admin)
    key("ctrl+a")

    def notice_box():
        # Read by its text: the title box_title matches by geometry, which the window manager's frame moves.
        shown = message_boxes(app)
        for box in shown:
            if not re.search(COMPLETE, box_text(box)):
                raise Failure("the download while typing: unexpected box %r" % box_text(box))
        return shown[0] if shown else None
    tracker = subprocess.Popen(
        [os.path.join(BUILD, "sim/tcp-tracker-sim"), "--port", str(port), "--file", "fw_tier.bin",
         "--admin", "7654321", "--device", "000042", "--compare", image, "--wait", "20"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        box = wait_for(notice_box, 60, "the download's box")
        # Typed on as the box comes up: the last space comes well after the box's first half second.
        xdo("type", "--delay", 300, "--", "a b ")
        out = tracker.communicate(timeout=60)[0]
    finally:
        stop_pid(tracker)
    if tracker.returncode != 0:
        raise Failure("the tracker's download failed:\n" + out.decode("utf-8", "replace"))
    end = time.monotonic() + 1.5
    while time.monotonic() < end:
        if notice_box() is None:
            raise Failure("the download's box closed unanswered while the user typed into Admin Code")
        time.sleep(0.05)
    if text_of(admin) != "a b ":
        raise Failure("typed `a b ` as the box came up; Admin Code reads %r" % text_of(admin))
    s.screenshot("pendrax_notice_while_typing")
    answer_box(app, box, "OK")
    expect_no_box(app, "OK on the download's box")
    replace_text(admin, "7654321")
    stop_pid(wm)


def app_of(proc):
    """This Pendrax on the accessibility bus (not one that ended before it)."""
    return application_of("Pendrax", proc)


def refused_port(s):
    """`Pendrax --port 0` from a terminal: the problem and the usage line are on stderr while its box is
    still up (a user at a terminal is not left waiting for OK), and OK ends it with status 2."""
    refused = s.start("Pendrax-refused", [os.path.join(BUILD, "upgrade-server/Pendrax"), "--port", "0"])
    app = app_of(refused)
    s.app = app
    problem = "The port number must be a number from 1 to 65535."
    box = expect_box(app, "Pendrax --port 0", "Pendrax", "^" + re.escape(problem) + "$")
    told = "Pendrax: %s\nusage: Pendrax [--flash-dir DIR] [--port N]\n" % problem
    if told not in s.output("Pendrax-refused", "err"):
        raise Failure("with its box up, Pendrax --port 0 has told on stderr only %r"
                      % s.output("Pendrax-refused", "err"))
    s.screenshot("pendrax_refused_port")
    answer_box(app, box, "OK")
    code = expect_exit(app, refused, "OK on the refusal")
    if code != 2:
        raise Failure("Pendrax --port 0 ended with %d" % code)
