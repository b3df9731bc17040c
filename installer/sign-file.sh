#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (SHA-256, no time stamp):
#   sign-file.sh CERT.pem KEY.pem FILE
set -euo pipefail
cert=$1 key=$2 file=$3
tmp=$file.signing
rm -f "$tmp"
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Malvora" -i "https://malvora.app/" \
  -in "$file" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"
