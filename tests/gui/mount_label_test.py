#!/usr/bin/env python3
"""A mount point with '&' in its name, listed in the window: the summary label shows the
'&' as written, where a label's mnemonic rule would drop it.

The program runs in a mount namespace of its own (unshare -m) in which the root file system
is bound a second time at /~fm-amp-PID/a&b, a name that sorts after every other mount
point, so that with the sort key "name" its row is the report's last and the summary
label's text. The same is done with "ab": the two labels must differ inside the mount
point's name (where one has '&' and the other 'b'), not only after it, where the rest of
the row moves over when a character is missing.

usage: mount_label_test.py --exe FILLMETER   (exits 77, skipped, without root or unshare)
"""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

import gui_test

SORT_ENTRY = (400, 66)


def blank(image, x):
    return all(image.at(x, y) == gui_test.WHITE for y in range(image.height))


class MountLabel(unittest.TestCase):
    def summary_with(self, server, leaf):
        """The summary strip after listing by name with the root bound at .../leaf."""
        base = "/~fm-amp-%d" % os.getpid()
        point = os.path.join(base, leaf)
        os.makedirs(point)
        try:
            # command() puts the test's --exe first: here unshare, then its arguments.
            app = gui_test.App(server, ["-m", "sh", "-c", 'mount --bind / "$1" && exec "$2"',
                                        "sh", point, ARGS.exe])
            try:
                app.ready()
                launch = app.strip(gui_test.SUMMARY_STRIP)
                app.click(SORT_ENTRY)
                app.type("name")
                app.click(gui_test.LIST_BUTTON)
                if not app.wait_output(point + " "):
                    self.skipTest("the root file system is not listed: %r" % app.stdout())
                app.drawn(gui_test.SUMMARY_STRIP, "the list's summary", unlike=launch)
                l, t, r, b = gui_test.SUMMARY_STRIP
                return app.grab(l, t, r - l, b - t)
            finally:
                app.close()
                app.wait()
                app.kill()
        finally:
            os.rmdir(point)
            os.rmdir(base)

    def test_ampersand_is_shown_in_the_summary(self):
        server = gui_test.XServer(window_manager=False)
        try:
            amp = self.summary_with(server, "a&b")
            plain = self.summary_with(server, "ab")
        finally:
            server.stop()
        ink = [x for x in range(plain.width) if not blank(plain, x)]
        self.assertTrue(ink, "no summary text")
        # The name ends where the first wide gap (the column padding) begins.
        name_end, gap = None, 0
        for x in range(ink[0], plain.width):
            gap = gap + 1 if blank(plain, x) else 0
            if gap == 12:
                name_end = x - 11
                break
        self.assertIsNotNone(name_end)
        first = next((x for x in range(plain.width)
                      if any(amp.at(x, y) != plain.at(x, y) for y in range(plain.height))),
                     None)
        self.assertIsNotNone(first, "the two summaries are the same")
        self.assertLess(first, name_end, "the labels agree over the whole mount point name")


ARGS = None


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    ARGS, rest = p.parse_known_args()
    ARGS.exe = os.path.abspath(ARGS.exe)
    unshare = shutil.which("unshare")
    if os.geteuid() != 0 or unshare is None or shutil.which("xdotool") is None:
        print("mount_label_test.py: skipped: needs root, unshare and xdotool", file=sys.stderr)
        return 77
    if subprocess.run([unshare, "-m", "true"]).returncode != 0:
        print("mount_label_test.py: skipped: unshare -m is refused here", file=sys.stderr)
        return 77
    gui_test.ARGS = argparse.Namespace(exe=unshare, target="native", wine="")
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
