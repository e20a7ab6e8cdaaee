#!/usr/bin/env bash
# The options dialog driven from the keyboard alone: it opens with the first view field focused,
# four Tabs reach the width, Enter confirms. The 4000 x 3000 frame it asks for is shown shrunk
# into the 800 x 600 image area without dark contour lines: it stays close to the reference
# render averaged down, where a stretch that ANDs merged pixels darkens every colour edge.
source "$(dirname "$0")/gui_common.sh"

gui_reference start
gui_start_program
gui_probe size 800 600
gui_expect_image start.png start

# 表示(V) > オプション(N)
gui_keys alt+v n
gui_wait_window フラクタル設定 >/dev/null
sleep 0.5
gui_screenshot "$gui_work/dialog-shot.png"
xdotool key --delay 100 Tab Tab Tab Tab
xdotool type --delay 50 4000
xdotool key --delay 100 Tab
xdotool type --delay 50 3000
gui_screenshot "$gui_work/typed-shot.png"
xdotool key Return

# The view keeps its height and its horizontal centre, so it is the start view again.
gui_reference big --size 4000x3000
/usr/bin/convert big.png -filter box -resize 800x600\! averaged.png

# Wait for the new frame, then measure how far the shown image is from the averaged one and how
# much of it is clearly darker than it (contour lines).
deadline=$((SECONDS + 60))
error=""
darker=""
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 1
  gui_screenshot "$gui_work/shrunk-shot.png"
  gui_image_area "$gui_work/shrunk-shot.png" "$gui_work/shrunk-area.png"
  # The start frame at 1:1 is still there until the new one is painted.
  [ "$(gui_difference shrunk-area.png start.png)" = 0 ] && continue
  error="$(/usr/bin/compare -metric MAE shrunk-area.png averaged.png null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')" || true
  darker="$(/usr/bin/convert averaged.png shrunk-area.png -compose minus_src -composite -colorspace gray \
    -threshold 25% -format '%[fx:mean]' info:)"
  break
done
[ -n "$error" ] || gui_fail "the shrunk frame never appeared"
echo "mean absolute error to the averaged reference: $error; share of pixels clearly darker: $darker"
awk -v e="$error" -v d="$darker" 'BEGIN { exit !(e < 0.05 && d < 0.02) }' ||
  gui_fail "the shrunk frame is not what an averaging stretch shows (error $error, darker $darker)"
