#!/usr/bin/env bash
# Signs a Windows program with Authenticode (SHA-256):
#   sign-file.sh CERT.pem KEY.pem SIGNING_TIME [TIME_STAMP_URL [TIME_STAMP_CA.pem]] FILE
# SIGNING_TIME (seconds since 1970) is the signing time the signature states, so that one
# certificate signs one program to the same bytes every time. With TIME_STAMP_URL, an RFC 3161
# time-stamp server counter-signs the signature, which then stays valid after the
# certificate expires; without one, it expires with the certificate. TIME_STAMP_CA is the
# certificate of the authority that the server's time stamps must verify against (default:
# the system's roots).
# The signed program is written beside FILE under a temporary name and takes FILE's place only
# once its signature (and time stamp) verify (installer/check-signature.sh); on any failure
# FILE is left as it was and the temporary file is removed.
# MALVORA_OSSLSIGNCODE is the osslsigncode to run (the one configure found); every run is
# bounded by MALVORA_SIGNING_TIMEOUT seconds (default 120): a time-stamp server that takes a
# request and never answers fails the signing.
set -uo pipefail
case $# in
  4) cert=$1 key=$2 time=$3 url= stamp_ca= file=$4 ;;
  5) cert=$1 key=$2 time=$3 url=$4 stamp_ca= file=$5 ;;
  6) cert=$1 key=$2 time=$3 url=$4 stamp_ca=$5 file=$6 ;;
  *) echo "usage: sign-file.sh CERT KEY SIGNING_TIME [TIME_STAMP_URL [TIME_STAMP_CA]] FILE" >&2; exit 2 ;;
esac
tool=${MALVORA_OSSLSIGNCODE:?sign-file.sh: MALVORA_OSSLSIGNCODE names no osslsigncode}
bound=${MALVORA_SIGNING_TIMEOUT:-120}
name=$(basename "$file")
stamp=() check=()
if [ -n "$url" ]; then
  stamp=(-ts "$url")
  check=("${stamp_ca:-/etc/ssl/certs/ca-certificates.crt}")
fi
tmp=$file.signing
rm -f "$tmp"
trap 'rm -f "$tmp"' EXIT
start=$SECONDS
timeout -k 5 "$bound" "$tool" sign -certs "$cert" -key "$key" -h sha256 -n "Malvora" -i "https://malvora.app/" \
  -time "$time" "${stamp[@]}" -in "$file" -out "$tmp" >/dev/null
rc=$?
case $rc in
  0) ;;
  124|137) [ $((SECONDS - start)) -ge "$bound" ] || { echo "sign-file.sh: $tool was killed while signing $name" >&2; exit 1; }
           echo "sign-file.sh: $tool did not finish signing $name within $bound s${url:+ (time-stamp server $url)}" >&2; exit 1 ;;
  *) echo "sign-file.sh: $tool could not sign $name (exit $rc)" >&2; exit 1 ;;
esac
"$(dirname "${BASH_SOURCE[0]}")/check-signature.sh" "$cert" "$tmp" "${check[@]}" || exit 1
mv -f "$tmp" "$file"
