#!/usr/bin/env bash
# Exits 1, saying which font is missing, unless the fonts Wine draws dialogs and message boxes
# with are installed. Wine lays a dialog out in units of its system font, Tahoma, which it takes
# from its own fonts (Debian's fonts-wine, only a recommendation of wine); without it the same
# dialog comes out smaller than on Windows, so a test that reads a window's pixels or text would
# judge another window than the user sees.
#   require_wine_fonts.sh [WHO]       (WHO names the caller in the message)
who=${1:-$(basename "$0")}
fonts=/usr/share/wine/fonts
missing=()
for font in tahoma.ttf tahomabd.ttf; do
  [ -f "$fonts/$font" ] || missing+=("$fonts/$font")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$who: Wine's own Tahoma is missing (${missing[*]}): install the Debian package fonts-wine (scripts/setup does)" >&2
  exit 1
fi
