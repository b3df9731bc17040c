#!/usr/bin/env bash
# Every script that reads the pixels or text of a window Wine draws refuses to run without
# Wine's own fonts, and says which font and which package. Wine's font folder is hidden behind
# an empty one in a mount namespace of this test's own (skipped, exit 77, where the system
# gives none).
#   wine_fonts_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty"
unshare -m true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
failures=0
# what refuses|its command line
while IFS='|' read -r what command; do
  out=$(unshare -m bash -c 'mount --bind "$1" /usr/share/wine/fonts && shift && eval "timeout 60 $*"' _ \
        "$scratch/empty" "$command" </dev/null 2>&1)
  rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && grep -F 'tahoma.ttf' <<<"$out" | grep -F 'fonts-wine' >/dev/null; then
    echo "ok   $what refuses and names the font and its package"
  else
    echo "FAIL $what without Wine's fonts: exit $rc: $(tail -n 3 <<<"$out")" >&2; failures=$((failures + 1))
  fi
done <<CASES
installer_side_picture|"$source/installer/side_picture_test.sh" "$build" "$source"
tools/screenshot_installer.sh|"$source/tools/screenshot_installer.sh" "$build" "$scratch/shots" 96
tools/screenshot_failure_box.sh|"$source/tools/screenshot_failure_box.sh" "$build" "$scratch/box.png"
CASES
[ "$failures" = 0 ]
