#!/usr/bin/env bash
# Fails, naming them, when the built launcher defines a function or an object that a test-support
# library defines too, or one of the instruments that only tests, fakes and the maker's tools
# may call, whatever library holds it now: test code must never ship in the product.
#   launcher_holds_no_test_code.sh NM LAUNCHER ARCHIVE...
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm
nm=$1
launcher=$2
shift 2

# The strong global definitions (text, data, read-only data, zeroed data), demangled. Weak ones
# (inline functions, templates) are left out: every program that uses a header has those.
definitions() {
  "$nm" -C --defined-only "$1" | sed -n 's/^[0-9a-fA-F]* [TDRB] //p' | sort -u
}

shipped=$(definitions "$launcher")
if [ -z "$shipped" ]; then
  echo "no definitions read from $launcher: is it stripped?" >&2
  exit 1
fi

failed=0
for archive in "$@"; do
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

# The instruments by name, so that one moved back into the product is found even when the
# test-support copy is gone or renamed.
never_shipped='malvora::platform::(process_windows|primary_screen_size|PlainWindow::open|create_new_file|create_private_file)\('
if named=$(printf '%s\n' "$shipped" | grep -E "^$never_shipped"); then
  echo "$launcher defines instruments of the tests and the maker's tools:" >&2
  sed 's/^/  /' <<<"$named" >&2
  failed=1
fi
exit "$failed"
