#!/usr/bin/env bash
# Exploration runs of the real command-line tool that a single call cannot show.
#   explore_runs.sh CASE WORKDIR CLI [EMULATOR]
# Cases:
#   large_count   --steps 13000000 never ends the process: a 32-bit build refuses it (its nodes
#                 need more than the address space) with status 1 and one line, a 64-bit build
#                 runs it (here one frame of 4 x 4 pixels, whose cells have one colour each).
#   same_second   two runs started at once with the same start time (SOURCE_DATE_EPOCH) into
#                 one parent: two folders, the second with the suffix -2, each page listing
#                 its own images.
#   killed        a run killed with SIGKILL in the middle leaves a complete page that lists
#                 exactly the images saved until then.
set -uo pipefail
case_name="$1"
work="$2"
cli="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
emulator="${4:-}"
run=()
[ -n "$emulator" ] && run=("$emulator")
run+=("$cli")

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The page as UTF-8 with LF line ends; empty when it is not UTF-16LE with a byte-order mark.
page_text() {
  local page="$1"
  [ "$(head -c 2 "$page" | od -An -tx1 | tr -d ' \n')" = "fffe" ] || return 0
  iconv -f UTF-16 -t UTF-8 "$page" | tr -d '\r'
}

# Checks that a run folder holds a whole page whose rows name exactly the BMP files there.
check_run() {
  local folder="$1"
  local text listed saved
  text="$(page_text "$folder/index.html")"
  [ -n "$text" ] || { fail "$folder/index.html is not a UTF-16 page"; return; }
  printf '%s\n' "$text" | head -1 | grep -qx '<html>' || fail "$folder: the page does not start with <html>"
  [ "$(printf '%s\n' "$text" | tail -2 | tr '\n' ' ')" = "</body> </html> " ] || fail "$folder: the page is not closed"
  printf '%s\n' "$text" | grep -q '^実行時間 [0-9]*\.[0-9]\{6\}秒<br />$' || fail "$folder: no running time"
  listed="$(printf '%s\n' "$text" | sed -n 's|^<tr><td><a href="images/\([0-9]*\.bmp\)".*|\1|p' | sort)"
  saved="$(cd "$folder/images" && ls -1 -- *.bmp 2>/dev/null | sort)"
  [ "$listed" = "$saved" ] || fail "$folder: the page lists '$(echo $listed)', the folder holds '$(echo $saved)'"
}

rows_of() {
  page_text "$1/index.html" | grep -c '^<tr><td>'
}

case "$case_name" in
large_count)
  "${run[@]}" explore --steps 13000000 --size 4x4 >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  if [ "${BUILD_BITS:-64}" = 32 ]; then
    [ "$status" = 1 ] || fail "status $status, expected 1"
    [ "$(wc -l <err.txt)" = 1 ] || fail "expected one line on stderr"
    grep -q 'メモリが不足しています。' err.txt || fail "no memory message"
    [ -z "$(ls -d image* 2>/dev/null)" ] || fail "a refused count made a folder"
  else
    [ "$status" = 0 ] || fail "status $status, expected 0"
    [ ! -s err.txt ] || fail "unexpected messages on stderr"
    folders=(image*)
    [ "${#folders[@]}" = 1 ] && [ -d "${folders[0]}" ] || fail "expected one run folder"
    grep -q '^1 frames, 0 images saved' out.txt || fail "not a one-frame run"
    [ -d "${folders[0]}" ] && check_run "${folders[0]}"
  fi
  ;;
same_second)
  # 2026-12-23 10:15:00 in UTC.
  export SOURCE_DATE_EPOCH=1798020900 TZ=UTC
  mkdir runs
  "${run[@]}" explore --steps 3 --size 64x48 --dir runs >a.txt 2>a.err &
  first=$!
  "${run[@]}" explore --steps 4 --size 64x48 --dir runs >b.txt 2>b.err &
  second=$!
  wait "$first"; status_a=$?
  wait "$second"; status_b=$?
  cat a.txt a.err b.txt b.err
  [ "$status_a" = 0 ] && [ "$status_b" = 0 ] || fail "statuses $status_a and $status_b, expected 0"
  [ "$(cd runs && ls -1 | tr '\n' ' ')" = "image20261223101500 image20261223101500-2 " ] ||
    fail "the parent holds '$(ls runs | tr '\n' ' ')'"
  # Each run printed its own folder last, and its page says that folder's name and its count.
  printed="$(tail -1 a.txt | tr -d '\r') $(tail -1 b.txt | tr -d '\r')"
  case "$printed" in
  "runs/image20261223101500 runs/image20261223101500-2") a=image20261223101500; b=image20261223101500-2 ;;
  "runs/image20261223101500-2 runs/image20261223101500") a=image20261223101500-2; b=image20261223101500 ;;
  *) fail "the runs printed '$printed'"; a=image20261223101500; b=image20261223101500-2 ;;
  esac
  for pair in "$a:3" "$b:4"; do
    folder="runs/${pair%%:*}"
    steps="${pair##*:}"
    text="$(page_text "$folder/index.html")"
    suffix="${folder#runs/image20261223101500}"
    printf '%s\n' "$text" | grep -qx "<title>マンデルブロ 2026/12/23 10:15:00$suffix</title>" || fail "$folder: wrong title"
    printf '%s\n' "$text" | grep -qx "最大画像数: ${steps}回<br />" || fail "$folder: not the run of $steps steps"
    [ "$(rows_of "$folder")" -gt 0 ] || fail "$folder: no rows"
    check_run "$folder"
  done
  # A start time that is not a whole number of seconds is a wrong argument.
  SOURCE_DATE_EPOCH=soon "${run[@]}" explore --steps 1 --size 4x4 --dir runs >c.txt 2>c.err
  status=$?
  [ "$status" = 2 ] || fail "SOURCE_DATE_EPOCH=soon: status $status, expected 2"
  [ "$(cd runs && ls -1 | wc -l)" = 2 ] || fail "SOURCE_DATE_EPOCH=soon made a folder"
  ;;
killed)
  mkdir runs
  "${run[@]}" explore --steps 100000 --size 96x72 --colors 4096 --method cpp --dir runs >out.txt 2>err.txt &
  pid=$!
  folder=""
  for _ in $(seq 1 600); do
    folder="$(ls -d runs/image* 2>/dev/null | head -1)"
    if [ -n "$folder" ] && [ -f "$folder/index.html" ] && [ "$(ls "$folder/images" | grep -c '\.bmp$')" -ge 5 ]; then
      break
    fi
    sleep 0.05
  done
  [ -n "$folder" ] || fail "no run folder appeared"
  # Stopped, the run can do nothing more: look at its files, and kill it at a moment when
  # every image on disk has its row (a stop just between an image and its row looks again).
  killed=""
  for _ in $(seq 1 100); do
    kill -STOP "$pid" 2>/dev/null || break
    for _ in $(seq 1 100); do
      [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] && break
      sleep 0.01
    done
    listed="$(page_text "$folder/index.html" | sed -n 's|^<tr><td><a href="images/\([0-9]*\.bmp\)".*|\1|p' | sort)"
    saved="$(cd "$folder/images" && ls -1 -- *.bmp 2>/dev/null | sort)"
    if [ -n "$saved" ] && [ "$listed" = "$saved" ]; then
      kill -KILL "$pid"
      killed=yes
      break
    fi
    kill -CONT "$pid"
    sleep 0.02
  done
  if [ -z "$killed" ]; then
    fail "the page never listed exactly the images on disk"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  status=$?
  [ "$status" = 137 ] || fail "status $status, expected 137 (SIGKILL)"
  echo "killed after $(rows_of "$folder") rows"
  [ "$(rows_of "$folder")" -ge 5 ] || fail "fewer rows than the images seen before the kill"
  check_run "$folder"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "passed"
