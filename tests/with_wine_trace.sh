#!/usr/bin/env bash
# Runs a Windows test program under Wine (cmake/wine-run) with its standard error in a file
# that the test reads: Wine writes the debug traces of the program and of every process it
# starts (WINEDEBUG in a child's environment) to that standard error, not to the standard
# error handle a child is given. MALVORA_WINE_TRACE names the file as a Windows path.
#   with_wine_trace.sh PROGRAM.exe [ARGS...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trace=$(mktemp /tmp/malvora-wine-trace.XXXXXX)
trap 'rm -f "$trace"' EXIT
export MALVORA_WINE_TRACE="Z:${trace//\//\\}"
"$root/cmake/wine-run" "$@" 2>"$trace"
rc=$?
[ "$rc" -eq 0 ] || { echo "with_wine_trace: exit $rc; the end of the trace:" >&2; tail -n 40 "$trace" >&2; }
exit "$rc"
