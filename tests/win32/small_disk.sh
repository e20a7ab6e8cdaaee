#!/usr/bin/env bash
# Runs the in-process explorer test of a full disk on a 3 MB tmpfs. Mounting needs root;
# without it the script exits with 77, which ctest reports as a skip.
#   small_disk.sh BUILD_DIR TEST_PROGRAM
set -u
build=$1
program=$2
disk="$build/small-disk"
mkdir -p "$disk"
if mount -t tmpfs -o size=3m tmpfs "$disk" 2>/dev/null; then
  export MANDELBROT_TEST_SMALL_DISK="$disk"
  trap 'umount "$disk"' EXIT
else
  echo "cannot mount a tmpfs here (needs root): skipped"
  exit 77
fi
env -u DISPLAY "$build/wine-run.sh" "$program" --gtest_filter=ExploreWindowTest.AFullDiskEndsTheRunWithOneBox
