"""X servers of the window scripts' own, and what they say to them through libX11 (ctypes).

start() runs Xvfb on a display that it picks itself; load_xlib() binds the calls both
scripts make, with an error handler that ignores errors (a window that has just gone away
must not end a run); send_delete() closes a window the way a window manager does; WinePrefix gives the Windows
build's programs on one X server a Wine prefix and server of their own.
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time

CLIENT_MESSAGE = 33


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("xany", XAnyEvent),
                ("pad", ctypes.c_long * 24)]


_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


def start(screen="1280x1024x24"):
    """Starts Xvfb with one screen; returns the process and its display name (":N")."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                proc.kill()
                proc.wait()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    return proc, ":" + number.decode().strip()


def missing_tool(*names):
    """The first of the named programs that is not on PATH, or None when all are there."""
    for name in names:
        if shutil.which(name) is None:
            return name
    return None


def start_window_manager(env):
    """Openbox on the display that env names, given half a second to take the screen."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return wm


def load_xlib():
    """libX11 with the calls of both scripts bound, X errors ignored."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler(_IGNORE_ERRORS)
    return x


def send_delete(xlib, dpy, window):
    """The window manager's close: WM_PROTOCOLS carrying WM_DELETE_WINDOW."""
    ev = XEvent()
    ev.xclient.type = CLIENT_MESSAGE
    ev.xclient.window = window
    ev.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.l[1] = 0  # CurrentTime
    xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
    xlib.XFlush(dpy)


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _wine_paths():
    """Wine's programs as scripts/lib.sh names them for every script: {"FM_WINE": ...}."""
    paths = {}
    with open(os.path.join(ROOT, "scripts", "lib.sh"), encoding="utf-8") as f:
        for line in f:
            name, sep, value = line.strip().partition("=")
            if sep and name.startswith("FM_WINE"):
                paths[name] = value
    return paths


WINE = _wine_paths()["FM_WINE"]
WINESERVER = _wine_paths()["FM_WINESERVER"]


class WinePrefix:
    """A private copy of the project's Wine prefix with a persistent Wine server of its own,
    for the programs on one X server. A Wine server's desktop belongs to the X server of the
    first program it runs (a window of another X server gets ids of the wrong server when
    it fills the screen), and keyboard state belongs to the Wine server, so each X server of
    the tests has its own, shared with no other test. wine is the wrapper that runs a
    Windows program (cmake/wine-run.sh)."""

    def __init__(self, display, wine):
        src = os.environ.get("WINEPREFIX") or os.path.join(ROOT, "build", "wineprefix")
        if not os.path.isfile(os.path.join(src, "system.reg")):
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine-prefix.sh")],
                           env=dict(os.environ, WINEPREFIX=src), stdout=subprocess.DEVNULL,
                           check=True)
        self.dir = tempfile.mkdtemp(prefix="fm_wine_")
        self.path = os.path.join(self.dir, "prefix")
        subprocess.run(["cp", "-a", src, self.path], check=True)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all")
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        # The first program, on the X server the prefix serves; the services it starts stay
        # with the Wine server and hold no test's pipes. It also makes sure of the
        # fixed-width face, whatever the source prefix had saved so far.
        subprocess.run([wine, "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v",
                        "Consolas", "/d", "Liberation Mono", "/f"],
                       env=dict(self.env, DISPLAY=display), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=30)
        shutil.rmtree(self.dir, ignore_errors=True)
