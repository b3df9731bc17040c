#!/usr/bin/env python3
"""CPU time per request of the home server and of nginx in the same home_server_bench run:
starts the bench, finds its two server processes (its `serve` child, nginx's worker under
nginx's master), counts each one's CPU time with `perf stat -e task-clock` until the bench
ends, and divides by the requests the bench sent to each (the same number to both).
    cpu_per_request.py BENCH [requests-per-round] [rounds]"""
import os
import re
import subprocess
import sys
import tempfile
import time

bench = sys.argv[1]
per_round = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open("/proc/%s/stat" % entry).read()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            found.append(int(entry))
    return found


def command(pid):
    try:
        return open("/proc/%d/cmdline" % pid, "rb").read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


out = tempfile.TemporaryDirectory()
run = subprocess.Popen([bench, str(per_round), str(rounds)], stdout=open(os.path.join(out.name, "bench.txt"), "w"))
server = worker = None
for _ in range(200):  # up to 10 s for both servers to come up
    for child in children(run.pid):
        if " serve " in command(child):
            server = child
        elif "nginx" in command(child):
            workers = children(child)
            worker = workers[0] if workers else None
    if server and worker:
        break
    time.sleep(0.05)
if not (server and worker):
    sys.exit("cpu_per_request.py: the bench's servers did not come up")
stats = {}
for name, pid in (("home server", server), ("nginx", worker)):
    path = os.path.join(out.name, name.replace(" ", "_") + ".stat")
    stats[name] = (path, subprocess.Popen(["perf", "stat", "-e", "task-clock,context-switches", "-p", str(pid), "-o", path],
                                          stderr=subprocess.DEVNULL))
run.wait()
# Each server serves: the first request (nginx: one or more while it starts), 200 warm-up
# and rounds x per_round requests, once with one client and once with 16; then, for the stored
# pages (the bench's stored_pages: five pages, max(rounds / 2, 3) rounds), one request for each
# page and in each round 20 warm-up and 400 requests (100 for the 250 and 500 KB pages). The
# figure is the mean over all of them; the bench itself prints each page's CPU per request.
stored_rounds = max(rounds // 2, 3)
requests = 2 * (200 + rounds * per_round) + 1 + 5 + stored_rounds * (3 * (20 + 400) + 2 * (20 + 100))
print("CPU per request over one run (%d requests to each server):" % requests)
for name, (path, stat) in stats.items():
    stat.wait(timeout=30)
    text = open(path).read()
    ms = float(re.search(r"([\d.,]+)\s+msec task-clock", text).group(1).replace(",", ""))
    switches = float(re.search(r"([\d.,]+)\s+context-switches", text).group(1).replace(",", ""))
    print("  %-12s %7.1f us CPU, %5.2f context switches" % (name, 1000 * ms / requests, switches / requests))
print(open(os.path.join(out.name, "bench.txt")).read())
