#!/usr/bin/env python3
"""The window drawn from what the program knows itself against the same window with every
colour, size and card background asked of the X server (BRISK_ASK_SERVER=1, the toolkit's
switch for this comparison): two runs side by side, each on an X server of its own, driven
through the same states with xdotool, and their windows read back and compared byte for
byte in each state. The states: the first frame, the check box checked, the list of every
mount, a focused entry, after an Expose, a smaller and a larger window and an Expose at that
size; without a theme and with two themes, in each of the three render modes.

usage: known_state_test.py --exe FILLMETER --target native|win64 [--wine WRAPPER]
"""

import argparse
import ctypes
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

import gui_test  # noqa: E402  (the window's layout, the program's runs and its servers)

SERVERS = []  # the run that knows, the run that asks
THEMES = [None, "github-dark", "github-light"]
MODES = ["immediate", "dirty", "retained"]
SMALL = (700, 500)  # cuts through the form's right-hand controls
LARGE = (1000, 700)  # well past the form on both sides


def window_bytes(app):
    """The window's size and RGB bytes; None for the bytes while its size changes between
    the two requests, as a window manager's or Wine's resizing in steps may do."""
    a = app.server.attributes(app.window)
    try:
        return (a.width, a.height), app.server.rgb(app.window, 0, 0, a.width, a.height)
    except RuntimeError:
        return (a.width, a.height), None


def settle_together(apps, timeout=20, agree=3):
    """Waits until each window shows the same pixels twice in a row, 0.2 s apart, then at
    most agree seconds more for the two to show the same; returns what each shows then."""
    end = time.monotonic() + timeout
    last_chance = end + timeout
    last = None
    while True:
        now = [window_bytes(app) for app in apps]
        whole = all(pixels is not None for _, pixels in now)
        if not whole and time.monotonic() >= last_chance:
            raise AssertionError("the windows could not be read whole")
        if whole and now[0] == now[1] and now == last:
            return now
        if (whole and now == last) or time.monotonic() >= end:
            end = min(end, time.monotonic() + agree)
        if whole and time.monotonic() >= end:
            return now
        last = now
        time.sleep(0.2)


def resize(app, size):
    x = app.server.x
    x.XResizeWindow(app.server.dpy, app.window, size[0], size[1])
    x.XSync(app.server.dpy, 0)


def differences(a, b):
    """Where two window readings differ: their sizes, or the count of differing pixels and
    the first one."""
    (sa, pa), (sb, pb) = a, b
    if sa != sb:
        return "sizes %s and %s" % (sa, sb)
    wrong = [i // 3 for i in range(0, len(pa), 3) if pa[i:i + 3] != pb[i:i + 3]]
    if not wrong:
        return "none"
    return "%d pixels, the first at (%d, %d): %s against %s" % (
        len(wrong), wrong[0] % sa[0], wrong[0] // sa[0], pa[3 * wrong[0]:3 * wrong[0] + 3].hex(),
        pb[3 * wrong[0]:3 * wrong[0] + 3].hex())


class KnownAgainstAsked(unittest.TestCase):
    def run_states(self, args):
        """Drives both runs through the states; returns (state, known, asked, changed) per
        state, changed telling whether the known run's window differs from the state
        before, and the two runs' console output."""
        known = gui_test.App(SERVERS[0], args)
        asked = gui_test.App(SERVERS[1], args, env={"BRISK_ASK_SERVER": "1"})
        apps = [known, asked]
        got = []
        try:
            for app in apps:
                app.ready()
            before = None

            def state(name):
                nonlocal before
                now = settle_together(apps)
                got.append((name, now[0], now[1], now[0] != before))
                before = now[0]

            state("first frame")
            for app in apps:
                app.click(gui_test.CHECK_BOX)
            state("check box checked")
            marks = [len(app.stdout()) for app in apps]
            for app in apps:
                app.click(gui_test.LIST_BUTTON)
            for app, mark in zip(apps, marks):
                self.assertTrue(app.wait_output("MOUNT", after=mark), app.stdout())
            state("every mount listed")
            for app in apps:
                app.click(gui_test.WIDTH_ENTRY)
            state("width entry focused")
            for app in apps:
                app.server.uncover(app.window)
            state("uncovered")
            for size in (SMALL, LARGE):
                for app in apps:
                    resize(app, size)
                state("at %dx%d" % size)
            for app in apps:
                app.server.uncover(app.window)
            state("uncovered at %dx%d" % LARGE)
            outputs = [app.stdout() for app in apps]
            for app in apps:
                app.close()
                self.assertEqual(app.wait(), 0, app.stderr())
        finally:
            for app in apps:
                app.kill()
        return got, outputs

    def test_same_pixels_in_every_state(self):
        for theme in THEMES:
            for mode in MODES:
                with self.subTest(theme=theme, mode=mode):
                    args = ["--render-mode", mode] + (["--theme", theme] if theme else [])
                    # A mount's figures may move between the two lists; then the pair is run
                    # again.
                    for attempt in range(3):
                        got, outputs = self.run_states(args)
                        if outputs[0] == outputs[1]:
                            break
                    self.assertEqual(outputs[0], outputs[1], "the two runs listed other mounts")
                    want_change = {"uncovered": False, "uncovered at %dx%d" % LARGE: False}
                    for name, known, asked, changed in got:
                        self.assertEqual(differences(known, asked), "none", name)
                        self.assertEqual(changed, want_change.get(name, True), name)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--target", choices=["native", "win64"], required=True)
    p.add_argument("--wine", default="")
    args, rest = p.parse_known_args()
    args.exe = os.path.abspath(args.exe)
    args.native_exe = ""
    args.close_runs = 0
    gui_test.ARGS = args
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("known_state_test.py: %s is missing" % tool, file=sys.stderr)
        return 1
    # The Windows build's window goes away cleanly only with a window manager (see
    # gui_test.py); the native one is measured where the program put it.
    for _ in range(2):
        SERVERS.append(gui_test.XServer(window_manager=args.target == "win64"))
    for s in SERVERS:
        s.x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                      ctypes.c_uint]
    try:
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        for s in SERVERS:
            s.stop()


if __name__ == "__main__":
    sys.exit(main())
