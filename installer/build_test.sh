#!/usr/bin/env bash
# Makes the setup program of this build with installer/build.sh in scratch folders and checks
# that it never hands over an unsigned program, nor leaves one under an output's name:
#   - from a folder whose name holds a space and letters outside ASCII, with a certificate
#     whose path holds a space, and a time-stamp server: the build succeeds and the setup
#     program, desinstalar.exe and desinstalar.dat are signed and time-stamped, the time stamps
#     verifying against the authority's own CA;
#   - time-stamp servers that fail after N good answers (gone, HTTP 500, garbage, a replay of
#     their first token, a valid token for another digest, silence): the build fails, names the
#     program whose signature failed (Malvora.exe is signed first, then desinstalar.exe,
#     desinstalar.dat and the setup program), and leaves no output (the setup program,
#     installer/stage, generated, signed) and nothing it made: no work folder, no temporary
#     uninstaller of makensis's in the temporary folder;
#   - a full disk while makensis writes the setup program;
#   - a SIGKILL during the last signature, of osslsigncode alone and of the whole build, and of
#     the whole build during desinstalar.dat's; a build in the same folder afterwards succeeds
#     and clears what the killed one left.
#   build_test.sh BUILD_DIR SOURCE_DIR VERSION
# The programs build.sh runs come from the environment (MALVORA_MAKENSIS, ...), as the build
# gives them.
set -uo pipefail
build=$1 source=$2 version=$3
# Not under /tmp: the builds below get a /tmp of their own.
scratch=$(mktemp -d "$build/build-test.XXXXXX")
servers=()
cleanup() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"; }
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
verify=${MALVORA_OSSLSIGNCODE:?build_test.sh: MALVORA_OSSLSIGNCODE names no osslsigncode}

# make_certificate CERT KEY
make_certificate() {
  mkdir -p "$(dirname "$1")"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Firma de prueba" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$2" -out "$1" >/dev/null 2>&1
}
make_certificate "$scratch/firma.pem" "$scratch/firma-clave.pem"
make_certificate "$scratch/mi firma/certificado de prueba.pem" "$scratch/mi firma/certificado de prueba-clave.pem"

# start_authority DIR ANSWERS [THEN]: a local time-stamp server (installer/time_stamp_authority.py)
# whose address goes to $authority (not in a subshell: the cleanup ends every server).
start_authority() {
  authority=
  mkdir -p "$1"
  python3 "$source/installer/time_stamp_authority.py" "$1" "$2" "${3:-gone}" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 1 100); do [ -f "$1/port" ] && break; sleep 0.1; done
  [ -f "$1/port" ] && authority="http://127.0.0.1:$(cat "$1/port")/"
}
# Where a mount namespace can be had, each build runs with a /tmp of its own, FOLDER.slash-tmp
# (makensis puts its temporary uninstaller in /tmp whatever TMPDIR says), so that what it leaves
# there is known, and a later build in the same folder sees what an earlier one left.
private_tmp=0
case $source/:$build/ in
  /tmp/*|*:/tmp/*) echo "skip the check of /tmp: the sources or the build lie in /tmp" ;;
  *) if unshare -m --propagation private true 2>/dev/null; then private_tmp=1; else echo "skip the check of /tmp: no mount namespace here"; fi ;;
esac
# with_own_tmp FOLDER COMMAND...: COMMAND with FOLDER.slash-tmp as its /tmp.
with_own_tmp() {
  mkdir -p "$1.slash-tmp"
  if [ "$private_tmp" = 1 ]; then
    unshare -m --propagation private bash -c 'mount --bind "$1.slash-tmp" /tmp || exit 99; shift; exec "$@"' bash "$@"
  else
    shift; "$@"
  fi
}
# make_setup FOLDER URL CA [CERT KEY]: build.sh with its output in FOLDER and a temporary folder
# of its own (FOLDER.tmp); its messages in FOLDER.log.
make_setup() {
  mkdir -p "$1" "$1.tmp"
  TMPDIR=$1.tmp with_own_tmp "$1" timeout -k 5 300 "$source/installer/build.sh" "$build" "$source" "$version" \
    "${4:-$scratch/firma.pem}" "${5:-$scratch/firma-clave.pem}" 1700000000 "$1/Malvora-$version-setup.exe" "$2" "$3" \
    </dev/null >"$1.log" 2>&1
}
# outputs FOLDER: the outputs' names that stand in FOLDER.
outputs() {
  local what
  for what in "Malvora-$version-setup.exe" installer/stage installer/generated installer/signed; do
    [ ! -e "$1/$what" ] || printf '%s ' "$what"
  done
}
# work_left FOLDER: what the build's work left in FOLDER: its work folder, a file being signed,
# anything in its temporary folder (makensis's temporary uninstaller goes there unless told).
work_left() {
  [ ! -e "$1/installer/making" ] || printf 'installer/making '
  find "$1" -name '*.signing' -printf '%P ' 2>/dev/null
  find "$1.tmp" -mindepth 1 -printf 'temporary folder: %P ' 2>/dev/null
  find "$1.slash-tmp" -mindepth 1 -printf '/tmp: %P ' 2>/dev/null
}
# left_behind FOLDER: what a failed build left in FOLDER.
left_behind() { outputs "$1"; work_left "$1"; }
# stamped PROGRAM CERT CA: the program's signature verifies, and so does its time stamp, against
# the authority's own CA (osslsigncode's own report, every line read: it ends with "Succeeded"
# even when a time stamp's digest does not match).
stamped() {
  local report
  report=$("$verify" verify -CAfile "$2" -TSA-CAfile "$3" -in "$1" 2>&1)
  grep -q '^Signature verification: ok' <<<"$report" &&
    grep -q '^Timestamp Server Signature verification: ok' <<<"$report" &&
    ! grep -q -i -E 'mismatch|failed' <<<"$report"
}

start_authority "$scratch/tsa" 100 || fail "the time-stamp server did not start"
url=$authority
# what the case shows|the output's folder|the certificate's name in $scratch
while IFS='|' read -r what folder name; do
  folder=$scratch/$folder
  if make_setup "$folder" "$url" "$scratch/tsa/tsa-ca.pem" "$scratch/$name.pem" "$scratch/$name-clave.pem"; then
    pass "$what: the build succeeds"
  else
    fail "$what: the build failed: $(tail -n 5 "$folder.log")"; continue
  fi
  for program in "$folder/Malvora-$version-setup.exe" "$folder/installer/stage/Malvora.exe" \
                 "$folder/installer/generated/desinstalar.exe" "$folder/installer/signed/desinstalar.dat"; do
    if stamped "$program" "$scratch/$name.pem" "$scratch/tsa/tsa-ca.pem"; then
      pass "$what: $(basename "$program") is signed and time-stamped"
    else
      fail "$what: $(basename "$program") is not signed and time-stamped: $("$verify" verify -CAfile "$scratch/$name.pem" -TSA-CAfile "$scratch/tsa/tsa-ca.pem" -in "$program" 2>&1)"
    fi
  done
  left=$(work_left "$folder")
  [ -z "$left" ] && pass "$what: nothing of the build's work is left" || fail "$what: the build left $left"
done <<'CASES'
a folder with a space and letters outside ASCII|josé y Ñandú/salida|firma
a certificate whose path holds spaces|salida|mi firma/certificado de prueba
CASES

# The programs build.sh runs are those it is given, not whatever PATH holds: here PATH's first
# makensis, osslsigncode, windres and ld fail loudly.
mkdir -p "$scratch/otras-herramientas"
for tool in makensis osslsigncode x86_64-w64-mingw32-windres x86_64-w64-mingw32-ld cmake; do
  printf '#!/bin/sh\necho "the %s on PATH ran" >&2\nexit 1\n' "$tool" >"$scratch/otras-herramientas/$tool"
  chmod +x "$scratch/otras-herramientas/$tool"
done
if PATH=$scratch/otras-herramientas:$PATH make_setup "$scratch/con-path" "$url" "$scratch/tsa/tsa-ca.pem" &&
   ! grep -F "on PATH ran" "$scratch/con-path.log" >/dev/null; then
  pass "the build runs the programs it is given, not those first on PATH"
else
  fail "the build ran a program from PATH: $(grep -F "on PATH ran" "$scratch/con-path.log" | head -n 3)"
fi

# A build whose time stamps verify against another authority's CA fails: the CA is used.
start_authority "$scratch/tsa-otra" 0 gone
if make_setup "$scratch/otra-autoridad" "$url" "$scratch/tsa-otra/tsa-ca.pem"; then
  fail "the build succeeded with time stamps checked against a CA that does not issue them"
elif grep -F "signing Malvora.exe failed" "$scratch/otra-autoridad.log" >/dev/null; then
  pass "time stamps checked against another authority's CA fail the build at Malvora.exe"
else
  fail "time stamps checked against another authority's CA fail the build without naming Malvora.exe: $(tail -n 5 "$scratch/otra-autoridad.log")"
fi

# Servers that answer N requests well and then fail. Each fails the build, names the program,
# and leaves nothing behind.
# good answers|then|the program whose signature fails|what the message says besides
while IFS='|' read -r answered then program says; do
  folder="$scratch/corte-$then-$answered"
  start_authority "$scratch/tsa-$then-$answered" "$answered" "$then" ||
    { fail "the time-stamp server did not start ($then)"; continue; }
  case_url=$authority
  what="a time-stamp server that answers $answered request(s), then $then,"
  [ "$then" = silent ] && export MALVORA_SIGNING_TIMEOUT=5
  make_setup "$folder" "$case_url" "$scratch/tsa-$then-$answered/tsa-ca.pem"; rc=$?
  unset MALVORA_SIGNING_TIMEOUT
  if [ "$rc" = 0 ]; then
    fail "$what lets the build succeed"
  elif [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    fail "$what hangs the build"
  elif ! grep -F "signing $program failed" "$folder.log" >/dev/null || ! grep -F -- "$says" "$folder.log" >/dev/null; then
    fail "$what fails the build without naming $program ($says): $(tail -n 5 "$folder.log")"
  else
    pass "$what fails the build at $program"
  fi
  left=$(left_behind "$folder")
  [ -z "$left" ] && pass "$what leaves nothing behind" || fail "$what leaves $left"
done <<CASES
1|gone|desinstalar.exe|could not sign desinstalar.exe
2|gone|desinstalar.dat|could not sign
3|gone|Malvora-$version-setup.exe|could not sign
3|error|Malvora-$version-setup.exe|could not sign
3|garbage|Malvora-$version-setup.exe|could not sign
1|replay|desinstalar.exe|mismatch
2|replay|desinstalar.dat|mismatch
3|other|Malvora-$version-setup.exe|mismatch
3|silent|Malvora-$version-setup.exe|osslsigncode did not finish signing
CASES

# A full disk while makensis writes the setup program: a file system of its own, with room for
# the work and half of the setup program (the sizes of the first build's).
first=$scratch/salida
need=$(du -sb "$first/installer/stage" "$first/installer/generated" "$first/installer/signed" | awk '{ n += $1 } END { print n }')
setup_size=$(stat -c %s "$first/Malvora-$version-setup.exe" 2>/dev/null || echo 0)
full=$scratch/lleno
mkdir -p "$full"
if [ "$need" -gt 0 ] && [ "$setup_size" -gt 0 ] && unshare -m --propagation private true 2>/dev/null; then
  size=$(( (need + need / 10 + setup_size / 2) / 4096 * 4096 ))
  export -f make_setup with_own_tmp
  export source build version scratch private_tmp
  # The output's folder is the small file system; the build's messages and temporary folder lie
  # beside it, outside.
  mkdir -p "$full/salida"
  unshare -m --propagation private bash -c '
    mount -t tmpfs -o size='"$size"' tmpfs "$1/salida" || exit 99
    make_setup "$1/salida" "$2" "$3"; rc=$?
    find "$1" -printf "%P\n" >"$1.listing"
    exit $rc' bash "$full" "$url" "$scratch/tsa/tsa-ca.pem"
  rc=$?
  if [ "$rc" = 99 ]; then
    echo "skip a full disk: no tmpfs can be mounted here"
  elif [ "$rc" = 0 ]; then
    fail "the build succeeded on a full disk (room for $size bytes)"
  else
    grep -q -i -E "no space left|can't write" "$full/salida.log" && pass "a full disk fails the build" ||
      fail "the build on a full disk failed, but not for the full disk: $(tail -n 3 "$full/salida.log")"
    left=$(grep -x -E "salida/(Malvora-$version-setup\.exe|installer/(stage|generated|signed|making))|salida\.tmp/.+|.*\.signing" "$full.listing" | tr '\n' ' ')
    left+=$(find "$full/salida.slash-tmp" -mindepth 1 -printf '/tmp: %P ' 2>/dev/null)
    [ -z "$left" ] && pass "a full disk leaves nothing behind" || fail "a full disk leaves $left"
  fi
else
  echo "skip a full disk: no mount namespace here, or no first build to size it by"
fi

# A SIGKILL during a signature: the server answers N-1 requests and keeps the Nth.
# kill_during_signature FOLDER WHOM N: WHOM is osslsigncode or build; build.sh's exit code goes
# to $killed.
kill_during_signature() {
  local folder=$1 whom=$2 nth=$3 tsa=$scratch/tsa-kill-$2-$3 pid victim kill_url
  killed="no server"
  start_authority "$tsa" $((nth - 1)) silent || return
  kill_url=$authority
  mkdir -p "$folder" "$folder.tmp"
  export -f with_own_tmp
  export private_tmp
  TMPDIR=$folder.tmp setsid bash -c 'with_own_tmp "$@"' bash "$folder" "$source/installer/build.sh" "$build" "$source" \
    "$version" "$scratch/firma.pem" "$scratch/firma-clave.pem" 1700000000 "$folder/Malvora-$version-setup.exe" \
    "$kill_url" "$tsa/tsa-ca.pem" </dev/null >"$folder.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    [ -f "$tsa/requests.log" ] && [ "$(wc -l <"$tsa/requests.log")" -ge "$nth" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # The build is a session of its own (setsid); timeout puts osslsigncode in a group of its own.
  session() { ps -e -o pid=,sid=,comm= | awk -v s="$pid" '$2 == s { print $1, $3 }'; }
  victim=$(session | awk '$2 == "osslsigncode" { print $1; exit }')
  if [ -z "$victim" ]; then
    session | while read -r p _; do kill -KILL "$p" 2>/dev/null; done
    wait "$pid"; killed="no signing in progress"; return
  fi
  if [ "$whom" = build ]; then
    session | while read -r p _; do kill -KILL "$p" 2>/dev/null; done
  else
    kill -KILL "$victim"
  fi
  wait "$pid" 2>/dev/null; killed=$?
  # Every process of the build is gone before anything is looked at.
  for _ in $(seq 1 50); do [ -n "$(session)" ] || break; sleep 0.1; done
}

# osslsigncode killed during the last signature (the setup program's, the fourth).
folder=$scratch/muerto-firma
kill_during_signature "$folder" osslsigncode 4; rc=$killed
if [ "$rc" = 0 ] || ! [ "$rc" -eq "$rc" ] 2>/dev/null; then
  fail "a SIGKILL of osslsigncode during the last signature: the build ended with '$rc'"
else
  grep -F "signing Malvora-$version-setup.exe failed" "$folder.log" >/dev/null &&
    pass "a SIGKILL of osslsigncode during the last signature fails the build at the setup program" ||
    fail "a SIGKILL of osslsigncode during the last signature fails the build without naming the setup program: $(tail -n 3 "$folder.log")"
  left=$(left_behind "$folder")
  [ -z "$left" ] && pass "a SIGKILL of osslsigncode leaves nothing behind" || fail "a SIGKILL of osslsigncode leaves $left"
fi

# The whole build killed during the last signature, and during desinstalar.dat's (the third,
# while makensis's temporary uninstaller is in /tmp): nothing under an output's name, and the
# next build in that folder clears what the killed one left.
for nth in 4 3; do
  folder=$scratch/muerto-todo-$nth
  what="a SIGKILL of the whole build during signature $nth"
  kill_during_signature "$folder" build "$nth"; rc=$killed
  if [ "$rc" = 0 ] || ! [ "$rc" -eq "$rc" ] 2>/dev/null; then
    fail "$what: the build ended with '$rc'"; continue
  fi
  # Nothing can clean up after a SIGKILL: what is left must not bear an output's name.
  named=$(outputs "$folder")
  [ -z "$named" ] && pass "$what leaves no output under its name" || fail "$what leaves $named"
  rm -rf "$folder.tmp"
  stale=$(find "$folder.slash-tmp" -name 'makensis*' | wc -l)
  if [ "$private_tmp" = 1 ] && [ "$nth" = 3 ] && [ "$stale" = 0 ]; then
    fail "$what left no temporary uninstaller of makensis's in /tmp: the case shows nothing"
  fi
  if make_setup "$folder" "$url" "$scratch/tsa/tsa-ca.pem"; then
    left=$(work_left "$folder")
    [ -z "$left" ] && pass "$what: the next build in that folder succeeds and clears what the killed one left ($stale temporary file(s) of makensis's in /tmp)" ||
      fail "$what: the next build in that folder leaves $left"
  else
    fail "$what: the next build in that folder failed: $(tail -n 20 "$folder.log")"
  fi
done

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
