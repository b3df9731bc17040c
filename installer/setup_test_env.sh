# Sourced by the setup program's tests under Wine (not installer_test.sh, which has its own):
#   . setup_test_env.sh BUILD_DIR SOURCE_DIR PREFIX_NAME
# A virtual display of its own (Xvfb picks a free one), a fresh prefix
# BUILD_DIR/PREFIX_NAME, and the helpers the tests share: run, run_setup, reg_value, no_key,
# same_tree, wait_uninstalled, check, windows_named, wait_windows, press, wait_pid.
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
setup=$(ls "$build"/Malvora-*-setup.exe)
export MALVORA_WINEPREFIX=$build/$3
export LC_ALL=C.UTF-8
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
run() { WINEPREFIX=$MALVORA_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$wine" "$@"; }

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

tmp=$(mktemp -d)
# Cleanups the test adds (mounts), run at exit before the display goes.
at_exit=()
finish() {
  local c
  WINEPREFIX=$MALVORA_WINEPREFIX "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$MALVORA_WINEPREFIX timeout 30 "$wineserver" -w 2>/dev/null || true
  for c in "${at_exit[@]}"; do eval "$c"; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
Xvfb -displayfd 9 -screen 0 1024x768x24 9>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for i in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '\n' <"$tmp/display")

rm -rf "$MALVORA_WINEPREFIX" "$MALVORA_WINEPREFIX.lock"
"$source/cmake/wine-run" --init "$build"
prefix=$MALVORA_WINEPREFIX
user_dir=$(ls -d "$prefix"/drive_c/users/*/ | grep -v '/Public/$' | head -n 1)
local_app=${user_dir}AppData/Local
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
profile=$local_app/MalvoraBrowser/perfil5-prueba
default_dir=$local_app/Programs/Malvora
default_win=$(printf '%s' "$default_dir" | sed "s|^$prefix/drive_c|C:|; s|/|\\\\|g")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora'
stage=$build/installer/stage

# The uninstaller's copy in the temporary folder may outlive a program that did not wait for
# it: wait (at most two minutes) until every process of the prefix is gone.
wait_uninstalled() {
  WINEPREFIX=$prefix timeout 120 "$wineserver" -w && [ ! -e "$1/desinstalar.exe" ]
}
same_tree() {  # the folder holds the staged tree, the uninstaller and nothing else
  diff -r -x desinstalar.exe -x desinstalar.dat "$stage" "$1" >/dev/null && [ -f "$1/desinstalar.exe" ] && [ -f "$1/desinstalar.dat" ]
}
reg_value() { run reg query "$key" /v "$1" 2>/dev/null | iconv -f CP850 -t UTF-8 | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
no_key() { ! run reg query "$key" >/dev/null 2>&1; }
# NSIS reads /D= from the raw command line, which Wine's own quoting of arguments would spoil:
# the setup program is started through cmd instead.
cp "$setup" "$prefix/drive_c/malvora-setup.exe"
run_setup() { run cmd /c "C:\\malvora-setup.exe $*"; }
# The Windows path of a folder under the prefix's drive C:.
win_path() { printf '%s' "$1" | sed "s|^$prefix/drive_c|C:|; s|/|\\\\|g"; }
# A path of the prefix's drive C: as Linux sees it.
unix_path() { printf '%s' "$1" | sed "s|^[Cc]:|$prefix/drive_c|; s|\\\\|/|g"; }

windows_named() { xdotool search --name "$1" 2>/dev/null | wc -l; }
wait_windows() {  # wait_windows TITLE COUNT: at most 30 s until COUNT windows hold TITLE
  local i
  for i in $(seq 1 60); do
    [ "$(windows_named "$1")" -ge "$2" ] && { sleep 1; return 0; }
    sleep 0.5
  done
  return 1
}
press() {  # press TITLE KEY: to the newest window whose title holds TITLE
  xdotool key --window "$(xdotool search --name "$1" | tail -n 1)" "$2" 2>/dev/null; sleep 1
}
wait_pid() {  # wait_pid PID: at most 60 s for it to end; its exit code
  local i
  for i in $(seq 1 120); do kill -0 "$1" 2>/dev/null || break; sleep 0.5; done
  kill -0 "$1" 2>/dev/null && { kill "$1"; return 124; }
  wait "$1"
}
title="Instalación de Malvora" untitle="Desinstalación de Malvora"
# What the windows whose title holds $1 and their controls say (bin/setup_texts.exe), a text a
# line; setup_texts reads its argument in the ANSI code page, so it is given an ASCII part.
ascii_part() { case $1 in "$untitle") echo Desinstalaci ;; "$title") echo Instalaci ;; *) echo "$1" ;; esac; }
texts() { run "$build/bin/setup_texts.exe" "$(ascii_part "$1")" 2>/dev/null | tr -d '\r'; }
# texts_hold TITLE PATTERN: a text of those windows matches (a few tries, a page may be painting).
texts_hold() {
  local i
  for i in 1 2 3 4 5 6; do texts "$1" | grep -Eq "$2" && return 0; sleep 0.5; done
  texts "$1" | sed 's/^/  read: /'
  return 1
}
