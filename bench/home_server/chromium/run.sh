#!/bin/sh
# Chromium's speculative connections against the one-connection-at-a-time home server: the
# real launcher of a build, installed into a temporary tree with engine.sh as its engine,
# runs under strace while tabs.mjs opens tabs; connections.py then lists what the server
# thread did with every connection. Needs strace, Debian's chromium and the browser tests'
# node_modules (tests/browser: npm ci).
#   bench/home_server/chromium/run.sh [BUILD_DIR] [tabs] [pause-ms] [first-pause-ms]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/linux}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/install" >/dev/null
cp "$here/engine.sh" "$work/install/chromium/MalvoraWeb"
chmod +x "$work/install/chromium/MalvoraWeb"
env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$work/local" \
  timeout 300 strace -f -tt -e trace=accept4,recvfrom,close -o "$work/trace" "$work/install/Malvora" &
launcher=$!
timeout 250 node "$here/tabs.mjs" "$work/local/MalvoraBrowser/perfil5-prueba/chromium" "${2:-8}" "${3:-1000}" "${4:-300}"
wait "$launcher"
python3 "$here/connections.py" "$work/trace"
