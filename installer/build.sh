#!/usr/bin/env bash
# Makes the signed per-user setup program from this build:
#   build.sh BUILD_DIR SOURCE_DIR VERSION CERT KEY OUTFILE
# 1. lays out the installation tree (cmake --install) in BUILD_DIR/installer/stage;
# 2. signs Malvora.exe there (the uninstaller and the setup program are signed by makensis,
#    through installer/sign-file.sh, as the last step of their making);
# 3. writes the file lists (install.nsh, through malvora.nsi's PutFile; uninstall.nsh) from
#    that tree, the terms text shown by the home page (terms.txt) and the pages' side picture
#    (welcome.bmp);
# 4. runs makensis.
set -euo pipefail
build=$1 source=$2 version=$3 cert=$4 key=$5 outfile=$6
work=$build/installer
stage=$work/stage
generated=$work/generated

rm -rf "$stage" "$generated"
mkdir -p "$stage" "$generated"
cmake --install "$build" --prefix "$stage" >/dev/null

sign=("$source/installer/sign-file.sh" "$cert" "$key")
"${sign[@]}" "$stage/Malvora.exe"

# NSIS paths use backslashes; the tree's own paths never hold a quote or a '$'.
to_nsis() { printf '%s' "${1//\//\\}"; }
(
  cd "$stage"
  if find . -name '*[\"$]*' | grep -q .; then echo "build.sh: a staged path holds a quote or a dollar sign" >&2; exit 1; fi
  {
    echo "; Written by installer/build.sh from the staged tree."
    find . -type d | sort | while read -r dir; do
      rel=${dir#./}
      [ "$dir" = . ] && target='$INSTDIR' || target="\$INSTDIR\\$(to_nsis "$rel")"
      files=$(find "$dir" -maxdepth 1 -type f | sort)
      [ -n "$files" ] || continue
      echo "SetOutPath \"$target\""
      while read -r f; do
        echo "\${PutFile} \"$stage/${f#./}\""
      done <<<"$files"
    done
  } >"$generated/install.nsh"
  {
    echo "; Written by installer/build.sh from the staged tree: exactly what install.nsh lays down."
    find . -type f | sort | while read -r f; do
      echo "Delete \"\$INSTDIR\\$(to_nsis "${f#./}")\""
    done
    # Deepest folders first; RMDir leaves any folder that still holds something.
    find . -mindepth 1 -type d | sort -r | while read -r d; do
      echo "RMDir \"\$INSTDIR\\$(to_nsis "${d#./}")\""
    done
  } >"$generated/uninstall.nsh"
)

# The terms the home page shows, decoded as the page's script decodes them.
python3 "$source/installer/write_terms.py" "$source/home_page/home.html" "$generated/terms.txt"

# The side picture of the first and last pages: the splash's mark, at NSIS's 164 x 314.
convert "$source/resources/splash.bmp" -crop 72x72+94+69 +repage -resize 96x96 \
  \( -size 96x96 xc:black -fill white -draw "circle 48,48 48,5" \) -alpha off -compose CopyOpacity -composite \
  "$generated/mark.png"
convert -size 164x314 "xc:rgb(34,11,16)" "$generated/mark.png" -gravity center -geometry +0-20 -composite \
  -type TrueColor "BMP3:$generated/welcome.bmp"

makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DGENERATED=$generated" "-DOUTFILE=$outfile" \
  "-DICON=$source/resources/malvora.ico" \
  "-DSIGN=$source/installer/sign-file.sh $cert $key" \
  "$source/installer/malvora.nsi"
