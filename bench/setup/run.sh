#!/usr/bin/env bash
# The Windows setup program over an engine of real size (bench/engine_tree.sh: about 300 MB
# that does not compress, in a CEF distribution's file names), measured with peers in the same
# run, and walked under Wine at 96 DPI:
#   - making the setup program (staging, signing, makensis) and its size, next to the tree's;
#   - a silent install (setup.exe /S) under Wine, next to `cp -r` of the same tree and to
#     Wine's own start-up;
#   - `Malvora.exe --verify` of that installation under Wine, next to sha256sum of its files;
#   - an install by the pages, on a display of its own: the start slowed to a tenth of the
#     processor (as a slow disk would), so that the window the stub shows while it checks
#     itself appears, then the copy; a screenshot every second in SHOTS, each read by tesseract,
#     and any English text of the stub's ("verifying installer", "unpacking data", "Please
#     wait") reported.
#   bench/setup/run.sh [SEED]        (build in build/bench-setup, screenshots in its shots/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seed=${1:-malvora}
build=$root/build/bench-setup
shots=$build/shots
work=$(mktemp -d /tmp/malvora-bench-setup.XXXXXX)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
say() { echo "bench/setup: $*" >&2; }
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
trap cleanup EXIT

now_ns() { date +%s%N; }
seconds() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 1e9 }'; }
timed() {  # timed COMMAND...: runs it (its output dropped) and prints the nanoseconds it took
  local start
  start=$(now_ns)
  "$@" >/dev/null 2>&1
  echo $(($(now_ns) - start))
}

# The tree, made again only for another seed (the same seed gives the same bytes).
engine=$build/engine
mkdir -p "$build"
if [ "$(cat "$build/engine.seed" 2>/dev/null)" != "$seed" ]; then
  say "laying out the stand-in engine tree in $engine"
  rm -rf "$engine" "$build/engine.seed"
  "$root/bench/engine_tree.sh" "$engine" "$seed" >/dev/null
  echo "$seed" >"$build/engine.seed"
fi
tree_bytes=$(find "$engine" -type f ! -name MalvoraWeb -printf '%s\n' | awk '{ s += $1 } END { print s }')

say "building the launcher for that tree in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DMALVORA_ENGINE_DIR="$engine" >/dev/null
cmake --build "$build" --target Malvora fake_engine dialog_font -j 4 >/dev/null
say "making the setup program"
make_ns=$(timed cmake --build "$build" --target installer)
setup=$(ls "$build"/Malvora-*-setup.exe)
setup_bytes=$(stat -c %s "$setup")

"$root/cmake/wine-run" --init "$build"
# The pages are read in the font Wine lays them out with: Tahoma, as on Windows.
MALVORA_WINEPREFIX=$WINEPREFIX "$root/tests/require_wine_fonts.sh" bench/setup "$build"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
"$wineserver" -w
local_app=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v Public | head -n 1)
installed=$local_app/Programs/Malvora
rm -rf "$installed"
cp "$setup" "$WINEPREFIX/drive_c/bench-setup.exe"
cat "$setup" "$engine"/libcef.dll >/dev/null   # the page cache warm for every reader

say "silent install"
start=$(now_ns)
"$wine" 'C:\bench-setup.exe' /S || { say "the silent install exited $?"; exit 1; }
install_ns=$(($(now_ns) - start))
copy_ns=$(timed cp -r "$engine" "$work/copy")
rm -rf "$work/copy"

say "Malvora.exe --verify"
"$wine" "$installed/Malvora.exe" --verify || { say "--verify of the installation exited $?"; exit 1; }
verify_ns=$(timed "$wine" "$installed/Malvora.exe" --verify)
wine_ns=$(timed "$wine" cmd /c exit 0)
mapfile -t checked < <(cd "$installed" && { printf '%s\n' canal.txt eco.json hosts.txt; find chromium -type f | sort; })
sum_ns=$(timed bash -c 'cd "$1" && shift && sha256sum "$@"' _ "$installed" "${checked[@]}")
openssl_ns=$(timed bash -c 'cd "$1" && shift && openssl dgst -sha256 "$@"' _ "$installed" "${checked[@]}")

say "install by the pages at 96 DPI (screenshots in $shots)"
rm -rf "$shots"
mkdir -p "$shots"
# A display of its own: Xvfb picks a free one and writes its number.
Xvfb -displayfd 9 -screen 0 1024x768x24 9>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for i in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { say "Xvfb gave no display"; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
shot() { import -window root "$shots/$1.png" 2>/dev/null; }
# The text of a screenshot: the windows cut out of the black screen, at three times the size.
read_text() { convert "$1" -trim -resize 300% png:- 2>/dev/null | tesseract - - -l "$2" 2>/dev/null; }
page_shown() { xdotool search --onlyvisible --name 'Instalación de Malvora' >/dev/null 2>&1; }
# wine execs its way into the Windows process: the pid it starts with is the stub's.
"$wine" 'C:\bench-setup.exe' &
stub=$!
# The stub at a tenth of the processor until the first page shows (at most 60 s).
for i in $(seq 1 600); do
  kill -STOP "$stub" 2>/dev/null || break
  sleep 0.09
  kill -CONT "$stub" 2>/dev/null || break
  sleep 0.01
  [ $((i % 10)) -ne 5 ] || shot "start-$(printf %02d $((i / 10)))"
  [ $((i % 10)) -ne 0 ] || ! page_shown || break
done
kill -CONT "$stub" 2>/dev/null || true
sleep 1
shot "page-1-welcome"
window=$(xdotool search --onlyvisible --name 'Instalación de Malvora' | head -n 1)
xdotool key --window "$window" Return; sleep 1.5; shot "page-2-terms"
xdotool key --window "$window" Return; sleep 1.5; shot "page-3-folder"
xdotool key --window "$window" Return
start=$(now_ns)
pages_ns=
for i in $(seq 1 300); do
  sleep 1
  name=copy-$(printf %03d "$i")
  shot "$name"
  # The last page's title, "Malvora está instalado".
  if read_text "$shots/$name.png" spa | grep -q 'instalado'; then
    pages_ns=$(($(now_ns) - start)); break
  fi
done
"$wineserver" -k 2>/dev/null || true
wait "$stub" 2>/dev/null || true

# What the user read: every screenshot through tesseract.
english=$(for f in "$shots"/*.png; do
  read_text "$f" eng | grep -i -o -E 'verifying installer|unpacking data|please wait[^.]*|setup is loading' |
    sed "s|^|$(basename "$f"): |" || true
done | sort -u)
loading=$(for f in "$shots"/start-*.png; do read_text "$f" spa | tr '\n' ' '; echo; done | grep -o 'Preparando la instalación[^.…]*' | head -n 1 || true)

mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'engine tree: %d files, %s (random bytes, seed "%s")\n' "$(find "$engine" -type f ! -name MalvoraWeb | wc -l)" "$(mb "$tree_bytes")" "$seed"
printf '%-38s %8s s   setup program %s (%sx the tree)\n' "making the setup (build.sh)" "$(seconds "$make_ns")" "$(mb "$setup_bytes")" "$(ratio "$setup_bytes" "$tree_bytes")"
printf '%-38s %8s s\n' "silent install under Wine (/S)" "$(seconds "$install_ns")"
printf '%-38s %8s s   (install: %sx)\n' "  peer: cp -r of the tree" "$(seconds "$copy_ns")" "$(ratio "$install_ns" "$copy_ns")"
printf '%-38s %8s s\n' "  peer: Wine's start-up (cmd /c exit)" "$(seconds "$wine_ns")"
printf '%-38s %8s s\n' "Malvora.exe --verify under Wine" "$(seconds "$verify_ns")"
printf '%-38s %8s s   (--verify: %sx)\n' "  peer: sha256sum of the same files" "$(seconds "$sum_ns")" "$(ratio "$verify_ns" "$sum_ns")"
printf '%-38s %8s s   (--verify: %sx)\n' "  peer: openssl dgst -sha256 of them" "$(seconds "$openssl_ns")" "$(ratio "$verify_ns" "$openssl_ns")"
if [ -n "$pages_ns" ]; then
  printf '%-38s %8s s   (%d screenshots in %s)\n' "install by the pages, Instalar to the end" "$(seconds "$pages_ns")" "$(ls "$shots" | wc -l)" "$shots"
else
  echo "install by the pages: no last page within 300 s (screenshots in $shots)"
fi
echo "loading window at a tenth of the processor: ${loading:-not seen}"
echo "English text of the stub on screen: ${english:-none}"
