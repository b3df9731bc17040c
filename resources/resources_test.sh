#!/usr/bin/env bash
# Checks the resources built into Malvora.exe with icoutils: icon group 1 holds 256, 128, 64,
# 48, 32 and 16 pixel images of 32 bits per pixel; bitmap 101 is 480 x 248 at 24 bits per
# pixel, uncompressed; the version block says 0.5.0, names the program and its maker.
#   resources_test.sh Malvora.exe
set -euo pipefail
exe=$1
fail=0
bad() { printf 'resources_test: %s\n' "$*" >&2; fail=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Icon group 1, as the .ico file that wrestool rebuilds from the group and its images.
wrestool -x -t 14 -n 1 "$exe" >"$scratch/icon.ico" || bad "no icon group 1"
icons=$(icotool -l "$scratch/icon.ico" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2@\3/' | tr '\n' ' ')
[ "$icons" = "256x256@32 128x128@32 64x64@32 48x48@32 32x32@32 16x16@32 " ] || bad "icon group 1 holds: $icons"

# Bitmap 101: wrestool puts a BITMAPFILEHEADER before the resource's BITMAPINFOHEADER.
wrestool -x -t 2 -n 101 "$exe" >"$scratch/splash.bmp" || bad "no bitmap 101"
read -r width height < <(od -An -t d4 -j 18 -N 8 "$scratch/splash.bmp")
read -r planes bits < <(od -An -t u2 -j 26 -N 4 "$scratch/splash.bmp")
read -r compression < <(od -An -t u4 -j 30 -N 4 "$scratch/splash.bmp")
[ "$width $height $planes $bits $compression" = "480 248 1 24 0" ] ||
  bad "bitmap 101 is ${width}x${height}, $planes plane(s), $bits bits, compression $compression"

# The version block: VS_FIXEDFILEINFO after its signature, then the UTF-16 string table.
wrestool --raw -x -t 16 -n 1 "$exe" >"$scratch/version.bin" || bad "no version block"
fixed=$(od -An -v -t x1 "$scratch/version.bin" | tr -d ' \n' | grep -o 'bd04effe.\{24\}' || true)
# signature, structure version 1.0, file version 0.5 / 0.0, product version 0.5 / 0.0
[ "$fixed" = "bd04effe000001000500000000000000" ] || bad "fixed file version: $fixed"
product=$(od -An -v -t x1 "$scratch/version.bin" | tr -d ' \n' | grep -o 'bd04effe.\{40\}' | cut -c 33- || true)
[ "$product" = "0500000000000000" ] || bad "fixed product version: $product"
strings_text=$(iconv -f UTF-16LE -t UTF-8 -c <"$scratch/version.bin" | tr '\0' '\n' | grep -v '^$' || true)
expect_value() {
  local key=$1 value=$2
  local got
  got=$(printf "%s\n" "$strings_text" | grep -a -A1 -E -- "(^|[^A-Za-z])${key}\$" | sed -n 2p || true)
  [ "$got" = "$value" ] || bad "$key is '$got', not '$value'"
}
expect_value FileDescription "Malvora Browser"
expect_value ProductName "Malvora"
expect_value OriginalFilename "Malvora.exe"
expect_value FileVersion "0.5.0"
expect_value ProductVersion "0.5.0"
expect_value CompanyName "Malvora"
expect_value LegalCopyright "Malvora"
exit $fail
