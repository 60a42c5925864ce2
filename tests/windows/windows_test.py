#!/usr/bin/env python3
r"""The Windows build on a system without "/proc/mounts", under Wine.

A copy of the project's Wine prefix without its Z: drive behaves like a Windows machine:
the mount list cannot be opened, so the program lists the system's volumes. The copy gets
drives of the test's own (Y: a directory, X: /dev/shm where that is a file system of its
own), a Wine server and an X server of its own. Rows are compared with what
GetDiskFreeSpaceExW answers for the same drive (the freespace helper); the window is
driven with xdotool; a start with a console of its own (start.exe, as Explorer starts a
program) must open the window, a start from a console must print the report. A file
\proc\mounts on the current drive is no mount list; \\?\C:\... and \\.\Y:\ select their
volume. The window's log ends with its "shutdown" row on Ctrl+C and on the console's
close, logoff, shutdown and Ctrl+Break events; Wine raises none of these but Ctrl+C, so
the console_event helper calls the handler as the system would. Wine's logoff
(wineboot --end-session) ends the window as its close box does.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
import gui_test  # noqa: E402  (the window's title, layout and first-frame wait)

WINE = xserver.WINE
ARGS = None
SERVER = None
ENV = None
DRIVE_C = None
DRIVES = []  # (letter, unix directory) of the test's own drives


def run(args, timeout=60, cwd=None):
    """A console run: without DISPLAY, so that no arguments mean the report."""
    env = dict(ENV)
    env.pop("DISPLAY")
    p = subprocess.run([WINE] + args, env=env, cwd=cwd or DRIVE_C, capture_output=True,
                       timeout=timeout, stdin=subprocess.DEVNULL)
    fold = lambda b: b.decode("utf-8", "replace").replace("\r\n", "\n")
    return fold(p.stdout), fold(p.stderr), p.returncode


def human(v):
    if v < 1024:
        return "%dB" % v
    x, units = v / 1024.0, ["K", "M", "G", "T", "P"]
    for _ in range(4):
        if x < 1024:
            break
        x /= 1024.0
        units.pop(0)
    return "%.1f%s" % (x, units[0])


def row_of(mount, fs, total, total_free, width=40):
    blocks, free = total // 4096, total_free // 4096
    used = blocks - free if blocks > free else 0
    pct = used * 100 // blocks
    filled = max(0, min(width, pct * width // 100))
    return "%-28s %-8s %5d%%  %s %10s %10s" % (mount, fs, pct, "#" * filled + "-" * (width - filled),
                                               human(used * 4096), human(blocks * 4096))


def free_space(drive):
    out, _, rc = run([ARGS.freespace_win, drive])
    assert rc == 0, "GetDiskFreeSpaceExW failed for " + drive
    return [int(v) for v in out.split()]


class NoZDrive(unittest.TestCase):
    def rows(self, args=(), want_rc=0):
        out, err, rc = run([r"C:\fillmeter.exe"] + list(args))
        self.assertEqual((err, rc), ("", want_rc), out)
        return out.splitlines()

    def test_report_lists_the_drives_with_the_systems_numbers(self):
        for letter in ["C"] + [d for d, _ in DRIVES]:
            mount = letter + ":\\"
            # The disk under the build tree is busy: a row matches one of the answers
            # before and after it.
            before = free_space(mount)
            rows = [r for r in self.rows() if r.startswith(mount + " ")]
            after = free_space(mount)
            self.assertEqual(len(rows), 1, mount)
            self.assertIn(rows[0], [row_of(mount, "NTFS", *before), row_of(mount, "NTFS", *after)])

    def test_all_and_sort_work_on_the_same_rows(self):
        default = self.rows()
        self.assertTrue(default[0].startswith("MOUNT "))
        self.assertEqual(len(default), 2 + len(DRIVES))
        self.assertEqual(self.rows(["--all"]), default)
        # The volumes carry no device number: --dedupe shows each of them, as without it.
        self.assertEqual([r.split()[:2] + r.split()[-1:] for r in self.rows(["--dedupe"])],
                         [r.split()[:2] + r.split()[-1:] for r in default])
        names = self.rows(["--sort", "name", "--width", "10"])
        self.assertEqual([r.split()[0] for r in names[1:]],
                         sorted(r.split()[0] for r in default[1:]))

    def test_report_options_on_the_volumes(self):
        letter = DRIVES[0][0]
        # A path selects its volume; a type filter and JSON work on the volume list too.
        rows = self.rows([letter + ":\\", r"C:\windows"])
        self.assertEqual(sorted(r.split()[0] for r in rows[1:]), ["C:\\", letter + ":\\"])
        # The same volumes with the same sizes; the used figures move while other
        # programs write, so they are not compared between the two runs.
        def stable(rows):
            return [r.split()[:2] + r.split()[-1:] for r in rows[1:]]
        self.assertEqual(stable(self.rows(["--type", "NTFS", "--width", "10"])),
                         stable(self.rows(["--width", "10"])))
        # A filter that leaves nothing has failed.
        self.assertEqual(self.rows(["--exclude-type", "NTFS"], 1)[1:],
                         ["no mounts with storage found"])
        out, err, rc = run([r"C:\fillmeter.exe", "--json", "C:\\"])
        doc = json.loads(out)
        self.assertEqual([(o["mount_point"], o["fs_type"], o["inodes_total"]) for o in doc],
                         [("C:\\", "NTFS", None)])
        self.assertEqual(doc[0]["total_bytes"], free_space("C:\\")[0] // 4096 * 4096)
        # Windows volumes count no inodes.
        rows = self.rows(["--inodes", "C:\\", "--width", "5"])
        self.assertEqual(rows[1].split()[2:], ["-", "-----", "-", "-"])

    def test_paths_in_the_systems_namespaces_select_their_volume(self):
        letter = DRIVES[0][0]
        for word, want in [(r"\\?\C:\windows", ["C:\\"]),
                           ("\\\\?\\%s:\\" % letter, [letter + ":\\"]),
                           ("\\\\.\\%s:\\" % letter, [letter + ":\\"]),
                           ("//?/%s:/" % letter.lower(), [letter + ":\\"]),
                           (r"\\.\C:\windows\system32", ["C:\\"])]:
            with self.subTest(word=word):
                rows = self.rows(["--width", "10", word])
                self.assertEqual([r.split()[0] for r in rows[1:]], want)
        # A device that is no folder of a drive names nothing, as any such word.
        for word in (r"\\.\NoSuchDevice", "\\\\.\\%s:" % letter):
            with self.subTest(word=word):
                self.assertEqual(run([r"C:\fillmeter.exe", word]),
                                 ("", "unknown option: %s (see --help)\n" % word, 2))

    def test_a_mount_list_file_on_the_current_drive_is_not_read(self):
        # Mount points and types: the sizes of a busy disk may change between two runs.
        fields = lambda rows: [r.split()[:2] for r in rows]
        want = fields(self.rows(["--width", "10"]))
        selftest = run([r"C:\fillmeter.exe", "--selftest"])
        for letter, top in [("C", DRIVE_C)] + DRIVES[:1]:
            with self.subTest(drive=letter):
                os.mkdir(os.path.join(top, "proc"))
                try:
                    with open(os.path.join(top, "proc", "mounts"), "w") as f:
                        f.write("x C:/ ext4 rw 0 0\nx %s:/ xfs rw 0 0\n" % letter)
                    out, err, rc = run([r"C:\fillmeter.exe", "--width", "10"], cwd=top)
                    self.assertEqual((fields(out.splitlines()), err, rc), (want, "", 0))
                    self.assertEqual(run([r"C:\fillmeter.exe", "--selftest"], cwd=top), selftest)
                finally:
                    shutil.rmtree(os.path.join(top, "proc"))

    def test_formats_end_their_lines_with_lf_in_a_redirected_file(self):
        # cmd's redirection hands the program a file as its standard output.
        for option, name in [("--metrics", "m.prom"), ("--json", "m.json")]:
            with self.subTest(option=option):
                path = os.path.join(DRIVE_C, name)
                env = dict(ENV)
                env.pop("DISPLAY")
                p = subprocess.run([WINE, "cmd", "/c", r"C:\fillmeter.exe %s C:\ > C:\%s" %
                                    (option, name)], env=env, cwd=DRIVE_C, capture_output=True,
                                   timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(path, "rb") as f:
                    data = f.read()
                self.assertTrue(data.endswith(b"\n"), data)
                self.assertNotIn(b"\r", data)
                if option == "--metrics":
                    check = subprocess.run(["promtool", "check", "metrics"], input=data,
                                           capture_output=True)
                    self.assertEqual(check.returncode, 0, check.stderr)
                else:
                    self.assertEqual(json.loads(data)[0]["mount_point"], "C:\\")

    def test_selftest_counts_the_volumes(self):
        want = "selftest: PASS (bar ok, %d volumes listed by the system)\n" % (1 + len(DRIVES))
        for args in (["--selftest"], ["--logic", "selftest"]):
            self.assertEqual(run([r"C:\fillmeter.exe"] + args), (want, "", 0))

    def test_write_replaces_only_a_file_of_a_disk(self):
        top = os.path.join(DRIVE_C, "out")
        self.addCleanup(shutil.rmtree, top, True)
        os.makedirs(os.path.join(top, "folder"))
        for name in ("NUL", "aux.prom", "folder"):
            with self.subTest(name):
                target = "C:\\out\\" + name
                self.assertEqual(run([r"C:\fillmeter.exe", "--metrics", "--write", target]),
                                 ("", "fillmeter: %s: not a regular file\n" % target, 1))
        self.assertEqual((os.listdir(top), os.listdir(os.path.join(top, "folder"))),
                         (["folder"], []))
        # A link (a Unix one, as Wine shows it) is followed to the file it names.
        with open(os.path.join(top, "real.prom"), "w") as f:
            f.write("old\n")
        os.symlink("real.prom", os.path.join(top, "link.prom"))
        self.assertEqual(run([r"C:\fillmeter.exe", "--metrics", "--write", r"C:\out\link.prom"]),
                         ("", "", 0))
        self.assertEqual(os.readlink(os.path.join(top, "link.prom")), "real.prom")
        with open(os.path.join(top, "real.prom")) as f:
            self.assertIn("\n# TYPE fillmeter_filesystem_size_bytes gauge\n", f.read())

    def test_wide_command_line_and_log_path(self):
        # A name outside the ANSI code page, directories separated by backslashes.
        name = "logs\\\u65e5\u672c\\\u00fc.csv"
        out, err, rc = run([r"C:\fillmeter.exe", "--logic", "run", "--logging", name])
        self.assertEqual((err, rc), ("", 0))
        with open(os.path.join(DRIVE_C, "logs", "\u65e5\u672c", "\u00fc.csv"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "timestamp,app,event,root_total_bytes,root_used_bytes,"
                                   "root_free_bytes,root_used_pct")
        self.assertEqual([l.split(",")[2] for l in lines[1:]], ["sample", "shutdown"])


class Window(unittest.TestCase):
    def find_window(self, proc):
        return xserver.find_window(ENV, gui_test.TITLE, proc, timeout=30)

    def test_list_mounts_shows_the_volumes(self):
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen([WINE, r"C:\fillmeter.exe"], env=ENV, cwd=DRIVE_C, stdout=log,
                                stderr=subprocess.DEVNULL)

        def echo():
            log.seek(0)
            return log.read().decode("utf-8", "replace").replace("\r\n", "\n")

        try:
            win = self.find_window(proc)
            gui_test.wait_first_frame(SERVER, win)
            want = run([r"C:\fillmeter.exe", "--width", "40"])[0].splitlines()[0]
            x, y = gui_test.LIST_BUTTON
            SERVER.xdotool("mousemove", "--window", win, x, y, "click", 1)
            xserver.wait_until(lambda: "\nC:\\ " in echo(), 20, "the report's row of C:\\",
                               interval=0.1)
            self.assertIn(want, echo())
        finally:
            proc.kill()
            proc.wait()
            log.close()

    def start_without_display(self, command):
        """Runs command in cmd with DISPLAY taken out of the program's environment."""
        return subprocess.Popen([WINE, "cmd", "/c", "set DISPLAY=&& " + command], env=ENV,
                                cwd=DRIVE_C, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)

    def test_a_console_of_its_own_opens_the_window(self):
        # start.exe gives the program a new console, as Explorer does for a double-click.
        proc = self.start_without_display(r"start /wait C:\fillmeter.exe")
        try:
            self.find_window(proc)
        finally:
            subprocess.run([WINE, "taskkill", "/f", "/im", "fillmeter.exe"], env=ENV, cwd=DRIVE_C,
                           capture_output=True)
            proc.kill()
            proc.wait()
            proc.stdout.close()

    def test_a_shared_console_prints_the_report(self):
        proc = self.start_without_display(r"C:\fillmeter.exe")
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(out.decode("utf-8", "replace").startswith("MOUNT "))


def log_rows(path):
    with open(path, encoding="utf-8") as f:
        return [l.split(",")[2] for l in f.read().splitlines()[1:]]


class Ends(unittest.TestCase):
    """How the window's log ends: its last row is "shutdown" wherever the program can see
    the end coming."""

    def logging_window(self, name):
        path = os.path.join(DRIVE_C, name)
        proc = subprocess.Popen([WINE, r"C:\fillmeter.exe", "--logging", name, "--interval",
                                 "0.2"], env=ENV, cwd=DRIVE_C, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        xserver.wait_until(lambda: os.path.exists(path) and "sample" in log_rows(path), 30,
                           "the first sample row")
        return proc, path

    def test_interrupt_and_terminate(self):
        # The wrapper execs Wine, whose process is the Windows program's: the signal reaches
        # the program. Wine turns SIGINT into the console's Ctrl+C; SIGTERM it leaves to the
        # system's default action, so the program ends at once, with no row of its own.
        for sig, want_rc, last in [(signal.SIGINT, 0, "shutdown"), (signal.SIGTERM, -15, "sample")]:
            with self.subTest(signal=sig.name):
                proc, path = self.logging_window(sig.name + ".csv")
                try:
                    proc.send_signal(sig)
                    rc = proc.wait(timeout=30)
                finally:
                    proc.kill()
                    proc.wait()
                rows = log_rows(path)
                self.assertEqual((rc, rows[-1], rows.count("shutdown")),
                                 (want_rc, last, 1 if last == "shutdown" else 0), rows)

    def test_console_events(self):
        # CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT end as an
        # interrupt does; Ctrl+C (0) is left to the C runtime's handler, which raises SIGINT.
        for event in (1, 2, 5, 6):
            with self.subTest(event=event):
                name = "event%d.csv" % event
                self.assertEqual(run([ARGS.console_event_win, name, str(event)])[2], 0)
                rows = log_rows(os.path.join(DRIVE_C, name))
                self.assertEqual((rows[0], rows[-1], rows.count("shutdown")),
                                 ("sample", "shutdown", 1), rows)
        self.assertEqual(run([ARGS.console_event_win, "event0.csv", "0"])[2], 10)

    def test_end_of_the_session(self):
        # Wine's own logoff (wineboot --end-session) tells every top-level window and ends
        # the processes once they have answered: the window closes as by its close box.
        proc, path = self.logging_window("session.csv")
        try:
            ended = subprocess.run([WINE, "wineboot", "--end-session"], env=ENV, cwd=DRIVE_C,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   stdin=subprocess.DEVNULL, timeout=60)
            rc = proc.wait(timeout=30)
        finally:
            proc.kill()
            proc.wait()
        rows = log_rows(path)
        self.assertEqual((ended.returncode, rc, rows[-1], rows.count("shutdown")),
                         (0, 0, "shutdown", 1), rows)


def main():
    global ARGS, SERVER, ENV, DRIVE_C
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--freespace", required=True)
    p.add_argument("--console-event", required=True)
    ARGS, rest = p.parse_known_args()
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("windows_test.py: %s is missing" % tool, file=sys.stderr)
        return 1
    top = tempfile.mkdtemp(prefix="fm_noz_", dir=os.path.dirname(os.path.abspath(ARGS.exe)))
    prefix = os.path.join(top, "prefix")
    xserver.copy_prefix(prefix)
    dosdevices = os.path.join(prefix, "dosdevices")
    os.remove(os.path.join(dosdevices, "z:"))
    ydir = os.path.join(top, "y-drive")
    os.mkdir(ydir)
    DRIVES.append(("Y", ydir))
    if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(top).st_dev:
        DRIVES.append(("X", "/dev/shm"))
    for letter, target in DRIVES:
        os.symlink(target, os.path.join(dosdevices, letter.lower() + ":"))
    DRIVE_C = os.path.join(prefix, "drive_c")
    shutil.copy(ARGS.exe, os.path.join(DRIVE_C, "fillmeter.exe"))
    shutil.copy(ARGS.freespace, os.path.join(DRIVE_C, "freespace.exe"))
    ARGS.freespace_win = r"C:\freespace.exe"
    shutil.copy(ARGS.console_event, os.path.join(DRIVE_C, "console_event.exe"))
    ARGS.console_event_win = r"C:\console_event.exe"
    SERVER = xserver.Server("1280x1024x24")
    ENV = SERVER.env({"WINEPREFIX": prefix, "WINEDEBUG": "-all"})
    try:
        subprocess.run([xserver.WINESERVER, "-p"], env=ENV, check=True)
        # The first program starts Wine's services, which outlive it: on /dev/null.
        subprocess.run([WINE, "cmd", "/c", "exit"], env=ENV, cwd=DRIVE_C, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        xserver.stop_wineserver(ENV)
        SERVER.stop()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
