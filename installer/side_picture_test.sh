#!/usr/bin/env bash
# The side picture of the setup program's first page, as Wine shows it at 96, 144 and 192 DPI
# (100, 150 and 200 %): a screenshot of the page must hold the picture drawn for that DPI
# pixel for pixel from its top left corner (shown unscaled, so as sharp as it was drawn, and
# in its true aspect: the mark's disc as wide as it is high).
#   side_picture_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
setup=$(ls "$build"/Malvora-*-setup.exe)
export WINEPREFIX=$build/wineprefix-side-picture WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
export MALVORA_WINEPREFIX=$WINEPREFIX
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
scratch=$(mktemp -d)
trap 'WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null; rm -rf "$scratch"' EXIT
"$source/cmake/wine-run" --init "$build"
# The page's size in pixels comes from the font Wine lays it out with.
"$source/tests/require_wine_fonts.sh" installer_side_picture "$build" || exit 1

# Shows the first page at DPI $1 in a display of its own and saves a screenshot as $2.
screenshot() {
  local dpi=$1 out=$2
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wineserver" -w
  xvfb-run -a -s "-screen 0 2048x1536x24" bash -c '
    "$1" "$2" & 
    for i in $(seq 1 120); do
      xdotool search --name "Instalación de Malvora" >/dev/null 2>&1 && { sleep 2; import -window root "$3"; break; }
      sleep 0.5
    done
    "$4" -k 2>/dev/null; wait' _ "$wine" "$setup" "$out" "$wineserver" >/dev/null 2>&1
  [ -s "$out" ]
}

failures=0
for entry in 96:100 144:150 192:200; do
  dpi=${entry%:*} percent=${entry#*:}
  shot=$scratch/page-$dpi.png
  if ! screenshot "$dpi" "$shot"; then
    echo "FAILED: no first page at $dpi DPI"; failures=$((failures + 1)); continue
  fi
  if python3 - "$shot" "$source/resources/setup-side-$percent.bmp" <<'PY'
import subprocess, sys
shot, art = sys.argv[1], sys.argv[2]

def pixels(path):
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], check=True,
                                   capture_output=True, text=True).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return w, h, raw

sw, sh, s = pixels(shot)
aw, ah, a = pixels(art)
background = a[0:3]  # the picture's corner is its flat background
# The picture's top left corner: the first pixel of its background colour, row by row.
start = next(i for i in range(0, len(s), 3) if s[i:i + 3] == background) // 3
x0, y0 = start % sw, start // sw
# The page may cut the picture at the bottom; what it shows must be the picture unchanged.
rows = 0
for y in range(ah):
    if y0 + y >= sh:
        break
    shown = s[((y0 + y) * sw + x0) * 3:((y0 + y) * sw + x0 + aw) * 3]
    if shown != a[y * aw * 3:(y + 1) * aw * 3]:
        break
    rows += 1
need = ah * 9 // 10
# The mark's disc, from the red of its rim.
red = [(i // 3 % sw, i // 3 // sw) for i in range(0, len(s), 3)
       if x0 <= i // 3 % sw < x0 + aw and s[i] > 150 and s[i + 1] < 120]
xs, ys = [p[0] for p in red], [p[1] for p in red]
disc_w, disc_h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
print("picture at (%d, %d): %d of %d rows as drawn; disc %d x %d" % (x0, y0, rows, ah, disc_w, disc_h))
sys.exit(0 if rows >= need and abs(disc_w - disc_h) <= 1 else 1)
PY
  then echo "ok: the side picture at $dpi DPI"; else echo "FAILED: the side picture at $dpi DPI"; failures=$((failures + 1)); fi
done
exit "$failures"
