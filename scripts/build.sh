#!/usr/bin/env bash
# Configures and builds the three trees: build/native (Linux x86-64), build/win32 (32-bit
# Windows, the program users run) and build/win64 (64-bit Windows, more vector registers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs"
for arch in win32:i686 win64:x86_64; do
  dir="${arch%%:*}"; cpu="${arch##*:}"
  cmake -S . -B "build/$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$cpu.cmake" >/dev/null
  cmake --build "build/$dir" -j "$jobs"
done
