#!/usr/bin/env bash
# The setup program under Wine, in a prefix of its own: signatures, the terms, an interactive
# install and uninstall page by page (keys pressed with xdotool in a virtual display), silent
# installs into the default folder, a folder with spaces and non-ASCII letters and a folder
# that already holds other files, --verify of the installed tree, the HKCU entry and the
# Start-menu link, a start of the installed launcher, an upgrade that keeps the profile,
# uninstalls that keep the profile (or remove it when asked), a running launcher, a file that
# cannot be replaced, a second setup at once, a move to a second folder, and folders that
# cannot be used; a quoted /D=, folders too long for the tree, an older Windows, a move or an
# upgrade refused while the engine runs (nothing touched), the uninstaller without its core,
# a lower-case /s, the uninstaller's temporary copy, and the record of who made the folder
# carried over from an earlier build.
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

# A virtual display of its own, even where one is given, taken before the prefix starts so that
# every Wine process of the prefix draws there: other tests' windows on a shared display would
# lie over the pages that are read and pressed. Xvfb picks a free display and writes its number.
display_file=$(mktemp)
Xvfb -displayfd 9 -screen 0 1024x768x24 9>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for i in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '\n' <"$display_file")

rm -rf "$MALVORA_WINEPREFIX" "$MALVORA_WINEPREFIX.lock"
"$source/cmake/wine-run" --init "$build"
# The pages are read as Wine lays them out: in Tahoma, as on Windows, or not at all.
"$source/tests/require_wine_fonts.sh" installer "$build" || exit 1
prefix=$MALVORA_WINEPREFIX
user_dir=$(ls -d "$prefix"/drive_c/users/*/ | grep -v '/Public/$' | head -n 1)
local_app=${user_dir}AppData/Local
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
profile=$local_app/MalvoraBrowser/perfil5-prueba
default_dir=$local_app/Programs/Malvora
default_win=$(printf '%s' "$default_dir" | sed "s|^$prefix/drive_c|C:|; s|/|\\\\|g")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora'
stage=$build/installer/stage

if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
# The uninstaller runs on from a copy in the temporary folder after the program started has
# ended, so wait (at most two minutes) until every process of the prefix is gone.
wait_uninstalled() {
  WINEPREFIX=$prefix timeout 120 "$wineserver" -w && [ ! -e "$1/desinstalar.exe" ]
}
same_tree() {  # the installed folder holds the staged tree, the uninstaller and nothing else
  diff -r -x desinstalar.exe -x desinstalar.dat "$stage" "$1" >/dev/null && [ -f "$1/desinstalar.exe" ] && [ -f "$1/desinstalar.dat" ]
}
# reg writes in the console code page.
reg_value() { run reg query "$key" /v "$1" 2>/dev/null | iconv -f CP850 -t UTF-8 | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
# NSIS reads /D= from the raw command line, unquoted even with spaces, which Wine's own
# quoting of arguments would spoil: the setup program is started through cmd instead.
cp "$setup" "$prefix/drive_c/malvora-setup.exe"
run_setup() { run cmd /c "C:\\malvora-setup.exe $*"; }
no_key() { ! run reg query "$key" >/dev/null 2>&1; }
signed() { osslsigncode verify -CAfile "$cert" -in "$1" >/dev/null 2>&1; }

# flip_byte FILE OFFSET: inverts every bit of the byte at OFFSET, so the file always changes
# (writing a fixed byte leaves it as it was where that byte already stands).
flip_byte() {
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((old ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Signatures, and a flipped byte that breaks one.
check "the setup program is signed" signed "$setup"
check "the staged launcher is signed" signed "$stage/Malvora.exe"
tmp=$(mktemp -d)
cp "$stage/Malvora.exe" "$tmp/flipped.exe"
flip_byte "$tmp/flipped.exe" 4096
check "a flipped byte fails verification" bash -c "! osslsigncode verify -CAfile '$cert' -in '$tmp/flipped.exe' >/dev/null 2>&1"
# A damaged setup program: NSIS's stub refuses it before any of its code runs, with exit 2.
cp "$setup" "$prefix/drive_c/damaged-setup.exe"
size=$(stat -c %s "$setup")
flip_byte "$prefix/drive_c/damaged-setup.exe" $((size / 2))
run 'C:\damaged-setup.exe' /S; rc=$?
check "a damaged setup program ends with exit 2 (got $rc)" test "$rc" -eq 2 -a ! -e "$default_dir"
rm -f "$prefix/drive_c/damaged-setup.exe"

# The terms the setup shows are the ones the built page's script shows, character for character.
page_terms=$(node -e '
  const page = require("fs").readFileSync(process.argv[1], "utf8");
  const literal = page.match(/^const TERMS = (`(?:[^`\\]|\\.)*`);/ms)[1];
  process.stdout.write(eval(literal));' "$build/generated/home_page/home.html")
setup_terms=$(sed '1s/^\xef\xbb\xbf//' "$build/installer/generated/terms.txt" | tr -d '\r')
check "the setup's terms are the page's" test -n "$page_terms" -a "$page_terms" = "$setup_terms"

# The interactive path, page by page.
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
# What a page says, read from its controls through Wine (bin/window_texts.exe): the texts of the
# controls of the topmost window whose title holds $1, a line of text a line.
controls_text() {
  run "$build/bin/window_texts.exe" "$1" 2>/dev/null | tr -d '\r'
}
# The text of the newest window whose title holds $1, read optically (tesseract, Spanish): the
# page enlarged in grey, one block of text, read twice with two kinds of enlargement. It is
# drawn in Wine's own Tahoma.
page_text() {
  local id
  id=$(xdotool search --name "$1" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && import -window "$id" "$tmp/page.png" 2>/dev/null || return 1
  convert "$tmp/page.png" -colorspace Gray -filter Lanczos -resize 400% -level 20%,80% "$tmp/page-read.png" &&
    tesseract "$tmp/page-read.png" - -l spa --psm 6 2>/dev/null | sed 's/ *$//'
  convert "$tmp/page.png" -colorspace Gray -filter Triangle -resize 300% "$tmp/page-read.png" &&
    tesseract "$tmp/page-read.png" - -l spa --psm 6 2>/dev/null | sed 's/ *$//'
}
# shows_text TEXT: the reading on standard input shows TEXT, each word read with at most one
# letter wrong (installer/shows_text.py says how far a reading may stray).
shows_text() { python3 "$source/installer/shows_text.py" "$1"; }
# page_reads TITLE PATTERN: a line of the controls' text of the window matches the extended
# regular expression, and the window's pixels show what matched. A page just shown may still
# be filling in or painting: a few tries, a second apart, before what was read is shown.
page_reads() {
  local text said= read= i
  for i in 1 2 3 4; do
    text=$(controls_text "$1")
    said=$(grep -Eo -m 1 "$2" <<<"$text" | head -n 1)
    [ -n "$said" ] && break
    sleep 1
  done
  if [ -z "$said" ]; then
    sed 's/^/  controls: /' <<<"$text"
    return 1
  fi
  for i in 1 2 3 4; do
    read=$(page_text "$1")
    shows_text "$said" <<<"$read" && return 0
    sleep 1
  done
  echo "  the controls say: $said"
  sed 's/^/  read: /' <<<"$read"
  return 1
}
run "$setup" & gui=$!
check "the setup shows its first page" wait_windows "$title" 1
# A second setup while the first is open says so and ends (a silent one: exit 4).
run "$setup" /S; rc=$?
check "a second setup at once is refused (exit 4)" test "$rc" -eq 4
check "...and lays down nothing" test ! -e "$default_dir"
check "the first page's title keeps the version beside the name" page_reads "$title" '^Malvora 0\.5\.0$'
press "$title" Return   # welcome
press "$title" Return   # terms: Acepto
press "$title" Return   # folder: Instalar
for i in $(seq 1 60); do [ -n "$(reg_value InstallLocation)" ] && break; sleep 0.5; done
sleep 1
press "$title" space    # finish: untick "Abrir Malvora ahora"
press "$title" Return   # Terminar
wait_pid "$gui"; rc=$?
check "interactive install exits 0" test "$rc" -eq 0
check "it lays down the shipped tree" same_tree "$default_dir"
check "it records the folder as its own" test "$(reg_value CreatedFolder)" = 1
run "$default_dir/desinstalar.exe" &
check "the uninstaller shows its first page" wait_windows "$untitle" 1
check "the confirmation says what happens, not an order" page_reads "$untitle" '^Malvora se va a quitar de esta computadora'
check "...and shows the folder without a trailing backslash" page_reads "$untitle" '^C:\\.*\\Programs\\Malvora$'
press "$untitle" Return   # confirm
check "the data page puts the data's folder on a line of its own" page_reads "$untitle" '^C.*MalvoraBrowser$'
press "$untitle" Return   # the user's data: kept
for i in $(seq 1 60); do [ ! -e "$default_dir/Malvora.exe" ] && break; sleep 0.5; done
sleep 1
press "$untitle" Return   # Cerrar
check "interactive uninstall finishes" wait_uninstalled "$default_dir"
check "it removes the folder the setup made" test ! -e "$default_dir"
check "it removes the registry entry" no_key
check "it removes the Start-menu link" test ! -e "$programs/Malvora.lnk"

# Folders NSIS puts aside by itself: nothing is installed, exit 2.
: >"$prefix/drive_c/un-archivo"
for bad in 'carpeta\relativa' 'C:\un-archivo\Malvora'; do
  run_setup /S "/D=$bad"; rc=$?
  check "a /D= folder '$bad' is refused (exit 2)" test "$rc" -eq 2
  check "...and nothing is installed" bash -c "[ ! -e '$default_dir' ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1"
done

# Default folder.
run "$setup" /S; rc=$?
check "silent install exits 0" test "$rc" -eq 0
check "the default folder holds exactly the shipped tree" same_tree "$default_dir"
check "the uninstaller is signed" signed "$default_dir/desinstalar.exe"
check "the uninstaller it hands over to is signed" signed "$default_dir/desinstalar.dat"
run "$default_dir/Malvora.exe" --verify; rc=$?
check "--verify of the installed tree exits 0" test "$rc" -eq 0
check "Start-menu link" test -f "$programs/Malvora.lnk"
for v in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation EstimatedSize UninstallString QuietUninstallString URLInfoAbout; do
  check "registry value $v" test -n "$(reg_value "$v")"
done
check "version 0.5.0 in Add/Remove Programs" test "$(reg_value DisplayVersion)" = 0.5.0
check "quiet uninstall string" bash -c "[[ '$(reg_value QuietUninstallString)' == *'desinstalar.exe\" /S' ]]"
installed_on=$(reg_value InstallDate)
check "the install date is today's, YYYYMMDD ($installed_on)" bash -c "[[ '$installed_on' =~ ^[0-9]{8}$ ]] && [ $(date -d yesterday +%Y%m%d) -le '$installed_on' ] && [ '$installed_on' -le $(date -d tomorrow +%Y%m%d) ]"
check "about the product: https" bash -c "[[ '$(reg_value URLInfoAbout)' == https://* ]]"
# A shell link holds its description as UTF-16.
check "the Start-menu link has a description" python3 -c '
import sys; sys.exit("Navegador web Malvora".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$programs/Malvora.lnk"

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
check "setup over an installation that lost its uninstaller (exit $rc)" test "$rc" -eq 0 -a -f "$default_dir/desinstalar.exe"
# Without its core, the uninstaller says so (unless silent) and ends with exit 2.
mv "$default_dir/desinstalar.dat" "$tmp/desinstalar.dat"
run "$default_dir/desinstalar.exe" /S; rc=$?
check "a silent uninstall without desinstalar.dat exits 2" test "$rc" -eq 2
run "$default_dir/desinstalar.exe" & un=$!
check "without /S, a missing desinstalar.dat is shown" wait_windows "$untitle" 1
press "$untitle" Return
wait_pid "$un"; rc=$?
check "...and the uninstaller exits 2 ($rc)" test "$rc" -eq 2
mv "$tmp/desinstalar.dat" "$default_dir/desinstalar.dat"

# A running launcher is detected.
stay=$tmp/stay
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/Malvora.exe" &
launcher=$!
for i in $(seq 1 60); do [ -f "$profile/ventana" ] && break; sleep 0.5; done
run "$setup" /S; rc=$?
check "setup refuses while Malvora runs (exit 3)" test "$rc" -eq 3
run "$default_dir/desinstalar.exe" /S; rc=$?
check "a silent uninstall refuses while Malvora runs (exit 3)" test "$rc" -eq 3
check "...and removes nothing" same_tree "$default_dir"
touch "$stay"; wait "$launcher"

# Malvora started after the setup began: the setup looks again before it copies, and
# cancelling its box ends with exit 3.
rm -f "$stay"
run "$setup" & gui=$!
wait_windows "$title" 1
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/Malvora.exe" &
launcher=$!
for i in $(seq 1 60); do [ -f "$profile/ventana" ] && break; sleep 0.5; done
press "$title" Return; press "$title" Return; press "$title" Return
wait_windows "$title" 2
press "$title" Escape
wait_pid "$gui"; rc=$?
check "Malvora started during the setup: cancelled with exit 3" test "$rc" -eq 3
touch "$stay"; wait "$launcher"
check "...and the installation is intact" same_tree "$default_dir"

# A file that cannot be replaced (the engine still runs, the launcher has ended): exit 3.
rm -f "$stay"
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/chromium/MalvoraWeb.exe" &
engine=$!
sleep 2
run "$setup" /S; rc=$?
check "a file in use is not reported as installed (exit 3)" test "$rc" -eq 3
touch "$stay"; wait "$engine"

# A second folder: the first copy goes (its profile stays), and a copy left elsewhere never
# takes the registration of the one installed.
leftover=$prefix/drive_c/Copia\ vieja
cp -r "$default_dir" "$leftover"
second=$prefix/drive_c/Segunda
run_setup /S '/D=C:\Segunda'; rc=$?
check "install into a second folder" test "$rc" -eq 0 -a -f "$second/Malvora.exe"
check "...removes the first copy and its folder" test ! -e "$default_dir"
check "...keeps the profile" test -f "$profile/marca.txt"
check "...and registers the second" test "$(reg_value InstallLocation)" = 'C:\Segunda'
run "$leftover/desinstalar.exe" /S
wait_uninstalled "$leftover"
check "an uninstaller elsewhere leaves the registration" test "$(reg_value InstallLocation)" = 'C:\Segunda'
check "...and the Start-menu link" test -f "$programs/Malvora.lnk"
run_setup /S "/D=$default_win"; rc=$?
check "back to the default folder" test "$rc" -eq 0 -a ! -e "$second"

run "$default_dir/desinstalar.exe" /S
check "silent uninstall finishes" wait_uninstalled "$default_dir"
check "the uninstall removes the folder it made" test ! -e "$default_dir"
check "the uninstall removes the registry entry" no_key
check "the uninstall removes the Start-menu link" test ! -e "$programs/Malvora.lnk"
check "the uninstall keeps the profile" test -f "$profile/marca.txt"

# Spaces and non-ASCII letters.
odd_win='C:\Usuarios\Ana María\Programas\Mal vora'
odd=$prefix/drive_c/Usuarios/Ana\ María/Programas/Mal\ vora
# Its parent is there before the setup (a parent the setup makes goes at uninstall).
mkdir -p "$(dirname "$odd")"
run_setup /S "/D=$odd_win"; rc=$?
check "install into '$odd_win'" test "$rc" -eq 0
check "that folder holds the shipped tree" same_tree "$odd"
run "$odd_win\\Malvora.exe" --verify; rc=$?
check "--verify there exits 0" test "$rc" -eq 0
check "InstallLocation names it" test "$(reg_value InstallLocation)" = "$odd_win"
# The folder page proposes the installed copy's folder: an interactive update goes there.
sleep 1; touch "$tmp/before-update"
run "$setup" & gui=$!
wait_windows "$title" 1
check "the first page of an update names the installed copy's folder" page_reads "$title" '^Malvora ya está instalado en la carpeta'
check "...on a line of its own" page_reads "$title" '^C.*vora$'
press "$title" Return; press "$title" Return
check "...and so does the folder page" page_reads "$title" '^Malvora ya está instalado en la carpeta de abajo'
press "$title" Return
for i in $(seq 1 60); do [ "$odd/desinstalar.dat" -nt "$tmp/before-update" ] && break; sleep 0.5; done
sleep 1
press "$title" space; press "$title" Return
wait_pid "$gui"; rc=$?
check "an interactive update exits 0" test "$rc" -eq 0
check "...in the installed copy's folder" test "$(reg_value InstallLocation)" = "$odd_win" -a ! -e "$default_dir" -a -f "$odd/Malvora.exe"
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

# An older Windows than the program runs on: exit 5, nothing installed.
run reg add 'HKCU\Software\Wine' /v Version /d win81 /f >/dev/null 2>&1
run "$setup" /S; rc=$?
run reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
check "Windows 8.1 is refused (exit 5, got $rc)" test "$rc" -eq 5
check "...and nothing is installed" test ! -e "$default_dir"

# Folders too long for the tree: its deepest path must stay within MAX_PATH (259 characters).
deepest=$(cd "$stage" && find . -mindepth 1 | awk '{ if (length($0) - 1 > n) n = length($0) - 1 } END { print n }')
longest=$((259 - deepest))
long_folder() {  # long_folder LENGTH: a folder of C: of that many characters
  local path='C:\largo' part
  while [ ${#path} -lt "$1" ]; do
    part=$(printf '%0*d' $(( $1 - ${#path} - 1 > 100 ? 100 : $1 - ${#path} - 1 )) 0)
    path="$path\\$part"
  done
  printf '%s' "${path:0:$1}"
}
for length in $((longest + 1)) 1046; do
  # No space in these folders, so Wine passes /D= unquoted (cmd would refuse the longer one).
  run "$setup" /S "/D=$(long_folder $length)"; rc=$?
  check "a folder of $length characters is refused (exit 2, got $rc)" test "$rc" -eq 2
  check "...and nothing is installed" bash -c "[ ! -e '$prefix/drive_c/largo' ] && [ ! -e '$default_dir' ]"
done
run_setup /S "/D=$(long_folder $longest)"; rc=$?
check "a folder of $longest characters, the longest that holds the tree, is taken (exit $rc)" test "$rc" -eq 0
run "$(long_folder $longest)\\desinstalar.exe" /S
check "...and uninstalled" wait_uninstalled "$prefix/drive_c/$(long_folder $longest | sed 's|^C:\\||; s|\\|/|g')"
rm -rf "$prefix/drive_c/largo"
# The folder page refuses one too: it stays open and lays down nothing.
run "$setup" & gui=$!
wait_windows "$title" 1
press "$title" Return; press "$title" Return
# The page proposes the default folder; it grows to one character too many. (xdotool loses
# the shift of a quick "C:", so only what needs none is typed.)
press "$title" End
xdotool type --delay 2 --window "$(xdotool search --name "$title" | tail -n 1)" "\\$(printf '%0*d' $((longest - ${#default_win})) 0)" 2>/dev/null; sleep 1
press "$title" Return; sleep 2
check "the folder page refuses a folder of $((longest + 1)) characters" bash -c "kill -0 $gui && [ ! -e '$default_dir' ]"
WINEPREFIX=$prefix "$wineserver" -k; wait "$gui" 2>/dev/null

# A quoted /D= (as Wine writes an argument with a space): honoured; a bad one refused.
run "$setup" /S '/D=carpeta relativa'; rc=$?
check "a quoted /D= folder that is not a full path is refused (exit 2, got $rc)" test "$rc" -eq 2 -a ! -e "$default_dir"
quoted=$prefix/drive_c/Mi\ Carpeta
run "$setup" /S '/D=C:\Mi Carpeta'; rc=$?
check "a quoted /D= folder is honoured (exit $rc)" same_tree "$quoted"
check "...and registered" test "$(reg_value InstallLocation)" = 'C:\Mi Carpeta' -a ! -e "$default_dir"

# While the engine of the installed copy runs, neither a move nor an upgrade touches a file.
find "$quoted" -exec touch -h -d 2001-01-01 {} +
touch "$tmp/after-2001"; touch -d 2001-01-02 "$tmp/after-2001"
untouched() { same_tree "$quoted" && [ -z "$(find "$quoted" -type f -newer "$tmp/after-2001")" ]; }
rm -f "$stay"
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$quoted/chromium/MalvoraWeb.exe" &
engine=$!
sleep 2
run_setup /S '/D=C:\Tercera'; rc=$?
check "a move while the old copy's engine runs is refused (exit 3, got $rc)" test "$rc" -eq 3
check "...leaving the old copy whole" untouched
check "...and registered, and nothing in the new folder" test "$(reg_value InstallLocation)" = 'C:\Mi Carpeta' -a ! -e "$prefix/drive_c/Tercera/Malvora.exe"
run "$setup" /S; rc=$?
check "an upgrade while the engine runs is refused (exit 3, got $rc)" test "$rc" -eq 3
check "...before any file is replaced" untouched
touch "$stay"; wait "$engine"

# A lower-case /s is silent too: no window, and the uninstall runs to its end.
run "$quoted/desinstalar.exe" /s
check "desinstalar.exe /s uninstalls" wait_uninstalled "$quoted"
check "...without a window" test "$(windows_named "$untitle")" -eq 0
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
check "...and removes the folder" test ! -e "$quoted"
# NSIS's uninstaller ran from a copy in a folder of the temporary folder (Un.exe, which Wine
# removes at the end and Windows leaves): the user's next sign-in removes that folder.
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
command=$(run reg query "$runonce" 2>/dev/null | iconv -f CP850 -t UTF-8 | tr -d '\r' | sed -n 's/^ *Malvora ~nsu[^ ]* *REG_SZ *//p' | tail -n 1)
copy=$(printf '%s' "$command" | sed -n 's/.*rd \/s \/q "\(.*\)"$/\1/p' | sed 's|^C:|drive_c|; s|\\|/|g')
check "the uninstaller's temporary folder is named for the next sign-in ($command)" test -n "$copy" -a -d "$prefix/$copy"
printf '%s\r\n' "$command" >"$prefix/drive_c/runonce.bat"
run cmd /c 'C:\runonce.bat' >/dev/null 2>&1
check "...and that command removes it" test -n "$copy" -a ! -e "$prefix/$copy"
run reg delete "$runonce" /f >/dev/null 2>&1

# An earlier build recorded the default folder as not made by it: an upgrade works it out again,
# and only for a folder that holds nothing but our files.
for foreign in no yes; do
  run "$setup" /S
  run reg add "$key" /v CreatedFolder /d 0 /f >/dev/null 2>&1
  [ "$foreign" = yes ] && echo mío >"$default_dir/nota.txt"
  run "$setup" /S; rc=$?
  [ "$foreign" = yes ] && want=0 || want=1
  check "an upgrade over the earlier record, other files: $foreign (exit $rc): ours $want" test "$(reg_value CreatedFolder)" = "$want"
  run "$default_dir/desinstalar.exe" /S
  wait_uninstalled "$default_dir"
  if [ "$foreign" = yes ]; then
    check "...and the uninstall leaves the folder with the other file" test -f "$default_dir/nota.txt" -a ! -e "$default_dir/Malvora.exe"
    rm -rf "$default_dir"
  else
    check "...and the uninstall removes the folder" test ! -e "$default_dir"
  fi
done
run reg delete "$runonce" /f >/dev/null 2>&1

rm -rf "$tmp"
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
echo "installer: $failures failed"
[ "$failures" -eq 0 ]
