#!/usr/bin/env bash
# Checks that the Windows loader of every version the manifest names can start the program:
# each function in its import table must be listed in windows_imports.txt, with a first
# version no newer than the oldest Windows of the manifest's supportedOS entries.
#   check_imports.sh Malvora.exe malvora.manifest windows_imports.txt
set -euo pipefail
exe=$1 manifest=$2 list=$3
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
fail=0
bad() { printf 'check_imports: %s\n' "$*" >&2; fail=1; }

# The supportedOS identifiers, each the first version it stands for.
oldest=""
while read -r id; do
  case "${id,,}" in
    e2011457-1546-43c5-a5fe-008deee3d3f0) version=6.0 ;;         # Vista
    35138b9a-5d96-4fbd-8e2d-a2440225f93a) version=6.1 ;;         # 7
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38) version=6.2 ;;         # 8
    1f676c76-80e1-4239-95bb-83d0f6d0da78) version=6.3 ;;         # 8.1
    8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a) version=10.0.10240 ;;  # 10 (its first release) and 11
    *) bad "unknown supportedOS {$id}"; continue ;;
  esac
  if [ -z "$oldest" ] || [ "$(printf '%s\n%s\n' "$version" "$oldest" | sort -V | head -n 1)" = "$version" ]; then
    oldest=$version
  fi
done < <(grep -o 'supportedOS Id="{[^}]*}"' "$manifest" | sed -E 's/.*\{([^}]*)\}.*/\1/')
[ -n "$oldest" ] || { bad "the manifest names no supportedOS"; exit 1; }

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
  elif [ "$(printf '%s\n%s\n' "$first" "$oldest" | sort -V | tail -n 1)" != "$oldest" ]; then
    bad "$dll $function exists from Windows $first on, but the manifest names Windows $oldest: look it up at run time"
  fi
done <<<"$imports"
[ "$count" -gt 0 ] || bad "no imports read"
exit $fail
