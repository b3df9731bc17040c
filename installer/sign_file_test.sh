#!/usr/bin/env bash
# Checks installer/sign-file.sh on a copy of a Windows program:
#   - a signature states the signing time it is given, and one certificate signs one program
#     to the same bytes twice;
#   - with a time-stamp server, osslsigncode asks that server (RFC 3161, over HTTP) and the
#     signature carries its time stamp, which verifies against the authority's own CA. The
#     server is local (installer/time_stamp_authority.py, on 127.0.0.1); one that cannot be
#     reached fails the signing;
#   - time stamps that osslsigncode takes but that do not verify (checked against another
#     authority's CA, a replay of the server's first token, a valid token for another digest),
#     a server that answers HTTP 500 or garbage, and one that takes the request and never
#     answers (within the signing's time bound): each fails the signing, names the program, and
#     leaves the file as it was, with no temporary file beside it.
#   sign_file_test.sh SOURCE_DIR PROGRAM.exe
# MALVORA_OSSLSIGNCODE names the osslsigncode to run, as the build gives it.
set -uo pipefail
source=$1 program=$2
osslsigncode=${MALVORA_OSSLSIGNCODE:?sign_file_test.sh: MALVORA_OSSLSIGNCODE names no osslsigncode}
sign=$source/installer/sign-file.sh
scratch=$(mktemp -d)
servers=()
cleanup() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$scratch"; }
trap cleanup EXIT
failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Firma de prueba" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >/dev/null 2>&1

# The time of a signature as osslsigncode verify reports it.
signing_time() {
  "$osslsigncode" verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1 | sed -n 's/^[[:space:]]*Signing time: //p' | head -n 1
}
time=1700000000
cp "$program" "$scratch/one.exe"
cp "$program" "$scratch/two.exe"
"$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$scratch/one.exe"
sleep 1   # a signing time taken from the clock would differ now
"$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$scratch/two.exe"
got=$(signing_time "$scratch/one.exe")
[ "$got" = "Nov 14 22:13:20 2023 GMT" ] && pass "the signature states the given signing time" ||
  fail "signing time '$got', not Nov 14 22:13:20 2023 GMT"
cmp -s "$scratch/one.exe" "$scratch/two.exe" && pass "two signings give the same bytes" ||
  fail "two signings of one program differ"
"$osslsigncode" verify -CAfile "$scratch/cert.pem" -in "$scratch/one.exe" 2>&1 | grep 'Timestamp is not available' >/dev/null &&
  pass "without a server the signature carries no time stamp" || fail "a time stamp without a server"

# start_authority DIR ANSWERS [THEN]: a local time-stamp server; its address goes to $authority.
start_authority() {
  authority=
  mkdir -p "$1"
  python3 "$source/installer/time_stamp_authority.py" "$1" "$2" "${3:-gone}" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 1 100); do [ -f "$1/port" ] && break; sleep 0.1; done
  [ -f "$1/port" ] && authority="http://127.0.0.1:$(cat "$1/port")/"
}

start_authority "$scratch/tsa" 5
if [ -z "$authority" ]; then
  fail "the local time-stamp authority did not start"
else
  cp "$program" "$scratch/stamped.exe"
  "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$authority" "$scratch/tsa/tsa-ca.pem" "$scratch/stamped.exe" ||
    fail "signing with the time-stamp server failed"
  grep -x 'application/timestamp-query' "$scratch/tsa/requests.log" >/dev/null 2>&1 &&
    pass "signing asked the time-stamp server (RFC 3161 request)" || fail "the time-stamp server got no RFC 3161 request"
  verified=$("$osslsigncode" verify -CAfile "$scratch/cert.pem" -TSA-CAfile "$scratch/tsa/tsa-ca.pem" \
    -in "$scratch/stamped.exe" 2>&1)
  grep '^Timestamp Server Signature verification: ok' >/dev/null <<<"$verified" &&
    ! grep -i -E 'mismatch|failed' >/dev/null <<<"$verified" &&
    pass "the signature carries the server's time stamp, which verifies against its CA" ||
    fail "the signature carries no time stamp that verifies: $verified"
  grep '^Signature verification: ok' >/dev/null <<<"$verified" && pass "the time-stamped signature verifies" ||
    fail "the time-stamped signature does not verify: $verified"
fi

# check_refused WHAT FILE ERRORS SAYS: the signing of FILE failed (checked by the caller), its
# message (in ERRORS) names FILE and says SAYS, and FILE is as it was, with no temporary file.
check_refused() {
  if ! grep -F -- "$4" "$3" >/dev/null || ! grep -F "$(basename "$2")" "$3" >/dev/null; then
    fail "$1: the message does not name $(basename "$2") ($4): $(cat "$3")"
  else
    pass "$1: the signing fails, naming the program"
  fi
  cmp -s "$program" "$2" && [ ! -e "$2.signing" ] &&
    pass "$1: the program is left as it was" || fail "$1: the program was changed or a temporary file is left"
}

# A good time stamp checked against another authority's CA, which issued nothing here.
start_authority "$scratch/tsa-otra" 0 gone
start_authority "$scratch/tsa-good" 1
cp "$program" "$scratch/other-ca.exe"
if "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$authority" "$scratch/tsa-otra/tsa-ca.pem" "$scratch/other-ca.exe" 2>"$scratch/other-ca.err"; then
  fail "a time stamp checked against another authority's CA: the signing succeeded"
else
  check_refused "a time stamp checked against another authority's CA" "$scratch/other-ca.exe" "$scratch/other-ca.err" \
    "Timestamp Server Signature verification: failed"
fi

# Servers whose first answer is good and whose second is not: the second program's signing fails.
# The first is signed with another signing time, so that its signature, and the digest its time
# stamp is for, differ from the second's.
# the server's behaviour after one answer|what the message says
while IFS='|' read -r then says; do
  start_authority "$scratch/tsa-$then" 1 "$then" || { fail "the time-stamp server did not start ($then)"; continue; }
  ca=$scratch/tsa-$then/tsa-ca.pem
  cp "$program" "$scratch/first-$then.exe"
  cp "$program" "$scratch/second-$then.exe"
  what="a server that answers once, then $then"
  MALVORA_SIGNING_TIMEOUT=3 "$sign" "$scratch/cert.pem" "$scratch/key.pem" $((time - 60)) "$authority" "$ca" "$scratch/first-$then.exe" 2>"$scratch/first-$then.err" ||
    fail "$what: the first signing, answered well, failed: $(cat "$scratch/first-$then.err")"
  start=$SECONDS
  if MALVORA_SIGNING_TIMEOUT=3 "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "$authority" "$ca" "$scratch/second-$then.exe" 2>"$scratch/$then.err"; then
    fail "$what: the second signing succeeded"
  elif [ $((SECONDS - start)) -gt 15 ]; then
    fail "$what: the failing signing took $((SECONDS - start)) s, past its bound of 3 s"
  else
    check_refused "$what" "$scratch/second-$then.exe" "$scratch/$then.err" "$says"
  fi
done <<'CASES'
replay|mismatch
other|mismatch
error|could not sign
garbage|could not sign
silent|osslsigncode did not finish signing
CASES

# A release whose server cannot be reached is not made without its time stamps.
cp "$program" "$scratch/unreached.exe"
if "$sign" "$scratch/cert.pem" "$scratch/key.pem" "$time" "http://127.0.0.1:9/" "$scratch/unreached.exe" 2>/dev/null; then
  fail "signing succeeded with an unreachable time-stamp server"
else
  pass "an unreachable time-stamp server fails the signing"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
