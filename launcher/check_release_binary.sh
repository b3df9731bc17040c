#!/usr/bin/env bash
# Checks the launcher as it ships: stripped, with a debug link to its symbols beside it (the
# file it names, with the CRC it records), the build's one time in its PE header, and no path
# of the build's folders or of a library's build folder in it or in its symbols.
#   check_release_binary.sh Malvora.exe SOURCE_DATE_EPOCH SOURCE_DIR BUILD_DIR
set -euo pipefail
exe=$1 epoch=$2 source=$3 build=$4
objdump=x86_64-w64-mingw32-objdump
debug=$exe.debug
fail=0
bad() { printf 'check_release_binary: %s\n' "$*" >&2; fail=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

sections=$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
debug_sections=$(grep -c '^\.debug_' <<<"$sections" || true)
[ "$debug_sections" = 0 ] || bad "$exe carries $debug_sections debugging sections"
symbols=$("$objdump" -t "$exe" | grep -c '^\[' || true)
[ "$symbols" = 0 ] || bad "$exe carries $symbols symbols"

# .gnu_debuglink: the file's name, NUL, padding to 4 bytes, its CRC-32 (little-endian).
read -r link_size link_offset < <("$objdump" -h "$exe" | awk '$2 == ".gnu_debuglink" { print $3, $6 }') || true
if [ -n "${link_size:-}" ]; then
  tail -c +$((0x$link_offset + 1)) "$exe" | head -c $((0x$link_size)) >"$scratch/link"
fi
if [ ! -s "$scratch/link" ]; then
  bad "$exe has no debug link"
else
  name=$(tr '\0' '\n' <"$scratch/link" | head -n 1)
  [ "$name" = "$(basename "$debug")" ] || bad "the debug link names '$name'"
  size=$(stat -c %s "$scratch/link")
  crc=$(od -An -t u4 -j $((size - 4)) -N 4 "$scratch/link" | tr -d ' ')
  expected=$(python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))' "$debug")
  [ "$crc" = "$expected" ] || bad "the debug link's CRC $crc is not that of $debug ($expected)"
  "$objdump" -h "$debug" | grep ' \.debug_info ' >/dev/null || bad "$debug holds no debugging data"
  "$objdump" -t "$debug" | grep '_ZN7malvora18integrity_manifestEv' >/dev/null || bad "$debug holds no symbol table"
fi

# TimeDateStamp of the COFF header, after the "PE\0\0" that offset 0x3c points at.
pe=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
stamp=$(od -An -t u4 -j $((pe + 8)) -N 4 "$exe" | tr -d ' ')
[ "$stamp" = "$epoch" ] || bad "the PE time stamp is $stamp, not the build's $epoch"

for f in "$exe" "$debug"; do
  [ -f "$f" ] || { bad "no $f"; continue; }
  for path in "$source" "$build" /tmp/malvora-sodium; do
    n=$(grep -a -c -F -e "$path" "$f" || true)
    [ "$n" = 0 ] || bad "$(basename "$f") holds $path ($n lines)"
  done
done
exit "$fail"
