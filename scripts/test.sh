#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native, then under Wine).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
jobs="$(nproc 2>/dev/null || echo 2)"
status=0
( cd build/native && ctest --output-on-failure -j "$jobs" --timeout 600 ) || status=1
# In-process Windows tests need no display; the GUI tests start their own Xvfb.
( cd build/win32 && env -u DISPLAY ctest --output-on-failure -j "$jobs" --timeout 900 ) || status=1
exit $status
