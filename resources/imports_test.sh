#!/usr/bin/env bash
# Checks that the Windows loader of the oldest Windows the program runs on can start it: each
# function in its import table must be listed in windows_imports.txt, with a first version no
# newer than that Windows (the list's "# oldest Windows:" line). The manifest's supportedOS
# entries must name that Windows's family and nothing older.
#   imports_test.sh Malvora.exe malvora.manifest windows_imports.txt
set -euo pipefail
exe=$1 manifest=$2 list=$3
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
fail=0
bad() { printf 'imports_test: %s\n' "$*" >&2; fail=1; }
older() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]; }

oldest=$(sed -n 's/^# oldest Windows: \([0-9.]*\).*/\1/p' "$list")
[ -n "$oldest" ] || { bad "$(basename "$list") names no oldest Windows"; exit 1; }

# The supportedOS identifiers, each the first version it stands for.
named=0
while read -r id; do
  case "${id,,}" in
    e2011457-1546-43c5-a5fe-008deee3d3f0) version=6.0 ;;         # Vista
    35138b9a-5d96-4fbd-8e2d-a2440225f93a) version=6.1 ;;         # 7
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38) version=6.2 ;;         # 8
    1f676c76-80e1-4239-95bb-83d0f6d0da78) version=6.3 ;;         # 8.1
    8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a) version=10.0 ;;        # 10 and 11
    *) bad "unknown supportedOS {$id}"; continue ;;
  esac
  named=1
  # An identifier stands for a family: 10.0 covers 10.0.17134.
  if older "$version" "${oldest%.*}"; then
    bad "the manifest names Windows $version, older than the oldest Windows the program runs on ($oldest)"
  fi
done < <(grep -o 'supportedOS Id="{[^}]*}"' "$manifest" | sed -E 's/.*\{([^}]*)\}.*/\1/')
[ "$named" = 1 ] || bad "the manifest names no supportedOS"

# "DLL function" for every import by name (objdump -p: a "DLL Name:" line, then one line per
# function with its address, hint and name).
imports=$("$objdump" -p "$exe" | awk '/^\tDLL Name:/ { dll = $3; next }
  /^[^\t]/ { dll = "" }
  dll != "" && /^\t[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ { print dll, $3 }')
[ -n "$imports" ] || bad "no imports found in $exe"

count=0
while read -r dll function; do
  count=$((count + 1))
  first=$(awk -v d="${dll,,}" -v f="$function" '!/^#/ && tolower($1) == d && $2 == f { print $3; exit }' "$list")
  if [ -z "$first" ]; then
    bad "$dll $function is not in $(basename "$list"): find its first Windows version and add it"
  elif older "$oldest" "$first"; then
    bad "$dll $function exists from Windows $first on, but the program runs on Windows $oldest: look it up at run time"
  fi
done <<<"$imports"
[ "$count" -gt 0 ] || bad "no imports read"
exit $fail
