#!/usr/bin/env bash
# Each colour scheme picked in the options dialog from the keyboard (seven Tabs reach 配色, Down
# picks the next entry, Enter confirms): the window shows exactly the tool's render of the start
# view in that scheme. The screenshots stay in the work folder for a look.
source "$(dirname "$0")/gui_common.sh"

gui_reference standard
gui_start_program
gui_probe size 800 600
gui_expect_image standard.png standard

for palette in gold fire ice grey; do
  gui_reference "$palette" --palette "$palette"
  # 表示(V) > オプション(N)
  gui_keys alt+v n
  gui_wait_window フラクタル設定 >/dev/null
  sleep 0.5
  xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Down
  gui_screenshot "$gui_work/$palette-dialog-shot.png"
  xdotool key Return
  gui_expect_image "$palette.png" "$palette"
done
echo "every scheme shows as the tool renders it"
