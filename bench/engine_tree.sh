#!/usr/bin/env bash
# Lays out a stand-in engine distribution of real size in DIR: every file the launcher's
# manifest names for chromium/ (cmake/engine_files.cmake), in sizes shaped like a CEF
# distribution (one large library, a few large data files, many small locale packs), each
# filled with bytes that do not compress: AES-CTR of zeros under a key made from SEED and the
# file's name, so one seed gives the same tree on every machine. Prints the file names.
#   bench/engine_tree.sh DIR [SEED]      (the engine program is MalvoraWeb, and MalvoraWeb.exe)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1 seed=${2:-malvora}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%s\n' 'include(engine_files.cmake)' 'foreach(f IN LISTS MALVORA_ENGINE_FILES)' \
  'message(STATUS "${f}")' 'endforeach()' >"$scratch/list.cmake"
mapfile -t files < <(cd "$root/cmake" && cmake -DMALVORA_EXE_SUFFIX= -P "$scratch/list.cmake" 2>&1 | sed -n 's/^-- //p')
[ ${#files[@]} -eq 236 ] || { echo "engine_tree: expected 236 engine files, got ${#files[@]}" >&2; exit 1; }

mb=$((1024 * 1024))
size_of() {
  case $1 in
    libcef.dll) echo $((200 * mb)) ;;
    icudtl.dat) echo $((10 * mb)) ;;
    resources.pak) echo $((15 * mb)) ;;
    chrome_elf.dll|d3dcompiler_47.dll|dxcompiler.dll|vk_swiftshader.dll) echo $((5 * mb)) ;;
    v8_context_snapshot.bin|chrome_100_percent.pak|chrome_200_percent.pak|MalvoraWeb.dll) echo $((1 * mb)) ;;
    MalvoraWeb|vulkan-1.dll) echo $((1 * mb)) ;;
    locales/*) echo $((200 * 1024)) ;;
    *) echo 4096 ;;
  esac
}
mkdir -p "$dir/locales"
for f in "${files[@]}"; do
  key=$(printf '%s/%s' "$seed" "$f" | sha256sum | cut -c1-32)
  head -c "$(size_of "$f")" /dev/zero |
    openssl enc -aes-128-ctr -K "$key" -iv 00000000000000000000000000000000 -nosalt >"$dir/$f"
  echo "$f"
done
chmod +x "$dir/MalvoraWeb"
# The Windows launcher's manifest names the engine program MalvoraWeb.exe.
ln -f "$dir/MalvoraWeb" "$dir/MalvoraWeb.exe"
