#!/usr/bin/env python3
"""Runs the program once and tells when each stage of a pooling run ended, from
the moments its lines appear on standard error: the pair table, the
pool-number suggestion, the start of the search, its first local optimum and
its end, with the moves per second the program reports. Prints one Markdown
line with those times (seconds of wall time from the start), the user and
system CPU time and the peak resident memory of the whole run.

    stage_times.py LABEL COMMAND...
"""
import os
import re
import subprocess
import sys
import time

label, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
events = {}
moves_line = ""
pending = b""


def cpu_seconds():
    """User+system CPU seconds the program has used so far (None where /proc is missing)."""
    try:
        with open(f"/proc/{process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


cpu_at = {}


def seen(text, at):
    global moves_line
    marks = [
        ("table", r"^Precalculating (dG|scores)\.\.\. done"),
        ("suggestion", r"^Computer suggestion is"),
        ("search start", r"^OK, here goes"),
        ("first optimum", r"^Local maxima found after"),
    ]
    for name, pattern in marks:
        if name not in events and re.search(pattern, text):
            events[name] = at
            cpu_at[name] = cpu_seconds()
    if re.match(r"^\d+ moves", text):
        events["search end"] = at
        cpu_at["search end"] = cpu_seconds()
        moves_line = text.strip()


while True:
    chunk = os.read(process.stderr.fileno(), 65536)
    now = time.monotonic() - start
    if not chunk:
        break
    pending += chunk
    parts = re.split(rb"[\r\n]", pending)
    pending = parts.pop()
    for part in parts:
        seen(part.decode(errors="replace"), now)
if pending:
    seen(pending.decode(errors="replace"), time.monotonic() - start)
_, status, usage = os.wait4(process.pid, 0)
wall = time.monotonic() - start
def stage(name, at):
    cpu = cpu_at.get(name)
    return f"{name} {at:.1f} s" + (f" ({cpu:.1f} s CPU)" if cpu is not None else "")


stages = ", ".join(stage(name, at) for name, at in sorted(events.items(), key=lambda e: e[1]))
print(f"- {label}: {stages or 'no stage lines'}; end {wall:.1f} s wall, {usage.ru_utime:.1f} s user + "
      f"{usage.ru_stime:.1f} s system CPU, peak {usage.ru_maxrss / 1024:.0f} MB, status {os.waitstatus_to_exitcode(status)}"
      + (f"; \"{moves_line}\"" if moves_line else ""))
