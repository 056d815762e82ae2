#!/usr/bin/python3
"""The native file dialog, opened through the page's bridge: a path typed into it is chosen.

  dialog.py DRIVER_PORT PROGRAM FILE SCRATCH_PNG
"""
import json
import re
import subprocess
import sys
import time
import urllib.request

port, program, chosen, shot_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
base = f"http://127.0.0.1:{port}"


def call(method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read() or b"null")["value"]


def poll(what, get, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        value = get()
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f"FAIL: {what}")


def settled():
    """Waits until two screenshots a moment apart are the same."""
    def shot():
        subprocess.run(["/usr/bin/python3", sys.path[0] + "/x11.py", "shot", shot_file, "0", "0",
                        "1600", "1000"], check=True)
        with open(shot_file, "rb") as f:
            return f.read()
    last = shot()
    end = time.time() + 10
    while time.time() < end:
        time.sleep(0.2)
        now = shot()
        if now == last:
            return
        last = now


def dialog_window():
    # Untitled, the dialog carries the program's name; the main window has its own title.
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    m = re.search(r'(0x[0-9a-f]+) "tolvik": \("tolvik" "Tolvik"\)  (\d+)x', tree)
    return m.group(1) if m and int(m.group(2)) > 100 else None


caps = {"capabilities": {"alwaysMatch": {
    "browserName": "tolvik",
    "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]},
}}}
session = call("POST", "/session", caps)["sessionId"]
script = lambda js: call("POST", f"/session/{session}/execute/sync", {"script": js, "args": []})
try:
    poll("the page never loaded", lambda: call("GET", f"/session/{session}/title"))
    script("window.__chosen = 'pending';"
           "window.__TOLVIK__.invoke('plugin:dialog|open', {multiple: false})"
           ".then((r) => { window.__chosen = r; }, (e) => { window.__chosen = 'failed: ' + e; });")
    win = poll("no file dialog", dialog_window)
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
    # GTK takes keys as they come but builds the dialog's parts between them: each step waits
    # until the screen has settled, and the whole road is tried again when no answer comes.
    got = None
    for attempt in range(4):
        settled()
        subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
        settled()
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", chosen], check=True)
        settled()
        subprocess.run(["xdotool", "key", "Return"], check=True)
        end = time.time() + 10
        while time.time() < end and got is None:
            r = script("return window.__chosen")
            got = None if r == "pending" else r
            time.sleep(0.1)
        if got is not None:
            break
    if got != chosen:
        sys.exit(f"FAIL: the dialog answered {got!r}, not {chosen!r}")
    print("ok   a path typed into the file dialog is chosen")
finally:
    call("DELETE", f"/session/{session}")
