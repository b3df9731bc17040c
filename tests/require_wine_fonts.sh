#!/usr/bin/env bash
# Exits 1, naming the font Wine uses instead and what to do, unless Wine lays dialogs out in
# Tahoma in the prefix at hand: a dialog is laid out in units of its font ("MS Shell Dlg" at
# 8 points, which Windows maps to Tahoma), so in another face the same page comes out another
# size than on Windows, and a test that reads a window's pixels or text would judge another
# window than the user sees. It asks Wine itself (bin/dialog_font.exe of the build), since a font
# file on the disk says nothing about whether Wine loads it.
#   require_wine_fonts.sh WHO BUILD_DIR    (WHO names the caller in the message; the prefix is
#                                           MALVORA_WINEPREFIX, else BUILD_DIR/wineprefix)
set -uo pipefail
who=$1
build=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${MALVORA_WINEPREFIX:-$build/wineprefix}
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac  # Wine takes only an absolute one
probe=$build/bin/dialog_font.exe
todo="install the Debian package fonts-wine (scripts/setup does), whose tahoma.ttf and tahomabd.ttf cmake/wine-run puts in the prefix's drive_c/windows/Fonts"
if [ ! -f "$probe" ]; then
  echo "$who: $probe is missing: build the windows preset (target dialog_font) to ask Wine which font it lays dialogs out with" >&2
  exit 1
fi
fonts=$(MALVORA_WINEPREFIX=$prefix timeout 120 "$root/cmake/wine-run" "$probe" </dev/null 2>&1 | tr -d '\r')
field() {  # field WEIGHT NAME: a field of the probe's line for that weight
  awk -F'\t' -v weight="$1" -v name="$2=" '$1 == weight { for (i = 2; i <= NF; i++) if (index($i, name) == 1) print substr($i, length(name) + 1) }' <<<"$fonts"
}
family=$(field regular family) bold_family=$(field bold family)
full=$(field regular full_name) bold_full=$(field bold full_name)
if [ -z "$family" ]; then
  echo "$who: Wine did not say which font it lays dialogs out with in $prefix: $(tail -n 3 <<<"$fonts")" >&2
  exit 1
fi
if [ "$family" != Tahoma ]; then
  echo "$who: Wine lays dialogs out (\"MS Shell Dlg\", 8 pt) in $family, not in Tahoma: Wine's own Tahoma (tahoma.ttf) is not in the prefix $prefix; $todo" >&2
  exit 1
fi
if [ "$bold_family" != Tahoma ] || [ "$bold_full" = "$full" ]; then
  echo "$who: Wine draws bold dialog text as ${bold_full:-nothing} (${bold_family:-no family}), not as Tahoma Bold: Wine's own Tahoma Bold (tahomabd.ttf) is not in the prefix $prefix; $todo" >&2
  exit 1
fi
