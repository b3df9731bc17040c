#!/usr/bin/env bash
# Reads the text of the splash picture, bitmap 101 of the built Malvora.exe, optically (Debian's
# tesseract-ocr with its Spanish data) and requires the name and the line below it:
#   splash_text_test.sh Malvora.exe
# Every word of them must be read, and read with a confidence of 80 or more: a face whose
# small letters blur at this size (an "i" whose dot runs into its stem) leaves the reader in
# doubt, as it leaves the user, even where its best guess is right.
set -euo pipefail
exe=$1
min_confidence=80
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
command -v tesseract >/dev/null || { echo "splash_text_test: tesseract is missing (scripts/setup installs it)" >&2; exit 1; }
# The picture is drawn in advance (no font is needed here), but it is read with the Spanish data.
tesseract --list-langs 2>/dev/null | grep -qx spa ||
  { echo "splash_text_test: tesseract has no Spanish data: install the Debian package tesseract-ocr-spa (scripts/setup does)" >&2; exit 1; }

wrestool -x -t 2 -n 101 "$exe" >"$scratch/splash.bmp" || { echo "splash_text_test: no bitmap 101" >&2; exit 1; }
# TSV rows of level 5 are words: confidence in column 11, text in column 12.
tesseract "$scratch/splash.bmp" "$scratch/read" -l spa --psm 3 tsv 2>/dev/null
awk -F'\t' '$1 == 5 && $12 != "" { print $11 "\t" $12 }' "$scratch/read.tsv" >"$scratch/words"
text=$(cut -f2 "$scratch/words" | tr '\n' ' ')

fail=0
for expected in "Malvora" "Iniciando el navegador"; do
  case " $text" in *" $expected"*) ;; *) echo "splash_text_test: the picture reads '$text', without '$expected'" >&2; fail=1; continue ;; esac
  for word in $expected; do
    # The word as read, a trailing mark (the ellipsis often reads as "." or ",") set aside.
    best=$(awk -F'\t' -v w="$word" '{ t = $2; sub(/[.,…]+$/, "", t) } t == w && $1 > best { best = $1 } END { print best + 0 }' "$scratch/words")
    awk -v b="$best" -v m="$min_confidence" 'BEGIN { exit !(b >= m) }' ||
      { echo "splash_text_test: '$word' is read with a confidence of $best only (at least $min_confidence)" >&2; fail=1; }
  done
done
exit $fail
