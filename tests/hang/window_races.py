#!/usr/bin/env python3
"""The fillmeter window under signals, closes and a storm of input.

races: runs of the window with --logging and --interval 0.01, each ended at a random
moment after its first sample: by SIGINT (half of them), by SIGTERM or by the window
manager's close (WM_DELETE_WINDOW). Every run must exit with code 0 and leave a log whose
rows are all whole, with exactly one "shutdown" row, the last.

storm: random clicks, drags, wheel steps and keys into the window through xdotool for a
while. The program must still be running, must still answer a click on "Show example
data" (its console echo), and its resident memory at the end must be within 2 MiB of what
it was after the first quarter of the storm.

Each lane of runs and the storm get an X server of their own (Xvfb on a free display).
With --wine (the wrapper that runs a Windows program) the storm drives the Windows build
under Wine, on an X server with a window manager and a Wine prefix and server of its own;
the races are the native build's, as a Windows process under Wine cannot catch SIGTERM.
Prints one line per check and closes with "window_races: N passed, N failed".
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xserver  # noqa: E402

TITLE = "fillmeter - tray_shell"
LOG_HEADER = "timestamp,app,event,disk_read_sectors,disk_write_sectors"
MOCK_BUTTON = (475, 157)
MOCK_ECHO = "example mounts, /data 85%, / 60%, /boot 10% (width 20)"
WINDOW_SIZE = (760, 560)
SAMPLE_ROW = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,fillmeter,sample,\d+,\d+$")
SHUTDOWN_ROW = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,fillmeter,shutdown,,$")


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.lock = threading.Lock()

    def check(self, name, ok, detail=""):
        with self.lock:
            if ok:
                self.passed += 1
                print("  ok   " + name, flush=True)
            else:
                self.failed += 1
                print("  FAIL %s%s" % (name, ": " + detail if detail else ""), flush=True)
        return ok


class XServer(xserver.Server):
    """An X server of the script's; for the Windows build (wine: the wrapper) with a Wine
    prefix of its own and a window manager, since a Wine window that goes away without one
    waits for one first."""

    def __init__(self, wine=None):
        super().__init__("1024x768x24", window_manager=bool(wine), wine=wine)

    def xdotool(self, *args, timeout=30):
        return super().xdotool(*args, timeout=timeout, check=False)

    def window_of(self, proc, timeout=20):
        """The program's window, or None when it ends or shows none in time."""
        try:
            return super().find_window(TITLE, proc, timeout)
        except AssertionError:
            return None


def within(predicate, timeout, what, interval=0.02):
    """Whether predicate came true within timeout seconds: a run goes on to its checks."""
    try:
        return xserver.wait_until(predicate, timeout, what, interval)
    except xserver.Timeout:
        return False


def log_problems(path):
    """What is wrong with a log written by one run; empty when it is whole."""
    try:
        with open(path, "rb") as f:
            data = f.read().decode("ascii", "replace")
    except OSError as e:
        return "no log: %s" % e
    if not data.endswith("\n"):
        return "the last row is torn: %r" % data[-80:]
    rows = data.split("\n")[:-1]
    if not rows or rows[0] != LOG_HEADER:
        return "no header: %r" % rows[:1]
    body = rows[1:]
    shutdowns = [i for i, r in enumerate(body) if SHUTDOWN_ROW.match(r)]
    if len(shutdowns) != 1 or shutdowns[0] != len(body) - 1:
        return "%d shutdown rows, at %s of %d rows" % (len(shutdowns), shutdowns, len(body))
    torn = [r for r in body[:-1] if not SAMPLE_ROW.match(r)]
    if torn:
        return "torn or foreign rows: %r" % torn[:3]
    if len(body) < 2:
        return "no sample row before the shutdown"
    return ""


def one_race(server, exe, path, how, rng):
    """One run ended by how ("SIGINT", "SIGTERM" or "close"); returns (rc, problem, rows)."""
    proc = subprocess.Popen([exe, "--logging", path, "--interval", "0.01"], env=server.env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = server.window_of(proc)
        # Without a first row in time, the log's check says what is missing.
        within(lambda: proc.poll() is not None or (
            os.path.exists(path) and os.path.getsize(path) > len(LOG_HEADER) + 1), 20,
            "the first sample row", interval=0.005)
        # The moment: at random within a second after the first sample row is there; a
        # pause, not a wait, as the race is the point.
        time.sleep(rng.uniform(0.0, 1.0))
        if how == "close":
            if window is None:
                return None, "no window to close", 0
            server.send_delete(window)
        else:
            proc.send_signal(signal.SIGINT if how == "SIGINT" else signal.SIGTERM)
        try:
            rc = proc.wait(20)
        except subprocess.TimeoutExpired:
            return None, "did not end within 20 s", 0
        err = proc.stderr.read().decode(errors="replace")
        problem = log_problems(path)
        if err:
            problem = (problem + "; " if problem else "") + "stderr: " + err.strip()[:200]
        with open(path, "rb") as f:
            rows = f.read().count(b"\n") - 1
        return rc, problem, rows
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stderr.close()


def races(exe, runs, lanes, checks, seed, scratch):
    print("== races: %d runs with --logging --interval 0.01 in %d lanes (seed %d)" %
          (runs, lanes, seed), flush=True)
    hows = ["SIGINT" if i % 2 == 0 else ("SIGTERM" if i % 4 == 1 else "close")
            for i in range(runs)]
    results = [None] * runs
    servers = [XServer() for _ in range(lanes)]

    def lane(k):
        rng = random.Random(seed * 1000 + k)
        for i in range(k, runs, lanes):
            path = os.path.join(scratch, "race%02d.csv" % i)
            results[i] = one_race(servers[k], exe, path, hows[i], rng)

    threads = [threading.Thread(target=lane, args=(k,)) for k in range(lanes)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - t0
    for s in servers:
        s.stop()
    for how in ("SIGINT", "SIGTERM", "close"):
        mine = [(i, results[i]) for i in range(runs) if hows[i] == how]
        bad = ["run %d: rc %s, %s" % (i, r[0], r[1] or "log whole")
               for i, r in mine if r[0] != 0 or r[1]]
        rows = [r[2] for _, r in mine]
        checks.check("%d runs ended by %s: code 0, rows whole, one shutdown row last "
                     "(%d to %d rows)" % (len(mine), how, min(rows or [0]), max(rows or [0])),
                     not bad, "; ".join(bad[:5]))
    print("races took %.1f s" % took, flush=True)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


KEYS = ["a", "b", "z", "0", "9", "space", "BackSpace", "Delete", "Left", "Right", "Up", "Down",
        "Home", "End", "Page_Up", "Page_Down", "Tab", "Return", "minus", "period", "F5",
        "shift+Tab", "ctrl+a", "Escape", "Insert", "eacute"]
# Keys that xdotool can press only by changing the server's keyboard map for a moment.
# Wine reads the map again at every change and keeps memory each time (any Wine program
# does), so under Wine they would measure Wine's memory, not ours.
REMAPPED_KEYS = ["eacute"]


def storm_actions(rng, n, keys=KEYS):
    """n random actions as xdotool command chains, all inside the window. xdotool's type
    takes every argument after it as text, so a chain ends with it."""
    w, h = WINDOW_SIZE
    chains = []
    out = []
    for _ in range(n):
        x, y = rng.randrange(0, w), rng.randrange(0, h)
        kind = rng.random()
        out += ["mousemove", "--window", "%W", x, y]
        # xdotool waits 100 ms after each click and 12 ms after each key unless told less.
        if kind < 0.35:
            out += ["click", "--delay", 2, rng.choice([1, 1, 1, 2, 3])]
        elif kind < 0.5:
            out += ["mousedown", 1, "mousemove", "--window", "%W", rng.randrange(0, w),
                    rng.randrange(0, h), "mouseup", 1]
        elif kind < 0.65:
            out += ["click", "--delay", 2, "--repeat", rng.randrange(1, 6), rng.choice([4, 5])]
        elif kind < 0.9:
            out += ["key", "--delay", 2, rng.choice(keys)]
        else:
            out += ["type", "--delay", 2,
                    "".join(rng.choice("abc 123-,.\t") for _ in range(rng.randrange(1, 12)))]
            chains.append(out)
            out = []
    if out:
        chains.append(out)
    return chains


def storm(exe, seconds, checks, seed, wine=None, pace=0):
    print("== storm: random clicks, drags, wheel steps and keys for %d s (seed %d)%s%s" %
          (seconds, seed, ", the Windows build under Wine" if wine else "",
           ", at most %d actions a second" % pace if pace else ""), flush=True)
    server = XServer(wine)
    # The wrapper execs Wine, whose process is the Windows program's: its pid is the one
    # whose resident memory is measured.
    proc = subprocess.Popen([wine, exe] if wine else [exe], env=server.env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = bytearray()

    def read():
        while True:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                return
            out.extend(chunk)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        window = server.window_of(proc)
        if not checks.check("the window opens", window is not None):
            return
        rng = random.Random(seed)
        keys = [k for k in KEYS if k not in REMAPPED_KEYS] if wine else KEYS
        t0 = time.monotonic()
        first_rss = None
        actions = 0
        while time.monotonic() - t0 < seconds and proc.poll() is None:
            batch = time.monotonic()
            for chain in storm_actions(rng, 25, keys):
                server.xdotool(*[a if a != "%W" else window for a in chain])
            actions += 25
            if pace:
                # A pause, not a wait: the pace is what was asked for.
                time.sleep(max(0.0, batch + 25.0 / pace - time.monotonic()))
            if first_rss is None and time.monotonic() - t0 >= seconds / 4:
                first_rss = rss_kib(proc.pid)
        checks.check("still running after %d actions in %.0f s" % (actions, time.monotonic() - t0),
                     proc.poll() is None, "rc %s, stderr %r" % (proc.returncode,
                                                                proc.stderr.read()[:300]
                                                                if proc.poll() is not None else b""))
        if proc.poll() is not None:
            return
        # Whatever the storm left behind (a held button, a focused entry), a click on the
        # example-data button is still answered by its echo.
        server.xdotool("mouseup", 1, "mouseup", 2, "mouseup", 3)
        # Echoes of storm clicks still on their way are counted before the click, so that
        # its own answer is told apart: the console is left until it has been still a while.
        still = [len(out), time.monotonic()]

        def quiet():
            if len(out) != still[0]:
                still[:] = [len(out), time.monotonic()]
            return time.monotonic() - still[1] >= 0.3

        within(quiet, 20, "the storm's echoes to end")
        before = bytes(out).count(MOCK_ECHO.encode())
        server.xdotool("mousemove", "--window", window, MOCK_BUTTON[0], MOCK_BUTTON[1],
                       "click", 1)
        checks.check("a click on \"Show example data\" is still answered",
                     within(lambda: bytes(out).count(MOCK_ECHO.encode()) > before, 20,
                            "the click's echo"))
        last_rss = rss_kib(proc.pid)
        grown = last_rss - (first_rss or last_rss)
        checks.check("resident memory %d KiB after the first quarter, %d KiB at the end "
                     "(within 2 MiB)" % (first_rss or 0, last_rss), grown <= 2048,
                     "grew by %d KiB" % grown)
        server.send_delete(window)
        try:
            rc = proc.wait(20)
        except subprocess.TimeoutExpired:
            rc = None
        checks.check("closes with code 0 after the storm", rc == 0, "rc %s" % rc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        server.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--runs", type=int, default=50)
    p.add_argument("--lanes", type=int, default=5)
    p.add_argument("--storm", type=int, default=15, help="seconds of storm (0: none)")
    p.add_argument("--only", choices=["races", "storm"])
    p.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    p.add_argument("--wine", help="storm the Windows build --exe under Wine with this wrapper")
    p.add_argument("--pace", type=int, default=0,
                   help="at most this many storm actions a second (0: as fast as xdotool goes)")
    a = p.parse_args()
    if a.wine and a.only != "storm":
        p.error("--wine needs --only storm: the races are the native build's")
    tool = xserver.missing_tool("Xvfb", "xdotool")
    if tool:
        print("window_races: skipped: %s is missing" % tool)
        return 77
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="fillmeter-races.")
    try:
        if a.only in (None, "races") and a.runs > 0:
            races(a.exe, a.runs, a.lanes, checks, a.seed, scratch)
        if a.only in (None, "storm") and a.storm > 0:
            storm(a.exe, a.storm, checks, a.seed, a.wine, a.pace)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("window_races: %d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
