#!/usr/bin/env bash
# Checks the time the build stamps into its outputs (cmake/source_date.cmake), in each kind of
# tree a maker may build from:
#   SOURCE_DATE_EPOCH set          -> that time; a value other than whole seconds stops cmake
#   a git checkout                 -> the time of its last commit
#   a `git archive` tree (no git)  -> the time the archive wrote into cmake/commit_time.txt
#   a tree with neither            -> cmake stops and says to set SOURCE_DATE_EPOCH
#   a tree unpacked inside another repository -> the tree's own time, not that repository's
#   a new commit after configuring -> the next build configures again and takes its time, in a
#                                     checkout, in a worktree, with the branch packed, and
#                                     packed with no reflog (a ref that appears only then)
#   source_date_test.sh SOURCE_DIR
set -uo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree holding only the module, its commit-time file and a project that prints the time.
make_tree() {  # make_tree DIR COMMIT_TIME_TEXT
  mkdir -p "$1/cmake"
  cp "$source/cmake/source_date.cmake" "$1/cmake/"
  printf '%s\n' "$2" >"$1/cmake/commit_time.txt"
  cat >"$1/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(SourceDateProbe NONE)
include(cmake/source_date.cmake)
message(STATUS "epoch=${MALVORA_SOURCE_DATE_EPOCH}")
add_custom_target(stamp ALL COMMAND ${CMAKE_COMMAND} -E echo "built-with=${MALVORA_SOURCE_DATE_EPOCH}" VERBATIM)
CM
}
# expect NAME TREE WANT [VAR=VALUE]: WANT is the time, or "error: TEXT" for a refusal.
expect() {
  local name=$1 tree=$2 want=$3 out rc
  shift 3
  out=$(env -u SOURCE_DATE_EPOCH "$@" cmake -S "$tree" -B "$tree/build-$RANDOM" 2>&1); rc=$?
  case $want in
    error:*)
      if [ "$rc" -ne 0 ] && tr -s ' \n' ' ' <<<"$out" | grep -F -- "${want#error: }" >/dev/null; then
        echo "ok   $name"
      else
        echo "FAIL $name: exit $rc: $out" >&2; failures=$((failures + 1))
      fi ;;
    *)
      if [ "$rc" -eq 0 ] && grep -x -- "-- epoch=$want" >/dev/null <<<"$out"; then
        echo "ok   $name"
      else
        echo "FAIL $name: wanted $want, exit $rc: $out" >&2; failures=$((failures + 1))
      fi ;;
  esac
}
git_commit_at() {  # git_commit_at DIR TIME
  git -C "$1" init -q
  git -C "$1" add -A
  GIT_COMMITTER_DATE="@$2 +0000" GIT_AUTHOR_DATE="@$2 +0000" \
    git -C "$1" -c user.name=prueba -c user.email=prueba@example.invalid commit -q -m prueba
}

make_tree "$scratch/archived" 1600000000
expect "a git archive tree takes the time it carries" "$scratch/archived" 1600000000
expect "SOURCE_DATE_EPOCH comes first" "$scratch/archived" 1234567890 SOURCE_DATE_EPOCH=1234567890
expect "SOURCE_DATE_EPOCH other than whole seconds is refused" "$scratch/archived" \
  "error: SOURCE_DATE_EPOCH must be whole seconds" SOURCE_DATE_EPOCH=2023-11-14

make_tree "$scratch/checkout" '$Format:%ct$'
git_commit_at "$scratch/checkout" 1500000000
expect "a git checkout takes its commit's time" "$scratch/checkout" 1500000000

make_tree "$scratch/copied" '$Format:%ct$'
expect "a tree with no time refuses to guess" "$scratch/copied" "error: Set SOURCE_DATE_EPOCH"

make_tree "$scratch/outer/inner" 1400000000
git_commit_at "$scratch/outer" 1300000000
expect "a tree inside another repository keeps its own time" "$scratch/outer/inner" 1400000000

# follows NAME TREE: configures and builds TREE, then twice commits in TREE and builds without
# configuring by hand: each build must carry its commit's time; a build before them, after git
# has only written its index, must not configure again.
follows() {
  local name=$1 tree=$2 build=$scratch/build-$RANDOM out second
  env -u SOURCE_DATE_EPOCH cmake -G Ninja -S "$tree" -B "$build" >/dev/null 2>&1 &&
    cmake --build "$build" >/dev/null 2>&1 || { echo "FAIL $name: the first build failed" >&2; failures=$((failures + 1)); return; }
  # What git does without moving HEAD (status and add write the index through a lock file)
  # must not have the next build configure again, nor must a build with nothing new.
  touch "$tree/nuevo.txt"
  git -C "$tree" status >/dev/null && git -C "$tree" add nuevo.txt && git -C "$tree" status >/dev/null
  out=$(env -u SOURCE_DATE_EPOCH cmake --build "$build" 2>&1)
  if grep -q "Re-running CMake" <<<"$out"; then
    echo "FAIL $name: a build with no new commit configured again: $out" >&2
    failures=$((failures + 1)); return
  fi
  for second in 1 2; do
    GIT_COMMITTER_DATE="@$((1700000000 + second)) +0000" GIT_AUTHOR_DATE="@$((1700000000 + second)) +0000" \
      git -C "$tree" -c user.name=prueba -c user.email=prueba@example.invalid commit -q --allow-empty -m otra
    out=$(env -u SOURCE_DATE_EPOCH cmake --build "$build" 2>&1)
    if ! grep -x "built-with=$((1700000000 + second))" >/dev/null <<<"$out"; then
      echo "FAIL $name: commit $second of the time $((1700000000 + second)) built with: $out" >&2
      failures=$((failures + 1)); return
    fi
  done
  echo "ok   $name"
}
make_tree "$scratch/moving" '$Format:%ct$'
git_commit_at "$scratch/moving" 1500000000
follows "a new commit configures again in a checkout" "$scratch/moving"
git -C "$scratch/moving" worktree add -q -b aparte "$scratch/moving-worktree"
follows "a new commit configures again in a worktree" "$scratch/moving-worktree"
make_tree "$scratch/packed" '$Format:%ct$'
git_commit_at "$scratch/packed" 1500000000
git -C "$scratch/packed" pack-refs --all
follows "a new commit configures again with its branch packed" "$scratch/packed"
# Packed, and without a reflog (core.logAllRefUpdates off, as in a bare or a tool's clone): the
# commit writes a loose ref that did not exist when the build was configured.
make_tree "$scratch/packed-no-log" '$Format:%ct$'
git_commit_at "$scratch/packed-no-log" 1500000000
git -C "$scratch/packed-no-log" config core.logAllRefUpdates false
rm -rf "$scratch/packed-no-log/.git/logs"
git -C "$scratch/packed-no-log" pack-refs --all
follows "a new commit configures again with its branch packed and no reflog" "$scratch/packed-no-log"
# The same on a branch in a folder of its own (refs/heads/cambios/...), which does not exist
# once packed.
make_tree "$scratch/packed-nested" '$Format:%ct$'
git_commit_at "$scratch/packed-nested" 1500000000
git -C "$scratch/packed-nested" checkout -q -b cambios/uno
git -C "$scratch/packed-nested" config core.logAllRefUpdates false
rm -rf "$scratch/packed-nested/.git/logs"
git -C "$scratch/packed-nested" pack-refs --all
follows "a new commit configures again on a packed branch in a folder, with no reflog" "$scratch/packed-nested"

[ "$failures" = 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
