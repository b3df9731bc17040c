#!/usr/bin/env bash
# Two sessions of one user on one profile, stood in for by two Wine prefixes (two
# wineservers, so two namespaces for the named mutex) whose profile folders are one folder.
# The first launcher runs in one prefix; the second, in the other, must find the profile's
# lock held, start no engine and say so in a box (closed here through its window), then end.
# Both prefixes are this test's own, so no other test's launcher meets them. Needs a display
# (xvfb-run) and xdotool.
#   two_sessions_test.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
command -v xdotool >/dev/null || { echo "two_sessions_test: xdotool is missing" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "two_sessions_test: no display" >&2; exit 1; }

dir=$(mktemp -d /tmp/malvora-two-sessions.XXXXXX)
first_pid='' second_pid=''
cleanup() {
  touch "$dir/stay"
  for pid in $first_pid $second_pid; do
    timeout 30 tail --pid="$pid" -f /dev/null 2>/dev/null || kill "$pid" 2>/dev/null
  done
  rm -rf "$dir"
}
trap cleanup EXIT
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$dir/install/chromium"
cp "$build/bin/Malvora.exe" "$dir/install/Malvora.exe"
cp "$build/bin/fake_engine.exe" "$dir/install/chromium/MalvoraWeb.exe"
: >"$dir/install/canal.txt"
launcher=$(winpath "$dir/install/Malvora.exe")
export MALVORA_FAKE_STAY
MALVORA_FAKE_STAY=$(winpath "$dir/stay")

# Wine gives a program started from here the prefix's own LOCALAPPDATA; each prefix's
# MalvoraBrowser folder there is a link to the one shared folder.
prefixes=("$build/wineprefix-session-1" "$build/wineprefix-session-2")
for prefix in "${prefixes[@]}"; do
  timeout 240 env MALVORA_WINEPREFIX="$prefix" "$root/cmake/wine-run" --init "$build" ||
    { echo "two_sessions_test: the prefix $prefix could not be made" >&2; exit 1; }
  users_local=$(ls -d "$prefix"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n 1)
  [ -d "$users_local" ] || { echo "two_sessions_test: no AppData/Local in $prefix" >&2; exit 1; }
  rm -rf "$users_local/MalvoraBrowser"
  ln -s "$dir/local/MalvoraBrowser" "$users_local/MalvoraBrowser"
done
mkdir -p "$dir/local/MalvoraBrowser"

start_in() {  # PREFIX RECORD: starts a launcher in that prefix, in the background
  MALVORA_WINEPREFIX="$1" MALVORA_FAKE_RECORD=$(winpath "$2") "$root/cmake/wine-run" "$launcher" >/dev/null 2>&1 &
}
wait_for() {  # SECONDS COMMAND...: true once the command succeeds, polled
  local tries=$(($1 * 10)); shift
  while [ "$tries" -gt 0 ]; do "$@" && return 0; sleep 0.1; tries=$((tries - 1)); done
  return 1
}

start_in "${prefixes[0]}" "$dir/first.json"; first_pid=$!
wait_for 60 test -s "$dir/first.json" || { echo "FAIL: the first launcher's engine did not start" >&2; exit 1; }

start_in "${prefixes[1]}" "$dir/second.json"; second_pid=$!
box=''
# The second launcher's own box: a window of its process titled as the box is.
find_box() {
  box=$(xdotool search --all --onlyvisible --pid "$second_pid" --name '^Malvora$' 2>/dev/null | head -n 1)
  [ -n "$box" ]
}
found_box=0
wait_for 60 find_box && found_box=1
[ "$found_box" = 1 ] && xdotool key --window "$box" Return
ended=0
wait_for 30 bash -c "! kill -0 $second_pid 2>/dev/null" && ended=1
status=0
[ -e "$dir/second.json" ] && { echo "FAIL: a second engine was started on the profile" >&2; status=1; }
[ "$found_box" = 1 ] || { echo "FAIL: the second launcher showed no box" >&2; status=1; }
[ "$ended" = 1 ] || { echo "FAIL: the second launcher did not end" >&2; status=1; }
[ "$status" = 0 ] && echo "two sessions on one profile: one engine, and a box in the second"
exit "$status"
