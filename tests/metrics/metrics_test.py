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
            "fillmeter_filesystem_answered", "fillmeter_filesystem_device_error"]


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


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fleet_doc_block(first_line):
    """The fenced block of doc/fleet.md that begins with first_line, as the operator would
    copy it."""
    with open(os.path.join(ROOT, "doc", "fleet.md")) as f:
        text = f.read()
    for block in re.findall(r"```\w*\n(.*?)```", text, re.S):
        if block.startswith(first_line):
            return block
    raise AssertionError("doc/fleet.md has no block starting " + first_line)


def unit_setting(name):
    with open(os.path.join(ROOT, "dist", "fillmeter-metrics.service")) as f:
        return re.search(r"(?m)^%s=(.*)$" % name, f.read()).group(1)


def sample_lines(text):
    """{(family, labels): value} of every sample in the text, comments left out."""
    got = {}
    for line in text.splitlines():
        m = re.match(r"(fillmeter_\w+)(\{.*\}) (\S+)$", line)
        if m:
            got[(m.group(1), m.group(2))] = float(m.group(3))
    return got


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

    def test_a_stuck_mount_is_answered_0_device_error_1_and_the_rest_is_complete(self):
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
            errors = samples(text, "fillmeter_filesystem_device_error")
            self.assertEqual((errors[stuck.encode()], errors[ok.encode()]), (1, 0))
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

    def scrape_textfile(self, exporter, folder, log):
        """Starts the exporter with only its textfile collector on folder; its port and its
        first scrape."""
        port = free_port()
        self.start([exporter, "--collector.disable-defaults", "--collector.textfile",
                    "--collector.textfile.directory=" + folder,
                    "--web.listen-address=127.0.0.1:%d" % port], log)
        return port, wait_for("the exporter", lambda: http_get(
            "http://127.0.0.1:%d/metrics" % port))

    @staticmethod
    def stop(p):
        if p.poll() is None:
            os.kill(p.pid, signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(p.pid, signal.SIGKILL)
                p.wait()

    def exporter(self):
        if ARGS.target != "native":
            self.skipTest("the servers read the native build's file")
        exporter = shutil.which("prometheus-node-exporter") or shutil.which("node_exporter")
        if not exporter:
            self.skipTest("needs prometheus-node-exporter")
        return exporter

    def prometheus(self, d, log, jobs):
        """A Prometheus scraping every second, with jobs (YAML text) as its scrape configs;
        returns its query function (a PromQL expression to its result list)."""
        server = shutil.which("prometheus")
        if not server:
            self.skipTest("needs prometheus")
        config = os.path.join(d, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n" + jobs)
        port = free_port()
        self.start([server, "--config.file=" + config,
                    "--storage.tsdb.path=" + os.path.join(d, "data"),
                    "--web.listen-address=127.0.0.1:%d" % port], log)

        def query(expr):
            doc = json.loads(http_get("http://127.0.0.1:%d/api/v1/query?query=%s"
                                      % (port, urllib.parse.quote(expr))))
            return doc["data"]["result"]
        return query

    def test_colliding_names_are_told_apart_and_the_exporter_serves_every_sample(self):
        exporter = self.exporter()
        names = [b"bad\xffbyte", b"bad\\377byte", b"back\\slash", b"back\\134slash"]
        with tempfile.TemporaryDirectory() as d, open(os.path.join(d, "node.log"), "w") as log:
            paths = [os.path.join(d.encode(), n) for n in names]
            for path in paths:
                os.mkdir(path)
            folder = os.path.join(d, "textfile")
            os.mkdir(folder)
            target = os.path.join(folder, "fillmeter.prom")
            # Each mounted twice over, as an administrator may do by mistake.
            script = (b'set -e\nfor m in "$@"; do mount -t tmpfs -o size=1m tmpfs "$m"; '
                      b'mount -t tmpfs -o size=1m tmpfs "$m"; done\n'
                      b'exec "$0" --metrics --write ' + target.encode() + b' "$@"\n')
            p = in_namespace(self, script, *paths)
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            with open(target) as f:
                text = f.read()
            lines = [line for line in text.splitlines() if line.startswith("fillmeter_")]
            self.assertEqual(len(lines), len(set(lines)))
            answered = samples(text, "fillmeter_filesystem_answered")
            self.assertEqual(sorted(answered), sorted(paths))
            self.assertIn('mountpoint="' + d + '/bad\\\\134377byte"', text)
            self.assertIn('mountpoint="' + d + '/bad\\\\377byte"', text)

            scraped = self.scrape_textfile(exporter, folder, log)[1]
            self.assertRegex(scraped, r"(?m)^node_textfile_scrape_error 0$")
            self.assertEqual(sample_lines(scraped), sample_lines(text))

    def test_a_stuck_fuse_mount_leaves_the_exporter_up_with_the_docs_flags(self):
        exporter = self.exporter()
        if not ARGS.hangfs:
            self.skipTest("hangfs was not built (needs libfuse3-dev)")
        if not (os.geteuid() == 0 and shutil.which("unshare")):
            self.skipTest("needs root and unshare")
        flag = re.search(r"--collector\.filesystem\.fs-types-exclude='[^']+'",
                         fleet_doc_block("prometheus-node-exporter --collector.filesystem"))
        flag = flag.group(0).replace("'", "")
        with tempfile.TemporaryDirectory() as d, open(os.path.join(d, "servers.log"), "w") as log:
            stuck, ok, folder = (os.path.join(d, n) for n in ("stuck", "ok", "textfile"))
            for path in (stuck, ok, folder):
                os.mkdir(path)
            port = free_port()
            # The exporter in the namespace's own process and mount tables, where it sees the
            # stuck mount as it would on the host; it ends with the namespace.
            script = ("set -e\nmount -t tmpfs -o size=1m tmpfs '%s'\n"
                      "'%s' '%s/statfs.log' '%s' &\n"
                      "for i in $(seq 100); do grep -q ' %s fuse' /proc/self/mounts && break; "
                      "sleep 0.05; done\n"
                      "FILLMETER_WATCH_MS=300 \"$0\" --metrics --all --write '%s/fillmeter.prom'"
                      " 2>/dev/null\n"
                      "exec '%s' '%s' --collector.textfile.directory='%s' "
                      "--web.listen-address=127.0.0.1:%d\n"
                      % (ok, ARGS.hangfs, d, stuck, stuck, folder, exporter, flag, folder, port))
            self.start(["unshare", "-m", "-p", "-f", "--kill-child", "--mount-proc",
                        "--propagation", "private", "bash", "-c", script, ARGS.exe], log)
            # Listening is enough: a first scrape that hangs must be Prometheus' to see.
            wait_for("the exporter to listen",
                     lambda: socket.create_connection(("127.0.0.1", port), timeout=1).close()
                     or True)
            query = self.prometheus(d, log, "  - job_name: node\n    static_configs:\n"
                                            "      - targets: ['127.0.0.1:%d']\n" % port)

            def scrapes():
                got = query('count_over_time(up{job="node"}[30s])')
                return got and float(got[0]["value"][1]) >= 10 and got
            wait_for("ten scrapes", scrapes, 60)
            self.assertEqual(query('min_over_time(up{job="node"}[30s])')[0]["value"][1], "1")
            got = query('fillmeter_filesystem_answered{mountpoint="%s"}' % stuck)
            self.assertEqual([r["value"][1] for r in got], ["0"])
            got = query('fillmeter_filesystem_size_bytes{mountpoint="%s"}' % ok)
            self.assertEqual([r["value"][1] for r in got], [str(1 << 20)])

    def test_the_units_umask_gives_a_file_the_exporters_user_reads(self):
        exporter = self.exporter()
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv")
        try:
            import pwd
            user = pwd.getpwnam("prometheus")
        except KeyError:
            self.skipTest("needs the prometheus user")
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        os.chmod(d, 0o755)
        target = os.path.join(d, "fillmeter.prom")
        umask = int(unit_setting("UMask"), 8)
        with open(os.path.join(d, "node.log"), "w") as log:
            port = free_port()
            self.start(["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                        "--clear-groups", exporter, "--collector.disable-defaults",
                        "--collector.textfile", "--collector.textfile.directory=" + d,
                        "--web.listen-address=127.0.0.1:%d" % port], log)
            metrics = "http://127.0.0.1:%d/metrics" % port
            wait_for("the exporter", lambda: http_get(metrics))
            # Under umask 077 alone a new file is the writer's only; the exporter says so.
            # (A file that is there keeps its mode: each run makes a new one.)
            for mask, error in ((None, "1"), (umask, "0")):
                def start(mask=mask):
                    os.umask(0o077)
                    if mask is not None:
                        os.umask(mask)
                if os.path.exists(target):
                    os.remove(target)
                p = run(["--metrics", "--write", target], preexec_fn=start)
                self.assertEqual((p.stderr, p.returncode), (b"", 0))
                scraped = http_get(metrics)
                self.assertRegex(scraped, r"(?m)^node_textfile_scrape_error %s$" % error)
                served = "fillmeter_filesystem_size_bytes{" in scraped
                self.assertEqual(served, error == "0", mask)

    def test_exporter_and_prometheus_read_the_metrics(self):
        exporter = self.exporter()
        with tempfile.TemporaryDirectory() as d, open(os.path.join(d, "servers.log"), "w") as log:
            folder = os.path.join(d, "textfile")
            os.mkdir(folder)
            target = os.path.join(folder, "fillmeter.prom")
            p = run(["--metrics", "--write", target])
            self.assertEqual((p.stderr, p.returncode), (b"", 0))
            with open(target) as f:
                written = f.read()

            node_port, scraped = self.scrape_textfile(exporter, folder, log)
            for f in FAMILIES:
                self.assertIn("# TYPE %s gauge" % f, scraped)
            self.assertRegex(scraped, r"(?m)^node_textfile_scrape_error 0$")

            # The exporter scraped as it is, and once more with the relabelling that the
            # fleet document gives, under the exporter's own names.
            relabel = fleet_doc_block("metric_relabel_configs:")
            target_yaml = "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % node_port
            query = self.prometheus(d, log, "  - job_name: node\n" + target_yaml +
                                    "  - job_name: renamed\n" + target_yaml +
                                    "".join("    " + line + "\n"
                                            for line in relabel.splitlines()))
            want = json.loads(run(["--json", "/"]).stdout)[0]["total_bytes"]

            def value(expr):
                result = query(expr)
                return result and float(result[0]["value"][1])

            self.assertEqual(wait_for("Prometheus to scrape the exporter", lambda: value(
                'fillmeter_filesystem_size_bytes{mountpoint="/",job="node"}')), want)
            avail = samples(written, "fillmeter_filesystem_avail_bytes")[b"/"]
            self.assertEqual(wait_for("the renamed families", lambda: value(
                'node_filesystem_avail_bytes{mountpoint="/",job="renamed"}')), avail)
            self.assertEqual(query('fillmeter_filesystem_avail_bytes{job="renamed"}'), [])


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
