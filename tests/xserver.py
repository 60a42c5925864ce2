"""X servers of the window scripts' own, and what they say to them through libX11 (ctypes).

start() runs Xvfb on a display that it picks itself; Server adds our own connection, a
window manager when asked for and, for the Windows build, a Wine prefix (WinePrefix), and
reads, covers and closes windows; load_xlib() binds the calls the scripts make, with an
error handler that ignores errors (a window that has just gone away must not end a run);
find_window() waits for a program's window by its title. The scripts wait for what they
look at next, a window, pixels, a log row, with wait_until(), and never for a fixed time
where there is something to wait for.
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time

CLIENT_MESSAGE = 33
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
CW_OVERRIDE_REDIRECT = 1 << 9
Z_PIXMAP = 2
ICONIC_STATE = 3  # WM_STATE of a window the window manager has minimised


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


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormaps_installed", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


class XColor(ctypes.Structure):
    _fields_ = [("pixel", ctypes.c_ulong), ("red", ctypes.c_ushort), ("green", ctypes.c_ushort),
                ("blue", ctypes.c_ushort), ("flags", ctypes.c_char), ("pad", ctypes.c_char)]


class Timeout(AssertionError):
    """What wait_until raises: a test that waited in vain has failed, not crashed."""


def wait_until(predicate, timeout, what, interval=0.02):
    """Calls predicate until it returns something true, and returns that; raises Timeout
    naming what was awaited when timeout seconds pass first."""
    end = time.monotonic() + timeout
    while True:
        got = predicate()
        if got:
            return got
        if time.monotonic() >= end:
            raise Timeout("waited %g s in vain for %s" % (timeout, what))
        time.sleep(interval)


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


_XLIB = None


def load_xlib():
    """libX11 with the calls of the scripts bound, X errors ignored; loaded once."""
    global _XLIB
    if _XLIB is not None:
        return _XLIB
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    dpy, win, atom, c_int, c_uint = (ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_uint)
    x.XOpenDisplay.restype = dpy
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [dpy]
    x.XInternAtom.restype = atom
    x.XInternAtom.argtypes = [dpy, ctypes.c_char_p, c_int]
    x.XSendEvent.argtypes = [dpy, win, c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [dpy]
    x.XSync.argtypes = [dpy, c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [dpy, win, c_int, c_int, c_uint, c_uint, ctypes.c_ulong, c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XGetWindowAttributes.argtypes = [dpy, win, ctypes.POINTER(XWindowAttributes)]
    x.XGetWindowProperty.argtypes = [dpy, win, atom, ctypes.c_long, ctypes.c_long, c_int, atom,
                                     ctypes.POINTER(atom), ctypes.POINTER(c_int),
                                     ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
    x.XTranslateCoordinates.argtypes = [dpy, win, win, c_int, c_int, ctypes.POINTER(c_int),
                                        ctypes.POINTER(c_int), ctypes.POINTER(win)]
    x.XDefaultRootWindow.restype = win
    x.XDefaultRootWindow.argtypes = [dpy]
    x.XDefaultColormap.restype = ctypes.c_ulong
    x.XDefaultColormap.argtypes = [dpy, c_int]
    x.XQueryColors.argtypes = [dpy, ctypes.c_ulong, ctypes.POINTER(XColor), c_int]
    x.XSelectInput.argtypes = [dpy, win, ctypes.c_long]
    x.XPending.argtypes = [dpy]
    x.XNextEvent.argtypes = [dpy, ctypes.POINTER(XEvent)]
    x.XCreateSimpleWindow.restype = win
    x.XCreateSimpleWindow.argtypes = [dpy, win, c_int, c_int, c_uint, c_uint, c_uint,
                                      ctypes.c_ulong, ctypes.c_ulong]
    x.XChangeWindowAttributes.argtypes = [dpy, win, ctypes.c_ulong,
                                          ctypes.POINTER(XSetWindowAttributes)]
    x.XMapRaised.argtypes = [dpy, win]
    x.XMapWindow.argtypes = [dpy, win]
    x.XDestroyWindow.argtypes = [dpy, win]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler(_IGNORE_ERRORS)
    _XLIB = x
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


def find_window(env, title, proc=None, timeout=20, visible=True, detail=None):
    """The id of the window titled title on env's display, the last one xdotool lists
    (only mapped ones when visible). Raises Timeout when none appears in time, and
    AssertionError when proc ends first; detail() adds what the caller knows of the end."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
        ["--name", "^" + title + "$"]

    def found():
        r = subprocess.run(args, env=env, capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return int(ids[-1])
        if proc is not None and proc.poll() is not None:
            raise AssertionError("program ended before its window %r appeared: rc %s%s" %
                                 (title, proc.returncode, detail() if detail else ""))
        return None

    return wait_until(found, timeout, "a window titled %r" % title)


class Server:
    """Xvfb with our own connection, which keeps the server from resetting between two
    programs; with window_manager openbox (when installed) and with wine (the wrapper that
    runs a Windows program) a Wine prefix of its own."""

    def __init__(self, screen="1280x1024x24", window_manager=False, wine=None):
        self.x = load_xlib()
        self.proc, self.display = start(screen)
        self.dpy = self.x.XOpenDisplay(self.display.encode())
        if not self.dpy:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("cannot open display " + self.display)
        self.wine = WinePrefix(self.display, wine) if wine else None
        self.wm = None
        if window_manager and shutil.which("openbox"):
            self.wm = self.start_window_manager()

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        if self.wine is not None:
            env["WINEPREFIX"] = self.wine.path
        for k in ("BRISK_THEME", "BRISK_RENDER_MODE", "BRISK_NO_CACHE", "BRISK_ROUNDED"):
            env.pop(k, None)
        env.update(extra or {})
        return env

    def stop(self):
        if self.wine is not None:
            self.wine.stop()
        if self.wm is not None:
            self.wm.terminate()
            self.wm.wait()
        self.x.XCloseDisplay(self.dpy)
        self.proc.terminate()
        self.proc.wait()

    def start_window_manager(self):
        """Openbox, once it manages new windows. Having taken the screen (it redirects the
        root's children and names its check window, _NET_SUPPORTING_WM_CHECK) is not yet
        enough: a window mapped while it is still starting may never be shown. So windows
        of ours are mapped, a new one each time one is left alone for a while, and openbox
        is up when it has taken one on (WM_STATE)."""
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = self.x.XDefaultRootWindow(self.dpy)

        def alive():
            if wm.poll() is not None:
                raise AssertionError("openbox ended at its start: rc %s" % wm.returncode)
            return True

        def taken():
            redirected = self.attributes(root).all_event_masks & SUBSTRUCTURE_REDIRECT_MASK
            return alive() and redirected and self.property(root, "_NET_SUPPORTING_WM_CHECK")

        probes = []

        def framed():
            if not probes or time.monotonic() - probes[-1][1] > 0.25:
                probe = self.x.XCreateSimpleWindow(self.dpy, root, 0, 0, 10, 10, 0, 0, 0)
                self.x.XMapWindow(self.dpy, probe)
                probes.append((probe, time.monotonic()))
            return alive() and any(self.property(p, "WM_STATE") for p, _ in probes)

        try:
            wait_until(taken, 20, "openbox to take the screen")
            wait_until(framed, 20, "openbox to take on a new window")
        except AssertionError:
            wm.kill()
            wm.wait()
            raise
        finally:
            for probe, _ in probes:
                self.x.XDestroyWindow(self.dpy, probe)
            self.x.XSync(self.dpy, 0)
        return wm

    def xdotool(self, *args, timeout=15, check=True):
        """xdotool's standard output for args on this display."""
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                              capture_output=True, text=True, timeout=timeout,
                              check=check).stdout

    def find_window(self, title, proc=None, timeout=20, visible=True, detail=None):
        return find_window(self.env(), title, proc, timeout, visible, detail)

    def send_delete(self, window):
        send_delete(self.x, self.dpy, window)

    def attributes(self, window):
        a = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)):
            raise RuntimeError("no such window")
        return a

    def property(self, window, name):
        """The values of a format-32 property of the window, or [] where it has none."""
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        atom = self.x.XInternAtom(self.dpy, name.encode(), 0)
        # AnyPropertyType (0), as many values as there are.
        if self.x.XGetWindowProperty(self.dpy, window, atom, 0, 1024, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0:
            return []
        values = [data[i] for i in range(count.value)] if fmt.value == 32 else []
        if data:
            self.x.XFree(data)
        return values

    def root_position(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.dpy, window, self.x.XDefaultRootWindow(self.dpy), 0, 0,
                                     ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def rgb(self, window, x, y, width, height):
        """The pixels of a rectangle of the window as RGB bytes, row after row; through the
        default colormap on an 8-bit screen."""
        self.x.XSync(self.dpy, 0)
        img = self.x.XGetImage(self.dpy, window, x, y, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not img:
            raise RuntimeError("XGetImage failed")
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        bpp = im.bits_per_pixel
        out = bytearray()
        if bpp == 8:
            colours = (XColor * 256)()
            for i in range(256):
                colours[i].pixel = i
            self.x.XQueryColors(self.dpy, self.x.XDefaultColormap(self.dpy, 0), colours, 256)
            table = [bytes((c.red >> 8, c.green >> 8, c.blue >> 8)) for c in colours]
            for yy in range(height):
                row = raw[yy * im.bytes_per_line:]
                out += b"".join(table[row[xx]] for xx in range(width))
        else:
            assert bpp == 32, bpp
            for yy in range(height):
                row = raw[yy * im.bytes_per_line:yy * im.bytes_per_line + 4 * width]
                # B, G, R, pad in memory: every fourth byte from the red one on.
                pixels = bytearray(3 * width)
                pixels[0::3], pixels[1::3], pixels[2::3] = row[2::4], row[1::4], row[0::4]
                out += pixels
        self.x.XFree(im.data)
        self.x.XFree(img)
        return bytes(out)

    def cover(self, x, y, width, height):
        """Maps a magenta window over a rectangle of the screen that no window manager moves
        or frames; returns it once it is on the screen."""
        root = self.x.XDefaultRootWindow(self.dpy)
        cover = self.x.XCreateSimpleWindow(self.dpy, root, x, y, width, height, 0, 0, 0xFF00FF)
        attrs = XSetWindowAttributes()
        attrs.override_redirect = 1
        self.x.XChangeWindowAttributes(self.dpy, cover, CW_OVERRIDE_REDIRECT, ctypes.byref(attrs))
        self.x.XMapRaised(self.dpy, cover)
        wait_until(lambda: self.rgb(root, x + width // 2, y + height // 2, 1, 1) == b"\xff\x00\xff",
                   10, "the cover on the screen")
        return cover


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


def source_prefix():
    """The project's Wine prefix that the tests copy, made first where it is missing; never
    one inherited from the environment."""
    src = os.path.join(ROOT, "build", "wineprefix")
    if not os.path.isfile(os.path.join(src, "system.reg")):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine-prefix.sh")],
                       stdout=subprocess.DEVNULL, check=True)
    return src


def copy_prefix(dest):
    """Copies the project's Wine prefix to dest. Tests that run at the same time keep a Wine
    server on the source prefix, which saves the registry through temporary files that it
    renames over the old ones, so a file may vanish while it is copied: such a file is
    skipped (the registry files themselves are always whole, old or new)."""

    def copy_file(src, dst):
        try:
            shutil.copy2(src, dst, follow_symlinks=False)
        except FileNotFoundError:
            pass

    shutil.copytree(source_prefix(), dest, symlinks=True, copy_function=copy_file,
                    ignore=shutil.ignore_patterns("reg*.tmp"))


class WinePrefix:
    """A private copy of the project's Wine prefix with a persistent Wine server of its own,
    for the programs on one X server. A Wine server's desktop belongs to the X server of the
    first program it runs (a window of another X server gets ids of the wrong server when
    it fills the screen), and keyboard state belongs to the Wine server, so each X server of
    the tests has its own, shared with no other test. wine is the wrapper that runs a
    Windows program (cmake/wine-run.sh)."""

    def __init__(self, display, wine):
        self.dir = tempfile.mkdtemp(prefix="fm_wine_")
        self.path = os.path.join(self.dir, "prefix")
        copy_prefix(self.path)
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
        stop_wineserver(self.env)
        shutil.rmtree(self.dir, ignore_errors=True)


def stop_wineserver(env):
    """Ends the Wine server of env's prefix and waits until it is gone."""
    subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=env, stderr=subprocess.DEVNULL, timeout=30)
