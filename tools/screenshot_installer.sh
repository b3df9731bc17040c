#!/usr/bin/env bash
# Shows each page of the setup program and of the uninstaller under Wine in a virtual display
# and saves a screenshot of each to OUT_DIR (default build/windows/installer/screenshots), the
# prefix set to DPI dots per inch (default 96; 144 is 150 %, 192 is 200 %):
#   tools/screenshot_installer.sh [BUILD_DIR] [OUT_DIR] [DPI]
# Needs xvfb, xdotool and imagemagick; uses a prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
out=${2:-$build/installer/screenshots}
dpi=${3:-96}
setup=$(ls "$build"/Malvora-*-setup.exe)
mkdir -p "$out"
export WINEPREFIX=$build/wineprefix-screenshots WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
rm -rf "$WINEPREFIX"
"$root/cmake/wine-run" --init "$build"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$wine" wineserver -w 2>/dev/null || true

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 "$((1024 * dpi / 96))x$((768 * dpi / 96))x24" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

# Waits for a window whose title holds $1, then lets its page settle.
wait_window() {
  local i
  for i in $(seq 1 60); do
    xdotool search --name "$1" >/dev/null 2>&1 && { sleep 1.5; return 0; }
    sleep 0.5
  done
  echo "no window named '$1'" >&2
  return 1
}
shot() { import -window root "$out/$1.png"; echo "$out/$1.png"; }
press() { xdotool key --window "$(xdotool search --name "$1" | head -n 1)" "$2"; sleep 1.5; }

"$wine" "$setup" &
wait_window "Instalación de Malvora"
shot 1-bienvenida;  press "Instalación de Malvora" Return
shot 2-terminos;    press "Instalación de Malvora" Return
shot 3-carpeta;     press "Instalación de Malvora" Return
sleep 2
shot 4-terminado
# Leave without starting the browser: untick "Abrir Malvora ahora", then finish.
press "Instalación de Malvora" space
press "Instalación de Malvora" Return
"$wine" wineserver -w 2>/dev/null || sleep 3

local_app=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v Public | head -n 1)
"$wine" "$local_app/Programs/Malvora/desinstalar.exe" &
wait_window "Desinstalación de Malvora"
shot 5-desinstalar-confirmar; press "Desinstalación de Malvora" Return
shot 6-desinstalar-datos;     press "Desinstalación de Malvora" Return
sleep 2
shot 7-desinstalar-terminado
press "Desinstalación de Malvora" Return
