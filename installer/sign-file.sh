#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (SHA-256):
#   sign-file.sh CERT.pem KEY.pem SIGNING_TIME [TIME_STAMP_URL] FILE
# SIGNING_TIME (seconds since 1970) is the signing time the signature states, so that one
# certificate signs one program to the same bytes every time. With TIME_STAMP_URL, an RFC 3161
# time-stamp server counter-signs the signature, which then stays valid after the
# certificate expires; without one, it expires with the certificate.
set -euo pipefail
if [ $# -eq 5 ]; then
  cert=$1 key=$2 time=$3 url=$4 file=$5
elif [ $# -eq 4 ]; then
  cert=$1 key=$2 time=$3 url= file=$4
else
  echo "usage: sign-file.sh CERT KEY SIGNING_TIME [TIME_STAMP_URL] FILE" >&2
  exit 2
fi
stamp=()
[ -z "$url" ] || stamp=(-ts "$url")
tmp=$file.signing
rm -f "$tmp"
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Malvora" -i "https://malvora.app/" \
  -time "$time" "${stamp[@]}" -in "$file" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"
