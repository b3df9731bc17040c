#!/usr/bin/env python3
"""What the home server thread did with each connection, from `strace -f -tt` output of the
launcher (accept4, recvfrom, close): when it was accepted, how long it was held, and whether
a request came or the receive time-out ended it."""
import re
import sys
from datetime import datetime

def when(text):
    return datetime.strptime(text, "%H:%M:%S.%f")

lines = open(sys.argv[1]).read().splitlines()
server = next(l.split()[0] for l in lines if "accept4(" in l)
connections, current = [], None
for line in lines:
    fields = line.split(None, 2)
    if len(fields) < 3 or fields[0] != server:
        continue
    at, call = when(fields[1]), fields[2]
    if "accept4" in call and re.search(r"= \d+$", call):
        current = {"accepted": at, "first": None, "closed": None}
        connections.append(current)
    elif current and "recvfrom" in call and "unfinished" not in call and current["first"] is None:
        result = re.search(r"= (-?\d+)( E\w+)?", call)
        if result:
            current["first"] = (at, int(result.group(1)), (result.group(2) or "").strip())
    elif current and call.startswith("close(") or (current and "close resumed" in call):
        current["closed"] = current["closed"] or at

holds = []
for n, c in enumerate(connections, 1):
    held = ((c["closed"] or c["accepted"]) - c["accepted"]).total_seconds()
    first = c["first"]
    if first is None:
        what = "no receive seen"
    else:
        after = (first[0] - c["accepted"]).total_seconds()
        if first[1] > 0:
            what = "request after %.3f s" % after
        elif first[1] == 0:
            what = "nothing sent; the client closed after %.3f s" % after
        else:
            what = "nothing sent; receive time-out (%s) after %.3f s" % (first[2], after)
            holds.append(held)
    print("%s  %2d  held %.3f s  %s" % (c["accepted"].strftime("%H:%M:%S.%f")[:-3], n, held, what))
print("%d connections, %d ended by the receive time-out without a request%s" % (
    len(connections), len(holds), (" (%.3f to %.3f s each)" % (min(holds), max(holds))) if holds else ""))
