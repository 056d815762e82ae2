#!/usr/bin/python3
"""Start-to-first-paint and memory of a window showing the page.

  window.py tolvik PROGRAM               the program (started from a portable copy by window.sh)
  window.py peer DIST REPLIES            a plain WebKitGTK window serving DIST from a scheme of
                                         its own; the page's start-up commands answered from
                                         REPLIES (JSON: command name to reply, from tolvik-invoke)
  window.py serve DIST REPLIES           (internal) the plain window itself

Prints "first_paint_ms rss_mib pss_mib": the time from starting the process until its window's
area shows the page (its sidebar and the cyan brand line, not only a blank or half-drawn
surface), and the resident (and proportional) memory of the whole process tree one second after
the paint. A window that never shows the page within 30 s fails the run.
"""
import json
import os
import subprocess
import sys
import time

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def memory(pid):
    rss = pss = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    k, v = line.split(":", 1)
                    if k == "Rss":
                        rss += int(v.split()[0])
                    elif k == "Pss":
                        pss += int(v.split()[0])
        except OSError:
            pass
    return rss / 1024, pss / 1024


# The page's dark palette (ui/src/styles/theme.css), which a fresh profile shows.
SIDEBAR = (0x0e, 0x20, 0x36)
BRAND = (0x22, 0xd3, 0xee)


def shows_page(pb):
    """True when the window's area shows the page itself: many colours (text, anti-aliasing),
    the sidebar's colour down its left edge and the brand's cyan text at its top."""
    n, stride, px = pb.get_n_channels(), pb.get_rowstride(), pb.get_pixels()

    def at(x, y):
        i = y * stride + x * n
        return tuple(px[i:i + 3])

    if len(set(px[0::n])) <= 8:
        return False
    if any(at(8, y) != SIDEBAR for y in range(200, pb.get_height() - 20, 50)):
        return False
    return any(at(x, y) == BRAND for y in range(10, 60) for x in range(10, 190))


def measure(cmd, x, y, w, h):
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    painted = None
    while time.monotonic() - start < 30:
        pb = Gdk.pixbuf_get_from_window(root, x, y, w, h)
        if pb is not None and shows_page(pb):
            painted = time.monotonic() - start
            break
        time.sleep(0.01)
    if painted is None:
        proc.kill()
        sys.exit("FAIL: the page never painted")
    time.sleep(1.0)
    rss, pss = memory(proc.pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    print(f"{painted * 1000:.0f} {rss:.0f} {pss:.0f}")


def serve(dist, replies_file):
    from gi.repository import Gio, GLib, Gtk
    gi.require_version("WebKit2", "4.1")
    from gi.repository import WebKit2

    def on_request(req):
        path = req.get_path() or "/"
        if path == "/":
            path = "/index.html"
        try:
            with open(os.path.join(dist, path.lstrip("/")), "rb") as f:
                data = f.read()
        except OSError:
            req.finish_error(GLib.Error("not found"))
            return
        types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css",
                 ".svg": "image/svg+xml"}
        mime = types.get(os.path.splitext(path)[1], "application/octet-stream")
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        req.finish(stream, len(data), mime)

    ctx = WebKit2.WebContext.get_default()
    ctx.register_uri_scheme("bench", on_request)
    ctx.get_security_manager().register_uri_scheme_as_secure("bench")
    ctx.get_security_manager().register_uri_scheme_as_cors_enabled("bench")
    win = Gtk.Window(title="bench")
    win.set_default_size(1100, 720)
    win.set_position(Gtk.WindowPosition.CENTER)
    view = WebKit2.WebView(web_context=ctx)
    # The page calls the program at start; a stand-in answers with the program's own replies.
    with open(replies_file) as f:
        replies = json.load(f)
    script = WebKit2.UserScript(
        f"const replies={json.dumps(replies)};"
        "window.__TOLVIK__={invoke:(c)=>Promise.resolve(c in replies?replies[c]:null),"
        "channel:()=>0,listen:()=>Promise.resolve(0),unlisten:()=>Promise.resolve()};",
        WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None)
    view.get_user_content_manager().add_script(script)
    win.add(view)
    view.load_uri("bench://localhost/index.html")
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()


def main():
    mode, arg = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    # Both windows are 1100x720, centred on the 1600x1000 screen.
    area = (250, 140, 1100, 720)
    if mode == "tolvik":
        measure([arg], *area)
    elif mode == "peer":
        measure([sys.executable, os.path.abspath(__file__), "serve", arg, *rest], *area)
    elif mode == "serve":
        serve(arg, *rest)


if __name__ == "__main__":
    main()
