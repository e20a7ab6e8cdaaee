#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine. Only missing
# packages are fetched, so a second run is quick and installs nothing.
#   install-deps.sh           everything: three builds, every test and benchmark
#   install-deps.sh --start   only what starting the 32-bit program needs (scripts/start.sh)
set -euo pipefail

if [ "${1:-}" = --start ]; then
  # The i686 cross compiler, 32-bit Wine with its fonts and the Japanese locale's source, and
  # the virtual display with the screenshot tools; Boost's headers for the deep method's numbers;
  # stb's PNG writer.
  native_pkgs=(cmake make locales libboost-dev libstb-dev)
  cross_pkgs=(g++-mingw-w64-i686-posix wine wine32:i386 fonts-wine fonts-ipafont-gothic xvfb imagemagick)
else
  native_pkgs=(g++ cmake make googletest libgtest-dev libbenchmark-dev locales libboost-dev libmpfr-dev libstb-dev)
  cross_pkgs=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 fonts-wine
              fonts-ipafont-gothic xvfb xdotool imagemagick x11-utils)
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${native_pkgs[@]}" "${cross_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
