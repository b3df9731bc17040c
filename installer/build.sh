#!/usr/bin/env bash
# Makes the signed per-user setup program from this build:
#   build.sh BUILD_DIR SOURCE_DIR VERSION CERT KEY SOURCE_DATE_EPOCH OUTFILE [TIME_STAMP_URL [TIME_STAMP_CA]]
# SOURCE_DATE_EPOCH is the build's one time: the signatures' signing time and every file time
# stored in the setup program, so that one commit gives the same bytes. Without
# TIME_STAMP_URL (or with an empty one) the signatures carry no time stamp; with one, every
# time stamp must verify against TIME_STAMP_CA (default: the system's roots). The work folder
# is installer/ beside OUTFILE.
# The programs it runs are the ones configure found, named by MALVORA_CMAKE, MALVORA_MAKENSIS,
# MALVORA_OSSLSIGNCODE, MALVORA_WINDRES and MALVORA_LD; every signing and verification is
# bounded by MALVORA_SIGNING_TIMEOUT seconds (default 120).
# 1. lays out the installation tree (cmake --install) in <work>/stage;
# 2. signs Malvora.exe there (the uninstaller and the setup program are signed by makensis,
#    through <work>/making/sign, as the last step of their making);
# 3. writes the file lists (install.nsh, through malvora.nsi's PutFile; uninstall.nsh) from
#    that tree and the terms text shown by the home page (terms.txt), copies the pages'
#    side pictures (setup-side-*.bmp) and makes the Spanish loading window (loading_dialog.dll);
# 4. runs makensis, then checks every signature it was to make: a signing that failed inside
#    makensis must not leave an unsigned program behind a build that succeeds.
# Everything is made in <work>/making first. Only once every signature has verified do the
# outputs get their names: <work>/stage (with the signed Malvora.exe), <work>/generated (with
# desinstalar.exe), <work>/signed (the signed copy of desinstalar.dat), then OUTFILE last. A
# build that fails or is stopped leaves none of them behind, signed or not; whatever it made is
# removed (after a SIGKILL, by the next build).
set -euo pipefail
build=$1 source=$2 version=$3 cert=$4 key=$5 epoch=$6 outfile=$7 url=${8:-} stamp_ca=${9:-}
# One order of the file lists on every machine (C.UTF-8 sorts by code point, as C does), and
# folder names outside ASCII reach makensis intact.
export LC_ALL=C.UTF-8
fail() { echo "build.sh: $*" >&2; exit 1; }
# makensis runs the signer from folders of its own: every path it is handed is absolute.
cert=$(realpath -e "$cert") && key=$(realpath -e "$key") || fail "the certificate or its key is missing"
[ -z "$stamp_ca" ] || stamp_ca=$(realpath -e "$stamp_ca") || fail "the time-stamp authority's certificate is missing"
for tool in MALVORA_CMAKE MALVORA_MAKENSIS MALVORA_OSSLSIGNCODE MALVORA_WINDRES MALVORA_LD; do
  [ -n "${!tool:-}" ] || fail "$tool names no program: the build passes the one configure found"
done
export MALVORA_OSSLSIGNCODE MALVORA_SIGNING_TIMEOUT=${MALVORA_SIGNING_TIMEOUT:-120}
work=$(cd "$(dirname "$outfile")" && pwd)/installer
making=$work/making
stage=$making/stage
generated=$making/generated
# The signed copies of the programs makensis signs in a temporary file (the uninstaller).
signed=$making/signed
made=$making/$(basename "$outfile")
# makensis writes the uninstaller to a temporary file of its own (/tmp/makensisXXXXXX, whatever
# TMPDIR says) to have it signed, and leaves it there when the signing fails or the build is
# killed: the signer writes its name here first, so that this build, or the next one after a
# SIGKILL, removes it, and the signed copy being made beside it (installer/sign-file.sh).
temporaries=$making/makensis-temporaries
remove_temporaries() {
  local f
  [ -f "$temporaries" ] || return 0
  while read -r f; do
    case $f in /tmp/makensis??????) rm -f "$f" "$f.signing" ;; esac
  done <"$temporaries"
}
finished=0
trap '[ "$finished" = 1 ] || { remove_temporaries; rm -rf "$making"; }' EXIT

remove_temporaries
rm -rf "$making" "$work/stage" "$work/generated" "$work/signed" "$outfile"
mkdir -p "$stage" "$generated" "$signed"
"$MALVORA_CMAKE" --install "$build" --prefix "$stage" >/dev/null

# makensis hands its signing commands to the shell, so it is given one program with no
# arguments of its own: <work>/making/sign FILE [NAME] signs FILE in place, NAME (default: the
# file's own) naming it in messages, and keeps a copy of a named one in <work>/signed. A named
# one is makensis's temporary file; a file whose signing fails is removed.
signer=$making/sign
case $signer in
  *[\"\$\`\\]*) fail "the build folder's path holds a quote, a dollar sign, a backquote or a backslash: makensis cannot start the signer there ($signer)" ;;
esac
{
  echo '#!/usr/bin/env bash'
  echo '# Written by installer/build.sh.'
  echo 'set -uo pipefail'
  printf 'export MALVORA_OSSLSIGNCODE=%q MALVORA_SIGNING_TIMEOUT=%q\n' "$MALVORA_OSSLSIGNCODE" "$MALVORA_SIGNING_TIMEOUT"
  printf 'sign=(%s)\n' "$(printf '%q ' "$source/installer/sign-file.sh" "$cert" "$key" "$epoch" ${url:+"$url"} ${url:+${stamp_ca:+"$stamp_ca"}})"
  printf 'signed=%q temporaries=%q\n' "$signed" "$temporaries"
  cat <<'SH'
name=${2:-$(basename "$1")}
[ $# -lt 2 ] || printf '%s\n' "$1" >>"$temporaries"
"${sign[@]}" "$1" || { rm -f "$1"; echo "build.sh: signing $name failed ($1)" >&2; exit 1; }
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
        echo "\${PutFile} \"\${STAGE}/${f#./}\""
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
"$MALVORA_WINDRES" "$source/installer/loading_dialog.rc" -O coff -o "$making/loading_dialog.o"
"$MALVORA_LD" -shared --no-insert-timestamp -e 0 -o "$generated/loading_dialog.dll" "$making/loading_dialog.o"

# NSIS stores each file's time: the build's time, not the moment of this build.
find "$stage" "$generated" -exec touch -h -d "@$epoch" {} +

"$MALVORA_MAKENSIS" -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DGENERATED=$generated" "-DOUTFILE=$made" \
  "-DICON=$source/resources/malvora.ico" \
  "-DSIGN=$signer" \
  "$source/installer/malvora.nsi" || fail "makensis failed: no setup program"

# Every program the setup lays down or is, signed with this certificate and, with a server,
# time-stamped by the authority named (installer/check-signature.sh reads every line of
# osslsigncode's report). desinstalar.dat exists only inside the setup program: its signed
# copy is checked.
check=()
[ -z "$url" ] || check=("${stamp_ca:-/etc/ssl/certs/ca-certificates.crt}")
for program in "$stage/Malvora.exe" "$generated/desinstalar.exe" "$signed/desinstalar.dat" "$made"; do
  [ -f "$program" ] || fail "$(basename "$program") was never signed: $program is missing"
  "$source/installer/check-signature.sh" "$cert" "$program" "${check[@]}" ||
    fail "$(basename "$program") carries no valid signature: no setup program"
done

# Every signature verified: the outputs take their names, the setup program last.
mv "$stage" "$work/stage"
mv "$generated" "$work/generated"
mv "$signed" "$work/signed"
mv "$made" "$outfile"
finished=1
rm -rf "$making"
