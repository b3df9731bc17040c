#!/usr/bin/env python3
"""System calls per request of the home server and of nginx, from `strace -f -T` output of
one home_server_bench run: the server is the thread that accepts connections in the process
started as `home_server_bench serve`, nginx's worker the other process that accepts them. A request is one accepted
connection. Prints, for each call, how many each server made per request and their mean
duration under strace (which inflates every call alike)."""
import re
import sys
from collections import defaultdict

CALL = re.compile(r"^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()")
DURATION = re.compile(r"<(\d+\.\d+)>\s*$")

counts = defaultdict(lambda: defaultdict(int))
seconds = defaultdict(lambda: defaultdict(float))
accepted = defaultdict(int)
serve_process = None
threads = defaultdict(set)  # process id -> ids of the threads it started
thread_flag = {}
for line in open(sys.argv[1], errors="replace"):
    m = CALL.match(line)
    if not m:
        continue
    pid = m.group(1)
    name = m.group(2) or m.group(3)
    if m.group(3):  # the call starts on this line (it may finish on a later "resumed" one)
        counts[pid][name] += 1
        if name == "execve" and '"serve"' in line:
            serve_process = pid
    if name in ("clone", "clone3") and m.group(3):
        thread_flag[pid] = "CLONE_THREAD" in line  # the result may come on a "resumed" line
    if "<unfinished" in line:
        continue
    d = DURATION.search(line)
    if d:
        seconds[pid][name] += float(d.group(1))
    if name == "accept4" and re.search(r"= \d+ <", line):
        accepted[pid] += 1
    started = re.search(r"= (\d+) <", line)
    if name in ("clone", "clone3") and started and thread_flag.get(pid):
        threads[pid].add(started.group(1))

if serve_process is None:
    sys.exit("syscalls.py: no `home_server_bench serve` process in the trace")
ours = {serve_process} | threads[serve_process]
server = max(ours, key=lambda p: accepted[p])
others = [p for p in accepted if p not in ours]
if not others:
    sys.exit("syscalls.py: no nginx worker in the trace")
nginx = max(others, key=lambda p: accepted[p])
peers = [("home server", server), ("nginx", nginx)]

names = sorted({n for _, p in peers for n in counts[p]} - {"execve"},
               key=lambda n: (-max(counts[p][n] / max(accepted[p], 1) for _, p in peers), n))
print("system calls per request (a request = one accepted connection): %d home server, %d nginx"
      % (accepted[server], accepted[nginx]))
print("%-16s %12s %12s %14s %14s" % ("call", "home server", "nginx", "server us/call", "nginx us/call"))
totals = [0.0, 0.0]
for n in names:
    per = [counts[p][n] / max(accepted[p], 1) for _, p in peers]
    if max(per) < 0.05:
        continue  # start-up and shut-down calls
    mean = ["%14.1f" % (1e6 * seconds[p][n] / counts[p][n]) if counts[p][n] else "%14s" % "-" for _, p in peers]
    print("%-16s %12.2f %12.2f %s %s" % (n, per[0], per[1], mean[0], mean[1]))
    for i in range(2):
        totals[i] += per[i]
print("%-16s %12.2f %12.2f" % ("total", totals[0], totals[1]))
