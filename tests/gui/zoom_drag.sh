#!/usr/bin/env bash
# Window zoom chosen from the menu with the keyboard, a band dragged with the mouse: the new
# frame is exactly what mandelbrot-cli renders for the view the band selects. Then zoom out
# and Back from the menu, and Exit, which ends the program with status 0.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start

# 表示(V) > 窓ズーム(Z)
gui_keys alt+v z
sleep 0.5

# The band from client pixel (200,150) to (450,500): its height follows its width. Pixels map
# over the image area, the client area above the status bar.
cw=$gui_cw
ch=$((gui_ch - gui_sb))
x0=$(gui_calc "-4/3 + (4/3 - (-4/3)) * (200 / $cw)")
y0=$(gui_calc "-1 + (1 - (-1)) * (150 / $ch)")
x1=$(gui_calc "-4/3 + (4/3 - (-4/3)) * (450 / $cw)")
y1=$(gui_calc "$y0 + ($x1 - $x0) * $ch / $cw")
gui_reference zoomed --view "$x0,$x1,$y0,$y1"

gui_press_and_drag 200 150 450 500
xdotool mouseup 1
gui_expect_image zoomed.png zoomed
echo "zoomed to $x0,$x1,$y0,$y1"

# 表示(V) > ズームアウト(O): each side moves out by the full extent.
zx0=$(gui_calc "$x0 - ($x1 - $x0)")
zx1=$(gui_calc "$x1 + ($x1 - $x0)")
zy0=$(gui_calc "$y0 - ($y1 - $y0)")
zy1=$(gui_calc "$y1 + ($y1 - $y0)")
gui_reference zoomedout --view "$zx0,$zx1,$zy0,$zy1"
gui_keys alt+v o
gui_expect_image zoomedout.png zoomedout

# 表示(V) > 前に戻る(B) twice: the band's view, then the start view.
gui_keys alt+v b
gui_expect_image zoomed.png back1
gui_keys alt+v b
gui_expect_image start.png back2

# ﾌｧｲﾙ(F) > 終了(X)
gui_keys alt+f x
status=$(gui_wait_program_exit)
[ "$status" = 0 ] || gui_fail "exit status $status"
echo "exit status 0"
