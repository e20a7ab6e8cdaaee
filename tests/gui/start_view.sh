#!/usr/bin/env bash
# The program starts with the start view: its image area, sized to 800 x 600, shows exactly
# the frame that mandelbrot-cli renders for that view.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
[ "$gui_cw" = 800 ] || gui_fail "client width $gui_cw"
[ "$((gui_ch - gui_sb))" = 600 ] || gui_fail "image area height $((gui_ch - gui_sb))"
gui_expect_image start.png start
echo "image area at $gui_x,$gui_y matches the start view; status bar $gui_sb pixels high"
