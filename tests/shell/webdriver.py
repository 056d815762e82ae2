#!/usr/bin/python3
"""WebDriver smoke test over plain HTTP: a session on the program, its page title, and one
program command and one service through the real bridge.

  webdriver.py DRIVER_PORT PROGRAM
"""
import json
import sys
import time
import urllib.request

port, program = sys.argv[1], sys.argv[2]
base = f"http://127.0.0.1:{port}"


def call(method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return json.loads(r.read() or b"null")["value"]


def wait_driver():
    end = time.time() + 20
    while time.time() < end:
        try:
            call("GET", "/status", timeout=2)
            return
        except OSError:
            time.sleep(0.1)
    sys.exit("FAIL: WebKitWebDriver did not answer")


def check(what, got, want):
    if got != want:
        sys.exit(f"FAIL: {what}: {got!r}, expected {want!r}")
    print(f"ok   webdriver: {what}")


wait_driver()
caps = {"capabilities": {"alwaysMatch": {
    "browserName": "tolvik",
    "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]},
}}}
session = call("POST", "/session", caps)["sessionId"]
try:
    # The title is set by the page once it has loaded.
    end = time.time() + 20
    title = None
    while time.time() < end:
        title = call("GET", f"/session/{session}/title")
        if title:
            break
        time.sleep(0.1)
    check("page title", title, "拓序客 Tolvik")
    script = """
      const done = arguments[arguments.length - 1];
      const t = window.__TOLVIK__;
      Promise.all([t.invoke('plugin:app|version'), t.invoke('is_portable_mode'),
                   t.invoke('no_such_command').catch((e) => 'rejected: ' + e)])
        .then(done, (e) => done('failed: ' + e));
    """
    got = call("POST", f"/session/{session}/execute/async", {"script": script, "args": []})
    check("requests through the bridge", got,
          ["1.1.2", True, "rejected: Command no_such_command not found"])
finally:
    call("DELETE", f"/session/{session}")
