#!/usr/bin/env bash
# Makes the Wine prefix and the Japanese locale of one build folder, once; later calls only
# start a wineserver that outlives the test programs (a cold server costs ~0.5 s each).
set -euo pipefail
build="$(cd "$1" && pwd)"
export WINEPREFIX="$build/wineprefix"
export WINEARCH="${2:-win32}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Wine reads the glibc locale to choose its code page; the machine may not have ja_JP built.
if [ ! -d "$build/locale/ja_JP.UTF-8" ]; then
  mkdir -p "$build/locale"
  localedef -i ja_JP -f UTF-8 "$build/locale/ja_JP.UTF-8" >/dev/null 2>&1 || true
  [ -d "$build/locale/ja_JP.UTF-8" ] || { echo "localedef failed for ja_JP.UTF-8" >&2; exit 1; }
fi
jp=(env LOCPATH="$build/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)

if [ ! -f "$WINEPREFIX/.mandelbrot-ready" ]; then
  rm -rf "$WINEPREFIX"
  ( unset DISPLAY; "${jp[@]}" wineboot -i >/dev/null 2>&1 ) || true
  reg="$build/wine-settings.reg"
  cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="x11,null"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="Y"
REG
  ( unset DISPLAY; "${jp[@]}" wine regedit /S "$reg" >/dev/null 2>&1 )
  # The first program started in a fresh prefix finishes its set-up; pay that here.
  ( unset DISPLAY; "${jp[@]}" wine cmd /c exit >/dev/null 2>&1 ) || true
  wineserver -w
  touch "$WINEPREFIX/.mandelbrot-ready"
fi
# Wine draws the title bar's buttons with glyphs of its Marlett font (fonts-wine). This Wine
# does not look for it among its own fonts, only in the prefix's Fonts folder: without it the
# buttons show the letters "0 1 r". Also done for prefixes made before.
marlett=/usr/share/wine/fonts/marlett.ttf
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -f "$marlett" ] && [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ]; then
  cp "$marlett" "$fonts/marlett.ttf"
fi
# A server that stays 60 s after its last client keeps every test program's start fast.
"${jp[@]}" wineserver -p60 >/dev/null 2>&1 || true
echo "wine prefix ready: $WINEPREFIX"
