"""The launched-program tests' toolbox: a private X server, the programs and
simulators as processes of their own, input as X events (xdotool), and the
accessibility tree (AT-SPI) to find widgets and read them, never to act.

Every process started here is remembered by PID and ended by PID."""

import os
import re
import signal
import subprocess
import tempfile
import time

import pyatspi

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
ARTIFACTS = os.path.join(BUILD, "artifacts")


class Failure(Exception):
    pass


class Session:
    """One X server and the processes of one test run."""

    def __init__(self, name):
        self.name = name
        self.work = tempfile.mkdtemp(prefix="launched-%s-" % name)
        self.procs = []  # (label, Popen, stdout path, stderr path)
        self.xvfb = None
        self.env = None

    # --- processes -------------------------------------------------------
    def start_x(self):
        number = None
        for n in own_display_numbers():
            if not display_taken(n) and self.start_xvfb(n):
                number = n
                break
        if number is None:
            raise Failure("Xvfb did not start")
        runtime = os.path.join(self.work, "xdg-runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": ":%d" % number,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "XDG_RUNTIME_DIR": runtime,
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        # The accessibility bus is up before any program asks for it.
        pyatspi.Registry.getDesktop(0)

    def start_xvfb(self, n):
        """Xvfb serving display n; False when another server has it."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", ":%d" % n, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            ready = pipe.readline().strip()  # written once it serves; nothing when it gave up
        if ready:
            return True
        stop_pid(self.xvfb)
        self.xvfb = None
        return False

    def start(self, label, argv, cwd=None):
        out = os.path.join(self.work, label + ".out")
        err = os.path.join(self.work, label + ".err")
        proc = subprocess.Popen(argv, cwd=cwd or self.work, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=open(out, "wb"), stderr=open(err, "wb"))
        self.procs.append((label, proc, out, err))
        return proc

    def output(self, label, which="out"):
        for name, _, out, err in self.procs:
            if name == label:
                with open(out if which == "out" else err, "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def first_line(self, label, timeout=10):
        return wait_for(lambda: (self.output(label).split("\n")[0].strip()
                                 if "\n" in self.output(label) else None), timeout,
                        "%s printed nothing" % label)

    def stop_all(self):
        for label, proc, _, _ in reversed(self.procs):
            stop_pid(proc)
        if self.xvfb:
            stop_pid(self.xvfb)

    # --- failure report --------------------------------------------------
    def report(self, what, window_text=""):
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "launched_%s_failure.png" % self.name)
        try:
            subprocess.run(["import", "-window", "root", shot], env=self.env, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except Exception:
            shot = "(no screenshot)"
        print("FAILED %s: %s" % (self.name, what))
        if window_text:
            print("--- what the windows showed ---\n" + window_text)
        for label, _, out, err in self.procs:
            for path in (out, err):
                text = open(path, "rb").read().decode("utf-8", "replace")[-1500:]
                if text.strip():
                    print("--- %s (%s) ---\n%s" % (label, os.path.basename(path), text))
        print("screenshot: " + shot)

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, "launched_%s.png" % name)
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path


def own_display_numbers():
    """Display numbers of this run's own: with -displayfd alone every server
    starts at the first free number, and servers that start and stop there at
    once remove each other's socket. The C++ tests take theirs from 1000 up."""
    first = 100 + (os.getpid() % 45) * 20
    return range(first, first + 20)


def display_taken(n):
    return os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n)


def stop_pid(proc, grace=5):
    if proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    except ProcessLookupError:
        pass


def expect_ignores_file_size_signal(proc, label):
    """A write past a file-size limit must fail with its reason, not end the program in the middle of a
    save: SIGXFSZ is in the SigIgn mask of its /proc/PID/status. (Popen starts it with the signal at its
    default, as a shell does.)"""
    with open("/proc/%d/status" % proc.pid) as f:
        ignored = [line.split()[1] for line in f if line.startswith("SigIgn:")]
    if not ignored or not int(ignored[0], 16) & (1 << (signal.SIGXFSZ - 1)):
        raise Failure("%s does not ignore SIGXFSZ (SigIgn %s)" % (label, ignored[0] if ignored else "missing"))


def wait_for(pred, timeout, what):
    """Polls pred until it returns something true; fails with `what` after timeout."""
    until = time.monotonic() + timeout
    while True:
        try:
            value = pred()
        except (LookupError, RuntimeError):
            value = None
        if value:
            return value
        if time.monotonic() > until:
            raise Failure("timed out: " + what)
        time.sleep(0.05)


# --- input: X events only --------------------------------------------------
# What presses a key or a mouse button; the rest of xdotool's commands only look or move.
PRESSES = ("key", "keydown", "click", "mousedown", "type")


def xdo(*args):
    if args and args[0] in PRESSES:
        after_a_show()
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def click_at(x, y):
    xdo("mousemove", "--sync", x, y)
    time.sleep(0.05)
    xdo("click", 1)
    time.sleep(0.1)


def key(*names):
    xdo("key", "--delay", 40, *names)
    time.sleep(0.1)


def key_twice(name, gap):
    """The same key pressed twice, `gap` seconds from one press to the next: a double press."""
    xdo("key", "--delay", int(gap * 1000), name, name)
    time.sleep(0.1)


def double_click(acc, gap):
    """Two clicks at the centre of `acc`, `gap` seconds apart: a double-click."""
    x, y = centre(acc)
    xdo("mousemove", "--sync", x, y)
    time.sleep(0.05)
    xdo("click", "--repeat", 2, "--delay", int(gap * 1000), 1)
    time.sleep(0.1)


# For half a second after a box or dialog closes, the windows beneath take no click and none of the keys
# that act: the second half of a double press aimed at the box. A person's next action comes later, and so
# does a test's.
CLOSE_HOLD = 0.5


def after_a_close():
    time.sleep(CLOSE_HOLD + 0.1)


# For half a second after a box or dialog is shown, it takes no click and none of the keys that act: a press
# meant for what was there before. A person reads the new window first; a test's first press waits as long,
# counted from when the test first saw the window (never before it showed).
SHOW_HOLD = 0.5
_last_seen = [0.0]


def seen_shown(acc=None):
    """Notes that a box or dialog has just been seen showing; returns `acc`."""
    _last_seen[0] = time.monotonic()
    return acc


def after_a_show():
    wait = _last_seen[0] + SHOW_HOLD + 0.1 - time.monotonic()
    if wait > 0:
        time.sleep(wait)


def type_text(text):
    xdo("type", "--delay", 15, "--", text)
    time.sleep(0.1)


# --- the accessibility tree: finding and reading only -------------------------
def application(name, timeout=60):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        return None
    return wait_for(find, timeout, "application %s on the accessibility bus" % name)


def application_of(name, proc, timeout=60):
    """This process's application on the accessibility bus. One of the same name
    that ended may stay listed for a while, and asking it anything then fails."""
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.name == name and app.get_process_id() == proc.pid:
                    return app
            except RuntimeError:
                continue
        return None
    return wait_for(find, timeout, "%s (pid %d) on the accessibility bus" % (name, proc.pid))


def windows(app):
    return [w for w in app if w is not None]


def find_window(app, title, exact=False):
    """The showing window with this title (or one holding it), or None."""
    for w in windows(app):
        if (w.name == title) if exact else (title in w.name):
            if w.getState().contains(pyatspi.STATE_SHOWING):
                return w
    return None


def window(app, title, timeout=30, exact=False):
    return seen_shown(wait_for(lambda: find_window(app, title, exact), timeout, "window %r" % title))


def x_window_shown(title):
    """True while a mapped X window has exactly this title (what the X server shows)."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re_escape(title)],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return bool(r.stdout.strip())


def re_escape(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\/" else c for c in text)


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


# A busy program's accessibility tree can come back short for a moment: a control is looked for again
# for a while before it counts as missing.
LOOKUP_RETRY = 3


def first_in(win, match, what):
    until = time.monotonic() + LOOKUP_RETRY
    while True:
        for acc in descendants(win):
            if match(acc):
                return acc
        if time.monotonic() > until:
            raise LookupError("%s in %r" % (what, win.name))
        time.sleep(0.1)


def control(win, cid):
    """The control with the dialog control id `cid` (its accessible description)."""
    wanted = "id%d" % cid
    return first_in(win, lambda acc: acc.description == wanted, "control %d" % cid)


def named(win, role, name):
    return first_in(win, lambda acc: acc.getRoleName() == role and acc.name.replace("\n", " ") == name,
                    "%s %r" % (role, name))


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if e.width <= 0 or e.height <= 0:
        raise Failure("%s %r has no place on the screen" % (acc.getRoleName(), acc.name))
    return e.x + e.width // 2, e.y + e.height // 2


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return acc.name


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def click(acc):
    x, y = centre(acc)
    click_at(x, y)


def replace_text(acc, text):
    """Clicks into an edit, selects all and types `text` over it."""
    click(acc)
    key("ctrl+a")
    type_text(text)


def dump(app):
    """The texts of every window, for a failure report."""
    lines = []
    try:
        for w in windows(app):
            lines.append("[%s] %s" % (w.getRoleName(), w.name))
            for acc in descendants(w):
                role = acc.getRoleName()
                if role in ("text", "label", "push button", "list item", "combo box", "table cell"):
                    value = text_of(acc) if role == "text" else acc.name
                    if value:
                        lines.append("  %s %s: %s" % (role, acc.description, value[-300:]))
    except Exception as e:  # the program may be gone
        lines.append("(tree unreadable: %s)" % e)
    return "\n".join(lines)


def file_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def close_box(title):
    """What a window manager does for a click on the title bar's close box:
    sends the window WM_DELETE_WINDOW (Xvfb runs no window manager)."""
    import ctypes
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re_escape(title)],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ids = r.stdout.split()
    if not ids:
        raise Failure("no window %r to close" % title)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise Failure("cannot open the X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(ids[0])
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(ids[0]), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    time.sleep(0.2)


# --- message boxes: each one read before it is answered ------------------------
# A step names the boxes it expects, in order, and fails on any other with its title and text:
#   box = expect_box(app, step, "Title", r"text regex")   waits for that box; reads it, leaves it open
#   answer_box(app, box, "OK") or answer_box(app, box, key_name="Return")   answers by X input, waits for it to go
#   expect_boxes(app, step, [("Title", r"text regex", "OK"), ...], until=effect)   both, then expect_no_box
#   expect_no_box(app, step, until=effect)   no box until effect() holds, nor BOX_SETTLE s after
#   expect_exit(app, proc, step)   no box until the process ends; returns its exit code
# `effect` is what shows the program took the step (a status text, a simulator record). A box raised
# by the handler that shows the effect is already up when the effect can be read (the box's event
# loop answers the read); the settle is for work that handler posts on, which runs in milliseconds,
# so a box that comes late still fails the step that caused it.
BOX_SETTLE = 0.5


def message_boxes(app):
    """The message boxes showing (QMessageBox is an alert on the accessibility bus)."""
    try:
        return [w for w in windows(app)
                if w.getRoleName() == "alert" and w.getState().contains(pyatspi.STATE_SHOWING)]
    except Exception:  # the program is gone: it shows no box
        return []


def box_title(box):
    """The title the X server shows: a box with no caption of its own is named after its text on the
    accessibility bus but shows the program's name."""
    e = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
    for wid in found:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout.decode()
        g = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        if (g.get("X"), g.get("Y"), g.get("WIDTH"), g.get("HEIGHT")) == tuple(map(str, (e.x, e.y, e.width, e.height))):
            return subprocess.run(["xdotool", "getwindowname", wid], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace").rstrip("\n")
    return box.name


def box_text(box):
    return "\n".join(a.name.strip() for a in descendants(box) if a.getRoleName() == "label" and a.name.strip())


def describe_box(box):
    return "[%s] %r" % (box_title(box), box_text(box))


def expect_box(app, step, title, pattern, timeout=10):
    def arrived():
        shown = message_boxes(app)
        for box in shown:
            if box_title(box) != title or not re.search(pattern, box_text(box), re.S):
                raise Failure("%s: unexpected box %s; expected [%s] matching %r"
                              % (step, describe_box(box), title, pattern))
        return shown[0] if shown else None
    return seen_shown(wait_for(arrived, timeout, "%s: the box [%s] matching %r" % (step, title, pattern)))


def answer_box(app, box, button=None, key_name=None):
    seen = describe_box(box)
    if key_name:
        key(key_name)
    else:
        click(named(box, "push button", button))
    wait_for(lambda: all(describe_box(b) != seen for b in message_boxes(app)), 10,
             "the box %s to close" % seen)
    after_a_close()


def box_stays(app, step, title, pattern, settle=1.5):
    """The box a double press brought up with its first half: it comes, and the second half, sent with the
    first, leaves it up (a press it took would close it within the settle). Returns it, read and open."""
    box = expect_box(app, step, title, pattern)
    seen = describe_box(box)
    end = time.monotonic() + settle
    while time.monotonic() < end:
        if seen not in [describe_box(b) for b in message_boxes(app)]:
            raise Failure("%s: the box %s closed unanswered" % (step, seen))
        time.sleep(0.05)
    return box


def expect_no_box(app, step, until=None, timeout=10, settle=BOX_SETTLE, what=None):
    def no_box():
        for box in message_boxes(app):
            raise Failure("%s: unexpected box %s" % (step, describe_box(box)))
    if until is not None:
        wait_for(lambda: no_box() or until(), timeout, what or "%s to take effect" % step)
    end = time.monotonic() + settle
    while time.monotonic() < end:
        no_box()
        time.sleep(0.05)


def expect_boxes(app, step, expected, until=None, timeout=10):
    for title, pattern, button in expected:
        answer_box(app, expect_box(app, step, title, pattern, timeout), button)
    expect_no_box(app, step, until, timeout)


def expect_exit(app, proc, step, timeout=15):
    expect_no_box(app, step, lambda: proc.poll() is not None, timeout, settle=0,
                  what="%s: the process to end" % step)
    return proc.returncode


# --- the keyboard: where the focus is and where Tab takes it --------------------
def hold_key(name, seconds):
    """Holds a key down as a hand does: the X server repeats it (Xvfb: after 660 ms, 25 times a second),
    which Qt sees as release+press pairs with one time stamp."""
    xdo("keydown", name)
    time.sleep(seconds)
    xdo("keyup", name)
    time.sleep(0.1)


def focused(win):
    """The control of `win` that has the keyboard focus, or None (a table cell or list item keeps its
    focused state after the focus left its table or list: the table or list itself is the control)."""
    for acc in descendants(win):
        if acc.getRoleName() not in ("table cell", "list item") and acc.getState().contains(pyatspi.STATE_FOCUSED):
            return acc
    return None


def describe(acc):
    return "(nothing)" if acc is None else "%s %s %r" % (acc.getRoleName(), acc.description, acc.name)


def tab_round(win, back=False, limit=90):
    """Presses Tab (Shift+Tab with back) from the focused control until the focus is back on it; returns
    the stops on the way as (role, description, name), one per press, the last being the start."""
    def stop_of(acc):
        return None if acc is None else (acc.getRoleName(), acc.description, acc.name)
    start = stop_of(focused(win))
    if start is None:
        raise Failure("no control of %r has the focus" % win.name)
    stops = []
    while len(stops) < limit:
        key("shift+Tab" if back else "Tab")
        stops.append(stop_of(focused(win)))
        if stops[-1] == start:
            return stops
    raise Failure("%s from %s never came back to it in %d presses; the last stops: %r"
                  % ("Shift+Tab" if back else "Tab", start, limit, stops[-5:]))


def tab_to(win, name, limit=30):
    """Presses Tab until the control named `name` has the focus; fails when Tab does not reach it."""
    for press in range(limit + 1):
        acc = focused(win)
        if acc is not None and acc.name == name:
            return acc
        if press < limit:
            key("Tab")
    raise Failure("Tab does not reach %r in %r; the focus is on %s" % (name, win.name, describe(focused(win))))
