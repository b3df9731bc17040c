#!/usr/bin/env bash
# Shows the start-up failure box of a Windows build under Wine in a virtual display and saves
# a screenshot of the screen: tools/screenshot_failure_box.sh BUILD_DIR OUT.png
# (an installation without the engine, so the box reports the missing MalvoraWeb.exe).
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
export MALVORA_WINEPREFIX="$build/wineprefix"
"$here/cmake/wine-run" --init "$build"
# A box drawn with another font than Wine's own Tahoma is not what the user sees.
"$here/tests/require_wine_fonts.sh" screenshot_failure_box "$build"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/install/bin/chromium"
cp "$build/bin/Malvora.exe" "$tree/install/bin/"
xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
  "$0/cmake/wine-run" "$1/install/bin/Malvora.exe" &
  for i in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Malvora\"" && break
    sleep 0.2
  done
  sleep 1
  import -window root "$2"
  wineserver -k || true
' "$here" "$tree" "$out"
echo "$out"
