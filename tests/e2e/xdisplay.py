#!/usr/bin/env python3
"""A private Xvfb and a small X11 client (libX11 through ctypes) for driving brindlex.

No window manager runs, so this client does what one would: it finds the
program's top-level windows, moves them, takes screenshots of the root window
and sends the WM_DELETE_WINDOW close request that a close box sends.

Run as a script it plays a program under its own Xvfb and saves screenshots:
    xdisplay.py play --cwd DIR [--shots 1,4,8 --shot-dir OUT] [--close-after S] -- CMD...
"""

import argparse
import array
import ctypes
import fcntl
import os
import socket
import struct
import subprocess
import sys
import time
import zlib

# ---------------------------------------------------------------- Xvfb


def end_process(process, grace=10):
    """Asks the process to end, and kills it if it has not within grace seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _claim_display(number):
    """Our lock on a display number, or None while another of our processes holds it."""
    claim = open(f"/tmp/.brindlex-X{number}.lock", "w")
    try:
        fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        claim.close()
        return None
    return claim


def _wait_for_server(number, process, deadline):
    """True once the server we started holds the number's lock and accepts connections;
    False if it ended (the number was taken) or the deadline passed."""
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open(f"/tmp/.X{number}-lock") as lock:
                if int(lock.read()) == process.pid:
                    with socket.socket(socket.AF_UNIX) as probe:
                        probe.connect(f"/tmp/.X11-unix/X{number}")
                    return True
        except (OSError, ValueError):
            pass
        time.sleep(0.01)
    return False


class Xvfb:
    """An Xvfb on a free display number, black root, no TCP; 24-bit unless depth says
    otherwise (8, 15, 16, 24 or 30); arguments are more of Xvfb's own (e.g.
    ["-extension", "MIT-SHM"] to turn one off), and launcher a command that execs it
    (e.g. ["unshare", "--ipc"]).

    Xvfb's own -displayfd picks a number already in use when TCP is off (seen here: two to
    three servers on one number, even when started one after another), and two servers
    started at once on one number can both run. So each number is first claimed with a lock
    of ours, held while the server runs, and then Xvfb's own lock tells whether a server
    started by anyone else has it."""

    FIRST_DISPLAY = 100

    def __init__(self, width=1280, height=1024, log_path=os.devnull, timeout=30, depth=24,
                 arguments=(), launcher=()):
        self._log = open(log_path, "wb")
        arguments = ["-screen", "0", f"{width}x{height}x{depth}", "-br", "-nolisten", "tcp",
                     "-noreset", *arguments]
        deadline = time.monotonic() + timeout
        for number in range(self.FIRST_DISPLAY, self.FIRST_DISPLAY + 400):
            self._claim = _claim_display(number)
            if self._claim is None:
                continue
            self.process = subprocess.Popen([*launcher, "Xvfb", f":{number}"] + arguments,
                                            stdout=self._log, stderr=subprocess.STDOUT)
            if _wait_for_server(number, self.process, deadline):
                self.display = f":{number}"
                return
            end_process(self.process)
            self._claim.close()
            if time.monotonic() >= deadline:
                break
        self._log.close()
        raise RuntimeError(f"Xvfb did not start (see {log_path})")

    def env(self):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        end_process(self.process)
        self._claim.close()
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- libX11

_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", _Window), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    # Only the leading fields; the image is read and freed through libX11.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window), ("message_type", _Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_IS_VIEWABLE = 2
_CLIENT_MESSAGE = 33
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_LSB_FIRST = 0


def _load_xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x.XDefaultRootWindow.restype = _Window
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_Window),
                             ctypes.POINTER(_Window), ctypes.POINTER(ctypes.POINTER(_Window)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, _Window,
                                       ctypes.POINTER(_XWindowAttributes)]
    x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, _Window, _Window, ctypes.c_int,
                                        ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(_Window)]
    x.XInternAtom.restype = _Atom
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, _Window, _Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, _Atom,
        ctypes.POINTER(_Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XMoveWindow.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_int]
    x.XResizeWindow.argtypes = [ctypes.c_void_p, _Window, ctypes.c_uint, ctypes.c_uint]
    x.XSendEvent.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_XEvent)]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    return x


class Image:
    """An RGB screenshot of a screen rectangle, taken between two clock readings."""

    def __init__(self, x, y, width, height, rgb, taken_after, taken_before):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.rgb = rgb
        self.taken_after = taken_after  # time.monotonic() just before the request
        self.taken_before = taken_before  # and just after the reply

    @property
    def taken_at(self):
        return (self.taken_after + self.taken_before) / 2

    def pixel(self, screen_x, screen_y):
        """(r, g, b) at a screen position; None outside the image."""
        px, py = screen_x - self.x, screen_y - self.y
        if not (0 <= px < self.width and 0 <= py < self.height):
            return None
        at = 3 * (py * self.width + px)
        return tuple(self.rgb[at:at + 3])

    def save_png(self, path):
        rows = b"".join(b"\0" + bytes(self.rgb[3 * self.width * row:3 * self.width * (row + 1)])
                        for row in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


class XDisplay:
    """One connection to an X server. X errors (a window that is already gone) are
    collected instead of ending the process, as Xlib's default handler would."""

    def __init__(self, name):
        self._x = _load_xlib()
        self._errors = 0

        def on_error(_display, _event):
            self._errors += 1
            return 0

        self._on_error = _ERROR_HANDLER(on_error)  # kept alive as long as the connection
        self._x.XSetErrorHandler(self._on_error)
        self._display = self._x.XOpenDisplay(name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {name}")
        self.root = self._x.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _sync(self):
        """Waits for the server to handle all requests; True when none failed."""
        before = self._errors
        self._x.XSync(self._display, 0)
        return self._errors == before

    def _attributes(self, window):
        attributes = _XWindowAttributes()
        if not self._x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
            return None
        return attributes if self._sync() else None

    def screen_size(self):
        attributes = self._attributes(self.root)
        return attributes.width, attributes.height

    def top_level_windows(self):
        """Mapped (viewable) children of the root window."""
        root, parent = _Window(), _Window()
        children = ctypes.POINTER(_Window)()
        count = ctypes.c_uint()
        if not self._x.XQueryTree(self._display, self.root, ctypes.byref(root),
                                  ctypes.byref(parent), ctypes.byref(children),
                                  ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self._x.XFree(children)
        return [w for w in windows if (a := self._attributes(w)) and a.map_state == _IS_VIEWABLE]

    def _property(self, window, name, longs):
        """(format, bytes) of a window property of any type, or None."""
        kind, size = _Atom(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        atom = self._x.XInternAtom(self._display, name, 0)
        status = self._x.XGetWindowProperty(self._display, window, atom, 0, longs, 0, 0,
                                            ctypes.byref(kind), ctypes.byref(size),
                                            ctypes.byref(count), ctypes.byref(after),
                                            ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        # Xlib hands out 32-bit items as longs.
        item_size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}
        value = ctypes.string_at(data, count.value * item_size.get(size.value, 1))
        self._x.XFree(data)
        return size.value, value

    def managed_windows(self):
        """The client windows a window manager lists in _NET_CLIENT_LIST (its frames are the
        root's children then); empty without one."""
        found = self._property(self.root, b"_NET_CLIENT_LIST", 1024)
        if not found or found[0] != 32:
            return []
        count = len(found[1]) // ctypes.sizeof(_Window)
        return list((_Window * count).from_buffer_copy(found[1]))

    def window_manager_running(self):
        """Whether an EWMH window manager has announced itself on the root window."""
        return self._property(self.root, b"_NET_SUPPORTING_WM_CHECK", 1) is not None

    def name(self, window):
        """The title, from _NET_WM_NAME or WM_NAME; None without one."""
        for atom in (b"_NET_WM_NAME", b"WM_NAME"):
            found = self._property(window, atom, 256)
            if found and found[0] == 8:
                return found[1].decode("utf-8", "replace")
        return None

    def pid(self, window):
        """_NET_WM_PID of the window, or None."""
        found = self._property(window, b"_NET_WM_PID", 1)
        if not found or found[0] != 32 or not found[1]:
            return None
        return ctypes.c_long.from_buffer_copy(found[1]).value

    def client_rect(self, window):
        """(x, y, width, height) of the window's inside on the screen, or None."""
        attributes = self._attributes(window)
        if attributes is None:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), _Window()
        self._x.XTranslateCoordinates(self._display, window, self.root, 0, 0, ctypes.byref(x),
                                      ctypes.byref(y), ctypes.byref(child))
        if not self._sync():
            return None
        return x.value, y.value, attributes.width, attributes.height

    def move(self, window, x, y):
        self._x.XMoveWindow(self._display, window, x, y)
        self._sync()

    def resize(self, window, width, height):
        self._x.XResizeWindow(self._display, window, width, height)
        self._sync()

    def request_close(self, window):
        """What a close box does: a WM_DELETE_WINDOW client message."""
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self._x.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self._x.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        self._x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        return self._sync()

    def capture(self, x, y, width, height):
        """Screenshot of a screen rectangle (clipped to the screen) as an Image."""
        screen_width, screen_height = self.screen_size()
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + width, screen_width), min(y + height, screen_height)
        if right <= left or bottom <= top:
            raise ValueError("rectangle outside the screen")
        taken_after = time.monotonic()
        image = self._x.XGetImage(self._display, self.root, left, top, right - left, bottom - top,
                                  _ALL_PLANES, _Z_PIXMAP)
        taken_before = time.monotonic()
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            info = image.contents
            if info.bits_per_pixel not in (16, 32) or info.byte_order != _LSB_FIRST:
                raise RuntimeError(f"unexpected {info.bits_per_pixel} bits per pixel")
            raw = ctypes.string_at(info.data, info.bytes_per_line * info.height)
            size = info.bits_per_pixel // 8
            rows = b"".join(raw[row * info.bytes_per_line:row * info.bytes_per_line +
                                size * info.width] for row in range(info.height))
            rgb = bytearray(3 * info.width * info.height)
            masks = (info.red_mask, info.green_mask, info.blue_mask)
            if size == 4 and all(_whole_byte(mask) for mask in masks):
                for channel, mask in enumerate(masks):  # the common case, at C speed
                    rgb[channel::3] = rows[_whole_byte(mask)[0]::4]
            else:
                values = array.array("H" if size == 2 else "I", rows)
                for channel, mask in enumerate(masks):
                    rgb[channel::3] = bytes(map(_channel_reader(mask), values))
            return Image(left, top, info.width, info.height, rgb, taken_after, taken_before)
        finally:
            self._x.XDestroyImage(image)


def _whole_byte(mask):
    """(offset,) of a channel that is one whole byte of a little-endian pixel, else ()."""
    shift = (mask & -mask).bit_length() - 1
    return (shift // 8,) if mask >> shift == 0xFF and shift % 8 == 0 else ()


def _channel_reader(mask):
    """A channel of a pixel value widened (or narrowed) to 8 bits, its high bits repeated
    below as the screen shows them."""
    shift = (mask & -mask).bit_length() - 1
    bits = (mask >> shift).bit_length()
    if bits >= 8:
        return lambda value: (value & mask) >> (shift + bits - 8)
    top = 8 - bits
    return lambda value: (((value & mask) >> shift) << top | ((value & mask) >> shift) >>
                          (bits - top)) & 0xFF


def wait_for(condition, timeout, interval=0.02):
    """Polls condition() until it returns something true or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


# ---------------------------------------------------------------- play


def play(args):
    """Plays CMD under a private Xvfb: screenshots at the given moments after its
    first window appears, then a close request. Returns the program's exit code."""
    moments = sorted(float(s) for s in args.shots.split(",")) if args.shots else []
    close_after = args.close_after
    if close_after is None:
        close_after = moments[-1] + 0.5 if moments else 0
    log_path = os.devnull
    if moments:
        os.makedirs(args.shot_dir, exist_ok=True)
        log_path = os.path.join(args.shot_dir, "xvfb.log")
    with Xvfb(log_path=log_path) as xvfb, XDisplay(xvfb.display) as x:
        program = subprocess.Popen(args.command, cwd=args.cwd, env=xvfb.env())
        wait_for(lambda: x.top_level_windows() or program.poll() is not None, 60)
        windows = x.top_level_windows()
        if not windows:
            print("xdisplay: the program opened no window", file=sys.stderr)
            if program.poll() is None:
                program.kill()
            return program.wait() or 1
        window = windows[0]
        shown_at = time.monotonic()
        for moment in moments:
            time.sleep(max(0, shown_at + moment - time.monotonic()))
            rect = x.client_rect(window)
            if rect is None:
                break  # the window is gone
            path = os.path.join(args.shot_dir, f"brindlex-{moment:g}s.png")
            x.capture(*rect).save_png(path)
            print(f"screenshot at {moment:g} s: {path}")
        time.sleep(max(0, shown_at + close_after - time.monotonic()))
        x.request_close(window)
        try:
            return program.wait(30)
        except subprocess.TimeoutExpired:
            print("xdisplay: the program did not end after the close request", file=sys.stderr)
            program.kill()
            program.wait()
            return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="what", required=True)
    player = commands.add_parser("play", help="play a program under Xvfb")
    player.add_argument("--cwd", default=".")
    player.add_argument("--shots", default="", help="seconds after the window appears, e.g. 1,4,8")
    player.add_argument("--shot-dir", default="")
    player.add_argument("--close-after", type=float, help="seconds after the window appears")
    player.add_argument("command", nargs="+")
    args = parser.parse_args()
    if args.shots and not args.shot_dir:
        parser.error("--shots needs --shot-dir")
    sys.exit(play(args))


if __name__ == "__main__":
    main()
