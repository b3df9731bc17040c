#!/usr/bin/env bash
# Checks the Authenticode signature of a Windows program as osslsigncode verify reports it:
#   check-signature.sh CERT.pem FILE [TIME_STAMP_CA.pem]
# The signature must verify against CERT (trusted beside the system's roots, so that a
# development certificate verifies too). With TIME_STAMP_CA, the signature must also carry a
# time stamp whose server signature verifies against that authority's CA and whose digest is
# this signature's. osslsigncode ends with "Succeeded" and exit 0 even when a time stamp's digest
# does not match ("Hash value mismatch") or the server's signature does not verify, so every
# line is read: one that says "mismatch" or "failed" fails the check. On failure it prints why
# to standard error and exits 1.
# MALVORA_OSSLSIGNCODE is the osslsigncode to run (the one configure found); every run is
# bounded by MALVORA_SIGNING_TIMEOUT seconds (default 120).
set -uo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: check-signature.sh CERT FILE [TIME_STAMP_CA]" >&2
  exit 2
fi
cert=$1 file=$2 stamp_ca=${3:-}
tool=${MALVORA_OSSLSIGNCODE:?check-signature.sh: MALVORA_OSSLSIGNCODE names no osslsigncode}
bound=${MALVORA_SIGNING_TIMEOUT:-120}
name=$(basename "$file")
trusted=$(mktemp)
trap 'rm -f "$trusted"' EXIT
cat "$cert" >"$trusted"
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$trusted"

[ -f "$file" ] || { echo "check-signature.sh: $name is missing ($file)" >&2; exit 1; }
stamp=()
[ -z "$stamp_ca" ] || stamp=(-TSA-CAfile "$stamp_ca")
report=$(timeout -k 5 "$bound" "$tool" verify -CAfile "$trusted" "${stamp[@]}" -in "$file" 2>&1)
rc=$?
if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
  echo "check-signature.sh: $tool did not finish verifying $name within $bound s" >&2
  exit 1
fi
why=
if ! grep -q '^Signature verification: ok' <<<"$report"; then
  why=$(grep -m1 -i -E 'error|no signature|failed' <<<"$report" || echo "no \"Signature verification: ok\"")
elif grep -q -i -E 'mismatch|failed' <<<"$report"; then
  why=$(grep -i -E 'mismatch|failed' <<<"$report" | tr '\n' ' ')
elif [ -n "$stamp_ca" ] && ! grep -q '^Timestamp Server Signature verification: ok' <<<"$report"; then
  why="no time stamp that verifies against $(basename "$stamp_ca")"
fi
if [ -n "$why" ]; then
  echo "check-signature.sh: $name carries no valid signature${stamp_ca:+ and time stamp} ($file): $why" >&2
  exit 1
fi
