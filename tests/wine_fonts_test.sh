#!/usr/bin/env bash
# Every script that reads the pixels or text of a window Wine draws refuses to run where Wine
# lays dialogs out in another face than Tahoma, and names the font and what to do. The font is
# hidden both where cmake/wine-run takes it from (Wine's own font folder, behind an empty one in
# a mount namespace of this test's own; skipped, exit 77, where the system gives none) and from
# the prefixes: each script runs on a copy of the build whose prefixes are made anew inside the
# namespace, so none holds Tahoma in its drive_c/windows/Fonts.
#   wine_fonts_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
if command -v wineserver >/dev/null 2>&1; then wineserver=wineserver; else wineserver=/usr/lib/wine/wineserver64; fi
scratch=$(mktemp -d)
cleanup() {
  local prefix
  for prefix in "$scratch"/*/wineprefix*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/empty"
unshare -m true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }

# copy_of_build NAME: a build of its own for one script, the build's outputs linked, no prefix.
copy_of_build() {
  local copy=$scratch/$1 entry
  mkdir "$copy"
  for entry in "$build"/*; do
    case $(basename "$entry") in wineprefix*|*.lock) continue ;; esac
    ln -s "$entry" "$copy/"
  done
  echo "$copy"
}

failures=0
# what refuses|its command line (BUILD stands for its copy of the build)
while IFS='|' read -r what command; do
  copy=$(copy_of_build "${what//\//_}")
  out=$(unshare -m bash -c 'mount --bind "$1" /usr/share/wine/fonts && eval "timeout 120 $2"' _ \
        "$scratch/empty" "${command//BUILD/$copy}" </dev/null 2>&1)
  rc=$?
  held=$(find "$copy"/wineprefix*/drive_c/windows/Fonts -iname 'tahoma*' 2>/dev/null)
  if [ -n "$held" ]; then
    echo "FAIL $what: a prefix holds Tahoma after all: $held" >&2; failures=$((failures + 1))
  elif [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && grep -F 'not in Tahoma' <<<"$out" | grep -F 'tahoma.ttf' | grep -F 'fonts-wine' >/dev/null; then
    echo "ok   $what refuses, names the font Wine uses instead and what to do"
  else
    echo "FAIL $what without Wine's Tahoma: exit $rc: $(tail -n 3 <<<"$out")" >&2; failures=$((failures + 1))
  fi
done <<CASES
installer_side_picture|"$source/installer/side_picture_test.sh" BUILD "$source"
installer|"$source/installer/installer_test.sh" BUILD "$source"
tools/screenshot_installer.sh|"$source/tools/screenshot_installer.sh" BUILD "$scratch/shots" 96
tools/screenshot_failure_box.sh|"$source/tools/screenshot_failure_box.sh" BUILD "$scratch/box.png"
CASES
[ "$failures" = 0 ]
