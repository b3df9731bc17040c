#!/usr/bin/env bash
# Throughput of `Malvora --verify` over a 300 MB stand-in engine tree, next to
# `openssl dgst -sha256` and `sha256sum` over the same 239 files, in the same run. The tree is
# bench/engine_tree.sh's, laid out like a CEF distribution; a build of its own
# (MALVORA_ENGINE_DIR names the tree) carries its manifest. Each tool runs once to warm the page cache, then ROUNDS
# times; the best time of each counts. With --windows the Windows launcher, built for the same
# tree, is timed under Wine as well (Wine's CNG is its own code, not Windows's).
#   bench/verify/run.sh [--windows] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
windows=no
if [ "${1:-}" = "--windows" ]; then windows=yes; shift; fi
rounds=${1:-5}
work=$(mktemp -d /tmp/malvora-bench-verify.XXXXXX)
trap 'rm -rf "$work"' EXIT
build=$root/build/bench-verify

echo "bench/verify: laying out the stand-in engine tree in $work/engine" >&2
mapfile -t files < <("$here/../engine_tree.sh" "$work/engine")
[ ${#files[@]} -eq 236 ] || { echo "bench/verify: no stand-in engine tree" >&2; exit 1; }

echo "bench/verify: building the launcher with that tree's manifest in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMALVORA_ENGINE_DIR="$work/engine" >/dev/null
cmake --build "$build" --target Malvora -j 4 >/dev/null
cmake --install "$build" --prefix "$work/install" >/dev/null
install=$work/install

# The same files, in the same order, for the peers.
list=(canal.txt eco.json hosts.txt)
for f in "${files[@]}"; do list+=("chromium/$f"); done
bytes=$(cd "$install" && cat "${list[@]}" | wc -c)

now_ns() { date +%s%N; }
time_ns() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  echo $((end - start))
}
verify() { "$install/Malvora" --verify; }
with_openssl() { (cd "$install" && openssl dgst -sha256 "${list[@]}"); }
with_sha256sum() { (cd "$install" && sha256sum "${list[@]}"); }

verify || { echo "--verify of the installed tree did not exit 0" >&2; exit 1; }
with_openssl >/dev/null; with_sha256sum >/dev/null  # warm the page cache

best_verify=0 best_openssl=0 best_sum=0
better() { if [ "$1" -eq 0 ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
for ((i = 0; i < rounds; i++)); do
  best_verify=$(better "$best_verify" "$(time_ns verify)")
  best_openssl=$(better "$best_openssl" "$(time_ns with_openssl)")
  best_sum=$(better "$best_sum" "$(time_ns with_sha256sum)")
done

mbps() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.0f", b / (t / 1e9) / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
printf 'files: %d, bytes: %d (%.1f MB), best of %d rounds, page cache warm\n' \
  "${#list[@]}" "$bytes" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$rounds"
printf '%-24s %8.3f s %6s MB/s\n' "Malvora --verify" "$(awk -v t="$best_verify" 'BEGIN { print t / 1e9 }')" "$(mbps "$best_verify")"
printf '%-24s %8.3f s %6s MB/s\n' "openssl dgst -sha256" "$(awk -v t="$best_openssl" 'BEGIN { print t / 1e9 }')" "$(mbps "$best_openssl")"
printf '%-24s %8.3f s %6s MB/s\n' "sha256sum" "$(awk -v t="$best_sum" 'BEGIN { print t / 1e9 }')" "$(mbps "$best_sum")"
printf 'throughput of --verify: %sx openssl, %sx sha256sum\n' \
  "$(ratio "$best_verify" "$best_openssl")" "$(ratio "$best_verify" "$best_sum")"

if [ "$windows" = yes ]; then
  echo "bench/verify: building the Windows launcher with the same manifest" >&2
  wbuild=$root/build/bench-verify-windows
  cmake -S "$root" -B "$wbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DMALVORA_ENGINE_DIR="$work/engine" >/dev/null
  cmake --build "$wbuild" --target Malvora -j 4 >/dev/null
  cmake --install "$wbuild" --prefix "$work/windows" >/dev/null
  # A prefix of its own, made as every prefix of the project is (cmake/wine-run).
  export WINEPREFIX=$wbuild/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  MALVORA_WINEPREFIX=$WINEPREFIX "$root/cmake/wine-run" --init "$wbuild"
  if command -v wine >/dev/null 2>&1; then wine=wine; else wine=/usr/lib/wine/wine64; fi
  wverify() { "$wine" "$work/windows/Malvora.exe" --verify; }
  wverify || { echo "--verify of the Windows installation did not exit 0" >&2; exit 1; }
  best_wine=0 best_wine_empty=0
  # Wine's own start-up, measured with a verification that stops at the first file.
  cp "$work/windows/Malvora.exe" "$work/empty.exe"
  wempty() { "$wine" "$work/empty.exe" --verify || true; }
  for ((i = 0; i < rounds; i++)); do
    best_wine=$(better "$best_wine" "$(time_ns wverify)")
    best_wine_empty=$(better "$best_wine_empty" "$(time_ns wempty)")
  done
  net=$((best_wine - best_wine_empty))
  printf '%-24s %8.3f s %6s MB/s (start-up of %.3f s under Wine taken off)\n' "Malvora.exe --verify" \
    "$(awk -v t="$net" 'BEGIN { print t / 1e9 }')" "$(mbps "$net")" "$(awk -v t="$best_wine_empty" 'BEGIN { print t / 1e9 }')"
  printf 'throughput of Malvora.exe --verify under Wine: %sx openssl\n' "$(ratio "$net" "$best_openssl")"
fi
