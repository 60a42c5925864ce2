#!/usr/bin/env python3
"""End-to-end tests of the fillmeter window, driven the way a person uses it.

Each run gets X servers of its own: one with a window manager (openbox, when installed) for
the tests that click and type, so that focus behaves as for users, and a bare one for the
tests that need the window exactly where the program put it. The program is started with
DISPLAY set and no application arguments, its window is found by its title, and xdotool
moves the pointer, clicks and types. What is checked is what a person would see: the
console echo (the window prints every result it shows), pixels read back from the window,
the PNG and CSV files, and the exit code. The window manager's close is the
WM_PROTOCOLS / WM_DELETE_WINDOW client message, sent as a window manager sends it.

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


# ---- A little of Xlib through ctypes: pixels, window attributes, the close request ----

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormaps_installed", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


CW_OVERRIDE_REDIRECT = 1 << 9
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2


def load_xlib():
    x = xserver.load_xlib()
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDestroyImage = None  # a macro; the image is freed through XFree below
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(XWindowAttributes)]
    x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_ulong)]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(xserver.XEvent)]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
    x.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.POINTER(XSetWindowAttributes)]
    x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    return x


XLIB = None


class Image:
    """Pixels of a window rectangle, read with XGetImage (exact at depth 24)."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # list of rows of (r, g, b)

    def at(self, x, y):
        return self.rows[y][x]


class XConnection:
    def __init__(self, display):
        self.dpy = XLIB.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def close(self):
        XLIB.XCloseDisplay(self.dpy)

    def grab(self, window, x=0, y=0, w=None, h=None):
        if w is None or h is None:
            a = self.attributes(window)
            w, h = a.width - x, a.height - y
        XLIB.XSync(self.dpy, 0)
        img = XLIB.XGetImage(self.dpy, window, x, y, w, h, 0xFFFFFFFF, Z_PIXMAP)
        if not img:
            raise RuntimeError("XGetImage failed")
        im = img.contents
        assert im.bits_per_pixel == 32, im.bits_per_pixel
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        rows = []
        for yy in range(im.height):
            base = yy * im.bytes_per_line
            rows.append([(raw[base + 4 * xx + 2], raw[base + 4 * xx + 1], raw[base + 4 * xx])
                         for xx in range(im.width)])
        XLIB.XFree(im.data)
        XLIB.XFree(img)
        return Image(w, h, rows)

    def pixel(self, window, x, y):
        return self.grab(window, x, y, 1, 1).at(0, 0)

    def attributes(self, window):
        a = XWindowAttributes()
        if not XLIB.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)):
            raise RuntimeError("no such window")
        return a

    def root_position(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        XLIB.XTranslateCoordinates(self.dpy, window, XLIB.XDefaultRootWindow(self.dpy), 0, 0,
                                   ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def send_delete(self, window):
        xserver.send_delete(XLIB, self.dpy, window)

    def cover(self, window):
        """Lays another window over the window's whole area for a moment, then takes it away,
        so that the server asks the window to repaint what it hid."""
        x, y = self.root_position(window)
        a = self.attributes(window)
        cover = XLIB.XCreateSimpleWindow(self.dpy, XLIB.XDefaultRootWindow(self.dpy), x, y,
                                         a.width, a.height, 0, 0, 0xFF00FF)
        attrs = XSetWindowAttributes()
        attrs.override_redirect = 1  # no window manager moves or frames it
        XLIB.XChangeWindowAttributes(self.dpy, cover, CW_OVERRIDE_REDIRECT, ctypes.byref(attrs))
        XLIB.XMapRaised(self.dpy, cover)
        XLIB.XSync(self.dpy, 0)
        time.sleep(0.3)
        XLIB.XDestroyWindow(self.dpy, cover)
        XLIB.XSync(self.dpy, 0)

    def watch_maps(self):
        XLIB.XSelectInput(self.dpy, XLIB.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        XLIB.XSync(self.dpy, 0)

    def count_maps(self):
        XLIB.XSync(self.dpy, 0)
        n = 0
        ev = xserver.XEvent()
        while XLIB.XPending(self.dpy) > 0:
            XLIB.XNextEvent(self.dpy, ctypes.byref(ev))
            if ev.type == MAP_NOTIFY:
                n += 1
        return n


# ---- X servers of our own ----

class XServer:
    def __init__(self, window_manager):
        self.proc, self.display = xserver.start("1280x1024x24")
        # Our own connection keeps the server from resetting between two programs.
        self.x = XConnection(self.display)
        self.wine = xserver.WinePrefix(self.display, ARGS.wine) if ARGS.target == "win64" else None
        self.wm = None
        if window_manager and shutil.which("openbox"):
            self.wm = xserver.start_window_manager(self.env())

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        if self.wine is not None:
            env["WINEPREFIX"] = self.wine.path
        for k in ("BRISK_THEME", "BRISK_RENDER_MODE", "BRISK_NO_CACHE", "BRISK_ROUNDED"):
            env.pop(k, None)
        # Under a leak checker, the fonts that stay loaded until exit are not leaks.
        lsan = env.get("LSAN_OPTIONS", "")
        if "suppressions=" not in lsan:
            supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")
            env["LSAN_OPTIONS"] = ":".join(o for o in (lsan, "suppressions=" + supp) if o)
        env.update(extra or {})
        return env

    def stop(self):
        if self.wine is not None:
            self.wine.stop()
        for p in (self.wm, self.proc):
            if p is not None:
                p.terminate()
                p.wait()


DESKTOP = None  # with a window manager
BARE = None  # without one
# The tests that look only at what the program draws and writes: the bare server for the
# native build; the desktop for the Windows build, because a Wine window that goes away
# without a window manager waits 2 s for one.
PLAIN = None
def xdotool(server, *args, timeout=15):
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=server.env(),
                          capture_output=True, text=True, timeout=timeout, check=True).stdout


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


class App:
    """One run of the program on a server, with its console output collected as it comes."""

    def __init__(self, server, args=(), env=None, cwd=None):
        self.server = server
        self.started = time.monotonic()
        self.proc = subprocess.Popen(command(args), env=server.env(env), cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self.read, args=(self.proc.stdout, "out")),
                        threading.Thread(target=self.read, args=(self.proc.stderr, "err"))]
        for t in self.readers:
            t.daemon = True
            t.start()
        self.window = None

    def read(self, stream, name):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return
            with self.lock:
                setattr(self, name, getattr(self, name) + chunk)

    def stdout(self):
        with self.lock:
            return fold(self.out)

    def stderr(self):
        with self.lock:
            return fold(self.err)

    def wait_output(self, text, timeout=20, after=0):
        """Waits until text appears in standard output at or after offset after."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.stdout().find(text, after) >= 0:
                return True
            if self.proc.poll() is not None:
                time.sleep(0.2)
                return self.stdout().find(text, after) >= 0
            time.sleep(0.02)
        return False

    def find_window(self, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise AssertionError("program ended early: rc %s, stderr %r" %
                                     (self.proc.returncode, self.stderr()))
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                "^" + TITLE + "$"], env=self.server.env(), capture_output=True,
                               text=True)
            ids = [int(w) for w in r.stdout.split()]
            if ids:
                self.window = ids[-1]
                return self.window
            time.sleep(0.05)
        raise AssertionError("no window titled %r" % TITLE)

    def ready(self):
        """Waits for the window and its first frame (after the launch echo)."""
        self.find_window()
        assert self.wait_output("(width 20)\n"), self.stdout()
        self.settle()

    def settle(self):
        # Every action repaints before the next event is read; a round trip through the
        # server and a short pause let that frame land.
        XLIB.XSync(self.server.x.dpy, 0)
        time.sleep(0.25)

    def click(self, pos, button=1):
        xdotool(self.server, "mousemove", "--window", self.window, pos[0], pos[1],
                "click", button)

    def type(self, text):
        xdotool(self.server, "type", "--delay", 30, text)

    def key(self, name):
        xdotool(self.server, "key", name)

    def grab(self, *rect):
        return self.server.x.grab(self.window, *rect)

    def close(self):
        self.server.x.send_delete(self.window)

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

    def list_echo(self, mark):
        """The report echoed after offset mark."""
        self.assertTrue(self.app.wait_output("MOUNT", after=mark), self.app.stdout())
        time.sleep(0.3)
        out = self.app.stdout()[mark:]
        return out[out.find("MOUNT"):]

    def test_list_with_defaults_then_close(self):
        app = self.app
        self.assertEqual(xdotool(DESKTOP, "getwindowname", app.window).strip(), TITLE)
        a = DESKTOP.x.attributes(app.window)
        self.assertEqual((a.width, a.height), (760, 560))
        before = status_ink(app)  # "mock data (launch)"

        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark)
        want, _, rc = console(["--width", "40", "--sort", "used"])
        self.assertEqual(report_shape(echo), report_shape(want))
        app.settle()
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
        self.assertEqual(app.server.x.pixel(app.window, x, 12), ENTRY_BORDER)
        app.click(WIDTH_ENTRY)
        app.settle()
        # The clicked entry wears the focus frame, two pixels wide around its top edge.
        self.assertEqual(app.server.x.pixel(app.window, x, 11), FOCUS_FRAME)
        self.assertEqual(app.server.x.pixel(app.window, x, 12), FOCUS_FRAME)
        mark = len(app.stdout())
        app.type("50")
        app.key("Return")
        echo = self.list_echo(mark)
        want, _, _ = console(["--width", "50", "--sort", "used"])
        self.assertEqual(report_shape(echo), report_shape(want))
        self.assertNotEqual(report_shape(want)[0], report_shape(console([])[0])[0])

    def test_all_from_the_check_box(self):
        app = self.app
        box = (CHECK_BOX[0] - 6, CHECK_BOX[1] - 6, 13, 13)
        self.assertEqual(count_near(app.grab(*box), TEXT), 0)
        app.click(CHECK_BOX)
        app.settle()
        self.assertGreater(count_near(app.grab(*box), TEXT), 10, "no check mark")
        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark)
        want, _, _ = console(["--width", "40", "--sort", "used", "--all"])
        self.assertEqual(report_shape(echo), report_shape(want))
        # Unchecked again, the list goes back to mounts with storage only.
        app.click(CHECK_BOX)
        app.settle()
        self.assertEqual(count_near(app.grab(*box), TEXT), 0)
        mark = len(app.stdout())
        app.click(LIST_BUTTON)
        echo = self.list_echo(mark)
        self.assertEqual(report_shape(echo), report_shape(console(["--width", "40"])[0]))

    def test_quick_clicks_on_the_check_box_each_toggle(self):
        """Clicks in quick succession are each a click, as X reports them, also where the
        system would call the second one a double click."""
        app = self.app
        box = (CHECK_BOX[0] - 6, CHECK_BOX[1] - 6, 13, 13)
        self.assertEqual(count_near(app.grab(*box), TEXT), 0)
        total = 0
        for clicks in (2, 3):
            with self.subTest(clicks=clicks):
                xdotool(DESKTOP, "mousemove", "--window", app.window, CHECK_BOX[0], CHECK_BOX[1],
                        "click", "--repeat", clicks, "--delay", 120, 1)
                total += clicks
                app.settle()
                checked = count_near(app.grab(*box), TEXT) > 10
                self.assertEqual(checked, total % 2 == 1, "after %d clicks" % total)

    def test_selftest(self):
        app = self.app
        want_out, want_err, rc = console(["--logic", "selftest"])
        before = status_ink(app)  # "mock data (launch)"
        mark_out, mark_err = len(app.stdout()), len(app.stderr())
        app.click(SELFTEST_BUTTON)
        last = want_out.splitlines()[-1] if want_out else want_err.splitlines()[-1]
        self.assertTrue(app.wait_output(last, after=mark_out), app.stdout())
        time.sleep(0.2)
        self.assertEqual(app.stdout()[mark_out:], want_out)
        self.assertEqual(app.stderr()[mark_err:], want_err)
        self.assertIn(rc, (0, 1))
        app.settle()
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
        mark = len(app.stdout())
        app.click(MOCK_BUTTON)
        self.assertTrue(app.wait_output(want.splitlines()[-1], after=mark))
        time.sleep(0.2)
        self.assertEqual(app.stdout()[mark:], want)
        app.settle()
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
                    a = BARE.x.attributes(app.window)
                    self.assertEqual((a.width, a.height), want[2:])
                    x, y = BARE.x.root_position(app.window)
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
                    PLAIN.x.cover(app.window)
                    app.settle()
                    after = app.grab()
                    self.assertEqual(after.at(380, 400), before.at(380, 400))
                    self.assertTrue(after.rows == before.rows, "the window was not repainted")
                    app.close()
                    self.assertEqual(app.wait(), 0)
                finally:
                    app.kill()

    def test_twelve_themes(self):
        for name, (window_bg, surface_bg) in THEMES.items():
            with self.subTest(theme=name):
                app = App(PLAIN, ["--theme", name])
                try:
                    app.ready()
                    self.assertEqual(PLAIN.x.pixel(app.window, 5, 5), rgb(window_bg))
                    # The view is a shaded card of the surface colour: near it in the middle.
                    mid = PLAIN.x.pixel(app.window, 380, 400)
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
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(path) and len(read_log(path)) >= n:
                return
            time.sleep(0.01)
        self.fail("log %s has fewer than %d lines" % (path, n))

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
        PLAIN.x.watch_maps()
        PLAIN.x.count_maps()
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
        self.assertEqual(PLAIN.x.count_maps(), 0, "a window was shown")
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
    global ARGS, XLIB, DESKTOP, BARE, PLAIN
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
    XLIB = load_xlib()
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
