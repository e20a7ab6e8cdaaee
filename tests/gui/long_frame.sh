#!/usr/bin/env bash
# A frame that takes many seconds (FPU, one thread, 32768 colours, a view on the set's edge,
# 1600 x 1200: at 800 x 600 the trap disks bring it down to about two seconds on 64 bits, less
# than the test takes to press Esc):
# while it runs the window keeps the previous frame, part 8 of the status bar shows the share
# of rows done, and Esc cancels it, leaving the previous frame. Then Exit ends with status 0.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start

# 表示(V) > オプション(N), filled from outside: the view, 1600 x 1200, 32768 colours, one thread,
# FPU, OK.
gui_keys alt+v n
gui_wine "$gui_build/window_probe.exe" fill-dialog 2000=0.70 2010=0.80 2020=0.05 2030=0.125 2100=1600 2110=1200 \
  2200=32768 2210=1 click=2300 click=1 >"$gui_work/fill.log" 2>&1 || gui_fail "the options dialog could not be filled"

# Past the half second after which the progress shows: the old frame is still in view.
sleep 2
gui_screenshot "$gui_work/during-shot.png"
gui_image_area "$gui_work/during-shot.png" "$gui_work/during-area.png"
diff="$(gui_difference "$gui_work/during-area.png" start.png)"
[ "$diff" = "0" ] || gui_fail "during the frame the image area differs from the old frame in $diff pixels"
# Part 8 (right of x = 639 in the status bar) carries text: more than the bar's one colour.
/usr/bin/convert "$gui_work/during-shot.png" -crop "120x$((gui_sb - 6))+$((gui_x + 650))+$((gui_y + gui_ch - gui_sb + 3))" \
  +repage "$gui_work/during-part8.png"
colours="$(/usr/bin/convert "$gui_work/during-part8.png" -format '%k' info:)"
[ "$colours" -gt 1 ] || gui_fail "part 8 is blank during the frame ($colours colours)"
echo "during the frame: old frame in view, part 8 with $colours colours"

# Esc cancels: the old frame stays, and the program still answers its menu.
gui_keys Escape
sleep 1
gui_expect_image start.png cancelled
gui_screenshot "$gui_work/cancelled-shot.png"

# ﾌｧｲﾙ(F) > 終了(X)
gui_keys alt+f x
status=$(gui_wait_program_exit)
[ "$status" = 0 ] || gui_fail "exit status $status"
echo "exit status 0"
