#!/usr/bin/env python3
"""The Python reference for preview_rename: the same work in plain Python, for rename.sh.

Reads one request line as tolvik-invoke takes it ("preview_rename {...}") from standard input
and writes the reply line ("ok {...}"): parse the request, run the rules (Replace, Number,
ExtCase) on every name, test illegal characters and the path length, count conflicts, and
write the reply as compact JSON.
"""
import json
import os
import re
import sys

ILLEGAL = re.compile(r'[<>:"/\\|?*]')


def main():
    command, _, args = sys.stdin.readline().rstrip("\n").partition(" ")
    if command != "preview_rename":
        sys.exit(f"expected preview_rename, got {command}")
    request = json.loads(args)
    steps = []
    first_number = None
    ext_mode = None
    for rule in request["rules"]:
        kind = rule["type"]
        if kind == "replace":
            if rule["use_regex"]:
                pattern = re.compile(rule["find"], re.IGNORECASE if rule["ignore_case"] else 0)
                with_text = rule["replace"]
                steps.append(lambda s, i, p=pattern, w=with_text: p.sub(lambda _: w, s))
            else:
                steps.append(lambda s, i, f=rule["find"], w=rule["replace"]: s.replace(f, w))
        elif kind == "number":
            if first_number is None:
                first_number = rule
            base = first_number

            def number(s, i, r=rule, b=base):
                n = (b["start"] + b["step"] * i) % (1 << 32)
                return s + r["prefix"] + str(n).zfill(r["digits"]) + r["suffix"]

            steps.append(number)
        elif kind == "ext_case":
            if ext_mode is None:
                ext_mode = rule["mode"]
        else:
            sys.exit(f"rule {kind} is not part of the reference")

    items, errors, counts = [], [], {}
    conflicts = 0
    for i, (path, name) in enumerate(request["files"]):
        dot = name.rfind(".")
        stem, ext = (name, "") if dot <= 0 else (name[:dot], name[dot + 1:])
        for step in steps:
            stem = step(stem, i)
        if ext:
            if ext_mode == "lower":
                ext = ext.lower()
            elif ext_mode == "upper":
                ext = ext.upper()
            stem += "." + ext
        new = stem
        item = {"original_name": name, "new_name": new, "path": path, "conflict": False,
                "error": None}
        if ILLEGAL.search(new):
            item["error"] = "文件名包含非法字符"
            errors.append(new + ": 目标名包含非法字符")
        elif len(os.path.join(os.path.dirname(path), new)) > 260:
            item["error"] = "路径超长（>260字符）"
            errors.append(name + ": 目标路径超长")
        else:
            count = counts.get(new, 0)
            item["conflict"] = count > 0
            counts[new] = count + 1
            if count == 1:
                conflicts += 1
        items.append(item)
    reply = {"items": items, "conflicts": conflicts, "errors": errors}
    sys.stdout.write("ok " + json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
