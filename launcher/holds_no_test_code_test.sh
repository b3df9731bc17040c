#!/usr/bin/env bash
# Fails, naming them, when the built launcher defines a function or an object that a library
# it does not link defines too (the test support, the window and file instruments, the maker's
# tools' and the benchmarks' libraries), or a function that one of those libraries' headers
# declares, wherever its definition is now: test code must never ship in the product.
#   holds_no_test_code_test.sh NM LAUNCHER --headers HEADER... --archives ARCHIVE...
# The build names every static library the launcher does not link, and the headers beside
# their sources (tests/CMakeLists.txt), so nothing here is a list kept by hand.
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm
nm=$1
launcher=$2
shift 2
headers=() archives=() into=
for arg in "$@"; do
  case $arg in
    --headers) into=headers ;;
    --archives) into=archives ;;
    *) [ -n "$into" ] || { echo "usage: $0 NM LAUNCHER --headers HEADER... --archives ARCHIVE..." >&2; exit 2; }
       if [ "$into" = headers ]; then headers+=("$arg"); else archives+=("$arg"); fi ;;
  esac
done
[ ${#archives[@]} -gt 0 ] && [ ${#headers[@]} -gt 0 ] || { echo "no archives or no headers to read" >&2; exit 2; }

# The strong global definitions (text, data, read-only data, zeroed data), demangled. Weak ones
# (inline functions, templates) are left out: every program that uses a header has those.
definitions() {
  "$nm" -C --defined-only "$1" | sed -n 's/^[0-9a-fA-F]* [TDRB] //p' | sort -u
}

# The functions HEADER declares at namespace or class level, as NAMESPACE::[CLASS::]NAME( (the
# headers keep to one style: `namespace a::b {` at the start of a line, members indented by
# four). Deleted and defaulted ones are left out.
declared() {
  awk '
    function flush() {
      if (stmt != "" && stmt !~ /= *(delete|default) *;/ &&
          stmt !~ /^(using|typedef|friend|return|template|enum|static_assert)[ (]/ &&
          match(stmt, /[~A-Za-z_][A-Za-z0-9_]*\(/))
        print ns "::" (cls != "" ? cls "::" : "") substr(stmt, RSTART, RLENGTH)
      stmt = ""
    }
    { sub(/\/\/.*/, "") }
    /^namespace [A-Za-z_:]+ \{/ { ns = $2; next }
    /^}  *\/\/ namespace|^}$/ { ns = ""; next }
    ns == "" { next }
    /^(class|struct) [A-Za-z_]+[^;]*\{/ { cls = $2; sub(/[^A-Za-z_].*/, "", cls); next }
    /^};/ { cls = ""; stmt = ""; next }
    {
      line = $0
      if (stmt == "") {
        if (match(line, /[^ ]/) - 1 != (cls == "" ? 0 : 4) || line ~ /^ *(public|private|protected):/) next
        sub(/^ +/, "", line)
        stmt = line
      } else {
        sub(/^ +/, " ", line)
        stmt = stmt line
      }
      if (stmt ~ /;/ || stmt ~ /\{$/) flush()
    }' "$1"
}

shipped=$(definitions "$launcher")
if [ -z "$shipped" ]; then
  echo "no definitions read from $launcher: is it stripped?" >&2
  exit 1
fi

failed=0
for archive in "${archives[@]}"; do
  support=$(definitions "$archive")
  if [ -z "$support" ]; then
    echo "no definitions read from $archive" >&2
    exit 1
  fi
  both=$(comm -12 <(printf '%s\n' "$shipped") <(printf '%s\n' "$support"))
  if [ -n "$both" ]; then
    echo "$launcher defines what $(basename "$archive") defines:" >&2
    sed 's/^/  /' <<<"$both" >&2
    failed=1
  fi
done

# What the instruments' headers declare, so that one whose definition moved back into the
# product is found although its library no longer defines it.
names=$(for header in "${headers[@]}"; do declared "$header"; done | sort -u)
if [ -z "$names" ]; then
  echo "no declarations read from ${headers[*]}" >&2
  exit 1
fi
if named=$(awk 'NR == FNR { names[++n] = $0; next }
                { for (i = 1; i <= n; i++) if (index($0, names[i]) == 1) { print; break } }' \
             <(printf '%s\n' "$names") <(printf '%s\n' "$shipped") | grep .); then
  echo "$launcher defines what the headers of the tests and the maker's tools declare:" >&2
  sed 's/^/  /' <<<"$named" >&2
  failed=1
fi
exit "$failed"
