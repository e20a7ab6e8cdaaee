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
ch=$((gui_ch - gui_sb))

# The view after a notch over (PX,PY) of the view X0,X1,Y0,Y1 with extents scaled by SCALE,
# in the program's order of operations (the mapping divides by the image area's height).
wheel_view() {
  local px=$1 py=$2 x0=$3 x1=$4 y0=$5 y1=$6 scale=$7 x y
  x=$(gui_calc "$x0 + ($x1 - $x0) * ($px / $cw)")
  y=$(gui_calc "$y0 + ($y1 - $y0) * ($py / $ch)")
  echo "$(gui_calc "$x - ($x - $x0) * $scale"),$(gui_calc "$x + ($x1 - $x) * $scale"),$(gui_calc "$y - ($y - $y0) * $scale"),$(gui_calc "$y + ($y1 - $y) * $scale")"
}

# The wheel goes to the window with the focus.
window="$(xdotool search --name '^Mandelbrot$' | head -n1)"
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

# One notch of the real wheel (X button 4 forward, 5 back) over (PX,PY) of the view VIEW:
# the frame must be mandelbrot-cli's render of the view the rule gives. Sets notch_view.
wheel_notch() {
  local name=$1 px=$2 py=$3 button=$4 scale=$5 x0 x1 y0 y1
  IFS=, read -r x0 x1 y0 y1 <<<"$6"
  notch_view=$(wheel_view "$px" "$py" "$x0" "$x1" "$y0" "$y1" "$scale")
  gui_reference "$name" --view "$notch_view"
  xdotool mousemove $((gui_x + px)) $((gui_y + py))
  sleep 0.3
  xdotool click "$button"
  gui_expect_image "$name.png" "$name"
  echo "$name over ($px,$py): $notch_view"
}

wheel_notch wheel-in 200 150 4 0.5 "$(gui_calc '-4/3'),$(gui_calc '4/3'),-1,1"
wheel_notch wheel-out 600 400 5 2 "$notch_view"

# 表示(V) > 前に戻る(B) twice: the first notch's view, then the start view.
gui_keys alt+v b
gui_expect_image wheel-in.png back1
gui_keys alt+v b
gui_expect_image start.png back2
echo "Back steps through both notches"
