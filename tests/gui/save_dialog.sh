#!/usr/bin/env bash
# ﾌｧｲﾙ(F) > 名前を付けて保存(A): the save dialog opens with its Japanese title, a name typed
# without extension gets ".bmp", and the file holds the same bytes as mandelbrot-cli's render
# of the start view.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start

gui_keys alt+f a
dialog="$(gui_wait_window 名前を付けて保存)"
sleep 0.5
gui_screenshot "$gui_work/dialog-shot.png"
xdotool windowfocus "$dialog" 2>/dev/null || true
sleep 0.2
xdotool type --delay 50 saved
xdotool key Return
for _ in $(seq 1 50); do
  [ -f "$gui_work/saved.bmp" ] && break
  sleep 0.2
done
[ -f "$gui_work/saved.bmp" ] || gui_fail "saved.bmp was not written"
sleep 0.5
cmp "$gui_work/saved.bmp" "$gui_work/start.bmp" || gui_fail "saved.bmp differs from the reference render"
echo "saved.bmp equals the reference render"
