#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native (with sanitizers),
# then the 32-bit and 64-bit Windows builds under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
jobs="$(nproc 2>/dev/null || echo 2)"
status=0
( cd build/native && ctest --output-on-failure -j "$jobs" --timeout 600 ) || status=1
# In-process Windows tests need no display; the GUI tests start their own Xvfb.
for dir in win32 win64; do
  ( cd "build/$dir" && env -u DISPLAY ctest --output-on-failure -j "$jobs" --timeout 900 ) || status=1
done
exit $status
