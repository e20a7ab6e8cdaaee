#!/usr/bin/env bash
# A zoom band drawn on the picture's last rows, just above the status bar: the new frame is
# exactly what mandelbrot-cli renders for the region the band covered on screen (the pixels map
# over the image area, not over the client area with the status bar).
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
