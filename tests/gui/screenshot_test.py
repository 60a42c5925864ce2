#!/usr/bin/env python3
"""The native --screenshot where the screen does not show the whole window: a 760 x 560
window on a 640 x 480 screen, a window covered by another, a window minimised by a window
manager, and a window on a depth-8 (PseudoColor) screen. Each PNG is decoded by an
independent reader (tests/toolkit/x/png_check.py) and compared, pixel by pixel, with the
window as drawn: on a depth-24 screen the window of another run read back while it is
whole on the screen and uncovered, on the depth-8 screen the window of the same run read
back and turned into colours through its colormap.

usage: screenshot_test.py --exe FILLMETER --png-check PNG_CHECK.py
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

import gui_test  # noqa: E402  (its Xlib structures and bindings)

ARGS = None
XLIB = None
TITLE = gui_test.TITLE


class XColor(ctypes.Structure):
    _fields_ = [("pixel", ctypes.c_ulong), ("red", ctypes.c_ushort), ("green", ctypes.c_ushort),
                ("blue", ctypes.c_ushort), ("flags", ctypes.c_char), ("pad", ctypes.c_char)]


def load_xlib():
    x = gui_test.load_xlib()
    x.XDefaultColormap.restype = ctypes.c_ulong
    x.XDefaultColormap.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XQueryColors.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XColor),
                               ctypes.c_int]
    return x


class Server:
    """An X server of its own, with our connection, and optionally a window manager."""

    def __init__(self, screen, window_manager=False):
        self.proc, self.display = xserver.start(screen)
        self.dpy = XLIB.XOpenDisplay(self.display.encode())
        self.wm = None
        if window_manager:
            self.wm = xserver.start_window_manager(self.env())

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        for k in ("BRISK_THEME", "BRISK_RENDER_MODE", "BRISK_NO_CACHE", "BRISK_ROUNDED"):
            env.pop(k, None)
        return env

    def stop(self):
        XLIB.XCloseDisplay(self.dpy)
        for p in (self.wm, self.proc):
            if p is not None:
                p.terminate()
                p.wait()

    def find_window(self, app, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if app.poll() is not None:
                raise AssertionError("program ended early: rc %s" % app.returncode)
            r = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"],
                               env=self.env(), capture_output=True, text=True)
            ids = [int(w) for w in r.stdout.split()]
            if ids:
                return ids[-1]
            time.sleep(0.05)
        raise AssertionError("no window titled %r" % TITLE)

    def rgb(self, window, width, height):
        """The window's pixels as RGB bytes; through the default colormap below depth 24."""
        XLIB.XSync(self.dpy, 0)
        img = XLIB.XGetImage(self.dpy, window, 0, 0, width, height, 0xFFFFFFFF,
                             gui_test.Z_PIXMAP)
        assert img, "XGetImage failed"
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        bpp = im.bits_per_pixel
        table = None
        if bpp == 8:
            colours = (XColor * 256)()
            for i in range(256):
                colours[i].pixel = i
            XLIB.XQueryColors(self.dpy, XLIB.XDefaultColormap(self.dpy, 0), colours, 256)
            table = [bytes((c.red >> 8, c.green >> 8, c.blue >> 8)) for c in colours]
        out = bytearray()
        for y in range(height):
            row = raw[y * im.bytes_per_line:]
            if table is not None:
                out += b"".join(table[row[x]] for x in range(width))
            else:
                assert bpp == 32, bpp
                for x in range(width):
                    out += bytes((row[4 * x + 2], row[4 * x + 1], row[4 * x]))
        XLIB.XFree(im.data)
        XLIB.XFree(img)
        return bytes(out)

    def cover(self, window):
        """Lays another window over the whole of the window, until the server stops."""
        cover = XLIB.XCreateSimpleWindow(self.dpy, XLIB.XDefaultRootWindow(self.dpy), 0, 0,
                                         1280, 1024, 0, 0, 0xFF00FF)
        attrs = gui_test.XSetWindowAttributes()
        attrs.override_redirect = 1
        XLIB.XChangeWindowAttributes(self.dpy, cover, gui_test.CW_OVERRIDE_REDIRECT,
                                     ctypes.byref(attrs))
        XLIB.XMapRaised(self.dpy, cover)
        XLIB.XSync(self.dpy, 0)


def start_app(server, args):
    return subprocess.Popen([ARGS.exe] + args, env=server.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def check_png(path, want):
    """The independent reader's verdict on path against the expected RGB bytes."""
    with open(path + ".rgb", "wb") as f:
        f.write(want)
    r = subprocess.run([sys.executable, ARGS.png_check, path, path + ".rgb"],
                       capture_output=True, text=True)
    return r.returncode, r.stdout.strip(), r.stderr.strip()


class Screenshot(unittest.TestCase):
    REFERENCE = None  # the window's RGB bytes, read while whole on a large screen

    @classmethod
    def setUpClass(cls):
        server = Server("1280x1024x24")
        app = start_app(server, [])
        try:
            window = server.find_window(app)
            time.sleep(1.0)  # the first frame
            cls.REFERENCE = server.rgb(window, 760, 560)
        finally:
            app.kill()
            app.wait()
            app.stderr.close()
            server.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fm_shot_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def shoot(self, server, during=None):
        """Runs the program with --screenshot; during(server, window) runs once the window
        is there. The PNG's path, and what during returned."""
        path = os.path.join(self.dir, "shot.png")
        app = start_app(server, ["--screenshot", path])
        got = None
        try:
            window = server.find_window(app)
            if during is not None:
                got = during(server, window)
            rc = app.wait(30)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
        err = app.stderr.read().decode()
        app.stderr.close()
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "screenshot written to %s\n" % path)
        return path, got

    def test_window_not_shown_whole_on_the_screen(self):
        def minimise(server, window):
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowminimize", str(window)], env=server.env(),
                           check=True, timeout=15)

        cases = [("larger than a 640 x 480 screen", "640x480x24", False, None),
                 ("covered by another window", "1280x1024x24", False,
                  lambda server, window: server.cover(window)),
                 ("minimised by the window manager", "1280x1024x24", True, minimise)]
        for name, screen, wm, during in cases:
            with self.subTest(name):
                if wm and shutil.which("openbox") is None:
                    self.skipTest("no window manager (openbox) to minimise with")
                server = Server(screen, window_manager=wm)
                try:
                    path, _ = self.shoot(server, during)
                finally:
                    server.stop()
                rc, out, err = check_png(path, self.REFERENCE)
                self.assertEqual(rc, 0, err)
                self.assertTrue(out.startswith("760 560 "), out)

    def test_depth_8_screen_gives_colours(self):
        def read(server, window):
            time.sleep(1.0)  # the first frame, well before the capture
            return server.rgb(window, 760, 560)

        server = Server("1280x1024x8")
        try:
            path, want = self.shoot(server, read)
        finally:
            server.stop()
        self.assertEqual(want[:3], b"\xff\xff\xff", "the window's white background")
        rc, out, err = check_png(path, want)
        self.assertEqual(rc, 0, err)


def main():
    global ARGS, XLIB
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--png-check", required=True)
    ARGS, rest = p.parse_known_args()
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("screenshot_test.py: %s is missing" % tool, file=sys.stderr)
        return 1
    XLIB = load_xlib()
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
