#!/usr/bin/env bash
# Checks the launcher as it ships: stripped, with a debug link to its symbols beside it (the
# file it names, with the CRC it records), the build's one time in its PE header, no path
# of the build's folders or of a library's build folder in it or in its symbols, and the
# launcher's own functions guarded by the stack protector (they call __stack_chk_fail).
#   release_binary_test.sh Malvora.exe SOURCE_DATE_EPOCH SOURCE_DIR BUILD_DIR
set -euo pipefail
exe=$1 epoch=$2 source=$3 build=$4
objdump=x86_64-w64-mingw32-objdump
debug=$exe.debug
fail=0
bad() { printf 'release_binary_test: %s\n' "$*" >&2; fail=1; }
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

# A crash's address reads as a file and line: for a function's first instruction, a line of its
# definition's head (debugging data with lines, not only the symbol table). The file is named
# by its path under the mapped source folder, /malvora/, as the build's folders never enter the
# data (nor the mapped build folder, to which a relative name would be joined).
line_of() {  # line_of SYMBOL: "file:line" as addr2line reads the symbol's address
  local address
  address=$(x86_64-w64-mingw32-nm -C "$debug" | awk -v s="$1" 'index($0, " T " s) == 17 { print $1; exit }')
  [ -n "$address" ] || { echo "no symbol $1"; return; }
  x86_64-w64-mingw32-addr2line -e "$debug" "0x$address"
}
for entry in "malvora::run_launcher(int, char**)|launcher/run_launcher.cpp|int run_launcher(int argc" \
             "malvora::launch_engine(|launcher/engine.cpp|launch_engine(const std::string&"; do
  IFS='|' read -r symbol file definition <<<"$entry"
  head=$(grep -n -F -m1 "$definition" "$source/$file" | cut -d: -f1)
  got=$(line_of "$symbol")
  line=${got##*:}
  case $got in
    /malvora/$file:*) [[ $line =~ ^[0-9]+$ ]] && [ "$line" -ge "$head" ] && [ "$line" -le $((head + 4)) ] ||
                                         bad "addr2line reads $symbol as '$got', not a line of its head at $file:$head" ;;
    *) bad "addr2line reads $symbol as '$got', not in /malvora/$file" ;;
  esac
done

# The stack protector: the calls to __stack_chk_fail in the shipped code, each placed in the
# function that holds it by the symbols of the .debug file (their addresses are the program's).
protected=$("$objdump" -d --no-show-raw-insn "$exe" 2>/dev/null | awk -v target="$(x86_64-w64-mingw32-nm "$debug" | awk '$3 == "__stack_chk_fail" { sub(/^0+/, "", $1); print tolower($1) }')" '
  target != "" && $2 == "call" && tolower($3) ~ ("^(0x)?0*" target "$") { sub(":", "", $1); print $1 }' |
  python3 -c '
import bisect, subprocess, sys
symbols = []
for line in subprocess.run(["x86_64-w64-mingw32-nm", "-C", sys.argv[1]], capture_output=True, text=True).stdout.splitlines():
    fields = line.split(" ", 2)
    if len(fields) == 3 and fields[0] and fields[1] in ("T", "t"):
        symbols.append((int(fields[0], 16), fields[2]))
symbols.sort()
starts = [a for a, _ in symbols]
owners = set()
for line in sys.stdin:
    i = bisect.bisect_right(starts, int(line, 16)) - 1
    if i >= 0:
        owners.add(symbols[i][1])
print(sum(1 for n in owners if n.startswith("malvora::")))' "$debug")
[ "${protected:-0}" -gt 0 ] || bad "no function of the launcher's calls __stack_chk_fail: it is built without the stack protector"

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
