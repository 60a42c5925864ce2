#!/usr/bin/env python3
"""End-to-end tests of the fillmeter window, driven the way a person uses it.

Each run gets X servers of its own: one with a window manager (openbox, when installed) for
the tests that click and type, so that focus behaves as for users, and a bare one for the
tests that need the window exactly where the program put it. The program is started with
DISPLAY set and no application arguments, its window is found by its title, and xdotool
moves the pointer, clicks and types. What is checked is what a person would see: the
console echo (the window prints every result it shows), pixels read back from the window,
the PNG and CSV files, and the exit code. Each step waits for what it then looks at (the
echo, the pixels of the part it checks), not for a fixed time. The window manager's close
is the WM_PROTOCOLS / WM_DELETE_WINDOW client message, sent as a window manager sends it.

With --target win64 the same tests drive the Windows build under Wine (--wine names the
wrapper); its text-mode CR LF line ends are folded to LF first. The Windows runs get a
copy of the project's Wine prefix with a Wine server of their own: the first program a Wine
server runs fixes the size of its desktop, and keyboard state belongs to the server, so
neither may be shared with other tests.
"""

import argparse
import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

ARGS = None
TITLE = "fillmeter - tray_shell"
LOG_HEADER = "timestamp,app,event,disk_read_sectors,disk_write_sectors"

# Where the form's controls are, in window coordinates.
WIDTH_ENTRY = (400, 28)
CHECK_BOX = (154, 103)
LIST_BUTTON = (95, 157)
SELFTEST_BUTTON = (270, 157)
MOCK_BUTTON = (475, 157)
STATUS_STRIP = (20, 186, 740, 208)  # left, top, right, bottom (exclusive)
SUMMARY_STRIP = (20, 520, 740, 542)

# Colours of the window without a theme.
WHITE = (255, 255, 255)
ENTRY_BORDER = (60, 60, 60)
FOCUS_FRAME = (60, 120, 200)
TEXT = (20, 20, 20)

# Each theme's window background and control surface.
THEMES = {
    "github-dark": ("0d1117", "161b22"),
    "one-dark": ("282c34", "21252b"),
    "dracula": ("282a36", "343746"),
    "monokai": ("272822", "3e3d31"),
    "tokyo-night": ("1a1b26", "24283b"),
    "catppuccin-mocha": ("1e1e2e", "313244"),
    "nord": ("2e3440", "3b4252"),
    "solarized-dark": ("002b36", "073642"),
    "gruvbox-dark": ("282828", "3c3836"),
    "github-light": ("ffffff", "f6f8fa"),
    "catppuccin-latte": ("eff1f5", "e6e9ef"),
    "solarized-light": ("fdf6e3", "eee8d5"),
}


def rgb(hexstr):
    return tuple(int(hexstr[i:i + 2], 16) for i in (0, 2, 4))


class Image:
    """Pixels of a window rectangle, read with XGetImage (exact at depth 24)."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rows = [[tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
                     for y in range(height)]

    def at(self, x, y):
        return self.rows[y][x]


class XServer(xserver.Server):
    """An X server of the tests', for the build under test: under Wine with a Wine prefix
    of its own."""

    def __init__(self, window_manager):
        super().__init__("1280x1024x24", window_manager,
                         ARGS.wine if ARGS.target == "win64" else None)

    def env(self, extra=None):
        env = super().env()
        # Under a leak checker, the fonts that stay loaded until exit are not leaks.
        lsan = env.get("LSAN_OPTIONS", "")
        if "suppressions=" not in lsan:
            supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")
            env["LSAN_OPTIONS"] = ":".join(o for o in (lsan, "suppressions=" + supp) if o)
        env.update(extra or {})
        return env

    def grab(self, window, x=0, y=0, w=None, h=None):
        if w is None or h is None:
            a = self.attributes(window)
            w, h = a.width - x, a.height - y
        return Image(w, h, self.rgb(window, x, y, w, h))

    def pixel(self, window, x, y):
        return self.grab(window, x, y, 1, 1).at(0, 0)

    def uncover(self, window):
        """Lays another window over the window's whole area, then takes it away, so that
        the server asks the window to repaint what it hid."""
        x, y = self.root_position(window)
        a = self.attributes(window)
        cover = self.cover(x, y, a.width, a.height)
        self.x.XDestroyWindow(self.dpy, cover)
        self.x.XSync(self.dpy, 0)

    def watch_maps(self):
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy),
                            xserver.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)

    def count_maps(self):
        self.x.XSync(self.dpy, 0)
        n = 0
        ev = xserver.XEvent()
        while self.x.XPending(self.dpy) > 0:
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))
            if ev.type == xserver.MAP_NOTIFY:
                n += 1
        return n


DESKTOP = None  # with a window manager
BARE = None  # without one
# The tests that look only at what the program draws and writes: the bare server for the
# native build; the desktop for the Windows build, because a Wine window that goes away
# without a window manager waits for one first.
PLAIN = None


def fold(data):
    text = data.decode("utf-8", "replace")
    return text.replace("\r\n", "\n") if ARGS.target == "win64" else text


def command(args):
    if ARGS.target == "win64":
        return [ARGS.wine, ARGS.exe] + list(args)
    return [ARGS.exe] + list(args)


def console(args):
    """The same program on the console, for the output the window must echo."""
    env = DESKTOP.env()
    env.pop("DISPLAY", None)
    p = subprocess.run(command(args), env=env, capture_output=True, timeout=60)
    return fold(p.stdout), fold(p.stderr), p.returncode


def drawn(server, window, strip, what, unlike=None, timeout=20):
    """Waits until a strip of the window (left, top, right, bottom; exclusive) holds a
    finished drawing: more than one colour, other than the RGB bytes unlike, the same in two
    reads in a row (a frame is drawn by many requests). Returns its RGB bytes."""
    l, t, r, b = strip
    last = [None]

    def done():
        now = server.rgb(window, l, t, r - l, b - t)
        steady, last[0] = now == last[0], now
        return now if steady and now != unlike and now != now[:3] * (len(now) // 3) else None

    return xserver.wait_until(done, timeout, what)


def wait_first_frame(server, window):
    """Waits for the window's first frame: text in the lowest strip of the form that the
    window holds, the summary, which a frame draws last, or else the status."""
    a = server.attributes(window)
    l, t, r, b = SUMMARY_STRIP if a.height >= SUMMARY_STRIP[3] else STATUS_STRIP
    drawn(server, window, (l, t, min(r, a.width), b), "the window's first frame")


class App:
    """One run of the program on a server, with its console output collected as it comes."""

    def __init__(self, server, args=(), env=None, cwd=None):
        self.server = server
        self.started = time.monotonic()
        self.proc = subprocess.Popen(command(args), env=server.env(env), cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.closed = 0  # pipes at their end
        self.arrived = threading.Condition()
        self.readers = [threading.Thread(target=self.read, args=(self.proc.stdout, "out")),
                        threading.Thread(target=self.read, args=(self.proc.stderr, "err"))]
        for t in self.readers:
            t.daemon = True
            t.start()
        self.window = None

    def read(self, stream, name):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            with self.arrived:
                if chunk:
                    setattr(self, name, getattr(self, name) + chunk)
                else:
                    self.closed += 1
                self.arrived.notify_all()
            if not chunk:
                return

    def stdout(self):
        with self.arrived:
            return fold(self.out)

    def stderr(self):
        with self.arrived:
            return fold(self.err)

    def wait_for(self, predicate, timeout=20):
        """Waits until predicate(stdout, stderr) holds or both pipes have closed; returns
        what it returned last."""
        with self.arrived:
            self.arrived.wait_for(lambda: self.closed == 2 or
                                  predicate(fold(self.out), fold(self.err)), timeout)
            return predicate(fold(self.out), fold(self.err))

    def wait_output(self, text, timeout=20, after=0):
        """Waits until text appears in standard output at or after offset after."""
        return self.wait_for(lambda out, err: out.find(text, after) >= 0, timeout)

    def find_window(self, timeout=20):
        self.window = self.server.find_window(TITLE, self.proc, timeout,
                                              detail=lambda: ", stderr %r" % self.stderr())
        return self.window

    def ready(self):
        """Waits for the window and its first frame (after the launch echo)."""
        self.find_window()
        assert self.wait_output("(width 20)\n"), self.stdout()
        wait_first_frame(self.server, self.window)

    def drawn(self, strip, what, unlike=None):
        return drawn(self.server, self.window, strip, what, unlike)

    def strip(self, strip):
        """The RGB bytes of a strip of the window, to tell its next drawing from."""
        l, t, r, b = strip
        return self.server.rgb(self.window, l, t, r - l, b - t)

    def click(self, pos, button=1):
        self.server.xdotool("mousemove", "--window", self.window, pos[0], pos[1], "click",
                            button)

    def type(self, text):
        self.server.xdotool("type", "--delay", 30, text)

    def key(self, name):
        self.server.xdotool("key", name)

    def grab(self, *rect):
        return self.server.grab(self.window, *rect)

    def close(self):
        self.server.send_delete(self.window)

    def wait(self, timeout=20):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("program did not end")
        for t in self.readers:
            t.join(5)
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for t in self.readers:
            t.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


def ink_columns(image, background):
    """Leftmost and rightmost column holding a pixel other than the background."""
    cols = [x for x in range(image.width)
            if any(image.at(x, y) != background for y in range(image.height))]
    return (cols[0], cols[-1]) if cols else None


def status_ink(app, background=WHITE):
    l, t, r, b = STATUS_STRIP
    return ink_columns(app.grab(l, t, r - l, b - t), background)


def count_near(image, colour, tolerance=40):
    return sum(1 for row in image.rows for p in row
               if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)))


def report_shape(text):
    """Header and mount points of a report: what does not move while the test runs."""
    lines = text.splitlines()
    return lines[0], [l.split()[0] for l in lines[1:] if l.strip()]


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos = 8
    idat = b""
    width = height = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "bad CRC in " + kind.decode()
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    assert len(raw) == height * stride
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "filter type"
        rows.append([tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)])
    return width, height, rows


def diskstats_totals():
    r = w = 0
    try:
        with open("/proc/diskstats") as f:
            for line in f:
                p = line.split()
                if len(p) >= 10:
                    r += int(p[5])
                    w += int(p[9])
    except OSError:
        pass
    return r, w


def read_log(path):
    with open(path, newline="") as f:
        return f.read().replace("\r\n", "\n").splitlines()


class WindowTests(unittest.TestCase):
    """The form, clicked and typed into on a desktop with a window manager."""

    def setUp(self):
        self.app = App(DESKTOP)
        self.app.ready()

    def tearDown(self):
        self.app.kill()

    def list_echo(self, mark, want):
        """The report echoed after offset mark, once it has as many lines as want."""
        def report(out):
            start = out.find("MOUNT", mark)
            return out[start:] if start >= 0 else ""

        lines = len(want.splitlines())
        self.app.wait_for(lambda out, err: report(out).count("\n") >= lines)
        return report(self.app.stdout())

    def checked(self):
        box = (CHECK_BOX[0] - 6, CHECK_BOX[1] - 6, 13, 13)
        return count_near(self.app.grab(*box), TEXT) > 10

    def wait_checked(self, checked):
        xserver.wait_until(lambda: self.checked() == checked, 10,
                           "the check box %s" % ("checked" if checked else "unchecked"))

    def test_list_with_defaults_then_close(self):
        app = self.app
        self.assertEqual(DESKTOP.xdotool("getwindowname", app.window).strip(), TITLE)
        a = DESKTOP.attributes(app.window)
        self.assertEqual((a.width, a.height), (760, 560))
        before = status_ink(app)  # "mock data (launch)"
        launch = app.strip(STATUS_STRIP)

        want, _, rc = console(["--width", "40", "--sort", "used"])
        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark, want)
        self.assertEqual(report_shape(echo), report_shape(want))
        app.drawn(STATUS_STRIP, "the list's status", unlike=launch)
        after = status_ink(app)  # "list: rc 0"
        self.assertEqual(rc, 0)
        # Monospaced: the status now holds 10 characters where there were 18.
        self.assertAlmostEqual((after[1] - after[0] + 1) / 10.0,
                               (before[1] - before[0] + 1) / 18.0, delta=1.0)
        self.assertLessEqual(abs(after[0] - before[0]), 2)

        app.close()
        self.assertEqual(app.wait(), 0)

    def test_typed_width_with_return(self):
        app = self.app
        x, y = WIDTH_ENTRY
        self.assertEqual(app.server.pixel(app.window, x, 12), ENTRY_BORDER)
        app.click(WIDTH_ENTRY)
        # The clicked entry wears the focus frame, two pixels wide around its top edge.
        xserver.wait_until(lambda: app.server.pixel(app.window, x, 11) == FOCUS_FRAME, 10,
                           "the focus frame around the width entry")
        self.assertEqual(app.server.pixel(app.window, x, 12), FOCUS_FRAME)
        want, _, _ = console(["--width", "50", "--sort", "used"])
        mark = len(app.stdout())
        app.type("50")
        app.key("Return")
        echo = self.list_echo(mark, want)
        self.assertEqual(report_shape(echo), report_shape(want))
        self.assertNotEqual(report_shape(want)[0], report_shape(console([])[0])[0])

    def test_all_from_the_check_box(self):
        app = self.app
        box = (CHECK_BOX[0] - 6, CHECK_BOX[1] - 6, 13, 13)
        self.assertEqual(count_near(app.grab(*box), TEXT), 0)
        app.click(CHECK_BOX)
        self.wait_checked(True)
        want, _, _ = console(["--width", "40", "--sort", "used", "--all"])
        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark, want)
        self.assertEqual(report_shape(echo), report_shape(want))
        # Unchecked again, the list goes back to mounts with storage only.
        app.click(CHECK_BOX)
        self.wait_checked(False)
        self.assertEqual(count_near(app.grab(*box), TEXT), 0)
        want = console(["--width", "40"])[0]
        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark, want)
        self.assertEqual(report_shape(echo), report_shape(want))

    def test_quick_clicks_on_the_check_box_each_toggle(self):
        """Clicks in quick succession are each a click, as X reports them, also where the
        system would call the second one a double click."""
        app = self.app
        self.assertFalse(self.checked())
        total = 0
        for clicks in (2, 3):
            with self.subTest(clicks=clicks):
                was = total % 2 == 1
                DESKTOP.xdotool("mousemove", "--window", app.window, CHECK_BOX[0], CHECK_BOX[1],
                                "click", "--repeat", clicks, "--delay", 120, 1)
                total += clicks
                want = total % 2 == 1
                if want != was:
                    self.wait_checked(want)
                else:
                    # A pause, not a wait: the box must look as before, and a toggle too many
                    # or too few is given the time to show.
                    time.sleep(0.25)
                self.assertEqual(self.checked(), want, "after %d clicks" % total)

    def test_selftest(self):
        app = self.app
        want_out, want_err, rc = console(["--logic", "selftest"])
        before = status_ink(app)  # "mock data (launch)"
        launch = app.strip(STATUS_STRIP)
        mark_out, mark_err = len(app.stdout()), len(app.stderr())
        app.click(SELFTEST_BUTTON)
        app.wait_for(lambda out, err: len(out) - mark_out >= len(want_out) and
                     len(err) - mark_err >= len(want_err))
        self.assertEqual(app.stdout()[mark_out:], want_out)
        self.assertEqual(app.stderr()[mark_err:], want_err)
        self.assertIn(rc, (0, 1))
        app.drawn(STATUS_STRIP, "the selftest's status", unlike=launch)
        after = status_ink(app)  # "selftest: rc N"
        self.assertLessEqual(abs(after[0] - before[0]), 2)
        self.assertAlmostEqual((after[1] - after[0] + 1) / 14.0,
                               (before[1] - before[0] + 1) / 18.0, delta=1.0)

    def test_example_data(self):
        app = self.app
        want, _, _ = console(["--logic", "mock"])
        self.assertEqual(len(want.splitlines()), 5)
        self.assertTrue(app.stdout().startswith(want), "launch echo")
        before = status_ink(app)  # "mock data (launch)"
        launch = app.strip(STATUS_STRIP)
        mark = len(app.stdout())
        app.click(MOCK_BUTTON)
        app.wait_for(lambda out, err: len(out) - mark >= len(want))
        self.assertEqual(app.stdout()[mark:], want)
        app.drawn(STATUS_STRIP, "the example data's status", unlike=launch)
        after = status_ink(app)  # "mock data": the first half of the old text
        self.assertLessEqual(abs(after[0] - before[0]), 2)
        self.assertAlmostEqual((after[1] - after[0] + 1) / 9.0,
                               (before[1] - before[0] + 1) / 18.0, delta=1.0)


class LookTests(unittest.TestCase):
    """The window where the program put it, on a server without a window manager, and its
    colours."""

    def test_geometry(self):
        cases = [([], (20, 20, 760, 560)), (["--geometry", "640x480"], (20, 20, 640, 480)),
                 (["--fullscreen"], (0, 0, 1278, 1022)),
                 (["--geometry", "640x480", "--fullscreen"], (0, 0, 1278, 1022))]
        frames = set()
        for args, want in cases:
            with self.subTest(args=args):
                app = App(BARE, args)
                try:
                    app.ready()
                    a = BARE.attributes(app.window)
                    self.assertEqual((a.width, a.height), want[2:])
                    x, y = BARE.root_position(app.window)
                    if ARGS.target == "native":
                        # The position is that of the window's inside, past its 1-pixel border.
                        self.assertEqual((x - 1, y - 1), want[:2])
                    else:
                        # A Windows window is placed by its frame, which Wine draws around the
                        # X window when no window manager does: the same offset every time.
                        frames.add((x - want[0], y - want[1]))
                    app.close()
                    self.assertEqual(app.wait(), 0, app.stderr())
                finally:
                    app.kill()
        if ARGS.target == "win64":
            self.assertEqual(len(frames), 1, frames)
            fx, fy = frames.pop()
            self.assertTrue(0 <= fx < fy <= 40, (fx, fy))

    def test_uncovered_window_is_repainted_in_every_render_mode(self):
        for mode in ("immediate", "dirty", "retained"):
            with self.subTest(mode=mode):
                app = App(PLAIN, ["--render-mode", mode, "--theme", "dracula"])
                try:
                    app.ready()
                    before = app.grab()
                    whole = (0, 0, before.width, before.height)
                    shown = app.strip(whole)
                    PLAIN.uncover(app.window)
                    xserver.wait_until(lambda: app.strip(whole) == shown, 10,
                                       "the uncovered window to be drawn again")
                    after = app.grab()
                    self.assertEqual(after.at(380, 400), before.at(380, 400))
                    self.assertTrue(after.rows == before.rows, "the window was not repainted")
                    app.close()
                    self.assertEqual(app.wait(), 0)
                finally:
                    app.kill()

    def test_a_frame_drawn_under_a_cover_shows_when_uncovered(self):
        """A redraw while another window hides part of this one: once the cover goes, the
        part it hid shows the new frame, never the one before it."""
        l, t, r, b = STATUS_STRIP
        split = 100  # within the launch status's text, past the end of the list's
        for mode in ("immediate", "dirty", "retained"):
            with self.subTest(mode=mode):
                app = App(PLAIN, ["--render-mode", mode])
                try:
                    app.ready()
                    self.assertGreater(status_ink(app)[1], split)  # "mock data (launch)"
                    x, y = PLAIN.root_position(app.window)
                    cover = PLAIN.cover(x + l + split, y + t - 4, r - l - split, b - t + 8)
                    open_part = (l, t, l + split, b)
                    before = app.strip(open_part)
                    app.click(LIST_BUTTON)
                    app.drawn(open_part, "the list's status beside the cover", unlike=before)
                    PLAIN.x.XDestroyWindow(PLAIN.dpy, cover)
                    PLAIN.x.XSync(PLAIN.dpy, 0)
                    # "list: rc 0" only: no ink of the launch status where the cover was.
                    xserver.wait_until(lambda: status_ink(app)[1] < split, 10,
                                       "the uncovered status without the frame before")
                    app.close()
                    self.assertEqual(app.wait(), 0)
                finally:
                    app.kill()

    def test_clicks_show_only_whole_frames(self):
        """Each frame a click draws reaches the screen whole: the text view, drawn late in a
        frame, never goes missing between the clear that begins the frame and its end."""
        if ARGS.target != "win64":
            self.skipTest("an X server shows each request as it comes; the Win32 layer puts "
                          "what was drawn on the screen itself")
        theme = "github-dark"
        window_bg = bytes(rgb(THEMES[theme][0]))
        app = App(PLAIN, ["--theme", theme])
        stop = threading.Event()
        seen = {"reads": 0, "without the view": 0}

        def watch():
            # A connection of its own: this thread is the only one that uses it.
            x = PLAIN.x
            dpy = x.XOpenDisplay(PLAIN.display.encode())
            try:
                while not stop.is_set():
                    img = x.XGetImage(dpy, app.window, 380, 400, 1, 1, 0xFFFFFFFF,
                                      xserver.Z_PIXMAP)
                    if not img:
                        continue
                    raw = ctypes.string_at(img.contents.data, 4)
                    x.XFree(img.contents.data)
                    x.XFree(img)
                    seen["reads"] += 1
                    seen["without the view"] += bytes((raw[2], raw[1], raw[0])) == window_bg
            finally:
                x.XCloseDisplay(dpy)

        watcher = threading.Thread(target=watch)
        try:
            app.ready()
            watcher.start()
            for i in range(20):
                before = app.strip(STATUS_STRIP)
                app.click(MOCK_BUTTON if i % 2 else LIST_BUTTON)
                app.drawn(STATUS_STRIP, "the status after click %d" % i, unlike=before)
            stop.set()
            watcher.join(10)
            self.assertGreater(seen["reads"], 100)
            self.assertEqual(seen["without the view"], 0, seen)
            app.close()
            self.assertEqual(app.wait(), 0)
        finally:
            stop.set()
            if watcher.is_alive():
                watcher.join(10)
            app.kill()

    def test_every_frame_seen_is_one_the_program_finished(self):
        """A watcher reads the whole window again and again while the driver presses and
        lets go of "List mounts" and "Show example data" in turn, waiting after each for the
        frame it causes to hold still: each window the watcher saw is one of those frames,
        never one drawn halfway."""
        app = App(PLAIN, ["--theme", "github-dark"])
        stop = threading.Event()
        seen = {}  # the window's raw pixels: how often the watcher read them

        def raw_window(x, dpy, window, width, height):
            img = x.XGetImage(dpy, window, 0, 0, width, height, 0xFFFFFFFF, xserver.Z_PIXMAP)
            if not img:
                return None
            raw = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * height)
            x.XFree(img.contents.data)
            x.XFree(img)
            return raw

        def watch(width, height):
            # A connection of its own: this thread is the only one that uses it.
            x = PLAIN.x
            dpy = x.XOpenDisplay(PLAIN.display.encode())
            try:
                while not stop.is_set():
                    raw = raw_window(x, dpy, app.window, width, height)
                    if raw is not None:
                        seen[raw] = seen.get(raw, 0) + 1
            finally:
                x.XCloseDisplay(dpy)

        def settled(before):
            """The window once it differs from before and has held still for 0.3 s."""
            def still():
                PLAIN.x.XSync(PLAIN.dpy, 0)
                first = raw_window(PLAIN.x, PLAIN.dpy, app.window, size[0], size[1])
                if first is None or first == before:
                    return None
                time.sleep(0.3)
                PLAIN.x.XSync(PLAIN.dpy, 0)
                again = raw_window(PLAIN.x, PLAIN.dpy, app.window, size[0], size[1])
                return again if again == first else None
            return xserver.wait_until(still, 20, "a new frame that holds still")

        watcher = None
        try:
            app.ready()
            a = PLAIN.attributes(app.window)
            size = (a.width, a.height)
            time.sleep(0.3)
            finished = {raw_window(PLAIN.x, PLAIN.dpy, app.window, size[0], size[1])}
            watcher = threading.Thread(target=watch, args=size)
            watcher.start()
            last = next(iter(finished))
            for i in range(12):
                pos = MOCK_BUTTON if i % 2 else LIST_BUTTON
                PLAIN.xdotool("mousemove", "--window", app.window, pos[0], pos[1])
                for step in ("mousedown", "mouseup"):
                    PLAIN.xdotool(step, 1)
                    last = settled(last)
                    finished.add(last)
            stop.set()
            watcher.join(10)
            self.assertGreater(sum(seen.values()), 100)
            unfinished = [n for raw, n in seen.items() if raw not in finished]
            self.assertEqual(unfinished, [], "frames seen that the program did not finish")
            app.close()
            self.assertEqual(app.wait(), 0)
        finally:
            stop.set()
            if watcher is not None and watcher.is_alive():
                watcher.join(10)
            app.kill()

    def test_twelve_themes(self):
        for name, (window_bg, surface_bg) in THEMES.items():
            with self.subTest(theme=name):
                app = App(PLAIN, ["--theme", name])
                try:
                    app.ready()
                    self.assertEqual(PLAIN.pixel(app.window, 5, 5), rgb(window_bg))
                    # The view is a shaded card of the surface colour: near it in the middle.
                    mid = PLAIN.pixel(app.window, 380, 400)
                    for got, want in zip(mid, rgb(surface_bg)):
                        self.assertLessEqual(abs(got - want), 16, (mid, surface_bg))
                    app.close()
                    self.assertEqual(app.wait(), 0)
                finally:
                    app.kill()


class ScreenshotTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fm_gui_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_screenshot_is_the_window(self):
        cases = [([], False, (760, 560)), (["--geometry", "640x480"], False, (640, 480)),
                 (["--quiet", "--theme", "nord"], True, (760, 560))]
        for i, (args, quiet, size) in enumerate(cases):
            with self.subTest(args=args):
                path = os.path.join(self.dir, "shots", "s%d.png" % i)
                app = App(PLAIN, args + ["--screenshot", path])
                try:
                    rc = app.wait(30)
                finally:
                    app.kill()
                elapsed = time.monotonic() - app.started
                self.assertEqual(rc, 0, app.stderr())
                self.assertGreaterEqual(elapsed, 2.0)
                self.assertEqual(app.stderr(), "" if quiet else "screenshot written to %s\n" % path)
                w, h, rows = read_png(path)
                self.assertEqual((w, h), size)
                bg = rgb(THEMES["nord"][0]) if "nord" in args else WHITE
                self.assertEqual(rows[5][5], bg)
                self.assertEqual(rows[h - 3][w - 3], bg)
                # The text view's frame crosses the middle column at y 214.
                col = [rows[y][380] for y in range(205, 225)]
                self.assertTrue(any(p != bg for p in col), "no view frame")

    def test_screenshot_that_cannot_be_written(self):
        blocker = os.path.join(self.dir, "file")
        with open(blocker, "w") as f:
            f.write("x")
        path = os.path.join(blocker, "sub", "s.png")  # below a plain file
        log = os.path.join(self.dir, "log.csv")
        app = App(PLAIN, ["--screenshot", path, "--logging", log])
        try:
            rc = app.wait(30)
        finally:
            app.kill()
        self.assertEqual(rc, 1)
        self.assertEqual(app.stderr(), "error: cannot write screenshot %s\n" % path)
        self.assertFalse(os.path.exists(path))
        rows = read_log(log)
        self.assertEqual(rows[0], LOG_HEADER)
        self.assertTrue(rows[-1].endswith(",fillmeter,shutdown,,"), rows)
        self.assertEqual(sum(1 for r in rows if ",shutdown," in r), 1)


class LoggingTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fm_log_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait_rows(self, path, n, timeout=20):
        xserver.wait_until(lambda: os.path.exists(path) and len(read_log(path)) >= n, timeout,
                           "%d lines in the log %s" % (n, path), interval=0.01)

    def check_rows(self, rows, samples, low, high):
        self.assertEqual(rows[0], LOG_HEADER)
        body = rows[1:]
        self.assertEqual(len(body), samples + 1, rows)
        last = (0, 0)
        for row in body[:-1]:
            f = row.split(",")
            self.assertEqual(len(f), 5, row)
            self.assertRegex(f[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertEqual(f[1:3], ["fillmeter", "sample"])
            values = (int(f[3]), int(f[4]))
            # Running totals since boot: between the totals before and after the run.
            for v, lo, hi, prev in zip(values, low, high, last):
                self.assertTrue(lo <= v <= hi and v >= prev, (row, low, high))
            last = values
        f = body[-1].split(",")
        self.assertEqual(f[1:], ["fillmeter", "shutdown", "", ""])

    def test_signal_after_three_and_a_half_seconds(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                if sig == signal.SIGTERM and ARGS.target == "win64":
                    self.skipTest("SIGTERM cannot be caught under Wine: the process dies with "
                                  "143, before any handler runs")
                path = os.path.join(self.dir, sig.name + ".csv")
                low = diskstats_totals()
                app = App(PLAIN, ["--logging", path, "--interval", "1"])
                try:
                    app.find_window()
                    self.wait_rows(path, 2)  # the sampler's first row: its time 0
                    # A pause, not a wait: its length is what the row count is checked
                    # against.
                    time.sleep(3.5)
                    app.proc.send_signal(sig)
                    rc = app.wait()
                finally:
                    app.kill()
                self.assertEqual(rc, 0)
                self.check_rows(read_log(path), 4, low, diskstats_totals())

    def test_second_interrupt_while_shutting_down(self):
        """A second Ctrl+C right after the first still ends with the one shutdown row."""
        path = os.path.join(self.dir, "twice.csv")
        low = diskstats_totals()
        app = App(PLAIN, ["--logging", path, "--interval", "0.5"])
        try:
            app.find_window()
            self.wait_rows(path, 3)
            app.proc.send_signal(signal.SIGINT)
            app.proc.send_signal(signal.SIGINT)
            rc = app.wait()
        finally:
            app.kill()
        self.assertEqual(rc, 0)
        rows = read_log(path)
        self.check_rows(rows, len(rows) - 2, low, diskstats_totals())

    def test_log_with_another_header_is_refused(self):
        path = os.path.join(self.dir, "other.csv")
        content = b"timestamp,app,event,root_total_bytes\r\n2024-01-01T00:00:00Z,x,sample,1\n"
        with open(path, "wb") as f:
            f.write(content)
        PLAIN.watch_maps()
        PLAIN.count_maps()
        app = App(PLAIN, ["--logging", path])
        try:
            rc = app.wait()
        finally:
            app.kill()
        self.assertEqual(rc, 2)
        self.assertEqual(app.stderr(),
                         "error: logging file %s exists with different header "
                         "'timestamp,app,event,root_total_bytes', expected '%s'; refusing to "
                         "append/truncate\n" % (path, LOG_HEADER))
        self.assertEqual(PLAIN.count_maps(), 0, "a window was shown")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), content)

    def test_close_while_sampling_fast(self):
        """Closing at any moment of a fast sampler leaves one shutdown row, last, and rc 0."""
        runs = ARGS.close_runs
        for i in range(runs):
            with self.subTest(run=i):
                path = os.path.join(self.dir, "fast%d.csv" % i)
                low = diskstats_totals()
                app = App(PLAIN, ["--logging", path, "--interval", "0.01"])
                try:
                    app.find_window()
                    self.wait_rows(path, 2 + i % 5)
                    app.close()
                    rc = app.wait()
                finally:
                    app.kill()
                self.assertEqual(rc, 0, app.stderr())
                rows = read_log(path)
                self.check_rows(rows, len(rows) - 2, low, diskstats_totals())


class ParityTests(unittest.TestCase):
    """The Windows window against the native one, drawn with the same theme and size and
    compared pixel by pixel outside the text. The glyphs differ by design (the X server's
    6 by 13 bitmap font against the Windows fixed-width face, 8 pixels a character), and so
    does where text wraps and ends; everything else comes from the same toolkit code."""

    # The form's outlined controls: entries, check box, buttons, text view (left, top,
    # right, bottom; exclusive).
    CONTROLS = [(145, 12, 740, 44), (145, 50, 740, 82), (145, 88, 565, 118), (20, 140, 170, 174),
                (180, 140, 360, 174), (370, 140, 580, 174), (20, 214, 740, 512)]
    # The glyph colours of each case: the text colour and the placeholders' muted one.
    CASES = [(None, ("141414", "969696")), ("nord", ("eceff4", "d8dee9")),
             ("github-light", ("1f2328", "59636e"))]

    def setUp(self):
        if ARGS.target != "win64":
            self.skipTest("compares the Windows build with the native one")
        if not ARGS.native_exe or not os.access(ARGS.native_exe, os.X_OK):
            self.skipTest("no native build to compare with (--native-exe %s)" % ARGS.native_exe)
        self.dir = tempfile.mkdtemp(prefix="fm_parity_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def shot(self, server, cmd, path):
        p = subprocess.run(cmd + ["--screenshot", path], env=server.env(),
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return read_png(path)

    def in_corner(self, x, y):
        """Within the box of a rounded corner of one of the outlined controls."""
        return any(min(abs(x - l), abs(x - r + 1)) < 8 and min(abs(y - t), abs(y - b + 1)) < 8
                   for l, t, r, b in self.CONTROLS)

    def test_same_pixels_outside_the_text(self):
        for theme, glyphs in self.CASES:
            with self.subTest(theme=theme):
                args = ["--theme", theme] if theme else []
                name = theme or "plain"
                w, h, native = self.shot(BARE, [ARGS.native_exe] + args,
                                         os.path.join(self.dir, name + "-native.png"))
                ww, wh, windows = self.shot(PLAIN, command(args),
                                            os.path.join(self.dir, name + "-windows.png"))
                self.assertEqual((ww, wh), (w, h))
                text = {rgb(c) for c in glyphs}
                outside = differ = anywhere = corners = 0
                for y in range(h):
                    for x in range(w):
                        a, b = native[y][x], windows[y][x]
                        anywhere += a != b
                        if a in text or b in text:
                            continue
                        outside += 1
                        if a != b:
                            differ += 1
                            corners += self.in_corner(x, y)
                print("parity %s: %d of %d pixels outside the text differ (%.3f%%), %d of them "
                      "in rounded corners; with the text %d of %d (%.2f%%)" %
                      (name, differ, outside, 100.0 * differ / outside, corners, anywhere, w * h,
                       100.0 * anywhere / (w * h)), file=sys.stderr)
                # Outside the text only GDI's arcs may differ: they stop a pixel short of X's
                # where they meet the straight sides, and step diagonally where X's arcs
                # draw two-pixel runs. Themed controls are the toolkit's own images.
                self.assertEqual(corners, differ, "differences away from the corners")
                self.assertLessEqual(differ, 0.0005 * outside)
                self.assertLess(outside, w * h)


def main():
    global ARGS, DESKTOP, BARE, PLAIN
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--target", choices=["native", "win64"], required=True)
    p.add_argument("--wine", default="")
    p.add_argument("--close-runs", type=int, default=30)
    p.add_argument("--native-exe", default="",
                   help="the native build's program, to compare the Windows window with")
    ARGS, rest = p.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("gui_test.py: %s is missing" % tool, file=sys.stderr)
        return 1
    DESKTOP = XServer(window_manager=True)
    BARE = XServer(window_manager=False)
    PLAIN = BARE if ARGS.target == "native" else DESKTOP
    try:
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        DESKTOP.stop()
        BARE.stop()


if __name__ == "__main__":
    sys.exit(main())
