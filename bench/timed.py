#!/usr/bin/env python3
"""timed.py INPUT OUTPUT CMD...: runs CMD once with standard input from INPUT and standard output
to OUTPUT and prints the wall time of that one process (fork, exec, wait) in microseconds. A shell
loop timed with `date` would count a `date` process of its own in every figure."""
import subprocess
import sys
import time

with open(sys.argv[1], "rb") as stdin, open(sys.argv[2], "wb") as stdout:
    t0 = time.perf_counter()
    code = subprocess.run(sys.argv[3:], stdin=stdin, stdout=stdout).returncode
    t1 = time.perf_counter()
print(round((t1 - t0) * 1e6))
sys.exit(code)
