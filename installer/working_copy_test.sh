#!/usr/bin/env bash
# The setup program never leaves the user without a working copy, under Wine: a move or a fresh
# install onto a drive too small for the tree (by bytes, and by files: a drive with few inodes)
# removes what it wrote and leaves the installed copy whole and registered, and the pages say
# which file failed and why; desinstalar.exe ends only once the uninstall is done, with its exit
# code, and a setup started right after it finds a whole tree; the uninstaller and the setup
# never run at once; the uninstaller looks for running files when it acts.
#   working_copy_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/setup_test_env.sh" "$1" "$2" wineprefix-working-copy
registered_at() {  # the registration, the uninstall command and the Start-menu link name FOLDER
  local win
  win=$(win_path "$1")
  [ "$(reg_value InstallLocation)" = "$win" ] && [ "$(reg_value UninstallString)" = "\"$win\\desinstalar.exe\"" ] &&
    python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read() and sys.argv[2].encode() not in open(sys.argv[1], "rb").read())' "$programs/Malvora.lnk" "$win\\Malvora.exe"
}
verified() { run "$1/Malvora.exe" --verify; }
empty_drive() { [ -z "$(find "$1" -mindepth 1 -print -quit)" ]; }
# drive VARIABLE LETTER OPTIONS: a tmpfs of its own mounted as drive LETTER: of the prefix, its
# Linux path in VARIABLE; unmounted when the test ends.
drive() {
  local dir
  dir=$(mktemp -d /tmp/malvora-drive.XXXXXX)
  mount -t tmpfs -o "$3" tmpfs "$dir" || { echo "cannot mount a tmpfs ($3)" >&2; rmdir "$dir"; exit 1; }
  at_exit+=("umount '$dir' && rmdir '$dir'")
  ln -s "$dir" "$prefix/dosdevices/$2:"
  printf -v "$1" '%s' "$dir"
}
drive small t size=6m
drive few_files v size=64m,nr_inodes=60
drive page_small u size=16700k

run "$setup" /S; rc=$?
check "install into the default folder (exit $rc)" test "$rc" -eq 0

# A move to a drive too small for the tree: refused before anything is made there (the silent
# setup checks the room as the pages do; seen through inotify on the drive's root, at most 60 s),
# the installed copy stays whole and registered.
python3 -c '
import ctypes, os, select, sys, time
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
libc.inotify_add_watch(fd, sys.argv[1].encode(), 0x100 | 0x80)  # IN_CREATE | IN_MOVED_TO
open(sys.argv[2], "w").close()
made = 0
end = time.time() + 60
while time.time() < end and not os.path.exists(sys.argv[3]):
    if select.select([fd], [], [], 0.2)[0]:
        made += len(os.read(fd, 4096)) and 1
with open(sys.argv[2], "w") as out:
    out.write(str(made))
' "$small" "$tmp/made" "$tmp/watch-done" &
watcher=$!
for i in $(seq 1 50); do [ -e "$tmp/made" ] && break; sleep 0.1; done
run_setup /S '/D=T:\Malvora'; rc=$?
touch "$tmp/watch-done"; wait "$watcher"
check "a move to a 6 MB drive is refused (exit 2, got $rc)" test "$rc" -eq 2
check "...before anything is made there" test "$(cat "$tmp/made")" = 0
check "...leaving nothing there" empty_drive "$small"
check "...and the installed copy whole" same_tree "$default_dir"
check "...and registered, with its uninstaller and link" registered_at "$default_dir"
# A drive with room for the bytes but not for the files: the copy fails on the way.
run_setup /S '/D=V:\Malvora'; rc=$?
check "a move to a drive that fills up on the way fails (exit 2, got $rc)" test "$rc" -eq 2
check "...and removes what it wrote" empty_drive "$few_files"
check "...leaving the installed copy whole" same_tree "$default_dir"
run "$default_dir/Malvora.exe" --verify; rc=$?
check "...and working (--verify exit $rc)" test "$rc" -eq 0
check "...and registered, with its uninstaller and link" registered_at "$default_dir"
# The pages say which file and why.
run_setup '/D=V:\Malvora' & gui=$!
wait_windows "$title" 1
press "$title" Return; press "$title" Return; press "$title" Return
check "the failed copy's box names the file and the system's reason" texts_hold "$title" \
  '^No se pudo copiar el archivo:\\n\\nV:\\Malvora\\.+\\n\\n.+ \(os error 112\)\\n\\nLa copia instalada en la carpeta C:\\.*\\Malvora sigue como estaba\.$'
press "$title" Return; sleep 1; press "$title" Return
wait_pid "$gui"; rc=$?
check "...and the setup ends with exit 2 (got $rc)" test "$rc" -eq 2
check "...removing what it wrote" empty_drive "$few_files"
check "...and leaving the installed copy whole and registered" bash -c "$(declare -f same_tree registered_at reg_value run win_path); stage='$stage' key='$key' programs='$programs' prefix='$prefix' wine='$wine' MALVORA_WINEPREFIX='$prefix'; same_tree '$default_dir' && registered_at '$default_dir'"
# The folder page counts the room the copy needs, not only the files' bytes.
run_setup '/D=U:\Malvora' & gui=$!
wait_windows "$title" 1
press "$title" Return; press "$title" Return; press "$title" Return
check "the folder page refuses a drive of 16,700 KB" texts_hold "$title" '^No hay espacio suficiente en esa unidad: Malvora necesita [0-9]+,[0-9] MB y quedan [0-9]+,[0-9] MB libres'
check "...and stays open with nothing written" bash -c "kill -0 $gui && [ -z \"\$(find '$page_small' -mindepth 1 -print -quit)\" ]"
WINEPREFIX=$prefix "$wineserver" -k; wait "$gui" 2>/dev/null

# A fresh install onto a drive that fills up: nothing stays, no registration.
run "$default_dir/desinstalar.exe" /S; rc=$?
check "uninstall (exit $rc)" test "$rc" -eq 0
wait_uninstalled "$default_dir"
for target in 'T:\Malvora' 'V:\Malvora'; do
  run_setup /S "/D=$target"; rc=$?
  check "a fresh install onto a full drive $target ends with exit 2 (got $rc)" test "$rc" -eq 2
  check "...and leaves nothing installed" bash -c "[ -z \"\$(find '$small' '$few_files' -mindepth 1 -print -quit)\" ] && ! WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' reg query '$key' >/dev/null 2>&1 && [ ! -e '$programs/Malvora.lnk' ]"
done

# desinstalar.exe ends once the uninstall is done: a setup started right after it lays down a
# whole tree that stays whole.
run "$setup" /S
for trial in 1 2 3; do
  run "$default_dir/desinstalar.exe" /S; un=$?
  run "$setup" /S; rc=$?
  WINEPREFIX=$prefix timeout 60 "$wineserver" -w
  check "trial $trial: uninstall (exit $un) then at once a setup (exit $rc): a whole, working, registered copy" \
    bash -c "[ $un -eq 0 ] && [ $rc -eq 0 ] && $(declare -f same_tree); stage='$stage'; same_tree '$default_dir' && WINEPREFIX='$prefix' WINEDEBUG=-all '$wine' '$default_dir/Malvora.exe' --verify"
done

# The uninstaller and a setup never run at once: an uninstall while a setup's pages are open is
# refused with exit 4, and removes nothing.
run "$setup" & gui=$!
wait_windows "$title" 1
run "$default_dir/desinstalar.exe" /S; rc=$?
check "an uninstall while a setup runs is refused (exit 4, got $rc)" test "$rc" -eq 4
check "...and removes nothing" same_tree "$default_dir"
WINEPREFIX=$prefix "$wineserver" -k; wait "$gui" 2>/dev/null

# The engine running without its launcher: the uninstall finds its files in use when it acts.
stay=$tmp/stay
rm -f "$stay"
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/chromium/MalvoraWeb.exe" & engine=$!
sleep 2
run "$default_dir/desinstalar.exe" /S /BORRARDATOS; rc=$?
check "an uninstall while the engine runs alone ends with exit 3 (got $rc)" test "$rc" -eq 3
check "...and removes nothing" same_tree "$default_dir"
check "...and stays registered" registered_at "$default_dir"
touch "$stay"; wait "$engine"
# Malvora started after the uninstaller's first page: found when the uninstall acts; cancelling
# its box removes nothing, and never the user's data, even with the data box ticked.
run "$default_dir/Malvora.exe"; mkdir -p "$profile"; echo guardado >"$profile/marca.txt"
rm -f "$stay"
run "$default_dir/desinstalar.exe" & un=$!
wait_windows "$untitle" 1
MALVORA_FAKE_STAY="Z:${stay//\//\\}" run "$default_dir/Malvora.exe" & launcher=$!
for i in $(seq 1 60); do [ -f "$profile/ventana" ] && break; sleep 0.5; done
press "$untitle" Return      # confirmation
press "$untitle" space       # tick "Borrar también mis cuentas y preferencias"
press "$untitle" Return
check "Malvora started during the uninstall is found when it acts" texts_hold "$untitle" '^Malvora está abierto\. Cerralo y volvé a intentarlo\.$'
press "$untitle" Escape
wait_pid "$un"; rc=$?
check "...and cancelling ends with exit 3 (got $rc)" test "$rc" -eq 3
check "...with nothing removed" same_tree "$default_dir"
check "...still registered" registered_at "$default_dir"
check "...and the user's data kept" test -f "$profile/marca.txt"
touch "$stay"; wait "$launcher"

echo "working_copy: $failures failed"
[ "$failures" -eq 0 ]
