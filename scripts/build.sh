#!/usr/bin/env bash
# Configures and builds the three trees of CMakePresets.json: build/native (Linux x86-64),
# build/win32 (32-bit Windows, the program users run) and build/win64 (64-bit Windows).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"
for preset in native win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
