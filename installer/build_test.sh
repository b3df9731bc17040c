#!/usr/bin/env bash
# Makes the setup program of this build with installer/build.sh in scratch folders and checks
# that it never hands over an unsigned program:
#   - from a folder whose name holds a space and letters outside ASCII, with a certificate
#     whose path holds a space, and a time-stamp server: the build succeeds and the setup
#     program, desinstalar.exe and desinstalar.dat are signed and time-stamped;
#   - a time-stamp server that answers the first N requests and is then gone: the build fails
#     and names the program whose signature failed (Malvora.exe is signed first, then
#     desinstalar.exe, desinstalar.dat and the setup program).
#   build_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1 source=$2 version=$3
scratch=$(mktemp -d)
servers=()
cleanup() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$scratch"; }
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

# make_certificate CERT KEY
make_certificate() {
  mkdir -p "$(dirname "$1")"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Firma de prueba" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$2" -out "$1" >/dev/null 2>&1
}
make_certificate "$scratch/firma.pem" "$scratch/firma-clave.pem"
make_certificate "$scratch/mi firma/certificado de prueba.pem" "$scratch/mi firma/certificado de prueba-clave.pem"

# start_authority DIR ANSWERS: a local time-stamp server; prints its address.
start_authority() {
  mkdir -p "$1"
  python3 "$source/installer/time_stamp_authority.py" "$1" "$2" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 1 100); do [ -f "$1/port" ] && break; sleep 0.1; done
  [ -f "$1/port" ] && echo "http://127.0.0.1:$(cat "$1/port")/"
}
# make_setup FOLDER URL [CERT KEY]: build.sh with its output in FOLDER; its messages in FOLDER.log.
make_setup() {
  mkdir -p "$1"
  timeout 300 "$source/installer/build.sh" "$build" "$source" "$version" "${3:-$scratch/firma.pem}" \
    "${4:-$scratch/firma-clave.pem}" 1700000000 "$1/Malvora-$version-setup.exe" "$2" </dev/null >"$1.log" 2>&1
}

url=$(start_authority "$scratch/tsa" 100) || fail "the time-stamp server did not start"
# what the case shows|the output's folder|the certificate's name in $scratch
while IFS='|' read -r what folder name; do
  folder=$scratch/$folder
  if make_setup "$folder" "$url" "$scratch/$name.pem" "$scratch/$name-clave.pem"; then
    pass "$what: the build succeeds"
  else
    fail "$what: the build failed: $(tail -n 5 "$folder.log")"; continue
  fi
  for program in "$folder/Malvora-$version-setup.exe" "$folder/installer/generated/desinstalar.exe" \
                 "$folder/installer/signed/desinstalar.dat"; do
    report=$(osslsigncode verify -CAfile "$scratch/$name.pem" -TSA-CAfile "$scratch/tsa/tsa-cert.pem" -in "$program" 2>&1)
    # osslsigncode 2.9 says "Timestamp time: ...", Debian 12's own 2.5 "The signature is timestamped: ...".
    if grep -q '^Signature verification: ok' <<<"$report" &&
       grep -q -E 'Timestamp time:|The signature is timestamped:' <<<"$report"; then
      pass "$what: $(basename "$program") is signed and time-stamped"
    else
      fail "$what: $(basename "$program") is not signed and time-stamped: $report"
    fi
  done
done <<'CASES'
a folder with a space and letters outside ASCII|josé y Ñandú/salida|firma
a certificate whose path holds spaces|salida|mi firma/certificado de prueba
CASES

# answered:the program whose signature then fails
for entry in 1:desinstalar.exe 2:desinstalar.dat 3:Malvora-$version-setup.exe; do
  answered=${entry%%:*} program=${entry#*:}
  folder="$scratch/corte-$answered"
  url=$(start_authority "$scratch/tsa-$answered" "$answered") || { fail "the time-stamp server did not start"; continue; }
  if make_setup "$folder" "$url"; then
    fail "the build succeeded with a time-stamp server gone after $answered answers"
  elif grep -F "signing $program failed" "$folder.log" >/dev/null; then
    pass "a server gone after $answered answers fails the build at $program"
  else
    fail "a server gone after $answered answers fails the build without naming $program: $(tail -n 5 "$folder.log")"
  fi
done

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
