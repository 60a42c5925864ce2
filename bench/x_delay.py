#!/usr/bin/env python3
"""The fillmeter window over a slow link: a forwarder between the program and an Xvfb of
its own that holds every packet back by --delay milliseconds in each direction (10: a link
of 20 ms round trip, as over ssh to a machine far away), and counts the replies the server
sends (a server-to-client packet that starts with byte 1 is a reply, and the client waits
for each one).

  bench/x_delay.py --exe build/native/fillmeter [--delay 10] [--rate 10] [--runs 5]
                   [-- program args]

For each run it starts the program with DISPLAY pointing at the forwarder and prints, for
the first frame, a click on "Show example data" (after one on "List mounts"), a click that
focuses the width entry, 20 characters typed into it at once, an Expose (the window
uncovered) and a resize: the time from the cause to the last change of the window's pixels,
read through a connection of our own straight to the server, the replies that went to the
program meanwhile and the bytes the program sent. With --rate each direction also carries
no more than that many Mbit/s, as a thin link does. The figures are medians over the runs.
Run by hand; nothing here is a test.
"""
import argparse
import collections
import ctypes
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import xserver  # noqa: E402

TITLE = "fillmeter - tray_shell"
LIST_BUTTON = (95, 157)
MOCK_BUTTON = (475, 157)
WIDTH_ENTRY = (400, 28)
TYPED = "abcdefghijklmnopqrst"
# How long the window's pixels must stay the same for a drawing to count as finished.
SETTLE = 0.6


# The requests that have replies, by major opcode, for --why.
REQUESTS = {3: "GetWindowAttributes", 14: "GetGeometry", 15: "QueryTree", 16: "InternAtom",
            17: "GetAtomName", 20: "GetProperty", 23: "GetSelectionOwner", 38: "QueryPointer",
            43: "GetInputFocus", 47: "QueryFont", 49: "ListFonts", 73: "GetImage",
            84: "AllocColor", 85: "AllocNamedColor", 91: "QueryColors", 92: "LookupColor",
            97: "QueryBestSize", 98: "QueryExtension", 101: "GetKeyboardMapping",
            119: "GetModifierMapping"}


class Requests:
    """Reads the client-to-server stream as X requests: the major opcode of each sequence
    number, so that a reply can be named."""

    def __init__(self):
        self.buf = b""
        self.setup = True
        self.little = True
        self.opcodes = []

    def feed(self, data):
        self.buf += data
        while True:
            if self.setup:
                if len(self.buf) < 12:
                    return
                self.little = self.buf[0:1] == b"l"
                order = "little" if self.little else "big"
                n = int.from_bytes(self.buf[6:8], order)
                d = int.from_bytes(self.buf[8:10], order)
                size = 12 + (n + 3) // 4 * 4 + (d + 3) // 4 * 4
            else:
                if len(self.buf) < 4:
                    return
                order = "little" if self.little else "big"
                size = 4 * int.from_bytes(self.buf[2:4], order)
                if size == 0:
                    if len(self.buf) < 8:
                        return
                    size = 4 * int.from_bytes(self.buf[4:8], order)
            if len(self.buf) < size:
                return
            if not self.setup:
                self.opcodes.append(self.buf[0])
            self.setup = False
            self.buf = self.buf[size:]

    def name(self, sequence):
        # Sequence numbers count requests from 1 and are sent as their low 16 bits.
        n = len(self.opcodes)
        for i in range(n - 1, -1, -1):
            if (i + 1) & 0xFFFF == sequence:
                op = self.opcodes[i]
                return REQUESTS.get(op, "extension %d" % op if op >= 128 else "opcode %d" % op)
        return "?"


class Replies:
    """Reads the server-to-client stream as X packets: the setup answer first, then 32-byte
    events and errors, and replies (byte 1) and generic events (byte 35) with a length."""

    def __init__(self, requests):
        self.buf = b""
        self.setup = True
        self.times = []
        self.names = []
        self.requests = requests
        self.lock = threading.Lock()

    def feed(self, data, now, little):
        self.buf += data
        order = "little" if little else "big"
        while True:
            if self.setup:
                if len(self.buf) < 8:
                    return
                size = 8 + 4 * int.from_bytes(self.buf[6:8], order)
            else:
                if len(self.buf) < 32:
                    return
                kind = self.buf[0] & 0x7F
                size = 32
                if self.buf[0] == 1 or kind == 35:
                    size += 4 * int.from_bytes(self.buf[4:8], order)
            if len(self.buf) < size:
                return
            if self.setup or self.buf[0] == 1:
                seq = int.from_bytes(self.buf[2:4], order)
                with self.lock:
                    self.times.append(now)
                    self.names.append("setup" if self.setup else self.requests.name(seq))
            self.setup = False
            self.buf = self.buf[size:]

    def between(self, t0, t1):
        with self.lock:
            return [n for t, n in zip(self.times, self.names) if t0 <= t <= t1]


class Pipe:
    """One direction of a connection: what is read is written delay seconds later."""

    def __init__(self, src, dst, delay, rate, on_data=None, on_read=None):
        self.src, self.dst, self.delay, self.on_data = src, dst, delay, on_data
        # Bits a second, 0 for no limit; the time the link is busy until.
        self.rate, self.free_at, self.on_read = rate, 0.0, on_read
        self.queue = collections.deque()
        self.cv = threading.Condition()
        self.done = False
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.write, daemon=True).start()

    def read(self):
        while True:
            try:
                data = self.src.recv(65536)
            except OSError:
                data = b""
            now = time.monotonic()
            if data and self.on_read is not None:
                self.on_read(len(data), now)
            with self.cv:
                if data:
                    due = now + self.delay
                    if self.rate > 0:
                        # Packets leave one after the other, each taking its size's time.
                        self.free_at = max(self.free_at, now) + len(data) * 8.0 / self.rate
                        due = self.free_at + self.delay
                    self.queue.append((due, data))
                else:
                    self.done = True
                self.cv.notify()
            if not data:
                return

    def write(self):
        while True:
            with self.cv:
                self.cv.wait_for(lambda: self.queue or self.done)
                if not self.queue:
                    break
                due, data = self.queue[0]
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            with self.cv:
                self.queue.popleft()
            if self.on_data is not None:
                self.on_data(data, time.monotonic())
            try:
                self.dst.sendall(data)
            except OSError:
                break
        for s in (self.dst, self.src):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Forwarder:
    """Listens on a TCP port of 127.0.0.1 and joins each connection to the server's unix
    socket through two delaying pipes; counts the replies to every connection."""

    def __init__(self, display, delay, rate):
        self.target = "/tmp/.X11-unix/X" + display.lstrip(":")
        self.delay = delay
        self.rate = rate
        self.replies = []
        self.sent = []  # (time, bytes) of what the programs sent, as it left them
        self.sent_lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        for number in range(150, 400):
            try:
                self.listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        self.display = "127.0.0.1:%d" % number
        self.listener.listen(8)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.target)
            requests = Requests()
            counter = Replies(requests)
            self.replies.append(counter)
            first = client.recv(1, socket.MSG_PEEK)
            little = first == b"l"
            Pipe(client, server, self.delay, self.rate, lambda d, t: requests.feed(d),
                 self.count_sent)
            Pipe(server, client, self.delay, self.rate,
                 lambda d, t, c=counter: c.feed(d, t, little))

    def count_sent(self, n, now):
        with self.sent_lock:
            self.sent.append((now, n))

    def bytes_between(self, t0, t1):
        with self.sent_lock:
            return sum(n for t, n in self.sent if t0 <= t <= t1)

    def replies_between(self, t0, t1):
        return [n for r in self.replies for n in r.between(t0, t1)]

    def round_trips(self, t0, t1):
        """Replies that came together (as those of requests sent one after the other
        without waiting, such as XGetWindowAttributes's two) are one wait: replies less
        than one delay apart count once."""
        n = 0
        for r in self.replies:
            with r.lock:
                times = [t for t in r.times if t0 <= t <= t1]
            n += sum(1 for i, t in enumerate(times) if i == 0 or t - times[i - 1] >= self.delay)
        return n

    def close(self):
        self.listener.close()


def load_xtest():
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    return xtst


class Run:
    def __init__(self, server, forwarder, xtest, exe, args):
        self.server, self.fw, self.xtest = server, forwarder, xtest
        self.x = server.x
        env = server.env({"DISPLAY": forwarder.display})
        self.t_start = time.monotonic()
        self.proc = subprocess.Popen([exe] + args, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.window = server.find_window(TITLE, self.proc, timeout=60)

    def image(self):
        a = xserver.XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.server.dpy, self.window, ctypes.byref(a)):
            return None
        img = self.x.XGetImage(self.server.dpy, self.window, 0, 0, a.width, a.height,
                               0xFFFFFFFF, xserver.Z_PIXMAP)
        if not img:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        self.x.XFree(im.data)
        self.x.XFree(img)
        return raw

    def settle(self, t0, until=None):
        """The time from t0 to the last change of the window's pixels once they have stayed
        the same for SETTLE seconds (or, with until, once they equal it), and the replies
        in that time."""
        last, changed = self.image(), time.monotonic()
        while True:
            now_img = self.image()
            now = time.monotonic()
            if now_img != last:
                last, changed = now_img, now
            if until is not None and now_img == until:
                break
            if until is None and now - changed >= SETTLE:
                break
            if now - t0 > 30:
                raise RuntimeError("the window did not settle")
        # Replies that came after the last change still held the program up.
        time.sleep(0.2)
        t1 = time.monotonic()
        return ((changed - t0) * 1000.0, self.fw.round_trips(t0, t1),
                self.fw.replies_between(t0, t1), self.fw.bytes_between(t0, t1))

    def click(self, pos):
        rx, ry = self.server.root_position(self.window)
        self.xtest.XTestFakeMotionEvent(self.server.dpy, 0, rx + pos[0], ry + pos[1], 0)
        self.x.XSync(self.server.dpy, 0)
        time.sleep(0.1)
        t0 = time.monotonic()
        self.xtest.XTestFakeButtonEvent(self.server.dpy, 1, 1, 0)
        self.xtest.XTestFakeButtonEvent(self.server.dpy, 1, 0, 0)
        self.x.XFlush(self.server.dpy)
        return t0

    def type(self, text):
        """Presses and lets go of each character's key, all at once; returns the start."""
        codes = [self.x.XKeysymToKeycode(self.server.dpy, self.x.XStringToKeysym(c.encode()))
                 for c in text]
        t0 = time.monotonic()
        for code in codes:
            self.xtest.XTestFakeKeyEvent(self.server.dpy, code, 1, 0)
            self.xtest.XTestFakeKeyEvent(self.server.dpy, code, 0, 0)
        self.x.XFlush(self.server.dpy)
        return t0

    def measure(self):
        got = {}
        got["first frame"] = self.settle(self.t_start)
        self.settle(self.click(LIST_BUTTON))
        got["click"] = self.settle(self.click(MOCK_BUTTON))
        got["focus entry"] = self.settle(self.click(WIDTH_ENTRY))
        got["type %d" % len(TYPED)] = self.settle(self.type(TYPED))
        before = self.image()
        x, y = self.server.root_position(self.window)
        a = self.server.attributes(self.window)
        cover = self.server.cover(x, y, a.width, a.height)
        time.sleep(0.3)
        t0 = time.monotonic()
        self.x.XDestroyWindow(self.server.dpy, cover)
        self.x.XFlush(self.server.dpy)
        got["expose"] = self.settle(t0, until=before)
        t0 = time.monotonic()
        self.server.x.XResizeWindow(self.server.dpy, self.window, 800, 600)
        self.x.XFlush(self.server.dpy)
        got["resize"] = self.settle(t0)
        return got

    def close(self):
        self.server.send_delete(self.window)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--delay", type=float, default=10.0, help="milliseconds each way")
    p.add_argument("--rate", type=float, default=0.0, help="Mbit/s each way, 0: no limit")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--why", action="store_true", help="name the requests of the replies")
    opts, rest = p.parse_known_args()
    args = [a for a in rest if a != "--"]
    server = xserver.Server()
    server.x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                       ctypes.c_uint]
    xtest = load_xtest()
    server.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    server.x.XStringToKeysym.restype = ctypes.c_ulong
    server.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    server.x.XKeysymToKeycode.restype = ctypes.c_ubyte
    fw = Forwarder(server.display, opts.delay / 1000.0, opts.rate * 1e6)
    results = collections.defaultdict(list)
    try:
        for _ in range(opts.runs):
            run = Run(server, fw, xtest, os.path.abspath(opts.exe), args)
            try:
                for k, v in run.measure().items():
                    results[k].append(v)
            finally:
                run.close()
    finally:
        fw.close()
        server.stop()
    link = "%g ms each way" % opts.delay
    if opts.rate > 0:
        link += ", %g Mbit/s" % opts.rate
    print("fillmeter %s over a link of %s (%d runs, medians):" %
          (" ".join(args) or "(no arguments)", link, opts.runs))
    for k in ("first frame", "click", "focus entry", "type %d" % len(TYPED), "expose", "resize"):
        ms = statistics.median(v[0] for v in results[k])
        n = statistics.median(v[1] for v in results[k])
        r = statistics.median(len(v[2]) for v in results[k])
        kb = statistics.median(v[3] for v in results[k]) / 1000.0
        print("  %-12s %7.0f ms, %3g round trips (%g replies), %8.1f KB sent" % (k, ms, n, r, kb))
        if opts.why:
            names = collections.Counter(results[k][-1][2])
            print("      " + ", ".join("%s %d" % kv for kv in sorted(names.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
