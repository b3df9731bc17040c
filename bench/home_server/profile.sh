#!/bin/sh
# Where a home page request's time goes, for the home server and for nginx in the same run:
# the system calls each server makes per request (strace -f -T over a short bench run,
# summarised by syscalls.py) and the CPU time each server process spends per request (perf
# stat over a longer run, cpu_per_request.py). Needs strace and perf (Debian's linux-perf).
#   bench/home_server/profile.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/linux}
bench=$build/bin/home_server_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
timeout 300 strace -f -T -o "$work/trace" "$bench" 300 1 >/dev/null
python3 "$here/syscalls.py" "$work/trace"
echo
timeout 600 python3 "$here/cpu_per_request.py" "$bench" 2000 3
