#!/usr/bin/env bash
# Installs what starting needs, builds the 32-bit Windows program (and the probe that waits
# for its window) and starts it under Wine with the Japanese locale. Without a display it
# starts a virtual one (Xvfb), waits for the first frame, saves a screenshot, prints its path
# and closes the program again. scripts/test.sh builds and tests everything else.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh --start

build="$root/build/win32"
# The test programs need GoogleTest, which starting does not install: without its sources the
# tree is configured without them (scripts/test.sh turns them on again).
tests=ON
[ -f /usr/src/googletest/CMakeLists.txt ] || tests=OFF
cmake --preset win32 -DMANDELBROT_TESTS=$tests
cmake --build --preset win32 -j "$(nproc 2>/dev/null || echo 2)" --target mandelbrot window_probe
# A prefix of its own: the tests' prefix runs without a display, and a Wine desktop started
# there would keep the window off-screen.
desktop="$build/desktop"
mkdir -p "$desktop"
fresh=0
[ -f "$desktop/wineprefix/.mandelbrot-ready" ] || fresh=1
bash scripts/wine-prefix.sh "$desktop" >/dev/null
export WINEPREFIX="$desktop/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
jp=(env LOCPATH="$desktop/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
if [ "$fresh" = 1 ]; then
  # Making the prefix ran Wine without a display; start the next session afresh.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
fi

if [ -n "${DISPLAY:-}" ]; then
  echo "starting build/win32/mandelbrot.exe on $DISPLAY"
  exec "${jp[@]}" wine "$build/mandelbrot.exe"
fi

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
exec 9>&-
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
echo "no display: started a virtual one ($DISPLAY)"
wineserver -k >/dev/null 2>&1 || true
wineserver -w

"${jp[@]}" wine "$build/mandelbrot.exe" >/dev/null 2>&1 &
program_pid=$!

# The first frame is on screen once the image area is no longer the plain white background.
shot="$root/build/mandelbrot-screenshot.png"
shown=0
for _ in $(seq 1 120); do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "the program ended before it showed a frame" >&2
    exit 1
  fi
  geometry="$("${jp[@]}" wine "$build/window_probe.exe" where 2>/dev/null | tr -d '\r' | grep '^client' || true)"
  if [ -n "$geometry" ]; then
    read -r _ x y w h _ s <<<"$geometry"
    import -display "$DISPLAY" -window root "$work/shot.png"
    colours="$(/usr/bin/convert "$work/shot.png" -crop "${w}x$((h - s))+$x+$y" +repage -format %k info: 2>/dev/null || echo 0)"
    if [ "${colours:-0}" -gt 1 ]; then
      sleep 0.5
      import -display "$DISPLAY" -window root "$shot"
      shown=1
      break
    fi
  fi
  sleep 0.5
done
[ "$shown" = 1 ] || { echo "no frame appeared" >&2; exit 1; }
echo "screenshot of the running program: $shot"
