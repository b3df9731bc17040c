#!/usr/bin/env bash
# The kill harness of the setup program under Wine: each trial starts a silent install, upgrade
# or move, kills every process of the prefix at a random moment of it (the wineserver's kill,
# TerminateProcess for each), then looks at what is left, runs the same setup again and checks
# the copy with --verify. After a kill, a registration always names a folder whose two
# uninstaller programs are whole, and the user's profile is as it was; after the rerun the copy
# is whole, registered where the setup was asked to put it, and verifies. Prints the counts of
# what the kills left; exits 1 on the first trial that breaks a rule.
#   tests/crash_setup/crash_setup.sh BUILD_DIR SOURCE_DIR [TRIALS] [SEED]   (30 trials unless told)
set -uo pipefail
trials=${3:-30}
RANDOM=${4:-$$}
. "$2/installer/setup_test_env.sh" "$1" "$2" wineprefix-crash-setup
uninstallers=$build/installer/generated/desinstalar.exe
fail() { echo "crash_setup: trial $trial ($scenario, killed after ${delay} ms): $*" >&2; exit 1; }
kill_all() { WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null; WINEPREFIX=$prefix timeout 30 "$wineserver" -w 2>/dev/null; }
other_win='C:\Otra carpeta\Malvora'
other=$prefix/drive_c/Otra\ carpeta/Malvora

# The user's profile, which no setup touches.
mkdir -p "$profile"
echo guardado >"$profile/marca.txt"
profile_digest() { (cd "$profile" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | sha256sum; }
profile_before=$(profile_digest)

remove_everything() {
  run reg delete "$key" /f >/dev/null 2>&1
  run reg delete 'HKCU\Software\Malvora' /f >/dev/null 2>&1
  rm -rf "$default_dir" "$prefix/drive_c/Otra carpeta" "$programs/Malvora.lnk"
}
# The state a scenario starts from, and the setup's arguments.
prepare() {
  remove_everything
  case $scenario in
    install) target=$default_dir args=(/S) ;;
    upgrade) run "$setup" /S; target=$default_dir args=(/S) ;;
    move) run "$setup" /S; target=$other args=(/S "/D=$other_win") ;;
  esac
}
start_setup() {
  if [ ${#args[@]} -eq 1 ]; then run "$setup" /S; else run_setup /S "\"${args[1]}\""; fi
}
# After a kill: a registration names a folder whose uninstallers are whole; the profile stands.
check_after_kill() {
  local at
  at=$(reg_value InstallLocation)
  if [ -n "$at" ]; then
    at=$(unix_path "$at")
    cmp -s "$uninstallers" "$at/desinstalar.exe" || fail "registered at $at, whose desinstalar.exe is missing or cut short"
    [ -s "$at/desinstalar.dat" ] || fail "registered at $at, whose desinstalar.dat is missing or empty"
    if run "$at/Malvora.exe" --verify; then whole=$((whole + 1)); else registered_broken=$((registered_broken + 1)); fi
  else
    unregistered=$((unregistered + 1))
  fi
  [ "$(profile_digest)" = "$profile_before" ] || fail "the profile changed"
}

# How long each scenario's setup takes here: the kills are spread over that time.
declare -A took
for scenario in install upgrade move; do
  prepare
  start=$(date +%s%N)
  start_setup >/dev/null 2>&1
  took[$scenario]=$(( ($(date +%s%N) - start) / 1000000 ))
done
echo "crash_setup: a whole setup takes ${took[install]} ms (install), ${took[upgrade]} ms (upgrade), ${took[move]} ms (move)"

whole=0 registered_broken=0 unregistered=0 rerun_ok=0
for trial in $(seq 1 "$trials"); do
  scenarios=(install upgrade move)
  scenario=${scenarios[$((RANDOM % 3))]}
  prepare
  delay=$(( (RANDOM * 32768 + RANDOM) % (took[$scenario] + 1) ))
  start_setup >/dev/null 2>&1 &
  setup_pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill_all
  wait "$setup_pid" 2>/dev/null
  check_after_kill
  start_setup >/dev/null 2>&1; rc=$?
  WINEPREFIX=$prefix timeout 60 "$wineserver" -w
  [ "$rc" -eq 0 ] || fail "the setup run again ended with exit $rc"
  [ "$(reg_value InstallLocation)" = "$(win_path "$target")" ] || fail "after the rerun the copy is registered at '$(reg_value InstallLocation)'"
  same_tree "$target" || fail "after the rerun $target does not hold the tree"
  cmp -s "$uninstallers" "$target/desinstalar.exe" || fail "after the rerun desinstalar.exe is not whole"
  run "$target/Malvora.exe" --verify || fail "after the rerun --verify fails"
  [ "$(profile_digest)" = "$profile_before" ] || fail "the profile changed"
  rerun_ok=$((rerun_ok + 1))
done
echo "crash_setup: $trials trials: after the kill $whole whole registered copies, $registered_broken registered copies that the rerun made whole, $unregistered with no registration yet; $rerun_ok reruns left a whole, registered, verified copy"
