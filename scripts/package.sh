#!/usr/bin/env bash
# Packs the Windows download after the build (scripts/build.sh or scripts/test.sh):
# build/mandelbrot-VERSION-windows.zip with the 32-bit and 64-bit programs, the command-line
# tool and a short text in Japanese and English. VERSION is the project's version (CMake's).
#   package.sh [OUT_DIR [WIN32_BUILD WIN64_BUILD]]
# OUT_DIR is the folder the zip goes to (default build/), the build folders default to
# build/win32 and build/win64. Only CMake is used to pack, so it runs wherever the build did.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"
win32="${2:-$root/build/win32}"
win64="${3:-$root/build/win64}"

for file in "$win32/mandelbrot.exe" "$win32/mandelbrot-cli.exe" "$win64/mandelbrot.exe"; do
  [ -f "$file" ] || { echo "package.sh: $file is missing; build first (bash scripts/build.sh)" >&2; exit 1; }
done
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win32/CMakeCache.txt")"
[ -n "$version" ] || { echo "package.sh: no project version in $win32/CMakeCache.txt" >&2; exit 1; }
name="mandelbrot-$version-windows"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$win32/mandelbrot.exe" "$stage/$name/mandelbrot.exe"
cp "$win64/mandelbrot.exe" "$stage/$name/mandelbrot64.exe"
cp "$win32/mandelbrot-cli.exe" "$stage/$name/mandelbrot-cli.exe"
# Notepad and every other Windows editor read UTF-8 with a byte-order mark and CRLF lines.
{
  printf '\xEF\xBB\xBF'
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/scripts/package-readme.txt"
} >"$stage/$name/README.txt"
rm -f "$out/$name.zip"
( cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip -- "$name" )
echo "$out/$name.zip"
