#!/usr/bin/env python3
"""The native --screenshot where the screen does not show the whole window: a 760 x 560
window on a 640 x 480 screen, a window covered by another, a window minimised by a window
manager, and a window on a depth-8 (PseudoColor) screen. Each PNG is decoded by an
independent reader (tests/toolkit/png_check.py) and compared, pixel by pixel, with the
window as drawn: on a depth-24 screen the window of another run read back while it is
whole on the screen and uncovered, on the depth-8 screen the window of the same run read
back and turned into colours through its colormap.

usage: screenshot_test.py --exe FILLMETER --png-check PNG_CHECK.py
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

import gui_test  # noqa: E402  (the window's title, layout and first-frame wait)

ARGS = None
TITLE = gui_test.TITLE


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
        server = xserver.Server("1280x1024x24")
        app = start_app(server, [])
        try:
            window = server.find_window(TITLE, app)
            gui_test.wait_first_frame(server, window)
            cls.REFERENCE = server.rgb(window, 0, 0, 760, 560)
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
            window = server.find_window(TITLE, app)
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
            # Only a window the window manager has taken on (WM_STATE set) can be minimised.
            xserver.wait_until(lambda: server.property(window, "WM_STATE"), 20,
                               "the window manager to take on the window")
            server.xdotool("windowminimize", window)
            xserver.wait_until(
                lambda: server.property(window, "WM_STATE")[:1] == [xserver.ICONIC_STATE], 20,
                "the window minimised")

        cases = [("larger than a 640 x 480 screen", "640x480x24", False, None),
                 ("covered by another window", "1280x1024x24", False,
                  lambda server, window: server.cover(0, 0, 1280, 1024)),
                 ("minimised by the window manager", "1280x1024x24", True, minimise)]
        for name, screen, wm, during in cases:
            with self.subTest(name):
                if wm and shutil.which("openbox") is None:
                    self.skipTest("no window manager (openbox) to minimise with")
                server = xserver.Server(screen, window_manager=wm)
                try:
                    path, _ = self.shoot(server, during)
                finally:
                    server.stop()
                rc, out, err = check_png(path, self.REFERENCE)
                self.assertEqual(rc, 0, err)
                self.assertTrue(out.startswith("760 560 "), out)

    def test_depth_8_screen_gives_colours(self):
        def read(server, window):
            gui_test.wait_first_frame(server, window)
            return server.rgb(window, 0, 0, 760, 560)

        server = xserver.Server("1280x1024x8")
        try:
            path, want = self.shoot(server, read)
        finally:
            server.stop()
        self.assertEqual(want[:3], b"\xff\xff\xff", "the window's white background")
        rc, out, err = check_png(path, want)
        self.assertEqual(rc, 0, err)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--png-check", required=True)
    ARGS, rest = p.parse_known_args()
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("screenshot_test.py: %s is missing" % tool, file=sys.stderr)
        return 1
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
