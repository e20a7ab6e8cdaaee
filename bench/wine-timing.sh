#!/usr/bin/env bash
# Builds bench/timing/kernel_timing.cpp against a build folder's core library with that
# folder's compiler and runs it, under Wine for the Windows builds:
#   bench/wine-timing.sh build/win32 [repetitions]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR [REPETITIONS]}" && pwd)"
repetitions="${2:-5}"
compiler="$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)"
[ -n "$compiler" ] || { echo "no compiler recorded in $build: configure it with cmake first" >&2; exit 1; }
library="$build/libmandelbrot_core.a"
[ -f "$library" ] || { echo "no $library: build the folder first" >&2; exit 1; }
flags=(-O2 -std=c++17 -ffp-contract=off -fno-fast-math -I "$root")
program="$build/kernel-timing"
runner=()
if [ -x "$build/wine-run.sh" ]; then
  flags+=(-msse2 -mfpmath=sse -static)
  program="$program.exe"
  runner=("$build/wine-run.sh")
else
  flags+=(-pthread)
fi
"$compiler" "${flags[@]}" "$root/bench/timing/kernel_timing.cpp" "$library" -o "$program"
"${runner[@]}" "$program" "$repetitions"
