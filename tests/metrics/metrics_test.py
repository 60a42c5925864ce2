#!/usr/bin/env python3
"""The report as metrics, fed to the real programs that read it.

fillmeter --metrics is checked by promtool; --metrics --write fills the folder that the
node exporter's textfile collector reads, the exporter is scraped, and a Prometheus server
scrapes the exporter until its query API returns the figure fillmeter's JSON gives. Both
servers are started here on free loopback ports and ended by their process ids. Names
that the format must escape are made in a mount namespace of the test's own (root only).
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from summary import run_tests  # noqa: E402
import urllib.parse
import urllib.request

ARGS = None

FAMILIES = ["fillmeter_filesystem_size_bytes", "fillmeter_filesystem_free_bytes",
            "fillmeter_filesystem_avail_bytes", "fillmeter_filesystem_files",
            "fillmeter_filesystem_files_free", "fillmeter_filesystem_readonly",
            "fillmeter_filesystem_answered"]


def program(args):
    exe = [ARGS.wine, ARGS.exe] if ARGS.target == "win64" else [ARGS.exe]
    return exe + list(args)


def run(args, **kw):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(kw.pop("env", {}))
    return subprocess.run(program(args), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60, **kw)


def promtool(text):
    return subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True,
                          timeout=60)


def unescape_label(value):
    """A label value as the format writes it, back to the path's bytes: the format's three
    escapes, and an escaped backslash with three octal digits for a byte that is not UTF-8."""
    out, i = bytearray(), 0
    while i < len(value):
        c = value[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        n = value[i + 1]
        digits = value[i + 2:i + 5]
        if n == "\\" and len(digits) == 3 and all(d in "01234567" for d in digits):
            out.append(int(digits, 8))
            i += 5
        else:
            out += {"n": b"\n", '"': b'"', "\\": b"\\"}[n]
            i += 2
    return bytes(out)


def samples(text, family):
    """{mount point bytes: value} of one family."""
    got = {}
    for line in text.splitlines():
        if not line.startswith(family + "{"):
            continue
        m = re.search(r'mountpoint="((?:[^"\\]|\\.)*)"\} (\S+)$', line)
        got[unescape_label(m.group(1))] = float(m.group(2))
    return got


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_get(url):
    with urllib.request.urlopen(url, timeout=5) as r:
        return r.read().decode()


def wait_for(what, probe, seconds=60):
    deadline = time.monotonic() + seconds
    while True:
        try:
            got = probe()
            if got:
                return got
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.2)


def in_namespace(test, script, *args, watch_ms=None):
    """Runs script in a private mount namespace of its own, the program as $0; skips the
    test where there is none to be had."""
    if not (ARGS.target == "native" and os.geteuid() == 0 and shutil.which("unshare")):
        test.skipTest("needs the native build, root and unshare")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if watch_ms:
        env["FILLMETER_WATCH_MS"] = watch_ms
    return subprocess.run([b"unshare", b"-m", b"--propagation", b"private", b"bash", b"-c",
                           script, ARGS.exe.encode()] + [a if isinstance(a, bytes) else a.encode()
                                                         for a in args],
                          capture_output=True, timeout=60, env=env)


class Format(unittest.TestCase):
    def test_this_machines_report_passes_promtool_with_every_family(self):
        p = run(["--metrics", "--all"])
        self.assertEqual((p.stderr, p.returncode), (b"", 0))
        text = p.stdout.replace(b"\r\n", b"\n")
        check = promtool(text)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        doc = json.loads(run(["--json", "--all"]).stdout)
        text = text.decode()
        for f in FAMILIES:
            self.assertIn("# TYPE %s gauge\n" % f, text)
        # The same file systems as the JSON, with the same figures where they cannot move.
        sizes = samples(text, "fillmeter_filesystem_size_bytes")
        self.assertEqual(sorted(sizes), sorted(o["mount_point"].encode("utf-8", "surrogateescape")
                                              for o in doc))
        for o in doc:
            self.assertEqual(sizes[o["mount_point"].encode("utf-8", "surrogateescape")],
                             o["total_bytes"])
        self.assertNotRegex(text, r"\} \S+ \S+\n")  # no timestamps

    def test_odd_names_pass_promtool_and_name_their_mounts(self):
        names = [b"a b", b'quo"te', b"back\\slash", b"new\nline", b"tab\there", b"esc\x1b[31m",
                 b"bad\xff\xfe", "Bilder-\u00e4".encode(), b"n" * 250 + b"-long"]
        with tempfile.TemporaryDirectory() as d:
            paths = [os.path.join(d.encode(), n) for n in names]
            for p in paths:
                os.mkdir(p)
            script = (b'set -e\nfor m in "$@"; do mount -t tmpfs -o size=1m tmpfs "$m"; done\n'
                      b'mount -o remount,ro "$1"\n'
                      b'exec "$0" --metrics --type tmpfs\n')
            p = in_namespace(self, script, *paths)
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            check = promtool(p.stdout)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            text = p.stdout.decode("utf-8")  # valid UTF-8 whatever the names
            sizes = samples(text, "fillmeter_filesystem_size_bytes")
            for path in paths:
                self.assertEqual(sizes.get(path), 1 << 20, path)
            ro = samples(text, "fillmeter_filesystem_readonly")
            self.assertEqual([path for path in paths if ro[path] == 1], [paths[0]])

    def test_a_stuck_mount_is_answered_0_and_the_rest_is_complete(self):
        if not ARGS.hangfs:
            self.skipTest("hangfs was not built (needs libfuse3-dev)")
        with tempfile.TemporaryDirectory() as d:
            stuck, ok = os.path.join(d, "stuck"), os.path.join(d, "ok")
            os.mkdir(stuck)
            os.mkdir(ok)
            script = ("set -e\nmount -t tmpfs -o size=1m tmpfs '%s'\n"
                      "'%s' '%s/statfs.log' '%s' & daemon=$!\n"
                      "for i in $(seq 100); do grep -q ' %s fuse' /proc/self/mounts && break; "
                      "sleep 0.05; done\n"
                      "\"$0\" --metrics --all; rc=$?\nkill -9 $daemon\nexit $rc\n"
                      % (ok, ARGS.hangfs, d, stuck, stuck))
            t0 = time.monotonic()
            p = in_namespace(self, script.encode(), watch_ms="300")
            took = time.monotonic() - t0
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertLess(took, 20)
            self.assertIn(("fillmeter: %s: no answer in 0.3 s, left out" % stuck).encode(),
                          p.stderr)
            check = promtool(p.stdout)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            text = p.stdout.decode()
            answered = samples(text, "fillmeter_filesystem_answered")
            self.assertEqual(answered[stuck.encode()], 0)
            self.assertEqual(answered[ok.encode()], 1)
            self.assertNotIn(stuck.encode(), samples(text, "fillmeter_filesystem_size_bytes"))
            self.assertEqual(samples(text, "fillmeter_filesystem_size_bytes")[ok.encode()],
                             1 << 20)


class Write(unittest.TestCase):
    def test_the_file_is_replaced_whole(self):
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "fillmeter.prom")
            with open(target, "w") as f:
                f.write("old\n")
            for args in (["--metrics"], ["--json"], ["--width", "5"]):
                with self.subTest(args=args):
                    p = run(args + ["--write", target])
                    self.assertEqual((p.stdout, p.stderr, p.returncode), (b"", b"", 0))
                    with open(target, "rb") as f:
                        got = f.read()
                    want = run(args).stdout.replace(b"\r\n", b"\n")
                    # The figures can move between the two runs; the shape cannot.
                    self.assertEqual(len(got.splitlines()), len(want.splitlines()))
                    self.assertEqual(os.listdir(d), ["fillmeter.prom"])
            p = run(["--metrics", "--write=" + target])
            self.assertEqual(p.returncode, 0)
            with open(target, "rb") as f:
                self.assertEqual(promtool(f.read()).returncode, 0)

    def test_only_a_regular_file_is_replaced(self):
        def device(path):
            if os.geteuid() != 0:
                return False
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            return True

        def fifo(path):
            os.mkfifo(path)
            return True

        def unix_socket(path):
            s = socket.socket(socket.AF_UNIX)
            self.addCleanup(s.close)
            s.bind(path)
            return True

        def folder(path):
            os.mkdir(path)
            return True

        def windows_device(path):
            return ARGS.target == "win64"

        # what is there, how it is made (False: not here), its name, its type after
        for what, make, name, kind in (
                ("a device node", device, "fillmeter.prom", stat.S_IFCHR),
                ("a FIFO", fifo, "fillmeter.prom", stat.S_IFIFO),
                ("a socket", unix_socket, "fillmeter.prom", stat.S_IFSOCK),
                ("a folder", folder, "fillmeter.prom", stat.S_IFDIR),
                ("a device by its name on Windows", windows_device, "aux.prom", None)):
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                target = os.path.join(d, name)
                if not make(target):
                    continue  # not on this target, or not without root
                p = run(["--metrics", "--write", target])
                self.assertEqual((p.stdout, p.stderr.replace(b"\r\n", b"\n"), p.returncode),
                                 (b"", ("fillmeter: %s: not a regular file\n" % target).encode(),
                                  1))
                self.assertEqual(sorted(os.listdir(d)), [] if kind is None else [name])
                if kind is not None:
                    self.assertEqual(stat.S_IFMT(os.lstat(target).st_mode), kind)

    def test_a_link_is_followed_and_kept(self):
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "links"))
            os.mkdir(os.path.join(d, "files"))
            link = os.path.join(d, "links", "fillmeter.prom")
            os.symlink("../files/real.prom", link)
            with open(os.path.join(d, "files", "real.prom"), "w") as f:
                f.write("old\n")
            p = run(["--metrics", "--write", link])
            self.assertEqual((p.stdout, p.stderr, p.returncode), (b"", b"", 0))
            self.assertEqual(os.readlink(link), "../files/real.prom")
            self.assertEqual(os.listdir(os.path.join(d, "links")), ["fillmeter.prom"])
            self.assertEqual(os.listdir(os.path.join(d, "files")), ["real.prom"])
            with open(os.path.join(d, "files", "real.prom"), "rb") as f:
                self.assertEqual(promtool(f.read()).returncode, 0)

    def test_the_replaced_file_keeps_its_mode_owner_and_group(self):
        if ARGS.target != "native":
            self.skipTest("Unix modes, owners and groups are the native build's")
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "fillmeter.prom")
            with open(target, "w") as f:
                f.write("old\n")
            os.chmod(target, 0o640)
            root = os.geteuid() == 0
            if root:
                os.chown(target, 1234, 5678)
            p = run(["--metrics", "--write", target])
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            st = os.stat(target)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
            if root:
                self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
            with open(target) as f:
                self.assertNotEqual(f.read(), "old\n")

    def test_a_missing_folder_fails_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "no", "such", "fillmeter.prom")
            p = run(["--metrics", "--write", target])
            self.assertEqual(p.returncode, 1)
            self.assertRegex(p.stderr.decode().replace("\r\n", "\n"),
                             "^fillmeter: %s: [^\n]+\n$" % re.escape(target))
            self.assertEqual(os.listdir(d), [])

    def test_a_full_or_read_only_folder_keeps_the_old_file(self):
        for what, prepare, reason in (
                ("full", 'dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null || true\n',
                 "No space left on device"),
                ("read-only", 'mount -o remount,ro "$1"\n', "Read-only file system")):
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                script = ('set -e\nmount -t tmpfs -o size=64k tmpfs "$1"\n'
                          'head -c 3000 /dev/urandom | base64 >"$1/fillmeter.prom"\n'
                          'cp "$1/fillmeter.prom" "$1/../old"\n' + prepare +
                          'set +e\n"$0" --metrics --all --write "$1/fillmeter.prom"\n'
                          'echo "rc=$?"\nrm -f "$1/fill"\n'
                          'cmp "$1/fillmeter.prom" "$1/../old" && echo same\nls -A "$1"\n')
                os.mkdir(os.path.join(d, "m"))
                p = in_namespace(self, script.encode(), os.path.join(d, "m"))
                target = os.path.join(d, "m", "fillmeter.prom")
                self.assertEqual(p.stderr.decode(), "fillmeter: %s: %s\n" % (target, reason))
                self.assertEqual(p.stdout.decode(), "rc=1\nsame\nfillmeter.prom\n")


class Servers(unittest.TestCase):
    """The node exporter's textfile collector and a Prometheus server, for real."""

    def start(self, cmd, log):
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.addCleanup(self.stop, p)
        return p

    @staticmethod
    def stop(p):
        if p.poll() is None:
            os.kill(p.pid, signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(p.pid, signal.SIGKILL)
                p.wait()

    def test_exporter_and_prometheus_read_the_metrics(self):
        if ARGS.target != "native":
            self.skipTest("the servers read the native build's file")
        exporter = shutil.which("prometheus-node-exporter") or shutil.which("node_exporter")
        server = shutil.which("prometheus")
        if not (exporter and server):
            self.skipTest("needs prometheus-node-exporter and prometheus")
        with tempfile.TemporaryDirectory() as d, open(os.path.join(d, "servers.log"), "w") as log:
            folder = os.path.join(d, "textfile")
            os.mkdir(folder)
            p = run(["--metrics", "--write", os.path.join(folder, "fillmeter.prom")])
            self.assertEqual((p.stderr, p.returncode), (b"", 0))

            node_port = free_port()
            self.start([exporter, "--collector.disable-defaults", "--collector.textfile",
                        "--collector.textfile.directory=" + folder,
                        "--web.listen-address=127.0.0.1:%d" % node_port], log)
            scraped = wait_for("the exporter", lambda: http_get(
                "http://127.0.0.1:%d/metrics" % node_port))
            for f in FAMILIES:
                self.assertIn("# TYPE %s gauge" % f, scraped)
            self.assertRegex(scraped, r"(?m)^node_textfile_scrape_error 0$")

            config = os.path.join(d, "prometheus.yml")
            with open(config, "w") as f:
                f.write("global:\n  scrape_interval: 1s\nscrape_configs:\n"
                        "  - job_name: node\n    static_configs:\n"
                        "      - targets: ['127.0.0.1:%d']\n" % node_port)
            prom_port = free_port()
            self.start([server, "--config.file=" + config,
                        "--storage.tsdb.path=" + os.path.join(d, "data"),
                        "--web.listen-address=127.0.0.1:%d" % prom_port], log)
            want = json.loads(run(["--json", "/"]).stdout)[0]["total_bytes"]
            query = urllib.parse.quote('fillmeter_filesystem_size_bytes{mountpoint="/"}')

            def value():
                doc = json.loads(http_get("http://127.0.0.1:%d/api/v1/query?query=%s"
                                          % (prom_port, query)))
                result = doc["data"]["result"]
                return result and float(result[0]["value"][1])

            self.assertEqual(wait_for("Prometheus to scrape the exporter", value), want)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--target", choices=["native", "win64"], required=True)
    p.add_argument("--wine", default="")
    p.add_argument("--hangfs", default="")
    ARGS, rest = p.parse_known_args()
    run_tests("metrics_e2e", rest)


if __name__ == "__main__":
    main()
