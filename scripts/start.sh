#!/usr/bin/env bash
# Installs what is missing, builds everything and renders the start view of the program
# with the command-line tool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
out="$root/build/mandelbrot.bmp"
build/native/mandelbrot-cli render --out "$out"
echo "The start view is in $out"
