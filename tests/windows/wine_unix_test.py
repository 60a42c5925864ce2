#!/usr/bin/env python3
r"""The Windows build under Wine with its Z: drive, where the report lists the Unix kernel's
mount list: a path on any of Wine's drives selects the Unix file system that holds it, and
every mount of the list is reported whatever bytes its name holds.

Runs in a mount namespace of its own (unshare, root) with a copy of the project's Wine
prefix and a Wine server of its own, started inside the namespace so that Wine sees its
mounts: two small tmpfs, one named with a tab, one with the byte 0xff, beside one with a
plain name.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

ARGS = None
ENV = None
TOP = None  # the folder of the test's mounts, a Unix path
DRIVE_C = None


def run(args):
    p = subprocess.run([xserver.WINE, r"C:\fillmeter.exe"] + args, env=ENV, cwd=DRIVE_C,
                       capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return p.stdout, p.stderr, p.returncode


def mount_of(name):
    """The mount point as the kernel's list writes it: a tab as \\011."""
    return (TOP + "/").encode() + name.replace(b"\t", b"\\011")


class WineDrives(unittest.TestCase):
    def test_a_path_on_a_wine_drive_selects_the_unix_file_system_that_holds_it(self):
        # The prefix, C:'s folder, is on the file system that holds the build tree.
        want = subprocess.run(["findmnt", "-n", "-o", "TARGET", "-T", DRIVE_C],
                              capture_output=True, text=True).stdout.strip()
        for word in (r"C:\windows", "C:\\"):
            with self.subTest(word=word):
                out, err, rc = run(["--width", "10", word])
                rows = out.decode().replace("\r\n", "\n").splitlines()
                self.assertEqual((err, rc), (b"", 0))
                self.assertEqual([r.split()[0] for r in rows[1:]], [want])
                out, err, rc = run(["--json", word])
                self.assertEqual([e["mount_point"] for e in json.loads(out)], [want])
                out, err, rc = run(["--metrics", word])
                self.assertIn(('mountpoint="%s"' % want).encode(), out)

    def test_every_mount_is_reported_whatever_bytes_its_name_holds(self):
        types = ["--type", "tmpfs"]
        out, err, rc = run(["--width", "10"] + types)
        self.assertEqual(rc, 0)
        rows = [r for r in out.split(b"\n") if r.startswith(TOP.encode())]
        # The tab's name is asked through Wine's Unix namespace; 0xff reaches no Windows
        # path and is told of on standard error with its reason.
        self.assertEqual(sorted(r.split()[0] for r in rows),
                         [mount_of(b"a\tb"), mount_of(b"plain")])
        self.assertIn(mount_of(b"\xff") + b": not asked (its name is not UTF-8, which no "
                      b"Windows path can carry), left out", err)
        out, err, rc = run(["--json"] + types)
        entries = [e for e in json.loads(out.decode("utf-8", "surrogateescape"))
                   if e["mount_point"].startswith(TOP)]
        self.assertEqual(len(entries), 3, entries)
        out, err, rc = run(["--metrics"] + types)
        self.assertEqual(rc, 0)
        label = lambda name: b'mountpoint="' + (TOP + "/").encode() + name + b'"'
        for name in (b"plain", b"a\tb"):
            self.assertIn(b'fillmeter_filesystem_size_bytes{device="fm",fstype="tmpfs",' +
                          label(name) + b"} 4194304\n", out)
        self.assertIn(label(b"\\\\377") + b"} 0\n", out)
        self.assertIn(mount_of(b"\xff") + b": not asked", err)


def main():
    global ARGS, ENV, TOP, DRIVE_C
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--inside", action="store_true")
    ARGS, rest = p.parse_known_args()
    if not ARGS.inside:
        if os.geteuid() != 0 or not shutil.which("unshare"):
            print("wine_unix_test.py: skipped: needs root and unshare", file=sys.stderr)
            return 77
        return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), "--inside"] + sys.argv[1:]).returncode
    top = tempfile.mkdtemp(prefix="fm_unix_", dir=os.path.dirname(os.path.abspath(ARGS.exe)))
    prefix = os.path.join(top, "prefix")
    xserver.copy_prefix(prefix)
    DRIVE_C = os.path.join(prefix, "drive_c")
    shutil.copy(ARGS.exe, os.path.join(DRIVE_C, "fillmeter.exe"))
    TOP = os.path.join(top, "mnt")
    names = [b"plain", b"a\tb", b"\xff"]
    for name in names:
        path = os.path.join(TOP.encode(), name)
        os.makedirs(path)
        subprocess.run([b"mount", b"-t", b"tmpfs", b"-o", b"size=4m", b"fm", path], check=True)
    ENV = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    ENV.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all"})
    try:
        subprocess.run([xserver.WINESERVER, "-p"], env=ENV, check=True)
        subprocess.run([xserver.WINE, "cmd", "/c", "exit"], env=ENV, cwd=DRIVE_C,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        xserver.stop_wineserver(ENV)
        for name in names:
            subprocess.run([b"umount", os.path.join(TOP.encode(), name)])
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
