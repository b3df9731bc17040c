#!/usr/bin/env bash
# Makes the signed per-user setup program from this build:
#   build.sh BUILD_DIR SOURCE_DIR VERSION CERT KEY SOURCE_DATE_EPOCH OUTFILE [TIME_STAMP_URL]
# SOURCE_DATE_EPOCH is the build's one time: the signatures' signing time and every file time
# stored in the setup program, so that one commit gives the same bytes. Without
# TIME_STAMP_URL (or with an empty one) the signatures carry no time stamp. The work folder is
# installer/ beside OUTFILE.
# 1. lays out the installation tree (cmake --install) in <work>/stage;
# 2. signs Malvora.exe there (the uninstaller and the setup program are signed by makensis,
#    through <work>/sign, as the last step of their making);
# 3. writes the file lists (install.nsh, through malvora.nsi's PutFile; uninstall.nsh) from
#    that tree and the terms text shown by the home page (terms.txt), copies the pages'
#    side pictures (setup-side-*.bmp) and makes the Spanish loading window (loading_dialog.dll);
# 4. runs makensis, then checks every signature it was to make: a signing that failed inside
#    makensis must not leave an unsigned program behind a build that succeeds.
set -euo pipefail
build=$1 source=$2 version=$3 cert=$4 key=$5 epoch=$6 outfile=$7 url=${8:-}
# One order of the file lists on every machine (C.UTF-8 sorts by code point, as C does), and
# folder names outside ASCII reach makensis intact.
export LC_ALL=C.UTF-8
work=$(cd "$(dirname "$outfile")" && pwd)/installer
stage=$work/stage
generated=$work/generated
# The signed copies of the programs makensis signs in a temporary file (the uninstaller).
signed=$work/signed
fail() { echo "build.sh: $*" >&2; exit 1; }

rm -rf "$stage" "$generated" "$signed" "$outfile"
mkdir -p "$stage" "$generated" "$signed"
cmake --install "$build" --prefix "$stage" >/dev/null

# makensis hands its signing commands to the shell, so it is given one program with no
# arguments of its own: <work>/sign FILE [NAME] signs FILE in place, NAME (default: the
# file's own) naming it in messages, and keeps a copy of a named one in <work>/signed.
signer=$work/sign
case $signer in
  *[\"\$\`\\]*) fail "the build folder's path holds a quote, a dollar sign, a backquote or a backslash: makensis cannot start the signer there ($signer)" ;;
esac
{
  echo '#!/usr/bin/env bash'
  echo '# Written by installer/build.sh.'
  echo 'set -uo pipefail'
  printf 'sign=(%s)\n' "$(printf '%q ' "$source/installer/sign-file.sh" "$cert" "$key" "$epoch" ${url:+"$url"})"
  printf 'signed=%q\n' "$signed"
  cat <<'SH'
name=${2:-$(basename "$1")}
"${sign[@]}" "$1" || { echo "build.sh: signing $name failed ($1)" >&2; exit 1; }
[ $# -lt 2 ] || cp "$1" "$signed/$name"
SH
} >"$signer"
chmod +x "$signer"
"$signer" "$stage/Malvora.exe"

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

# The licence page shows the terms the home page shows, from their one source: UTF-8 with a
# byte-order mark (NSIS reads the licence file's encoding from it) and CR LF line ends.
{ printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' "$source/home_page/terms.txt"; } >"$generated/terms.txt"

# The side picture of the first and last pages at 100, 150 and 200 % (tools/make_artwork.py).
cp "$source"/resources/setup-side-{100,150,200}.bmp "$generated/"

# The window the setup program shows while it checks itself, in Spanish (installer/loading_dialog.rc):
# makensis takes the dialog from a resource-only DLL.
x86_64-w64-mingw32-windres "$source/installer/loading_dialog.rc" -O coff -o "$work/loading_dialog.o"
x86_64-w64-mingw32-ld -shared --no-insert-timestamp -e 0 -o "$generated/loading_dialog.dll" "$work/loading_dialog.o"

# NSIS stores each file's time: the build's time, not the moment of this build.
find "$stage" "$generated" -exec touch -h -d "@$epoch" {} +

makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DGENERATED=$generated" "-DOUTFILE=$outfile" \
  "-DICON=$source/resources/malvora.ico" \
  "-DSIGN=$signer" \
  "$source/installer/malvora.nsi" || fail "makensis failed: no setup program"

# Every program the setup lays down or is, signed with this certificate (trusted here beside
# the system's roots, so that a development certificate verifies too) and, with a server,
# time-stamped. desinstalar.dat exists only inside the setup program: its signed copy is checked.
trusted=$work/trusted.pem
cat "$cert" >"$trusted"
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$trusted"
# The signature's own line is read, not the exit status, which some versions of osslsigncode
# also fail for a time-stamp authority this machine does not trust; and osslsigncode 2.9 says
# "Timestamp time: ...", Debian 12's own 2.5 "The signature is timestamped: ...".
for program in "$stage/Malvora.exe" "$generated/desinstalar.exe" "$signed/desinstalar.dat" "$outfile"; do
  [ -f "$program" ] || fail "$(basename "$program") was never signed: $program is missing"
  report=$(osslsigncode verify -CAfile "$trusted" -in "$program" 2>&1 || true)
  grep -q '^Signature verification: ok' <<<"$report" ||
    fail "$(basename "$program") carries no valid signature ($program): $(grep -m1 -i 'error\|no signature\|failed' <<<"$report")"
  [ -z "$url" ] || grep -q -E 'Timestamp time:|The signature is timestamped:' <<<"$report" ||
    fail "$(basename "$program") carries no time stamp ($program)"
done
