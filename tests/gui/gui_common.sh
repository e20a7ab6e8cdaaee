# Sourced by the screenshot tests: tests/gui/NAME.sh BUILD_DIR SOURCE_DIR
# Gives each test its own Xvfb display, a Wine prefix of the screenshot tests (the in-process
# tests' prefix runs headless, and a desktop started there would keep every window off-screen),
# and helpers to start the program, read its geometry, take screenshots and compare them.
set -euo pipefail

gui_build="$(cd "$1" && pwd)"
gui_source="$(cd "$2" && pwd)"
gui_name="$(basename "$0" .sh)"
gui_work="$gui_build/gui-tests/$gui_name"
gui_desktop="$gui_build/gui-desktop"
rm -rf "$gui_work"
mkdir -p "$gui_work" "$gui_desktop"
cd "$gui_work"

gui_xvfb_pid=""
gui_program_pid=""

gui_fail() {
  echo "FAIL: $*" >&2
  echo "(screenshots and images are in $gui_work)" >&2
  exit 1
}

gui_cleanup() {
  set +e
  if [ -n "$gui_program_pid" ] && kill -0 "$gui_program_pid" 2>/dev/null; then kill "$gui_program_pid"; fi
  wineserver -k >/dev/null 2>&1
  if [ -n "$gui_xvfb_pid" ]; then kill "$gui_xvfb_pid" 2>/dev/null; wait "$gui_xvfb_pid" 2>/dev/null; fi
}
trap gui_cleanup EXIT

# The build's own runner knows whether its programs are 32-bit or 64-bit.
gui_arch="$(sed -n 's/^export WINEARCH=//p' "$gui_build/wine-run.sh")"
bash "$gui_source/scripts/wine-prefix.sh" "$gui_desktop" "${gui_arch:-win32}" >/dev/null
export WINEPREFIX="$gui_desktop/wineprefix" WINEARCH="${gui_arch:-win32}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Japanese locale for Wine only (generated into the prefix folder by wine-prefix.sh).
gui_wine() {
  env LOCPATH="$gui_desktop/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine "$@"
}
# Whatever ran in this prefix before may hold a desktop on another (or no) display.
wineserver -k >/dev/null 2>&1 || true
wineserver -w

# A display number Xvfb finds free itself.
exec 9>"$gui_work/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >"$gui_work/xvfb.log" 2>&1 &
gui_xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$gui_work/display" ] && break
  sleep 0.1
done
exec 9>&-
[ -s "$gui_work/display" ] || gui_fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$gui_work/display")"

# Starts the program (the build's, or the exe given) in the background; its output goes to
# program.log.
gui_start_program() {
  gui_wine "${1:-$gui_build/mandelbrot.exe}" >"$gui_work/program.log" 2>&1 &
  gui_program_pid=$!
}

# Waits for the program to end; prints its exit status.
gui_wait_program_exit() {
  local status=0
  for _ in $(seq 1 150); do
    kill -0 "$gui_program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$gui_program_pid" 2>/dev/null && gui_fail "the program did not end"
  wait "$gui_program_pid" || status=$?
  gui_program_pid=""
  echo "$status"
}

# window_probe ARGS: sets gui_x gui_y (client origin on screen), gui_cw gui_ch (client size)
# and gui_sb (status bar height).
gui_probe() {
  local line
  line="$(gui_wine "$gui_build/window_probe.exe" "$@" | tr -d '\r' | grep '^client' | tail -n1)" || true
  [ -n "$line" ] || gui_fail "window_probe $* found no main window"
  read -r _ gui_x gui_y gui_cw gui_ch _ gui_sb <<<"$line"
}

# mandelbrot-cli render ARGS into FILE.png (alpha dropped: the pixel words' top byte is 0).
gui_reference() {
  local out="$1"
  shift
  gui_wine "$gui_build/mandelbrot-cli.exe" render "$@" --out "$out.bmp" >"$gui_work/cli.log" 2>&1 ||
    gui_fail "mandelbrot-cli render $* failed: $(cat "$gui_work/cli.log")"
  /usr/bin/convert "$out.bmp" -alpha off "$out.png"
}

# Screenshot of the whole display into FILE.
gui_screenshot() {
  import -display "$DISPLAY" -window root "$1"
}

# The image area (client area above the status bar) of a screenshot.
gui_image_area() {
  /usr/bin/convert "$1" -crop "${gui_cw}x$((gui_ch - gui_sb))+${gui_x}+${gui_y}" +repage -alpha off "$2"
}

# Differing pixels of two images.
gui_difference() {
  /usr/bin/compare -metric AE "$1" "$2" null: 2>&1 || true
}

# Waits until the image area equals REFERENCE.png pixel for pixel; the last screenshot is
# kept as NAME-shot.png, its image area as NAME-area.png.
gui_expect_image() {
  local reference="$1" name="$2" diff="?" deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    gui_screenshot "$gui_work/$name-shot.png"
    gui_image_area "$gui_work/$name-shot.png" "$gui_work/$name-area.png"
    diff="$(gui_difference "$gui_work/$name-area.png" "$reference")"
    [ "$diff" = "0" ] && return 0
    sleep 0.25
  done
  gui_fail "$name: the image area differs from $reference in $diff pixels"
}

# Waits for a window titled exactly TITLE; prints its X window id.
gui_wait_window() {
  local title="$1" found=""
  for _ in $(seq 1 50); do
    found="$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)" || true
    [ -n "$found" ] && break
    sleep 0.2
  done
  [ -n "$found" ] || gui_fail "no window titled $title"
  echo "$found"
}

# Keys to the main window (menus by their mnemonics).
gui_keys() {
  local window
  window="$(xdotool search --name '^Mandelbrot$' | head -n1)"
  [ -n "$window" ] || gui_fail "no X window for the main window"
  timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.2
  xdotool key --delay 150 "$@"
}

# Exact double arithmetic for expected views (awk computes in IEEE doubles, as the program does).
gui_calc() {
  awk "BEGIN { printf \"%.17g\", $1 }"
}
