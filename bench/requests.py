#!/usr/bin/env python3
"""Request lines for tolvik-invoke built with a JSON library, and the checks of their replies.

  requests.py make NAME ARGS...   writes one request line to standard output
  requests.py check NAME ARGS...  reads tolvik-invoke's output from standard input and exits 1
                                  with a message unless it is the reply the workload expects

Workloads (NAME):
  preview N                  preview_rename of N names (regex Replace, Number, ExtCase)
  execute DIR FROM TO N      execute_rename of DIR/FROM00000.txt ... into TO...
  scan DIR N                 scan_folder of DIR, which holds N files
  classify SRC DEST N        execute_file_ops classify-move by type of every file in SRC
  noop SRC N                 the same file list with no operation
  checksum FILE ALG [DIGEST] execute_file_ops checksum of one file
  images OPS_JSON N FILE...  execute_image_ops of the files with the operations
  watcher DIR                start_watcher of DIR
  startup                    is_portable_mode (the reply must be false)
"""
import json
import os
import sys

PREVIEW_RULES = [
    {"type": "replace", "find": r"IMG_(\d+)", "replace": "photo", "use_regex": True,
     "ignore_case": True},
    {"type": "number", "start": 1, "step": 1, "digits": 6, "prefix": "_", "suffix": ""},
    {"type": "ext_case", "mode": "lower"},
]


def preview_files(n):
    return [[f"/data/photos/2024/IMG_{i}.JPG", f"IMG_{i}.JPG"] for i in range(n)]


def line(command, args):
    return command + " " + json.dumps(args, ensure_ascii=False, separators=(",", ":"))


def fail(message):
    print(f"bad reply: {message}", file=sys.stderr)
    sys.exit(1)


def reply_value(text):
    """The value of the one 'ok' reply in tolvik-invoke's output (event lines are skipped)."""
    replies = [l for l in text.splitlines() if not l.startswith("event ")]
    if len(replies) != 1:
        fail(f"{len(replies)} reply lines")
    if not replies[0].startswith("ok "):
        fail(replies[0][:300])
    try:
        return json.loads(replies[0][3:])
    except ValueError as e:
        fail(f"reply is not JSON: {e}")


def sorted_files(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder))


def make(name, a):
    if name == "preview":
        return line("preview_rename", {"files": preview_files(int(a[0])), "rules": PREVIEW_RULES})
    if name == "execute":
        folder, src, dst, n = a[0], a[1], a[2], int(a[3])
        files = [[f"{folder}/{src}{i:05d}.txt", f"{src}{i:05d}.txt"] for i in range(n)]
        rules = [{"type": "replace", "find": src, "replace": dst, "use_regex": False,
                  "ignore_case": False}]
        return line("execute_rename", {"files": files, "rules": rules})
    if name == "scan":
        return line("scan_folder", {"folder": a[0]})
    if name in ("classify", "noop"):
        files = [[p, os.path.basename(p)] for p in sorted_files(a[0])]
        ops = [] if name == "noop" else [
            {"type": "classify_move", "by": "type", "destination": a[1]}]
        return line("execute_file_ops", {"files": files, "ops": ops})
    if name == "checksum":
        return line("execute_file_ops", {"files": [[a[0], os.path.basename(a[0])]],
                                         "ops": [{"type": "checksum", "algorithm": a[1]}]})
    if name == "images":
        return line("execute_image_ops", {"files": a[2:], "ops": json.loads(a[0])})
    if name == "watcher":
        return line("start_watcher", {"directory": a[0], "recipeName": "r"})
    if name == "startup":
        return "is_portable_mode"
    fail(f"unknown workload {name}")


def check(name, a, text):
    v = reply_value(text)
    if name == "preview":
        n = int(a[0])
        if not isinstance(v, dict) or len(v.get("items", [])) != n:
            fail("wrong number of items")
        if v["conflicts"] != 0 or v["errors"]:
            fail(f"conflicts {v['conflicts']}, errors {v['errors'][:3]}")
        for i in (0, n // 2, n - 1):
            want = f"photo_{i + 1:06d}.jpg"
            if v["items"][i]["new_name"] != want or v["items"][i]["error"] is not None:
                fail(f"item {i}: {v['items'][i]}")
    elif name == "execute":
        n = int(a[3])
        if len(v) != n or v[0] != [f"{a[0]}/{a[1]}00000.txt", f"{a[0]}/{a[2]}00000.txt"]:
            fail("wrong pairs")
    elif name == "scan":
        if len(v) != int(a[1]):
            fail(f"{len(v)} paths, expected {a[1]}")
    elif name == "classify":
        if len(v) != int(a[2]):
            fail(f"{len(v)} results, expected {a[2]}")
        bad = [r for r in v if r.get("error") is not None or not r.get("new_path")]
        if bad:
            fail(f"{len(bad)} failed moves, first {bad[0]}")
    elif name == "noop":
        if v != []:
            fail("a batch with no operation answered results")
    elif name == "checksum":
        if len(v) != 1 or v[0].get("error") is not None or not v[0].get("checksum"):
            fail(str(v)[:300])
        if len(a) > 2 and v[0]["checksum"] != a[2]:
            fail(f"checksum {v[0]['checksum']}, expected {a[2]}")
    elif name == "images":
        if len(v) != int(a[1]):
            fail(f"{len(v)} results, expected {a[1]}")
        bad = [r for r in v if r.get("error") is not None or not r.get("new_size")]
        if bad:
            fail(f"{len(bad)} failed images, first {bad[0]}")
    elif name == "watcher":
        if not isinstance(v, str) or not v:
            fail("no watcher id")
    elif name == "startup":
        if v is not False:
            fail(f"is_portable_mode answered {v!r}")
    else:
        fail(f"unknown workload {name}")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("make", "check"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    name, args = sys.argv[2], sys.argv[3:]
    if sys.argv[1] == "make":
        sys.stdout.write(make(name, args) + "\n")
    else:
        check(name, args, sys.stdin.read())


if __name__ == "__main__":
    main()
