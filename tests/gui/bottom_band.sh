#!/usr/bin/env bash
# A zoom band drawn on the picture's last rows, just above the status bar: the new frame is
# exactly what mandelbrot-cli renders for the region the band covered on screen (the pixels map
# over the image area, not over the client area with the status bar). Then a band dragged on
# past the status bar: it stops at the image area's last row, narrower in proportion, and the
# new frame is what the tool renders for what it covered.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start
cw=$gui_cw
ch=$((gui_ch - gui_sb))
[ "$ch" = 600 ] || gui_fail "image area height $ch, not 600"

# 表示(V) > 窓ズーム(Z)
gui_keys alt+v z
sleep 0.5

# From (560,596), four rows above the status bar, dragged 240 pixels to the left: the band
# grows upwards to row 596 - 180 = 416.
x0=$(gui_calc "-4/3 + (4/3 - (-4/3)) * (560 / $cw)")
y0=$(gui_calc "-1 + (1 - (-1)) * (596 / $ch)")
x1=$(gui_calc "-4/3 + (4/3 - (-4/3)) * (320 / $cw)")
y1=$(gui_calc "$y0 + ($x1 - $x0) * $ch / $cw")
gui_reference band --view "$x1,$x0,$y1,$y0"

gui_press_and_drag 560 596 320 596
# The band on screen before the release: its corners where the pointer put them.
gui_screenshot "$gui_work/band-drawn.png"
xdotool mouseup 1
gui_expect_image band.png zoomed
echo "band near the bottom edge zoomed to $x1,$x0,$y1,$y0"

# 表示(V) > 前に戻る(B): the start view again.
gui_keys alt+v b
gui_expect_image start.png back
gui_screenshot "$gui_work/before-band.png"

# From (400,500) down past the status bar: 100 rows are left, so the band is 133 columns wide
# and ends at the picture's bottom edge, y = 1.
x0=$(gui_calc "-4/3 + (4/3 - (-4/3)) * (400 / $cw)")
y0=$(gui_calc "-1 + (1 - (-1)) * (500 / $ch)")
y1=$(gui_calc "-1 + (1 - (-1)) * ($ch / $ch)")
x1=$(gui_calc "$x0 + ($y1 - $y0) * $cw / $ch")
gui_reference past --view "$x0,$x1,$y0,$y1"
gui_press_and_drag 400 500 700 700
gui_screenshot "$gui_work/band-past.png"
pixel() {
  /usr/bin/convert "$1" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$((gui_x + $2))+$((gui_y + $3))" info:
}
inverted() {
  local a b
  IFS=, read -r -a a <<<"$(pixel "$gui_work/before-band.png" "$1" "$2")"
  IFS=, read -r -a b <<<"$(pixel "$gui_work/band-past.png" "$1" "$2")"
  [ $((a[0] ^ 255)) = "${b[0]}" ] && [ $((a[1] ^ 255)) = "${b[1]}" ] && [ $((a[2] ^ 255)) = "${b[2]}" ]
}
# The outline's bottom edge is the image area's last row; the status bar below is untouched.
inverted 450 $((ch - 1)) || gui_fail "the band does not end on the image area's last row"
inverted 532 $((ch - 50)) || gui_fail "the band's right edge is not at column 532"
[ "$(pixel "$gui_work/before-band.png" 450 $((ch + 2)))" = "$(pixel "$gui_work/band-past.png" 450 $((ch + 2)))" ] ||
  gui_fail "the band was drawn over the status bar"
[ "$(pixel "$gui_work/before-band.png" 600 $((ch - 50)))" = "$(pixel "$gui_work/band-past.png" 600 $((ch - 50)))" ] ||
  gui_fail "the band runs past column 533"
xdotool mouseup 1
gui_expect_image past.png zoomed-past
echo "band past the bottom edge zoomed to $x0,$x1,$y0,$y1"
