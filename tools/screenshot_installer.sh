#!/usr/bin/env bash
# Shows each page of the setup program (a first install and an update) and of the uninstaller,
# and the message boxes of both,
# under Wine in a virtual display, at 96 and at 144 DPI (100 % and 150 %), and saves a
# screenshot of each to OUT_DIR/<dpi>/ (default build/windows/installer/screenshots):
#   tools/screenshot_installer.sh [BUILD_DIR] [OUT_DIR] [DPI...]
# Needs xvfb, xdotool and imagemagick; uses a prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
out=${2:-$build/installer/screenshots}
shift $(( $# > 2 ? 2 : $# ))
dpis=("$@"); [ ${#dpis[@]} -gt 0 ] || dpis=(96 144)
setup=$(ls "$build"/Malvora-*-setup.exe)
export WINEPREFIX=$build/wineprefix-screenshots WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi

# A display of its own: Xvfb picks a free one and writes its number.
display_file=$(mktemp)
Xvfb -displayfd 9 -screen 0 1280x1024x24 9>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for i in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "screenshot_installer: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$display_file")

# Waits for COUNT windows (default 1) whose title holds $1, then lets the newest settle.
wait_window() {
  local i
  for i in $(seq 1 60); do
    [ "$(xdotool search --name "$1" 2>/dev/null | wc -l)" -ge "${2:-1}" ] && { sleep 1.5; return 0; }
    sleep 0.5
  done
  echo "no window named '$1'" >&2
  return 1
}
shot() { import -window root "$dir/$1.png"; echo "$dir/$1.png"; }
press() { xdotool key --window "$(xdotool search --name "$1" | tail -n 1)" "$2" 2>/dev/null; sleep 1.5; }
title="Instalación de Malvora" untitle="Desinstalación de Malvora"

for dpi in "${dpis[@]}"; do
  dir=$out/$dpi
  mkdir -p "$dir"
  rm -rf "$WINEPREFIX"
  MALVORA_WINEPREFIX=$WINEPREFIX "$root/cmake/wine-run" --init "$build"
  # Pages laid out with another font than Wine's own Tahoma are not what the user sees.
  MALVORA_WINEPREFIX=$WINEPREFIX "$root/tests/require_wine_fonts.sh" screenshot_installer "$build"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  "$wineserver" -w
  local_app=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v Public | head -n 1)
  installed=$local_app/Programs/Malvora
  default_win="C:\\users\\$(basename "$(dirname "$(dirname "$local_app")")")\\AppData\\Local\\Programs\\Malvora"
  cp "$setup" "$WINEPREFIX/drive_c/malvora-setup.exe"

  "$wine" "$setup" &
  wait_window "$title"
  shot 01-bienvenida
  press "$title" Escape; shot 02-cancelar-pregunta; press "$title" n
  press "$title" Return; shot 03-terminos
  press "$title" Return; shot 04-carpeta
  # A folder NSIS refuses by itself (a relative one): the page says why. The page shows its
  # folder selected, so typing replaces it. Then the folder dialog, and a new start.
  xdotool type --window "$(xdotool search --name "$title" | tail -n 1)" x 2>/dev/null; sleep 1
  press "$title" Return; shot 05-carpeta-no-sirve
  press "$title" alt+e; shot 06-examinar
  "$wineserver" -k; sleep 1
  "$wine" "$setup" &
  wait_window "$title"
  press "$title" Return; press "$title" Return; press "$title" Return
  sleep 2
  shot 07-terminado
  # Leave without starting the browser: untick "Abrir Malvora ahora", then finish.
  press "$title" space
  press "$title" Return
  "$wineserver" -w

  # The setup again, over the installed copy: the first page and the folder page say so.
  "$wine" "$setup" &
  wait_window "$title"; shot 08-actualizar-bienvenida
  press "$title" Return; press "$title" Return; shot 09-actualizar-carpeta
  # A folder too long for the installed tree: the page says so.
  # (The proposed folder grows: xdotool loses the shift of a quick "C:".)
  press "$title" End
  xdotool type --delay 2 --window "$(xdotool search --name "$title" | tail -n 1)" "\\$(printf '%0200d' 0)" 2>/dev/null; sleep 1
  press "$title" Return; shot 10-carpeta-larga
  "$wineserver" -k; sleep 1

  # The boxes: Malvora running, a second setup, a /D= folder that is not a full path.
  stay=$(mktemp -u)
  MALVORA_FAKE_STAY="Z:${stay//\//\\}" "$wine" "$installed/Malvora.exe" &
  sleep 4
  "$wine" "$setup" &
  wait_window "$title"; shot 11-malvora-abierto; press "$title" Escape
  touch "$stay"; "$wineserver" -w; rm -f "$stay"
  "$wine" "$setup" &
  wait_window "$title"
  "$wine" "$setup" &
  wait_window "$title" 2; shot 12-otra-instalacion; press "$title" Return
  "$wineserver" -k; sleep 1   # the first setup goes too
  "$wineserver" -w
  "$wine" cmd /c 'C:\malvora-setup.exe /D=carpeta\relativa' &
  wait_window "$title"; shot 13-carpeta-argumento; press "$title" Return
  "$wineserver" -w
  # A file still in use (the engine runs on): our own box.
  MALVORA_FAKE_STAY="Z:${stay//\//\\}" "$wine" "$installed/chromium/MalvoraWeb.exe" &
  sleep 3
  "$wine" "$setup" &
  wait_window "$title"
  press "$title" Return; press "$title" Return; press "$title" Return
  wait_window "$title" 2; shot 14-archivo-en-uso; press "$title" Escape
  touch "$stay"; "$wineserver" -w; rm -f "$stay"
  # An older Windows.
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win81 /f >/dev/null
  "$wine" "$setup" &
  wait_window "$title"; shot 15-windows-anterior; press "$title" Return
  "$wineserver" -w
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null
  # The uninstaller without its core.
  mv "$installed/desinstalar.dat" "$installed/desinstalar.dat.aparte"
  "$wine" "$installed/desinstalar.exe" &
  wait_window "$untitle"; shot 16-desinstalar-sin-dat; press "$untitle" Return
  "$wineserver" -w
  mv "$installed/desinstalar.dat.aparte" "$installed/desinstalar.dat"

  "$wine" "$installed/desinstalar.exe" &
  wait_window "$untitle"
  shot 17-desinstalar-confirmar; press "$untitle" Return
  shot 18-desinstalar-datos;     press "$untitle" Return
  sleep 2
  shot 19-desinstalar-terminado
  press "$untitle" Return
  "$wineserver" -w
done
