#!/usr/bin/env bash
# The setup program under Wine, in a prefix of its own: signatures, silent installs into the
# default folder, a folder with spaces and non-ASCII letters and a folder that already holds
# other files, --verify of the installed tree, the HKCU entry and the Start-menu link, a start
# of the installed launcher, an upgrade that keeps the profile, uninstalls that keep the
# profile (or remove it when asked), a running launcher, and a target that cannot be written.
#   installer_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
setup=$(ls "$build"/Malvora-*-setup.exe)
cert=$build/signing/development-cert.pem
export MALVORA_WINEPREFIX=$build/wineprefix-installer
export LC_ALL=C.UTF-8   # non-ASCII folder names reach Wine intact
if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
run() { WINEPREFIX=$MALVORA_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$wine" "$@"; }

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

rm -rf "$MALVORA_WINEPREFIX" "$MALVORA_WINEPREFIX.lock"
"$source/cmake/wine-run" --init "$build"
prefix=$MALVORA_WINEPREFIX
user_dir=$(ls -d "$prefix"/drive_c/users/*/ | grep -v '/Public/$' | head -n 1)
local_app=${user_dir}AppData/Local
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
profile=$local_app/MalvoraBrowser/perfil5-prueba
default_dir=$local_app/Programs/Malvora
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora'
stage=$build/installer/stage

if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
# The uninstaller runs on from a copy in the temporary folder after the program started has
# ended, so wait (at most two minutes) until every process of the prefix is gone.
wait_uninstalled() {
  WINEPREFIX=$prefix timeout 120 "$wineserver" -w && [ ! -e "$1/desinstalar.exe" ]
}
same_tree() {  # the installed folder holds the staged tree, the uninstaller and nothing else
  diff -r -x desinstalar.exe "$stage" "$1" >/dev/null && [ -f "$1/desinstalar.exe" ]
}
# reg writes in the console code page.
reg_value() { run reg query "$key" /v "$1" 2>/dev/null | iconv -f CP850 -t UTF-8 | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
# NSIS reads /D= from the raw command line, unquoted even with spaces, which Wine's own
# quoting of arguments would spoil: the setup program is started through cmd instead.
cp "$setup" "$prefix/drive_c/malvora-setup.exe"
run_setup() { run cmd /c "C:\\malvora-setup.exe $*"; }
no_key() { ! run reg query "$key" >/dev/null 2>&1; }
signed() { osslsigncode verify -CAfile "$cert" -in "$1" >/dev/null 2>&1; }

# Signatures, and a flipped byte that breaks one.
check "the setup program is signed" signed "$setup"
check "the staged launcher is signed" signed "$stage/Malvora.exe"
tmp=$(mktemp -d)
cp "$stage/Malvora.exe" "$tmp/flipped.exe"
printf '\x55' | dd of="$tmp/flipped.exe" bs=1 seek=4096 conv=notrunc status=none
check "a flipped byte fails verification" bash -c "! osslsigncode verify -CAfile '$cert' -in '$tmp/flipped.exe' >/dev/null 2>&1"

# Default folder.
run "$setup" /S; rc=$?
check "silent install exits 0" test "$rc" -eq 0
check "the default folder holds exactly the shipped tree" same_tree "$default_dir"
check "the uninstaller is signed" signed "$default_dir/desinstalar.exe"
run "$default_dir/Malvora.exe" --verify; rc=$?
check "--verify of the installed tree exits 0" test "$rc" -eq 0
check "Start-menu link" test -f "$programs/Malvora.lnk"
for v in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation EstimatedSize UninstallString QuietUninstallString; do
  check "registry value $v" test -n "$(reg_value "$v")"
done
check "version 0.5.0 in Add/Remove Programs" test "$(reg_value DisplayVersion)" = 0.5.0
check "quiet uninstall string" bash -c "[[ '$(reg_value QuietUninstallString)' == *'desinstalar.exe\" /S' ]]"

run "$default_dir/Malvora.exe"; rc=$?
check "the installed launcher starts and ends with its engine" test "$rc" -eq 0 -a -d "$profile"
echo guardado >"$profile/marca.txt"

run "$setup" /S; rc=$?
check "silent upgrade exits 0" test "$rc" -eq 0
check "the upgrade keeps the profile" test -f "$profile/marca.txt"
check "the upgrade leaves the shipped tree" same_tree "$default_dir"

# A lost uninstaller comes back with the next setup over the same folder.
rm -f "$default_dir/desinstalar.exe"
run "$setup" /S; rc=$?
check "setup over an installation that lost its uninstaller" test "$rc" -eq 0 -a -f "$default_dir/desinstalar.exe"

# A running launcher is detected.
stay=$tmp/stay
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/Malvora.exe" &
launcher=$!
for i in $(seq 1 60); do [ -f "$profile/ventana" ] && break; sleep 0.5; done
run "$setup" /S; rc=$?
check "setup refuses while Malvora runs (exit 3)" test "$rc" -eq 3
touch "$stay"; wait "$launcher"

run "$default_dir/desinstalar.exe" /S
check "silent uninstall finishes" wait_uninstalled "$default_dir"
check "the uninstall removes the folder it made" test ! -e "$default_dir"
check "the uninstall removes the registry entry" no_key
check "the uninstall removes the Start-menu link" test ! -e "$programs/Malvora.lnk"
check "the uninstall keeps the profile" test -f "$profile/marca.txt"

# Spaces and non-ASCII letters.
odd_win='C:\Usuarios\Ana María\Programas\Mal vora'
odd=$prefix/drive_c/Usuarios/Ana\ María/Programas/Mal\ vora
run_setup /S "/D=$odd_win"; rc=$?
check "install into '$odd_win'" test "$rc" -eq 0
check "that folder holds the shipped tree" same_tree "$odd"
run "$odd_win\\Malvora.exe" --verify; rc=$?
check "--verify there exits 0" test "$rc" -eq 0
check "InstallLocation names it" test "$(reg_value InstallLocation)" = "$odd_win"
run "$odd/desinstalar.exe" /S
check "uninstall from it" wait_uninstalled "$odd"
check "its folder is gone, its parent stays" test ! -e "$odd" -a -d "$(dirname "$odd")"

# A folder that already holds other files is never removed.
mine=$prefix/drive_c/Carpeta\ ajena
mkdir -p "$mine"; echo mío >"$mine/nota.txt"
run_setup /S '/D=C:\Carpeta ajena'; rc=$?
check "install into a folder with other files" test "$rc" -eq 0
run "$mine/desinstalar.exe" /S
check "uninstall from it" wait_uninstalled "$mine"
check "the other files and the folder stay" test -f "$mine/nota.txt" -a ! -e "$mine/Malvora.exe" -a ! -e "$mine/chromium"

# A target that cannot be written: nothing is laid down, exit 2.
run_setup /S '/D=Z:\proc\malvora'; rc=$?
check "an unwritable folder is refused (exit 2)" test "$rc" -eq 2
check "...and no registry entry is made" no_key

# Removing the user's data only when asked.
run "$setup" /S; rc=$?
run "$default_dir/desinstalar.exe" /S /BORRARDATOS
check "uninstall with /BORRARDATOS finishes" wait_uninstalled "$default_dir"
check "/BORRARDATOS removes the user's data" test ! -e "$local_app/MalvoraBrowser"

rm -rf "$tmp"
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
echo "installer: $failures failed"
[ "$failures" -eq 0 ]
