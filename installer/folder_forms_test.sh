#!/usr/bin/env bash
# The setup program's folders and switches under Wine: folders written unusually are resolved
# to their full form before they are checked or stored (so that the uninstaller removes the
# registration, the link and the folder), names Windows would not keep as typed are refused;
# lower-case switches; a folder holding the user's own files of our names; the size Add/Remove
# Programs shows; the folders above the installation folder that the setup made; a downgrade
# said as one; a cancelled uninstall leaves no copy behind.
#   folder_forms_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/setup_test_env.sh" "$1" "$2" wineprefix-folder-forms
link_names() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read() and sys.argv[2].encode() not in open(sys.argv[1], "rb").read())' "$programs/Malvora.lnk" "$1\\Malvora.exe"; }
nothing_installed() { no_key && [ ! -e "$programs/Malvora.lnk" ]; }

# Written unusually | its full form.
while IFS='|' read -r typed full; do
  run_setup /S "\"/D=$typed\""; rc=$?
  check "'$typed' installs (exit $rc)" test "$rc" -eq 0
  check "...stored as '$full'" test "$(reg_value InstallLocation)" = "$full"
  check "...with the tree there" same_tree "$(unix_path "$full")"
  check "...and the link naming it" link_names "$full"
  run "$(unix_path "$full")/desinstalar.exe" /S; rc=$?
  wait_uninstalled "$(unix_path "$full")"
  check "...and its uninstall (exit $rc) removes the registration, the link and the folder" \
    bash -c "[ $rc -eq 0 ] && [ ! -e '$(unix_path "$full")' ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1 && [ ! -e '$programs/Malvora.lnk' ]"
done <<'TABLE'
C:\Otra\..\Mueve|C:\Mueve
C:\Doble\\Barra|C:\Doble\Barra
C:\.\Actual|C:\Actual
C:\Final\|C:\Final
TABLE
# Names Windows drops a dot or a space from: refused as typed, nothing made.
for typed in 'C:\Punto.' 'C:\Espacio ' 'C:\Punto.\Malvora' 'C:\Espacio \Malvora'; do
  run_setup /S "\"/D=$typed\""; rc=$?
  check "'$typed' is refused (exit 2, got $rc)" test "$rc" -eq 2
  check "...with nothing made" bash -c "[ ! -e '$prefix/drive_c/Punto' ] && [ ! -e '$prefix/drive_c/Espacio' ] && [ ! -e '$prefix/drive_c/Punto.' ] && [ ! -e '$prefix/drive_c/Espacio ' ] && [ ! -e '$default_dir' ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1"
done
# The same typed on the folder page: resolved, or refused with a reason. (xdotool loses the shift
# of a quick "C:", so only what needs none is typed, after the folder the page proposes.)
type_on_page() {
  press "$title" End
  xdotool type --delay 20 --window "$(xdotool search --name "$title" | tail -n 1)" "$1" 2>/dev/null; sleep 1
}
run "$setup" & gui=$!
wait_windows "$title" 1
press "$title" Return; press "$title" Return
type_on_page '.'
press "$title" Return
check "the folder page refuses a folder ending in a dot" texts_hold "$title" '^Esa carpeta no sirve para instalar Malvora\. Windows no guarda un nombre de carpeta que termine en punto o en espacio'
check "...and lays down nothing" bash -c "kill -0 $gui && [ ! -e '$default_dir' ] && [ ! -e '$default_dir.' ]"
press "$title" BackSpace
# (Typed in lower case: xdotool loses the shift of a capital too.)
type_on_page '\..\mueve'
press "$title" Return
for i in $(seq 1 60); do [ -n "$(reg_value InstallLocation)" ] && break; sleep 0.5; done
sleep 1
press "$title" space; press "$title" Return
wait_pid "$gui"; rc=$?
moved_win="$(dirname "$default_dir" | sed "s|^$prefix/drive_c|C:|; s|/|\\\\|g")\\mueve"
check "the folder page takes '...\\Malvora\\..\\mueve' as '$moved_win' (exit $rc, stored: $(reg_value InstallLocation))" test "$rc" -eq 0 -a "$(reg_value InstallLocation)" = "$moved_win"
run "$(unix_path "$moved_win")/desinstalar.exe" /S; wait_uninstalled "$(unix_path "$moved_win")"
check "...and its uninstall removes the registration, the link and the folder" bash -c "[ ! -e '$(unix_path "$moved_win")' ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1 && [ ! -e '$programs/Malvora.lnk' ]"

# Lower-case switches, as desinstalar.exe reads its own.
# (A setup that shows its pages instead waits for ever: it is given a minute.)
run_setup /s '/d=C:\Minus' & lower=$!
wait_pid "$lower"; rc=$?
[ "$rc" -ne 124 ] || WINEPREFIX=$prefix "$wineserver" -k
check "'/s /d=C:\\Minus' installs silently there (exit $rc)" test "$rc" -eq 0 -a "$(reg_value InstallLocation)" = 'C:\Minus' -a ! -e "$default_dir"
check "...the tree whole" same_tree "$prefix/drive_c/Minus"
run "$prefix/drive_c/Minus/desinstalar.exe" /s; wait_uninstalled "$prefix/drive_c/Minus"
run "$setup" /s & gui=$!
wait_pid "$gui"; rc=$?
[ "$rc" -ne 124 ] || WINEPREFIX=$prefix "$wineserver" -k
check "'/s' alone is silent: no page, installed (exit $rc)" test "$rc" -eq 0 -a "$(windows_named "$title")" -eq 0
check "...the tree whole" same_tree "$default_dir"

# The size Add/Remove Programs shows counts our files only.
run "$default_dir/desinstalar.exe" /S; wait_uninstalled "$default_dir"
mkdir -p "$prefix/drive_c/Con ajenos"
head -c $((48 * 1024 * 1024)) /dev/zero >"$prefix/drive_c/Con ajenos/video.mkv"
run_setup /S '/D=C:\Con ajenos'; rc=$?
size_kb=$(( $(reg_value EstimatedSize) ))
ours_kb=$(( ($(du -sb --exclude=video.mkv "$prefix/drive_c/Con ajenos" | cut -f1) + 1023) / 1024 ))
check "EstimatedSize ($size_kb KiB) is our files' size ($ours_kb KiB), not the user's 48 MB" \
  bash -c "[ $rc -eq 0 ] && [ $size_kb -ge $((ours_kb - 300)) ] && [ $size_kb -le $((ours_kb + 300)) ]"
run "$prefix/drive_c/Con ajenos/desinstalar.exe" /S; wait_uninstalled "$prefix/drive_c/Con ajenos"
check "...and the uninstall leaves the user's file" test -f "$prefix/drive_c/Con ajenos/video.mkv"
rm -rf "$prefix/drive_c/Con ajenos"

# The user's own files of our names are never replaced (nor removed by an uninstall).
for name in hosts.txt eco.json chromium/resources.pak; do
  mine=$prefix/drive_c/Mios
  mkdir -p "$(dirname "$mine/$name")"; echo "mío" >"$mine/$name"
  run_setup /S '/D=C:\Mios'; rc=$?
  check "a folder holding the user's own $name is refused (exit 2, got $rc)" test "$rc" -eq 2
  check "...the file untouched, nothing installed" bash -c "[ \"\$(cat '$mine/$name')\" = mío ] && [ ! -e '$mine/Malvora.exe' ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1"
  rm -rf "$mine"
done

# The folders the setup made above the installation folder go with it, and only those.
mkdir -p "$prefix/drive_c/Existe"
run_setup /S '/D=C:\Existe\Nueva\Otra\Malvora'; rc=$?
check "an install under folders it makes (exit $rc)" test "$rc" -eq 0
run "$prefix/drive_c/Existe/Nueva/Otra/Malvora/desinstalar.exe" /S
wait_uninstalled "$prefix/drive_c/Existe/Nueva/Otra/Malvora"
check "...and its uninstall removes the folders it made, not the one that was there" test ! -e "$prefix/drive_c/Existe/Nueva" -a -d "$prefix/drive_c/Existe"
run_setup /S '/D=C:\Existe\Nueva\Malvora'
echo mío >"$prefix/drive_c/Existe/Nueva/nota.txt"
run "$prefix/drive_c/Existe/Nueva/Malvora/desinstalar.exe" /S
wait_uninstalled "$prefix/drive_c/Existe/Nueva/Malvora"
check "...and a made folder that now holds the user's file stays" test -f "$prefix/drive_c/Existe/Nueva/nota.txt" -a ! -e "$prefix/drive_c/Existe/Nueva/Malvora"
rm -rf "$prefix/drive_c/Existe"

# A newer version installed: the first page says this one replaces it with an older one.
run "$setup" /S
run reg add "$key" /v DisplayVersion /d 0.7.2 /f >/dev/null 2>&1
run "$setup" & gui=$!
wait_windows "$title" 1
check "over 0.7.2, the first page calls it a downgrade" texts_hold "$title" 'Es la versión 0\.7\.2, más nueva que esta: este asistente la reemplaza por la versión 0\.5\.0, anterior, en esa misma carpeta'
never_reads() { ! texts "$1" | grep -q "$2"; }
check "...and never an update" never_reads "$title" 'lo actualiza'
WINEPREFIX=$prefix "$wineserver" -k; wait "$gui" 2>/dev/null

# A cancelled uninstall (Esc on its first page) leaves no copy of the uninstaller behind.
temp_dir=$(dirname "$(dirname "$local_app")")/Temp
copies() { find "$prefix/drive_c" -name 'Un.exe' -path '*~nsu*' 2>/dev/null | wc -l; }
before=$(copies)
run "$default_dir/desinstalar.exe" & un=$!
wait_windows "$untitle" 1
press "$untitle" Escape
wait_pid "$un"; rc=$?
check "a cancelled uninstall ends with exit 1 (got $rc)" test "$rc" -eq 1
check "...and leaves no copy of the uninstaller ($(copies) after, $before before)" test "$(copies)" -eq "$before"
check "...nor its folder" bash -c "[ -z \"\$(find '$prefix/drive_c' -maxdepth 6 -type d -name '~nsu*' -newer '$default_dir/desinstalar.dat' 2>/dev/null)\" ]"
check "...and removes nothing" same_tree "$default_dir"

# A long folder on the first page of an update: broken at its backslashes, never cut. Read
# optically, as the user sees it (the text itself holds the whole path anyway).
page_text() {
  local id
  id=$(xdotool search --name "$1" 2>/dev/null | tail -n 1)
  [ -n "$id" ] && import -window "$id" "$tmp/page.png" 2>/dev/null || return 1
  convert "$tmp/page.png" -colorspace Gray -filter Lanczos -resize 400% -level 20%,80% "$tmp/page-read.png" &&
    tesseract "$tmp/page-read.png" - -l spa --psm 6 2>/dev/null | sed 's/ *$//'
}
# page_reads TITLE TEXT: the page shows TEXT, a misread letter a word aside (installer/shows_text.py).
page_reads() {
  local text i
  for i in 1 2 3 4; do
    text=$(page_text "$1")
    python3 "$source/installer/shows_text.py" "$2" <<<"$text" && return 0
    sleep 1
  done
  sed 's/^/  read: /' <<<"$text"
  return 1
}
long_win='C:\Archivos de programa del usuario\Aplicaciones portables\Navegadores\Malvora'
run_setup /S "\"/D=$long_win\""; rc=$?
check "an install into a long folder (exit $rc)" test "$rc" -eq 0
run "$setup" & gui=$!
wait_windows "$title" 1
check "the first page of its update shows the folder's last part" page_reads "$title" 'Navegadores\Malvora'
check "...and its first part" page_reads "$title" 'C:\Archivos de programa'
WINEPREFIX=$prefix "$wineserver" -k; wait "$gui" 2>/dev/null
run "$(unix_path "$long_win")/desinstalar.exe" /S; wait_uninstalled "$(unix_path "$long_win")"

# A damaged download: a byte of the data NSIS carries is caught by its own check (exit 2); one of
# the signature is not (the setup installs), and only the signature's verification tells.
cp "$setup" "$prefix/drive_c/firma-danada.exe"
size=$(stat -c %s "$setup")
old=$(od -An -tu1 -j $((size - 200)) -N1 "$setup" | tr -d ' ')
printf "\\$(printf '%03o' $((old ^ 255)))" | dd of="$prefix/drive_c/firma-danada.exe" bs=1 seek=$((size - 200)) conv=notrunc status=none
run 'C:\firma-danada.exe' /S; rc=$?
check "a byte of the signature damaged: NSIS's own check does not see it (exit $rc)" test "$rc" -eq 0
check "...only the signature's verification does" bash -c "! osslsigncode verify -CAfile '$build/signing/development-cert.pem' -in '$prefix/drive_c/firma-danada.exe' >/dev/null 2>&1"
run "$default_dir/desinstalar.exe" /S; wait_uninstalled "$default_dir"

echo "folder_forms: $failures failed"
[ "$failures" -eq 0 ]
