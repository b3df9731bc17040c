#!/usr/bin/env bash
# Makes the signed per-user setup program from this build:
#   build.sh BUILD_DIR SOURCE_DIR VERSION CERT KEY SOURCE_DATE_EPOCH OUTFILE [TIME_STAMP_URL]
# SOURCE_DATE_EPOCH is the build's one time: the signatures' signing time and every file time
# stored in the setup program, so that one commit gives the same bytes. Without
# TIME_STAMP_URL (or with an empty one) the signatures carry no time stamp.
# 1. lays out the installation tree (cmake --install) in BUILD_DIR/installer/stage;
# 2. signs Malvora.exe there (the uninstaller and the setup program are signed by makensis,
#    through installer/sign-file.sh, as the last step of their making);
# 3. writes the file lists (install.nsh, through malvora.nsi's PutFile; uninstall.nsh) from
#    that tree and the terms text shown by the home page (terms.txt), and copies the pages'
#    side pictures (setup-side-*.bmp);
# 4. runs makensis.
set -euo pipefail
build=$1 source=$2 version=$3 cert=$4 key=$5 epoch=$6 outfile=$7 url=${8:-}
# One order of the file lists on every machine.
export LC_ALL=C
work=$build/installer
stage=$work/stage
generated=$work/generated

rm -rf "$stage" "$generated"
mkdir -p "$stage" "$generated"
cmake --install "$build" --prefix "$stage" >/dev/null

sign=("$source/installer/sign-file.sh" "$cert" "$key" "$epoch" ${url:+"$url"})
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

# The side picture of the first and last pages at 100, 150 and 200 % (tools/make_artwork.py).
cp "$source"/resources/setup-side-{100,150,200}.bmp "$generated/"

# NSIS stores each file's time: the build's time, not the moment of this build.
find "$stage" "$generated" -exec touch -h -d "@$epoch" {} +

makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DGENERATED=$generated" "-DOUTFILE=$outfile" \
  "-DICON=$source/resources/malvora.ico" \
  "-DSIGN=${sign[*]}" \
  "$source/installer/malvora.nsi"
