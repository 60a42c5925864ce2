#!/usr/bin/env python3
"""End-to-end tests of the fillmeter console program.

Runs the built program (natively, or the Windows build under Wine) over a table of
argument vectors and compares standard output, standard error and the exit code byte for
byte. The Windows build writes text-mode CR LF line ends, which are folded to LF first.
Reports of this machine's real mounts are checked against an independent reading of
/proc/mounts and statvfs, allowing only for space that changes while the test runs.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from summary import run_tests  # noqa: E402

ARGS = None

PSEUDO = {"proc", "sysfs", "devpts", "cgroup", "cgroup2", "debugfs", "securityfs", "pstore",
          "autofs", "mqueue", "tracefs", "fusectl", "configfs", "devtmpfs", "tmpfs", "overlay"}

# The texts the program must print, kept once for every test that checks them.
TESTS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def read_text(*parts):
    with open(os.path.join(TESTS_DIR, *parts)) as f:
        return f.read()


# The program's usage and help, and the example report with its summary line last.
USAGE = read_text("golden", "usage.txt")
THEME_LIST = read_text("toolkit", "data", "theme_list.txt")
CONSOLE_HELP = read_text("golden", "console_help.txt")
MOCK, MOCK_SUMMARY = (l + "\n" for l in read_text("golden", "mock.txt")[:-1].rsplit("\n", 1))

# The report's title line at the bar widths the tests use.
HEADERS = {
    5: "MOUNT                        FS        USED%  USAGE       USED      TOTAL",
    10: "MOUNT                        FS        USED%  USAGE            USED      TOTAL",
    12: "MOUNT                        FS        USED%  USAGE              USED      TOTAL",
    40: ("MOUNT                        FS        USED%  USAGE         "
         "                                 USED      TOTAL"),
    50: ("MOUNT                        FS        USED%  USAGE         "
         "                                           USED      TOTAL"),
    200: ("MOUNT                        FS        USED%  USAGE" + " " * 195 +
          "       USED      TOTAL"),  # USAGE and the rest of the 200-wide bar's column
}


# The report of an empty selection at bar width 5.
EMPTY_5 = HEADERS[5] + "\nno mounts with storage found\n"


def size_of(text, base=1024):
    """What a size or count text such as 200.0G or 16.4K stands for, and the part of a unit
    its rounding may hide: a reading of the report, not its format."""
    if text[-1] not in "KMGTP":
        return int(text.rstrip("B")), 0
    unit = base ** ("KMGTP".index(text[-1]) + 1)
    return float(text[:-1]) * unit, unit * 0.05


def bar_shape(text, width, pct):
    """True for a bar of width characters, '#' for the used part (within a character)."""
    filled = len(text) - len(text.lstrip("#"))
    return (len(text) == width and set(text[filled:]) <= {"-"}
            and abs(filled - pct * width / 100) < 1)


def run(args, env_extra=None, env_drop=("DISPLAY",), cwd=None):
    env = dict(os.environ)
    for k in env_drop:
        env.pop(k, None)
    for k in ("BRISK_THEME", "BRISK_RENDER_MODE", "BRISK_ROUNDED", "BRISK_NO_CACHE"):
        env.pop(k, None)
    env.update(env_extra or {})
    if ARGS.target == "win64":
        cmd = [ARGS.wine, ARGS.exe] + list(args)
    else:
        cmd = [ARGS.exe] + list(args)
    p = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60)
    if ARGS.target == "win64" and p.returncode == 1 and not p.stdout and not p.stderr:
        # Under load Wine now and then fails to start a program at all: status 1 before
        # the program has run, without a word. Every path of fillmeter that exits 1 says
        # why, so this answer is Wine's, and the run is made once more; a program that
        # really ends so ends so again.
        print(f"cli_e2e: Wine did not start {args!r}; running it again", file=sys.stderr)
        p = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
    out = p.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    err = p.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return out, err, p.returncode


def decode_escapes(s):
    out, i = [], 0
    while i < len(s):
        digits = s[i + 1:i + 4]
        if s[i] == "\\" and len(digits) == 3 and all(c in "01234567" for c in digits):
            out.append(chr(int(s[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def expected_mounts(include_pseudo):
    """This machine's mount table as fillmeter must see it: {mount: (fs, total, used, pct)}."""
    rows = []
    with open("/proc/mounts") as f:
        records = [w for w in (line.split() for line in f) if len(w) >= 4]
    # A mount that a later one at the same mount point hides cannot be asked.
    last = {w[1]: i for i, w in enumerate(records)}
    for i, w in enumerate(records):
        mp, fs = w[1], w[2]
        if last[mp] != i:
            continue
        if not include_pseudo and fs in PSEUDO:
            continue
        try:
            st = os.statvfs(decode_escapes(mp))
        except OSError:
            continue
        total = st.f_blocks * st.f_frsize // 4096 * 4096
        # Wine's free-space query answers with the space available to the caller.
        free_blocks = st.f_bavail if ARGS.target == "win64" else st.f_bfree
        free = free_blocks * st.f_frsize // 4096 * 4096
        if total == 0:
            continue
        used = total - free if total > free else 0
        rows.append((mp, fs, total, used, used * 100 // total))
        if len(rows) == 256:
            break
    return rows


def mount_records():
    """The records of /proc/mounts that no later one at the same mount point hides:
    (mount point as written, decoded, type), in order."""
    with open("/proc/mounts") as f:
        words = [w for w in (l.split() for l in f) if len(w) >= 4]
    last = {w[1]: i for i, w in enumerate(words)}
    return [(w[1], decode_escapes(w[1]), w[2]) for i, w in enumerate(words) if last[w[1]] == i]


def figures(path):
    """What the platform's query gives fillmeter for a path: total, free, avail, inodes."""
    st = os.statvfs(path)
    total = st.f_blocks * st.f_frsize // 4096 * 4096
    free_blocks = st.f_bavail if ARGS.target == "win64" else st.f_bfree
    free = free_blocks * st.f_frsize // 4096 * 4096
    avail = st.f_bavail * st.f_frsize // 4096 * 4096
    # The Windows query counts no inodes.
    inodes = None if ARGS.target == "win64" or st.f_files == 0 else (st.f_files, st.f_ffree)
    return total, free, avail, inodes


def holder(path):
    """The mount point (as written) of the file system that holds path: the longest mount
    point that contains its real path, the last mounted of equal ones."""
    real = os.path.realpath(path)
    best = None
    for written, decoded, _ in mount_records():
        inside = real == decoded or real.startswith(decoded.rstrip("/") + "/")
        if inside and (best is None or len(decoded) >= len(best[1])):
            best = (written, decoded)
    return best[0]


class MoreOptions(unittest.TestCase):
    """Paths, type filters, available space, inodes and JSON, against the query's figures."""

    def rows(self, args, want_rc=0):
        out, err, rc = run(args)
        self.assertEqual((err, rc), ("", want_rc), args)
        lines = out.split("\n")[:-1]
        return lines[0], [l.split() for l in lines[1:]]

    def test_paths_select_the_file_systems_that_hold_them(self):
        with tempfile.NamedTemporaryFile(dir=".") as f:
            cases = [
                # args, the paths whose file systems are shown
                (["/"], ["/"]),
                (["."], ["."]),
                ([f.name], [f.name]),
                (["/", ".", "/"], ["/", "."]),            # each file system once
                (["--all", "/dev/shm"], ["/dev/shm"]),
                (["/dev/shm", "--sort", "name"], ["/dev/shm"]),  # a pseudo type, without --all
            ]
            for args, paths in cases:
                with self.subTest(args=args):
                    _, rows = self.rows(args)
                    want = []
                    for p in paths:
                        h = holder(p)
                        if h not in want and figures(decode_escapes(h))[0] > 0:
                            want.append(h)
                    self.assertEqual(sorted(r[0] for r in rows), sorted(want))
        out, err, rc = run(["/", "no/such/path"])
        self.assertEqual((out, err, rc), ("", "unknown option: no/such/path (see --help)\n", 2))

    def test_type_filters(self):
        records = mount_records()
        kinds = {t for _, _, t in records}
        cases = [
            (["--type", "ext4"], lambda t: t == "ext4"),
            (["--type=tmpfs,ext4"], lambda t: t in ("tmpfs", "ext4")),
            (["--type", "tmpfs", "--type", "devtmpfs"], lambda t: t in ("tmpfs", "devtmpfs")),
            (["--exclude-type", "ext4", "--all"], lambda t: t != "ext4"),
            (["--exclude-type=tmpfs", "--type", "tmpfs"], lambda t: False),
            (["--type", "no-such-fs"], lambda t: False),
        ]
        for args, keep in cases:
            with self.subTest(args=args):
                want = sorted(w for w, d, t in records if keep(t)
                              and self.has_storage(d))[:256]
                # A filter that leaves nothing has failed, as df's does.
                _, rows = self.rows(args + ["--width", "5"], 0 if want else 1)
                if not want:
                    self.assertEqual(rows, [["no", "mounts", "with", "storage", "found"]])
                else:
                    self.assertEqual(sorted(r[0] for r in rows), want)
                    for r in rows:
                        self.assertTrue(keep(r[1]), r)
        self.assertTrue(kinds)

    def has_storage(self, path):
        try:
            return figures(path)[0] > 0
        except OSError:
            return False

    def test_avail_and_inodes(self):
        total, free, avail, inodes = figures("/")
        head, rows = self.rows(["--avail", "/", "--width", "10"])
        self.assertEqual(head, HEADERS[10] + "      AVAIL")
        shown, slack = size_of(rows[0][5])
        self.assertLessEqual(abs(shown - total), slack)
        self.assertEqual(len(rows[0]), 7)
        head, rows = self.rows(["--inodes", "/", "--width", "10"])
        self.assertEqual(head, "MOUNT                        FS       IUSED%  USAGE           IUSED"
                               "     ITOTAL")
        if inodes is None:
            self.assertEqual(rows[0][2:], ["-", "-" * 10, "-", "-"])
        else:
            shown, slack = size_of(rows[0][5], 1000)
            self.assertLessEqual(abs(shown - inodes[0]), slack)
            pct = int(rows[0][2].rstrip("%"))
            used = inodes[0] - inodes[1]
            self.assertLessEqual(abs(pct - used * 100 // inodes[0]), 1)
            self.assertTrue(bar_shape(rows[0][3], 10, pct), rows[0])
        # Every sort key and --all with both; the free sort of inodes puts the most first.
        for key in ("used", "free", "name"):
            with self.subTest(key=key):
                head, rows = self.rows(["--inodes", "--avail", "--all", "--sort", key])
                self.assertTrue(head.endswith("IFREE"))
                if key == "name":
                    names = [r[0] for r in rows]
                    self.assertEqual(names, sorted(names, key=lambda n: n.encode()))

    def test_json_matches_the_query(self):
        out, err, rc = run(["--json", "--all"])
        self.assertEqual((err, rc), ("", 0))
        doc = json.loads(out)
        _, rows = self.rows(["--all", "--width", "5"])
        # The same rows in the same order as the chart.
        self.assertEqual([decode_escapes(r[0]) for r in rows], [o["mount_point"] for o in doc])
        for o in doc:
            with self.subTest(mount=o["mount_point"]):
                total, free, avail, inodes = figures(o["mount_point"])
                self.assertEqual(o["total_bytes"], total)
                self.assertEqual(o["used_bytes"] + o["free_bytes"], total)
                self.assertEqual(o["used_pct"], o["used_bytes"] * 100 // total)
                self.assertLessEqual(o["avail_bytes"], o["free_bytes"])
                if inodes is None:
                    self.assertEqual((o["inodes_total"], o["inodes_free"]), (None, None))
                else:
                    self.assertEqual(o["inodes_total"], inodes[0])
        out, err, rc = run(["--json", "--type", "no-such-fs"])
        self.assertEqual((json.loads(out), err, rc), ([], "", 1))

    def test_a_word_after_the_end_of_the_options_is_a_path(self):
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "-x"))
            out, err, rc = run(["--width", "5", "--", "-x"], cwd=d)
            self.assertEqual((err, rc), ("", 0))
            lines = out.split("\n")[:-1]
            self.assertEqual(lines[0], HEADERS[5])
            self.assertEqual(len(lines), 2, out)
            if ARGS.target == "native":
                self.assertEqual(lines[1].split()[0], holder(d))

    def test_local_leaves_out_network_file_systems(self):
        if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs the native build, root and unshare")
        # File systems whose sources name another machine, beside a local one, in a mount
        # namespace of their own.
        with tempfile.TemporaryDirectory() as d:
            sources = {"here": "tmpfs", "nfs": "srv:/export", "share": "//srv/share"}
            script = "set -e\n"
            for name, source in sources.items():
                os.mkdir(os.path.join(d, name))
                script += "mount -t tmpfs -o size=1m '%s' '%s/%s'\n" % (source, d, name)
            script += 'exec "$0" --type tmpfs --width 5 "$@"\n'
            for args, shown in (([], ["here", "nfs", "share"]), (["--local"], ["here"])):
                with self.subTest(args=args):
                    p = subprocess.run(["unshare", "-m", "--propagation", "private", "bash",
                                        "-c", script, ARGS.exe] + args, capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual((p.stderr, p.returncode), ("", 0))
                    rows = [l.split()[0] for l in p.stdout.split("\n")[1:-1]]
                    self.assertEqual(sorted(r for r in rows if r.startswith(d)),
                                     [os.path.join(d, n) for n in shown])

    def in_namespace(self, script, *args):
        """Runs script in a private mount namespace of its own, the program as $0."""
        if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs the native build, root and unshare")
        return subprocess.run([b"unshare", b"-m", b"--propagation", b"private", b"bash", b"-c",
                               script, ARGS.exe.encode()] + [a.encode() for a in args],
                              capture_output=True, timeout=60,
                              env={k: v for k, v in os.environ.items() if k != "DISPLAY"})

    def test_control_bytes_in_names_are_escaped(self):
        # A mount point that would turn the terminal red, and a path word that names
        # nothing with an OSC sequence in it: neither reaches the terminal raw.
        with tempfile.TemporaryDirectory() as d:
            esc = os.path.join(d.encode(), b"esc\x1b[31mRED")
            os.mkdir(esc)
            script = (b"set -e\nmount -t tmpfs -o size=1m tmpfs '" + esc + b"'\n"
                      b'"$0" --type tmpfs --width 5 --sort name\n'
                      b'exec "$0" "$(printf \'no\\033]0;title\\007such\')"\n')
            p = self.in_namespace(script)
            self.assertNotIn(b"\x1b", p.stdout + p.stderr)
            self.assertNotIn(b"\x07", p.stdout + p.stderr)
            want = d.encode() + b"/esc\\033[31mRED"
            self.assertIn(want + b" " * max(1, 29 - len(want)) + b"tmpfs", p.stdout)
            self.assertEqual(p.stderr, b"unknown option: no\\033]0;title\\007such (see --help)\n")
            self.assertEqual(p.returncode, 2)

    def test_json_holds_every_file_system_whole(self):
        # 300 mounts, more than the chart's 256 rows, and two whose names of more than 300
        # bytes with blanks agree in far more than 255 bytes.
        with tempfile.TemporaryDirectory() as d:
            stem = "x" * 150 + " " + "y" * 100 + "/" + "z" * 50
            names = [os.path.join(d, "m%03d" % i) for i in range(298)]
            names += [os.path.join(d, stem + " a"), os.path.join(d, stem + " b")]
            script = "set -e\nfor m in \"$@\"; do mkdir -p \"$m\"; " \
                     "mount -t tmpfs -o size=1m tmpfs \"$m\"; done\n" \
                     "\"$0\" --type tmpfs --width 5 >\"$0.chart\" 2>&1 || true\n"
            script = script.replace('"$0.chart"', os.path.join(d, "chart"))
            script += 'exec "$0" --json --type tmpfs\n'
            p = self.in_namespace(script.encode(), *names)
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            got = [o["mount_point"] for o in json.loads(p.stdout.decode())
                   if o["mount_point"].startswith(d)]
            self.assertEqual(sorted(got), sorted(names))
            self.assertTrue(all(o["answered"] for o in json.loads(p.stdout.decode())))
            with open(os.path.join(d, "chart")) as f:
                chart = f.read()
            self.assertRegex(chart, r"fillmeter: \d+ more mounts not shown \(the table holds 256\)\n$")

    def test_a_covered_mount_is_left_out(self):
        # A 2 MB file system mounted over by a 1 MB one: only the one on top can be asked.
        with tempfile.TemporaryDirectory() as d:
            m = os.path.join(d, "m").encode()
            os.mkdir(m)
            script = (b"set -e\nmount -t tmpfs -o size=2m tmpfs '" + m + b"'\n"
                      b"mount -t tmpfs -o size=1m tmpfs '" + m + b"'\n"
                      b'"$0" --type tmpfs --width 5\nexec "$0" --json --type tmpfs\n')
            p = self.in_namespace(script)
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            text, _, doc = p.stdout.decode().partition("\n[")
            rows = [l for l in text.split("\n") if l.split()[:1] == [m.decode()]]
            self.assertEqual(len(rows), 1, text)
            self.assertEqual(rows[0].split()[-1], "1.0M")
            objs = [o for o in json.loads("[" + doc) if o["mount_point"] == m.decode()]
            self.assertEqual([o["total_bytes"] for o in objs], [1 << 20])

    def test_json_names_are_lossless(self):
        if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs the native build, root and unshare")
        # Mount points with a blank, a tab, a backslash, a non-ASCII name and a byte that is
        # not UTF-8, in a mount namespace of their own.
        names = [b"a b", b"tab\there", b"back\\slash", "Bilder-\u00e4".encode(), b"bad\xff"]
        with tempfile.TemporaryDirectory() as d:
            script = b"set -e\n"
            for n in names:
                p = os.path.join(d.encode(), n)
                os.mkdir(p)
                script += b"mount -t tmpfs -o size=1m tmpfs '" + p.replace(b"'", b"'\\''") + b"'\n"
            script += b'exec "$0" --json --type tmpfs\n'
            p = subprocess.run([b"unshare", b"-m", b"--propagation", b"private", b"bash", b"-c",
                                script, ARGS.exe.encode()], capture_output=True, timeout=60)
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            got = {o["mount_point"].encode("utf-8", "surrogateescape")
                   for o in json.loads(p.stdout.decode("utf-8"))}
            for n in names:
                self.assertIn(os.path.join(d.encode(), n), got)


class Fixed(unittest.TestCase):
    """Outputs that do not depend on this machine, compared byte for byte."""

    CASES = [
        # args, stdout, stderr, exit code
        (["--help"], USAGE, "", 0),
        (["-h", "--bogus"], USAGE, "", 0),
        (["--version"], "fillmeter 1.0.0\n", "", 0),
        (["--theme"], THEME_LIST, "", 0),
        (["--theme", "--fullscreen"], THEME_LIST, "", 0),
        (["--theme", "Nord"], "", "error: unknown theme 'Nord'\n" + THEME_LIST, 2),
        # Control characters in arguments never reach the terminal raw.
        (["--theme", "\x1b[31m"], "", "error: unknown theme '\\033[31m'\n" + THEME_LIST, 2),
        (["--bogus\x1b]0;t\x07"], "", "error: unknown option --bogus\\033]0;t\\007\n" + USAGE, 2),
        (["--logic", "run", "no\u009bsuch\u00e4"], "",
         "unknown option: no\\302\\233such\u00e4 (see --help)\n", 2),
        (["--bogus", "--help"], "", "error: unknown option --bogus\n" + USAGE, 2),
        (["--widthx"], "", "error: unknown option --widthx\n" + USAGE, 2),
        (["--", "-x"], "", "unknown option: -x (see --help)\n", 2),
        (["--geometry"], "", "error: --geometry needs WxH\n" + USAGE, 2),
        (["--geometry", "199x150"], "",
         "error: invalid --geometry '199x150' (want WxH, 200x150..7680x4320)\n" + USAGE, 2),
        (["--geometry=800x600 "], "",
         "error: invalid --geometry '800x600 ' (want WxH, 200x150..7680x4320)\n" + USAGE, 2),
        (["--geometry", "--fullscreen"], "",
         "error: invalid --geometry '--fullscreen' (want WxH, 200x150..7680x4320)\n" + USAGE, 2),
        (["--geometry=99999999999x600"], "",
         "error: invalid --geometry '99999999999x600' (want WxH, 200x150..7680x4320)\n" + USAGE,
         2),
        (["--screenshot="], "", "error: --screenshot needs a file\n" + USAGE, 2),
        (["--logging="], "", "error: --logging needs a file\n" + USAGE, 2),
        (["--interval"], "", "error: --interval needs seconds\n" + USAGE, 2),
        (["--interval", "5s"], "",
         "error: invalid --interval '5s' (must be a number > 0)\n" + USAGE, 2),
        (["--interval="], "", "error: invalid --interval '' (must be a number > 0)\n" + USAGE, 2),
        (["--render-mode"], "", "error: --render-mode needs immediate|dirty|retained\n" + USAGE,
         2),
        (["--render-mode=fast"], "",
         "error: invalid --render-mode 'fast' (want immediate|dirty|retained)\n" + USAGE, 2),
        # The console front ends.
        (["--logic"], "", "fillmeter: unknown logic command\n", 2),
        (["--logic", "Mock"], "", "fillmeter: unknown logic command\n", 2),
        (["--logic", "mock"], MOCK + MOCK_SUMMARY, "", 0),
        (["--theme", "nord", "--logic", "mock"], MOCK + MOCK_SUMMARY, "", 0),
        (["--logic", "run", "--help"], CONSOLE_HELP, "", 0),
        (["--logic", "run", "--width", "10", "--version"], "fillmeter 0.1.0\n", "", 0),
        (["--logic", "run", "--help", "--version"], CONSOLE_HELP, "", 0),
        (["--logic", "run", "--theme=nord"], "",
         "fillmeter: error: console-only app: GUI option --theme is not supported\n", 2),
        (["--logic", "run", "--screenshot", "x.png"], "",
         "fillmeter: error: console-only app: GUI option --screenshot is not supported\n", 2),
        (["--logic", "run", "--logging"], "", "fillmeter: error: --logging needs a file\n", 2),
        (["--logic", "run", "--interval"], "",
         "fillmeter: error: --interval needs a value (seconds > 0)\n", 2),
        (["--logic", "run", "--interval=0"], "",
         "fillmeter: error: invalid --interval '0' (want seconds > 0)\n", 2),
        (["--logic", "run", "--interval", "inf"], "",
         "fillmeter: error: invalid --interval 'inf' (want seconds > 0)\n", 2),
        (["--logic", "run", "--interval", "nan"], "",
         "fillmeter: error: invalid --interval 'nan' (want seconds > 0)\n", 2),
        (["--sort"], "", "unknown option: --sort (see --help)\n", 2),
        (["--type", ","], "", "fillmeter: error: --type needs a type (a comma list of names)\n",
         2),
        (["--type="], "", "fillmeter: error: --type needs a type (a comma list of names)\n", 2),
        (["--exclude-type=,,"], "",
         "fillmeter: error: --exclude-type needs a type (a comma list of names)\n", 2),
        (["--output=target,size,Pcent"], "",
         "fillmeter: error: --output: unknown column 'Pcent' (valid: source,fstype,size,used,"
         "avail,pcent,upcent,itotal,iused,iavail,ipcent,target,bar)\n", 2),
        (["--color=sometimes"], "",
         "fillmeter: error: invalid --color 'sometimes' (want auto, always or never)\n", 2),
        (["--thresholds"], "", "unknown option: --thresholds (see --help)\n", 2),
        (["--thresholds=0050,100", "--type", "nosuchfs", "--width", "5"], EMPTY_5, "", 1),
    ] + [
        (["--thresholds", levels, "--width", "5"], "",
         "fillmeter: error: invalid --thresholds '%s' (want WARN,CRIT: whole numbers 0 to 100, "
         "WARN <= CRIT)\n" % levels, 2)
        for levels in ("95,90", "60", "60,101", "-1,50", "50,90,95", "5x,90", "", ",90", "50,",
                       " 50,90", "99999999999,99999999999")
    ] + [
        (["bogus", "--help"], USAGE, "", 0),
        (["--logic", "run", "bogus", "--help"], "", "unknown option: bogus (see --help)\n", 2),
        (["-x"], "", "unknown option: -x (see --help)\n", 2),
        (["--logic=mock"], "", "unknown option: --logic=mock (see --help)\n", 2),
        (["--width", "50", "--logic", "mock"], "", "unknown option: --logic (see --help)\n", 2),
        (["--verbose", "--logic", "run", "--verbose", "bogus"], "",
         "fillmeter: console options: logging=off interval=5s verbosity=1\n"
         "unknown option: bogus (see --help)\n", 2),
        # df's words: an empty selection fails; contradictions and repeats are refused.
        (["--type", "nosuchfs", "--width", "5"], EMPTY_5, "", 1),
        (["-t", "nosuchfs", "-T", "--sort=name", "--width", "5"], EMPTY_5, "", 1),
        (["--logic", "run", "-x", "ext4", "-t", "ext4", "-a", "--width", "5"], EMPTY_5, "", 1),
        (["--json", "--metrics"], "",
         "fillmeter: error: --json and --metrics cannot be used together\n", 2),
        (["--output=size,target,size"], "",
         "fillmeter: error: --output: column 'size' given twice\n", 2),
        (["--output", "bar,bar"], "", "fillmeter: error: --output: column 'bar' given twice\n",
         2),
        (["-t"], "", "unknown option: -t (see --help)\n", 2),
        (["-ta"], "", "unknown option: -ta (see --help)\n", 2),
        # After "--" every word is a path, even the console options'; a log named "--"
        # is still a log's name, and the help before it still the help.
        (["--logic", "run", "--", "--verbose"], "", "unknown option: --verbose (see --help)\n",
         2),
        (["--logic", "run", "--logging", "--", "--help"], CONSOLE_HELP, "", 0),
        (["--logic", "run", "--verbose", "--bogus"], "",
         "fillmeter: console options: logging=off interval=5s verbosity=1\n"
         "unknown option: --bogus (see --help)\n", 2),
        (["--logic", "run", "--verbose", "--interval=2.5", "--bogus"], "",
         "fillmeter: console options: logging=off interval=2.5s verbosity=1\n"
         "unknown option: --bogus (see --help)\n", 2),
        (["--logic", "run", "--quiet", "--verbose", "--sort"], "",
         "fillmeter: console options: logging=off interval=5s verbosity=1\n"
         "unknown option: --sort (see --help)\n", 2),
    ]

    def test_table(self):
        for args, out, err, rc in self.CASES:
            with self.subTest(args=args):
                got = run(args)
                self.assertEqual(got, (out, err, rc))

    def test_environment_theme(self):
        got = run(["--logic", "mock"], {"BRISK_THEME": "bogus"})
        self.assertEqual(got, ("", "error: unknown theme 'bogus'\n" + THEME_LIST, 2))
        got = run(["--theme=nord", "--logic", "mock"], {"BRISK_THEME": "bogus"})
        self.assertEqual(got, (MOCK + MOCK_SUMMARY, "", 0))
        got = run(["--logic", "mock"], {"BRISK_THEME": ""})
        self.assertEqual(got, (MOCK + MOCK_SUMMARY, "", 0))


class WriteError(unittest.TestCase):
    """Output that cannot be written is a failure with its reason, never a success."""

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_standard_output(self):
        for args in ([], ["--logic", "mock"], ["--help"], ["--logic", "run", "--help"],
                     ["--version"], ["--logic", "selftest"]):
            with self.subTest(args=args):
                cmd = ([ARGS.wine] if ARGS.target == "win64" else []) + [ARGS.exe] + args
                env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
                with open("/dev/full", "wb") as full:
                    p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=full,
                                       stderr=subprocess.PIPE, timeout=60)
                err = p.stderr.replace(b"\r\n", b"\n").decode()
                self.assertEqual(p.returncode, 1)
                # The reason is the platform's: Wine's runtime does not say which error it was.
                if ARGS.target == "win64":
                    self.assertRegex(err, r"^fillmeter: write error: [^\n]+\n$")
                else:
                    self.assertEqual(err, "fillmeter: write error: No space left on device\n")


def on_pty(cmd, env_extra=None, columns=None):
    """Standard output of cmd run on a pseudo-terminal of the given width."""
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "NO_COLOR")}
    env.update(env_extra or {})
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave,
                         stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    p.wait(timeout=60)
    os.close(master)
    return out.decode()


class DfOptions(unittest.TestCase):
    """Columns, units, totals, colours and the terminal's width, as df and duf users ask."""

    def namespace_report(self, args):
        """The report over four tmpfs mounts of known sizes, one of them bound to a second
        mount point and one of the same source and size as that one, in a mount namespace of
        their own."""
        if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs the native build, root and unshare")
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        script = ("set -e\ncd '%s'\nmkdir a b c e\n"
                  "mount -t tmpfs -o size=1m srcA a\nmount --bind a b\n"
                  "mount -t tmpfs -o size=2m srcC c\nhead -c 500000 /dev/zero >c/f\n"
                  "mount -t tmpfs -o size=1m srcA e\n"
                  'exec "$0" "$@" a b c e\n' % d)
        p = subprocess.run(["unshare", "-m", "--propagation", "private", "bash", "-c", script,
                            ARGS.exe] + args, capture_output=True, text=True, timeout=60,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        return d, p

    def test_columns_units_and_total(self):
        d, p = self.namespace_report(["--output=source,fstype,size,used,avail,pcent,target",
                                      "--bytes", "--total", "--sort", "name"])
        self.assertEqual((p.stderr, p.returncode), ("", 0))
        lines = p.stdout.split("\n")[:-1]
        self.assertEqual(lines[0], "SOURCE FS            TOTAL       USED      AVAIL  USED% MOUNT")
        rows = [l.split() for l in lines[1:]]
        self.assertEqual([(r[0], r[1], r[2], r[-1]) for r in rows],
                         [("srcA", "tmpfs", "1048576", d + "/a"),
                          ("srcA", "tmpfs", "1048576", d + "/b"),
                          ("srcC", "tmpfs", "2097152", d + "/c"),
                          ("srcA", "tmpfs", "1048576", d + "/e"),
                          ("-", "-", "4194304", "total")])  # the bound mount once, e apart
        self.assertEqual(rows[2][3], "503808")  # 123 blocks of 4096 in use
        self.assertEqual(rows[4][5], "12%")
        d, p = self.namespace_report(["--output", "size,target", "--si", "--sort", "name"])
        self.assertEqual([l.split()[0] for l in p.stdout.split("\n")[1:-1]],
                         ["1.0M", "1.0M", "2.1M", "1.0M"])

    def test_output_without_a_list_is_every_column(self):
        _, p = self.namespace_report(["--output", "--width", "5", "--sort", "name"])
        self.assertEqual(p.stdout.split("\n")[0].split(),
                         ["SOURCE", "FS", "TOTAL", "USED", "AVAIL", "USED%", "USE%", "ITOTAL",
                          "IUSED", "IFREE", "IUSED%", "MOUNT", "USAGE"])

    def test_colour_only_where_it_is_shown(self):
        def on_pty(args, env_extra=None, columns=None):
            if ARGS.target != "native":
                self.skipTest("a pseudo-terminal for the native build")
            return globals()["on_pty"]([ARGS.exe] + args, env_extra, columns)
        esc = "\x1b["
        self.assertIn(esc, run(["--color", "--width", "5"])[0])
        self.assertIn(esc, run(["--color=always"])[0])
        for args in (["--color=never"], ["--color=auto"], []):
            self.assertNotIn(esc, run(args)[0], args)
        self.assertIn(esc, on_pty(["--color=auto"]))
        self.assertNotIn(esc, on_pty(["--color=auto"], {"NO_COLOR": "1"}))
        self.assertIn(esc, on_pty(["--color=auto"], {"NO_COLOR": ""}))
        self.assertNotIn(esc, on_pty([]))
        # --fit: the widest line as wide as the terminal, whose width comes from the terminal
        # itself, then COLUMNS, then 80; the bar never below 5 nor above --width. Mount points
        # longer than 28 are shortened; a longer type widens its column.
        def widest(out):
            return max(len(l.rstrip("\r")) for l in out.split("\n"))

        def bar(out):
            return len(out.split("\n")[1].split()[3])

        types = max(len(r[1]) for r in expected_mounts(False))
        fixed = 68 + max(0, types - 8)
        for got, columns in ((on_pty(["--fit"], columns=fixed + 30), fixed + 30),
                             (on_pty(["--fit"], {"COLUMNS": "300"}, columns=fixed + 7), fixed + 7),
                             (run(["--fit"], {"COLUMNS": str(fixed + 12)})[0], fixed + 12),
                             (run(["--fit"], env_drop=("DISPLAY", "COLUMNS"))[0],
                              max(80, fixed + 5))):
            self.assertEqual(widest(got), columns, got)
        self.assertEqual(bar(on_pty(["--fit", "--width", "20"], columns=fixed + 30)), 20)
        self.assertEqual(bar(run(["--fit"], {"COLUMNS": "20"})[0]), 5)

    def in_namespace(self, script, args, columns=None):
        """Runs script as root in a mount namespace of its own, the program as $0, with its
        standard output on a pseudo-terminal of the given width when one is given."""
        if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs the native build, root and unshare")
        cmd = ["unshare", "-m", "--propagation", "private", "bash", "-c", "set -e\n" + script,
               os.path.abspath(ARGS.exe)] + args
        if columns:
            return on_pty(cmd, columns=columns), "", 0
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=120,
                           env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        return p.stdout, p.stderr, p.returncode

    def scratch(self):
        """A folder of the test's own, removed after it."""
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        return d

    def test_dedupe_keeps_each_file_system_once_at_its_shortest_mount_point(self):
        # A tmpfs, a bind mount of it at a shorter path, and a second tmpfs of the same source
        # and size: two file systems, the bound one at its shorter mount point.
        d = self.scratch()
        script = "\n".join(["cd '%s'" % d, "mkdir -p long-name s other",
                            "mount -t tmpfs -o size=1m tmpfs long-name", "mount --bind long-name s",
                            "mount -t tmpfs -o size=1m tmpfs other",
                            'exec "$0" "$@" long-name s other'])
        for args, rows in (
                ([], ["long-name", "s", "other"]),
                (["--dedupe"], ["s", "other"]),
                (["--dedupe", "--total"], ["s", "other", "total"]),
                (["--dedupe", "--json"], None)):
            out, err, rc = self.in_namespace(script, args + ["--output=target,size", "--bytes"])
            self.assertEqual((err, rc), ("", 0), args)
            if rows is None:
                self.assertEqual([(o["mount_point"], o["total_bytes"]) for o in json.loads(out)],
                                 [(d + "/s", 1048576), (d + "/other", 1048576)])
                continue
            want = ["%-28s %10s" % (d + "/" + r, 1048576) for r in rows]
            if rows[-1] == "total":
                want[-1] = "%-28s %10s" % ("total", 2097152)
            self.assertEqual(out.split("\n")[1:-1], want, args)

    def test_exact_sizes_line_up(self):
        # Three tmpfs, one of 20 GiB, and a bind mount: each size column as wide as its widest
        # figure, the report's own layout and chosen columns alike.
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        script = ("cd '%s'\nmkdir -p a b c big\nmount -t tmpfs -o size=1m srcA a\nmount --bind a b\n"
                  "mount -t tmpfs -o size=2m srcC c\nmount -t tmpfs -o size=20g srcBig big\n"
                  'exec "$0" "$@" a b c big\n' % d)
        out, err, rc = self.in_namespace(script, ["--bytes", "--width", "5", "--sort", "name"])
        self.assertEqual((err, rc), ("", 0))
        self.assertEqual(out.split("\n"), [
            "MOUNT                        FS        USED%  USAGE       USED       TOTAL",
            "%-28s tmpfs        0%%  -----          0     1048576" % (d + "/a"),
            "%-28s tmpfs        0%%  -----          0     1048576" % (d + "/b"),
            "%-28s tmpfs       %s  -----          0 21474836480" % (d + "/big", " 0%"),
            "%-28s tmpfs        0%%  -----          0     2097152" % (d + "/c"),
            ""])
        out, err, rc = self.in_namespace(script, ["--bytes", "--inodes", "--sort", "name",
                                                  "--output=source,itotal,size,target"])
        self.assertEqual((err, rc), ("", 0))
        lines = out.split("\n")
        self.assertEqual(lines[0], "SOURCE     ITOTAL       TOTAL MOUNT")
        # Exact inode counts: tmpfs gives a 20 GiB one 2621440 or more, never "2.6M".
        self.assertRegex(lines[3], r"^srcBig +\d{7,} 21474836480 %s/big$" % re.escape(d))
        self.assertEqual(len({len(l.rsplit(" ", 1)[0]) for l in lines[:-1]}), 1, out)

    def test_device_is_decoded_in_json_and_kept_in_metrics(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        script = ("mkdir '%s/m'\nmount -t tmpfs -o size=1m 'dev a b' '%s/m'\n"
                  '"$0" --json "$@"\nexec "$0" --metrics "$@"\n' % (d, d))
        out, err, rc = self.in_namespace(script, [d + "/m"])
        self.assertEqual((err, rc), ("", 0))
        doc, _, metrics = out.partition("]\n")
        self.assertEqual([o["device"] for o in json.loads(doc + "]")], ["dev a b"])
        self.assertIn('fillmeter_filesystem_size_bytes{device="dev\\\\040a\\\\040b",fstype="tmpfs",'
                      'mountpoint="%s/m"} 1048576\n' % d, metrics)

    def test_full_for_its_users_is_df_use_and_red(self):
        # Half the blocks reserved, then filled by an unprivileged user until writes fail: df
        # says 100%; USED% counts the reserve as free.
        if not (shutil.which("mkfs.ext4") and shutil.which("setpriv") and shutil.which("df")):
            self.skipTest("needs mkfs.ext4, setpriv and df")
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        os.chmod(d, 0o755)  # for the user who fills it
        subprocess.run(["truncate", "-s", "64M", d + "/img"], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-m", "50", d + "/img"], check=True)
        script = ("mkdir '%s/m'\nmount -o loop '%s/img' '%s/m'\nchown nobody '%s/m'\n"
                  "setpriv --reuid=nobody --regid=nogroup --clear-groups "
                  "dd if=/dev/zero of='%s/m/f' bs=64k 2>/dev/null || true\n"
                  "df --output=pcent '%s/m' | tail -1\n"
                  'exec "$0" "$@" \'%s/m\'\n' % ((d,) * 7))
        out, err, rc = self.in_namespace(script, ["--output=pcent,upcent,bar", "--width", "10",
                                                  "--color=always"])
        self.assertEqual((err, rc), ("", 0))
        df_use, head, row, _ = out.split("\n")
        self.assertEqual(df_use.strip(), "100%")
        self.assertEqual(head, " USED%   USE%  USAGE")
        red = "\x1b[31m"
        self.assertRegex(row, r"^%s +\d\d%%\x1b\[0m %s  100%%\x1b\[0m  %s#+\x1b\[0m-+$" % (
            re.escape(red), re.escape(red), re.escape(red)))

    def test_fit_shortens_a_long_mount_point_on_80_columns(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d, True)
        long_mp = d + "/" + "x" * (60 - len(d) - 3) + "/m"
        self.assertEqual(len(long_mp), 60)
        script = ("mkdir -p '%s' '%s/short'\nmount -t tmpfs -o size=1m tmpfs '%s'\n"
                  "mount -t tmpfs -o size=2m tmpfs '%s/short'\n"
                  'exec "$0" "$@" \'%s\' \'%s/short\'\n' % (long_mp, d, long_mp, d, long_mp, d))
        out, _, _ = self.in_namespace(script, ["--fit", "--sort", "name"], columns=80)
        lines = out.replace("\r", "").split("\n")[:-1]
        self.assertEqual([len(l) for l in lines], [80, 80, 80], out)
        shown = long_mp[:14] + "\u2026" + long_mp[-13:]
        self.assertEqual(lines[1].split()[0], d + "/short")
        self.assertEqual(lines[2][:29], shown + " ")
        self.assertEqual(lines[1][46:58], lines[2][46:58].replace("#", "-"))  # both bars 12

    def test_a_block_device_selects_what_is_mounted_from_it(self):
        source = [w[0] for w in (l.split() for l in open("/proc/mounts"))
                  if len(w) > 2 and w[1] == "/"][-1]
        if ARGS.target != "native" or not source.startswith("/dev/") or \
                not stat.S_ISBLK(os.stat(source).st_mode):
            self.skipTest("the root file system is not mounted from a block device here")
        out, err, rc = run([source, "--width", "5"])
        self.assertEqual((err, rc), ("", 0))
        self.assertIn("/", [l.split()[0] for l in out.split("\n")[1:-1]])
        self.assertNotIn("/dev", [l.split()[0] for l in out.split("\n")[1:-1]])


class ClosedStreams(unittest.TestCase):
    """A standard stream closed by the caller is never taken by a file of the program's."""

    def run_closed(self, shell_args, args, cwd):
        exe = os.path.abspath(ARGS.exe)
        cmd = ([ARGS.wine] if ARGS.target == "win64" else []) + [exe] + args
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return subprocess.run(["bash", "-c", 'exec "$@" ' + shell_args, "bash"] + cmd, env=env,
                              cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_closed_standard_output_is_a_write_error(self):
        with tempfile.TemporaryDirectory() as d:
            for args in ([], ["--logic", "run", "--logging", "x.csv", "--width", "5"]):
                with self.subTest(args=args):
                    p = self.run_closed(">&-", args, d)
                    err = p.stderr.replace(b"\r\n", b"\n").decode()
                    self.assertEqual(p.returncode, 1)
                    if ARGS.target == "win64":
                        self.assertRegex(err, r"^fillmeter: write error: [^\n]+\n$")
                    else:
                        self.assertEqual(err, "fillmeter: write error: Bad file descriptor\n")
            # The log holds its own rows only, none of the report's.
            with open(os.path.join(d, "x.csv")) as f:
                rows = f.read().splitlines()
            self.assertEqual([r.split(",")[2] for r in rows[1:]], ["sample", "shutdown"])

    def test_closed_standard_error_keeps_the_diagnostic_out_of_the_log(self):
        with tempfile.TemporaryDirectory() as d:
            p = self.run_closed("2>&-", ["--logic", "run", "--verbose", "--logging", "x.csv",
                                         "--width", "5"], d)
            self.assertEqual(p.returncode, 0)
            with open(os.path.join(d, "x.csv")) as f:
                text = f.read()
            self.assertNotIn("console options", text)
            self.assertEqual(len(text.splitlines()), 3)


class Selftest(unittest.TestCase):
    def test_selftest(self):
        with open("/proc/mounts") as f:
            n = sum(1 for _ in f)
        want = ("selftest: PASS (bar ok, %d mounts in /proc/mounts)\n" % n, "", 0)
        self.assertEqual(run(["--logic", "selftest"]), want)
        self.assertEqual(run(["--width", "30", "--selftest", "bogus"]), want)


class Report(unittest.TestCase):
    """The report of this machine's mounts against an independent reading."""

    def check_report(self, args, width, include_pseudo):
        out, err, rc = run(args)
        self.assertEqual((err, rc), ("", 0))
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")
        lines = lines[:-1]
        self.assertEqual(lines[0], HEADERS[width])
        want = expected_mounts(include_pseudo)
        if not want:
            self.assertEqual(lines[1:], ["no mounts with storage found"])
            return []
        self.assertEqual(len(lines) - 1, len(want), out)
        got = []
        for line in lines[1:]:
            # The mount list escapes blanks, so a mount point is always one word.
            got.append((line.split()[0], line))
        by_mount = {}
        for w in want:
            by_mount.setdefault(w[0], []).append(w)
        for mp, line in got:
            self.assertIn(mp, by_mount, line)
            cands = by_mount[mp]
            ok = False
            for (_, fs, total, used, pct) in cands:
                tail = line[len(mp):].split()
                if tail[0] != fs:
                    continue
                gpct = int(tail[1].rstrip("%"))
                # Space in use changes while the tests run; allow one percent.
                shown, slack = size_of(tail[4])
                if abs(gpct - pct) <= 1 and abs(shown - total) <= slack \
                        and bar_shape(tail[2], width, gpct):
                    ok = True
            self.assertTrue(ok, "row %r does not match %r" % (line, cands))
        return got

    def test_default_report(self):
        got = self.check_report([], 40, False)
        pcts = [int(line[len(mp):].split()[1].rstrip("%")) for mp, line in got]
        self.assertEqual(pcts, sorted(pcts, reverse=True))

    def test_options(self):
        self.check_report(["--width", "50"], 50, False)
        self.check_report(["--width=3"], 5, False)
        self.check_report(["--width", "99999999999999999999"], 200, False)
        self.check_report(["--width", "-99999999999999999999"], 5, False)
        self.check_report(["--logic", "run", "--all", "--width", "12"], 12, True)
        got = self.check_report(["--sort", "name"], 40, False)
        names = [mp for mp, _ in got]
        self.assertEqual(names, sorted(names, key=lambda s: s.encode()))

    def test_console_options_are_ignored(self):
        # Common options are validated, then have no effect on a console run.
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "win.csv")
            self.check_report(["--logging", log, "--theme", "nord", "--sort", "free"], 40, False)
            self.assertFalse(os.path.exists(log))


class ConsoleLog(unittest.TestCase):
    HEADER = "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct"

    def test_new_log_gets_header_sample_and_shutdown(self):
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "a", "b", "run.csv")
            out, err, rc = run(["--logic", "run", "--logging", log, "--width", "10"])
            self.assertEqual((err, rc), ("", 0))
            with open(log, newline="") as f:
                text = f.read().replace("\r\n", "\n")
            lines = text.split("\n")
            self.assertEqual(lines[0], self.HEADER)
            m = re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,fillmeter,sample,(\d+),(\d+),(\d+),(\d+)$",
                         lines[1])
            self.assertTrue(m, lines[1])
            # The root file system's figures, in whole blocks as the report counts them.
            total, used, free, pct = (int(g) for g in m.groups())
            st = os.statvfs("/")
            self.assertEqual(total, st.f_blocks * st.f_frsize // 4096 * 4096)
            self.assertEqual(used + free, total)
            self.assertEqual(pct, used * 100 // total)
            self.assertRegex(lines[2], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,fillmeter,shutdown,,,,$")
            self.assertEqual(lines[3:], [""])
            # A second run appends, without a second header.
            run(["--logic", "run", "--logging=" + log, "--selftest"])
            with open(log, newline="") as f:
                lines = f.read().replace("\r\n", "\n").split("\n")
            self.assertEqual(len(lines), 4 + 1 + 1)

    def test_log_before_an_unknown_option_is_written_and_said(self):
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "run.csv")
            got = run(["--logic", "run", "--logging", log, "--verbose", "--bogus"])
            self.assertEqual(got, ("", "fillmeter: console options: logging=%s interval=5s "
                                   "verbosity=1\nunknown option: --bogus (see --help)\n" % log,
                                   2))
            with open(log, newline="") as f:
                events = [l.split(",")[2] for l in f.read().splitlines()[1:]]
            self.assertEqual(events, ["sample", "shutdown"])

    def test_other_header_left_untouched(self):
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "run.csv")
            data = b"timestamp,app,event,disk_read_sectors,disk_write_sectors\r\nx,y\n"
            with open(log, "wb") as f:
                f.write(data)
            out, err, rc = run(["--logic", "run", "--logging", log])
            self.assertEqual(out, "")
            self.assertEqual(rc, 2)
            self.assertEqual(err, (
                "fillmeter: error: logging file %s exists with different header "
                "'timestamp,app,event,disk_read_sectors,disk_write_sectors', expected '%s'; "
                "refusing to append/truncate\n") % (log, self.HEADER))
            with open(log, "rb") as f:
                self.assertEqual(f.read(), data)

    def test_directory_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            out, err, rc = run(["--logic", "run", "--logging", d])
            self.assertEqual((out, rc), ("", 2))
            self.assertIn(err, ["fillmeter: error: cannot open logging file %s\n" % d])
            blocked = os.path.join(d, "file")
            open(blocked, "w").close()
            target = os.path.join(blocked, "sub", "run.csv")
            out, err, rc = run(["--logic", "run", "--logging", target])
            self.assertEqual((out, err, rc),
                             ("", "fillmeter: error: cannot open logging file %s\n" % target, 2))


class WindowStart(unittest.TestCase):
    """The console program hands a window start to the window program beside it."""

    def test_missing_window_program(self):
        if ARGS.target == "win64":
            self.skipTest("the Windows build is one program")
        with tempfile.TemporaryDirectory() as d:
            exe = os.path.join(d, "fillmeter")
            shutil.copy(ARGS.exe, exe)
            env = dict(os.environ, DISPLAY=":0")
            p = subprocess.run([exe], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
            want = "fillmeter: the window is not installed (package fillmeter-window)\n"
            self.assertEqual((p.stdout, p.stderr.decode(), p.returncode), (b"", want, 1))
            # One that is there but cannot be run is named with the reason.
            with open(os.path.join(d, "fillmeter-window"), "w") as f:
                f.write("not a program\n")
            p = subprocess.run([exe], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
            want = ("fillmeter: cannot start the window program %s/fillmeter-window: "
                    "Permission denied\n" % d)
            self.assertEqual((p.stdout, p.stderr.decode(), p.returncode), (b"", want, 1))
            # Bad options are still refused by the console program itself.
            p = subprocess.run([exe, "--bogus"], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 2)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--target", choices=["native", "win64"], required=True)
    p.add_argument("--wine", default="")
    ARGS, rest = p.parse_known_args()
    run_tests("cli_e2e", rest)


if __name__ == "__main__":
    main()
