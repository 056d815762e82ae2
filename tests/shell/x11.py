#!/usr/bin/python3
"""Small X11 helpers for the shell tests (no window manager runs under Xvfb).

  x11.py close WINDOW_ID        send the window manager's close request (WM_DELETE_WINDOW)
  x11.py shot FILE X Y W H      save that part of the screen as PNG
  x11.py colours X Y W H        print how many distinct colours that part of the screen has
"""
import ctypes
import ctypes.util
import sys


def close(window_id):
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("cannot open display")
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = window_id
    ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.data[1] = 0  # CurrentTime
    x.XSendEvent(d, window_id, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


def grab(x, y, w, h):
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    return Gdk.pixbuf_get_from_window(root, x, y, w, h)


def main():
    cmd = sys.argv[1]
    if cmd == "close":
        close(int(sys.argv[2], 0))
    elif cmd == "shot":
        grab(*map(int, sys.argv[3:7])).savev(sys.argv[2], "png", [], [])
    elif cmd == "colours":
        pb = grab(*map(int, sys.argv[2:6]))
        data = pb.get_pixels()
        step = pb.get_n_channels()
        stride = pb.get_rowstride()
        seen = set()
        for row in range(0, pb.get_height(), 2):
            base = row * stride
            for col in range(0, pb.get_width() * step, step * 2):
                seen.add(bytes(data[base + col:base + col + 3]))
        print(len(seen))


if __name__ == "__main__":
    main()
