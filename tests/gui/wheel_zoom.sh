#!/usr/bin/env bash
# The mouse wheel: a notch forward over client pixel (200,150) halves the view about the point
# under the pointer, a notch back over (600,400) doubles it; each new frame is exactly what
# mandelbrot-cli renders for that view, and Back from the menu steps through them.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start
cw=$gui_cw
ch=$gui_ch

# The view after a notch over (PX,PY) of the view X0,X1,Y0,Y1 with extents scaled by SCALE,
# in the program's order of operations (the mapping divides by the full client height).
wheel_view() {
  local px=$1 py=$2 x0=$3 x1=$4 y0=$5 y1=$6 scale=$7 x y
  x=$(gui_calc "$x0 + ($x1 - $x0) * ($px / $cw)")
  y=$(gui_calc "$y0 + ($y1 - $y0) * ($py / $ch)")
  echo "$(gui_calc "$x - ($x - $x0) * $scale"),$(gui_calc "$x + ($x1 - $x) * $scale"),$(gui_calc "$y - ($y - $y0) * $scale"),$(gui_calc "$y + ($y1 - $y) * $scale")"
}

# The wheel goes to the window with the focus.
window="$(xdotool search --name '^Mandelbrot$' | head -n1)"
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

in_view=$(wheel_view 200 150 "$(gui_calc '-4/3')" "$(gui_calc '4/3')" -1 1 0.5)
gui_reference wheel-in --view "$in_view"
xdotool mousemove $((gui_x + 200)) $((gui_y + 150))
sleep 0.3
xdotool click 4
gui_expect_image wheel-in.png wheel-in
echo "a notch forward: $in_view"

IFS=, read -r ix0 ix1 iy0 iy1 <<<"$in_view"
out_view=$(wheel_view 600 400 "$ix0" "$ix1" "$iy0" "$iy1" 2)
gui_reference wheel-out --view "$out_view"
xdotool mousemove $((gui_x + 600)) $((gui_y + 400))
sleep 0.3
xdotool click 5
gui_expect_image wheel-out.png wheel-out
echo "a notch back: $out_view"

# 表示(V) > 前に戻る(B) twice: the first notch's view, then the start view.
gui_keys alt+v b
gui_expect_image wheel-in.png back1
gui_keys alt+v b
gui_expect_image start.png back2
echo "Back steps through both notches"
