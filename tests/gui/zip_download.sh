#!/usr/bin/env bash
# The Windows download: scripts/package.sh packs the zip, which unpacks into one folder with
# the two programs, the tool and the text, and the 32-bit program started from that folder
# shows the start view.
source "$(dirname "$0")/gui_common.sh"

zip="$(bash "$gui_source/scripts/package.sh" "$gui_work" "$gui_build" "$(dirname "$gui_build")/win64")" ||
  gui_fail "package.sh failed"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$gui_build/CMakeCache.txt")"
[ "$zip" = "$gui_work/mandelbrot-$version-windows.zip" ] || gui_fail "the zip is $zip, not mandelbrot-$version-windows.zip"
mkdir unpacked
( cd unpacked && cmake -E tar xf "$zip" ) || gui_fail "the zip does not unpack"
folder="unpacked/mandelbrot-$version-windows"
listing="$(cd unpacked && find . -type f | sort | tr '\n' ' ')"
expected="./mandelbrot-$version-windows/README.txt ./mandelbrot-$version-windows/mandelbrot-cli.exe ./mandelbrot-$version-windows/mandelbrot.exe ./mandelbrot-$version-windows/mandelbrot64.exe "
[ "$listing" = "$expected" ] || gui_fail "the zip holds $listing"
cmp -s "$folder/mandelbrot.exe" "$gui_build/mandelbrot.exe" || gui_fail "mandelbrot.exe is not the 32-bit build's"
cmp -s "$folder/mandelbrot64.exe" "$(dirname "$gui_build")/win64/mandelbrot.exe" ||
  gui_fail "mandelbrot64.exe is not the 64-bit build's"
# The text opens as UTF-8 in Notepad (byte-order mark, CRLF lines) and names the version.
[ "$(head -c 3 "$folder/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || gui_fail "README.txt has no UTF-8 byte-order mark"
[ "$(grep -c $'\r$' "$folder/README.txt")" = "$(wc -l <"$folder/README.txt")" ] || gui_fail "README.txt has lines without CR"
grep -q "Mandelbrot $version" "$folder/README.txt" || gui_fail "README.txt does not name version $version"
cli_version="$(gui_wine "$folder/mandelbrot-cli.exe" --version 2>/dev/null | tr -d '\r')"
[ "$cli_version" = "mandelbrot-cli $version" ] || gui_fail "mandelbrot-cli.exe --version says '$cli_version'"

gui_reference start
gui_start_program "$folder/mandelbrot.exe"
gui_probe size 800 600
[ "$((gui_ch - gui_sb))" = 600 ] || gui_fail "image area height $((gui_ch - gui_sb))"
gui_expect_image start.png start
echo "$(basename "$zip") unpacks, and its mandelbrot.exe shows the start view"
