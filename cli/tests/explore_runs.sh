#!/usr/bin/env bash
# Exploration runs of the real command-line tool that a single call cannot show.
#   explore_runs.sh CASE WORKDIR CLI [EMULATOR]
# Cases:
#   large_count   --steps 13000000 never ends the process: a 32-bit build refuses it (its nodes
#                 need more than the address space) with status 2 and one line, a 64-bit build
#                 runs it (here one frame of 4 x 4 pixels, whose cells have one colour each).
#   same_second   two runs started at once with the same start time (SOURCE_DATE_EPOCH) into
#                 one parent: two folders, the second with the suffix -2, each page listing
#                 its own images.
#   killed        a run killed with SIGKILL in the middle leaves a complete page that lists
#                 exactly the images saved until then.
#   full_disk     on a 3 MB tmpfs (root only; skipped otherwise) a run of 800 x 600 frames ends
#                 at the first image that does not fit: status 1, the failed frame's row says it
#                 was not saved, the page lists exactly the images there.
#   full_disk_small_frames  the same with 8 x 8 frames and 100,000 steps on a 64 KiB tmpfs:
#                 the run ends when the disk is full instead of failing every frame after it.
#   file_limit    under ulimit -f 100 the page reaches the limit: the run ends with the page
#                 put back to its last whole row and closing lines, and the image whose row did
#                 not fit removed.
#   cannot_start  under ulimit -f 0 no page can be written, and a parent beyond the path limit
#                 cannot be opened: status 1, one line with the reason, and no folder left
#                 behind. Near the path limit the run works, through its folders' handles.
#   signal_after_rename  every signal that would end the tool, raised by the test seam right
#                 after an image's rename, still leaves the page listing that image; and a real
#                 CPU-time limit (SIGXCPU) leaves a page that lists exactly its images.
#   render_stop_after_rename  a stop right after render's rename: saved, status 0.
#   reasons       reasons in words (a link loop, every folder name taken), and a path with a
#                 line feed printed on one line.
#   early_stops   SIGTERM at moments spread over the start of runs: no folder, or a whole page
#                 listing exactly its images.
#   folder_moved  the run's folder or its parent renamed mid-run: the files stay together in
#                 the moved folder, no temporary is left, and the run says its path is stale.
#   page_removed  the page removed mid-run: the run ends with status 1 and one message.
#   immutable_images  an images folder made immutable mid-run (root only; skipped elsewhere)
#                 ends the run with one message and a page that lists exactly its images.
#   band_memory   no memory for the frame's bands (ulimit -v): the memory message, not "the
#                 frame could not be rendered".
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
  [ "${text%%$'\n'*}" = '<html>' ] || fail "$folder: the page does not start with <html>"
  [ "$(printf '%s\n' "$text" | tail -2 | tr '\n' ' ')" = "</body> </html> " ] || fail "$folder: the page is not closed"
  grep -q '^実行時間 [0-9]*\.[0-9]\{6\}秒<br />$' <<<"$text" || fail "$folder: no running time"
  listed="$(printf '%s\n' "$text" | sed -n 's|^<tr><td><a href="images/\([0-9]*\.bmp\)".*|\1|p' | sort)"
  saved="$(cd "$folder/images" && ls -1 -- *.bmp 2>/dev/null | sort)"
  [ "$listed" = "$saved" ] || fail "$folder: the page lists '$(echo $listed)', the folder holds '$(echo $saved)'"
}

rows_of() {
  page_text "$1/index.html" | grep -c '^<tr><td>'
}

unsaved_rows_of() {
  page_text "$1/index.html" | grep -c '^<tr><td>保存できませんでした</td>'
}

# The exit status with which a case tells ctest that it was skipped.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Mounts a tmpfs of the given size on ./disk; skips the case where that is not allowed.
mount_small_disk() {
  mkdir disk
  mount -t tmpfs -o "size=$1" tmpfs disk 2>/dev/null || skip "cannot mount a tmpfs here (needs root)"
  trap 'cd "$work" && umount disk' EXIT
}

# The tool's messages without the carriage returns that a Windows program writes.
tidy() {
  sed -i 's/\r$//' "$@"
}

# Runs explore with the given arguments in ./disk, a tmpfs of the given size, and stays there;
# its messages go beside the disk (work/out.txt, work/err.txt), which they would not fit.
explore_on_small_disk() {
  local size="$1"
  shift
  mount_small_disk "$size"
  cd disk || exit 1
  "${run[@]}" explore "$@" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  tidy "$work/out.txt" "$work/err.txt"
  cat "$work/out.txt" "$work/err.txt"
}

# Waits up to 60 s for a file matching the pattern under the folder, while the run ($pid) lives.
wait_for_file() {
  local deadline=$((SECONDS + 60))
  while [ -z "$(find "$1" -path "$1/$2" -print -quit 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || { fail "timed out waiting for $1/$2"; kill -KILL "$pid"; exit 1; }
    kill -0 "$pid" 2>/dev/null || { fail "the run ended before $1/$2 appeared"; exit 1; }
    sleep 0.01
  done
}

no_temporaries() {
  [ -z "$(find . -name '~mb*' 2>/dev/null)" ] || fail "temporary files left: $(find . -name '~mb*')"
}

# The one run folder in the current directory, checked against its page.
the_run() {
  local folders=(image*)
  [ "${#folders[@]}" = 1 ] && [ -d "${folders[0]}" ] || { fail "expected one run folder, found '${folders[*]}'"; return 1; }
  run_folder="${folders[0]}"
  check_run "$run_folder"
}

case "$case_name" in
large_count)
  "${run[@]}" explore --steps 13000000 --size 4x4 >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  if [ "${BUILD_BITS:-64}" = 32 ]; then
    # Beyond what the address space can ever hold: a wrong argument.
    [ "$status" = 2 ] || fail "status $status, expected 2"
    [ "$(wc -l <err.txt)" = 1 ] || fail "expected one line on stderr"
    grep -q -- '--steps must be 0 to 12781860' err.txt || fail "no limit in the message"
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
    grep -qx "<title>マンデルブロ 2026/12/23 10:15:00$suffix</title>" <<<"$text" || fail "$folder: wrong title"
    grep -qx "最大画像数: ${steps}回<br />" <<<"$text" || fail "$folder: not the run of $steps steps"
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
full_disk)
  explore_on_small_disk 3m --steps 5 --size 800x600
  [ "$status" = 1 ] || fail "status $status, expected 1"
  grep -q '^2 frames, 1 images saved, 1 not saved: stopped as no more images can be saved (no space left on the disk)$' "$work/out.txt" ||
    fail "the summary does not say the disk is full"
  [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -q '保存できませんでした。 (.*0001.bmp: no space left on the disk)' "$work/err.txt" ||
    fail "expected the one failed save on stderr"
  if the_run; then
    [ "$(rows_of "$run_folder")" = 2 ] || fail "expected two rows"
    [ "$(unsaved_rows_of "$run_folder")" = 1 ] || fail "expected one row of an image not saved"
  fi
  no_temporaries
  cd ..
  ;;
full_disk_small_frames)
  explore_on_small_disk 64k --steps 100000 --size 8x8
  [ "$status" = 1 ] || fail "status $status, expected 1"
  frames="$(sed -n 's/^\([0-9]*\) frames.*/\1/p' "$work/out.txt")"
  [ -n "$frames" ] && [ "$frames" -lt 100 ] || fail "the run went on for '$frames' frames"
  grep -q '(no space left on the disk)$' "$work/out.txt" || fail "the summary does not say the disk is full"
  [ "$(wc -l <"$work/err.txt")" -le 2 ] || fail "more than two lines on stderr"
  the_run
  no_temporaries
  cd ..
  ;;
file_limit)
  [ -z "$emulator" ] || skip "Wine ends on a file-size limit"
  ( ulimit -f 100 && exec "${run[@]}" explore --steps 100000 --size 8x8 >out.txt 2>err.txt )
  status=$?
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "status $status, expected 1"
  grep -q 'stopped as the page cannot take another row (the file is larger than the system allows)$' out.txt ||
    fail "the summary does not say the page reached the limit"
  [ "$(wc -l <err.txt)" = 1 ] &&
    grep -q 'index.html: the file is larger than the system allows; the page ends with the row before)$' err.txt ||
    fail "expected one line about the page"
  if the_run; then
    [ "$(rows_of "$run_folder")" -gt 100 ] || fail "fewer rows than the limit holds"
  fi
  no_temporaries
  ;;
cannot_start)
  [ -z "$emulator" ] || skip "Wine ends on a file-size limit"
  mkdir runs
  # Through a pipe: under the limit the tool could not write a file of its messages either.
  { ( ulimit -f 0 && exec "${run[@]}" explore --steps 3 --size 8x8 --dir runs 2>&1 ) >&3; } 3>&1 | cat >err.txt
  status=${PIPESTATUS[0]}
  cat err.txt
  [ "$status" = 1 ] || fail "status $status, expected 1"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q "in 'runs': the file is larger than the system allows)$" err.txt ||
    fail "expected one line with the reason"
  [ -z "$(ls -A runs)" ] || fail "the run left '$(ls -A runs)'"
  # A parent so near the path limit (4096 bytes) that no file of the run fits in a path: the
  # run makes its files through its folders, not their paths, so it saves and lists them all
  # the same. A parent beyond the limit cannot be opened at all: refused, nothing made.
  long="$(printf 'a%.0s' $(seq 1 250))"
  parent="$long"
  for _ in $(seq 2 16); do parent="$parent/$long"; done
  parent="$parent/$(printf 'b%.0s' $(seq 1 50))"
  mkdir -p "$parent"
  "${run[@]}" explore --steps 3 --size 8x8 --dir "$parent" >out.txt 2>err.txt
  status=$?
  [ "$status" = 0 ] || fail "near the path limit: status $status, expected 0"
  [ ! -s err.txt ] || fail "near the path limit: $(cat err.txt)"
  cd "$parent" || exit 1
  if the_run; then
    [ "$(rows_of "$run_folder")" -gt 0 ] || fail "near the path limit: no rows"
  fi
  cd "$work" || exit 1
  "${run[@]}" explore --steps 3 --size 8x8 --dir "$parent/$long" >out.txt 2>err.txt
  status=$?
  [ "$status" = 1 ] || fail "beyond the path limit: status $status, expected 1"
  grep -q ': not a valid file name)$' err.txt || fail "beyond the path limit: no reason"
  ;;
signal_after_rename)
  # Signals raised by the test seam right after the second image's rename, each checked
  # against the page: the stop requests (once: the run stops after that frame; twice: the
  # second ends it at once), every other signal whose default ends the process, faults sent
  # from outside and the real-time signals included (they end it at once, 128 + the number).
  # Each leaves the two images, both listed, and no temporary file. Under Wine the seam
  # delivers Ctrl-C twice, the second of which ends the tool at once.
  ulimit -c 0
  if [ -n "$emulator" ]; then
    seams=("0:2 130")
  else
    seams=()
    for name in INT TERM HUP; do
      n=$(kill -l "$name")
      seams+=("$n:2 $((128 + n))" "$n,$n:2 $((128 + n))")
    done
    for name in QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM STKFLT XCPU VTALRM PROF IO PWR SYS; do
      n=$(kill -l "$name")
      seams+=("$n:2 $((128 + n))")
    done
    for n in $(seq "$(kill -l RTMIN)" "$(kill -l RTMAX)"); do seams+=("$n:2 $((128 + n))"); done
  fi
  for entry in "${seams[@]}"; do
    seam="${entry% *}"
    expected="${entry#* }"
    rm -rf runs && mkdir runs
    MANDELBROT_TEST_SIGNAL_AFTER_RENAME="$seam" "${run[@]}" explore --steps 20 --size 64x48 --dir runs >out.txt 2>err.txt
    status=$?
    [ "$status" = "$expected" ] || { cat out.txt err.txt; fail "seam $seam: status $status, expected $expected"; }
    folder="$(ls -d runs/image* 2>/dev/null | head -1)"
    if [ -n "$folder" ]; then
      [ "$(ls "$folder/images" | tr '\n' ' ')" = "0000.bmp 0001.bmp " ] ||
        fail "seam $seam: the folder holds '$(ls "$folder/images" | tr '\n' ' ')'"
      check_run "$folder"
    else
      fail "seam $seam: no run folder"
    fi
    no_temporaries
  done
  echo "${#seams[@]} seams checked"
  [ -z "$emulator" ] || exit 0
  # A real CPU-time limit: SIGXCPU at a moment of its own, after a second of work.
  rm -rf runs && mkdir runs
  ( ulimit -St 1 && exec "${run[@]}" explore --steps 100000 --size 320x240 --colors 32768 --dir runs >out.txt 2>err.txt )
  status=$?
  [ "$status" = $((128 + $(kill -l XCPU))) ] || fail "CPU-time limit: status $status"
  folder="$(ls -d runs/image* 2>/dev/null | head -1)"
  [ -n "$folder" ] && check_run "$folder"
  no_temporaries
  ;;
folder_moved)
  [ -z "$emulator" ] || skip "Windows refuses to move a folder that a program holds open"
  # The run's folder, or the parent it was made in, renamed while the run goes on: the run keeps
  # working in its folder wherever it went, and says that its printed path is no longer true.
  for what in run parent; do
    rm -rf runs moved && mkdir runs
    "${run[@]}" explore --steps 100000 --size 320x240 --colors 32768 --dir runs >out.txt 2>err.txt &
    pid=$!
    wait_for_file runs 'image*/images/0002.bmp'
    folder="$(ls -d runs/image* | head -1)"
    if [ "$what" = run ]; then
      mv "$folder" moved
      now=moved
    else
      mv runs moved
      now="moved/${folder#runs/}"
    fi
    sleep 0.3
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    tidy out.txt err.txt
    cat out.txt err.txt
    [ "$status" = 1 ] || fail "$what moved: status $status, expected 1"
    [ "$(wc -l <err.txt)" = 1 ] && grep -q "the run's folder was moved or removed during the run: $folder no longer names it" err.txt ||
      fail "$what moved: expected one line saying so"
    check_run "$now"
    [ "$(ls "$now/images" | wc -l)" -gt 3 ] || fail "$what moved: no images after the move"
    [ ! -e "$folder" ] || fail "$what moved: something was made at the old path"
    no_temporaries
  done
  ;;
page_removed)
  # The page removed while the run goes on: the run ends after the next row, never as done.
  mkdir runs
  "${run[@]}" explore --steps 100000 --size 96x72 --dir runs >out.txt 2>err.txt &
  pid=$!
  wait_for_file runs 'image*/images/0002.bmp'
  folder="$(ls -d runs/image* | head -1)"
  rm "$folder/index.html"
  wait "$pid"
  status=$?
  tidy out.txt err.txt
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "status $status, expected 1"
  grep -q ': stopped as the page or its images folder was removed, moved or replaced$' out.txt ||
    fail "the summary does not say why the run stopped"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q 'index.html: the page or its images folder was removed, moved or replaced' err.txt ||
    fail "expected one line about the page"
  [ ! -e "$folder/index.html" ] || fail "a page came back"
  no_temporaries
  ;;
immutable_images)
  # An images folder that refuses every new file (chattr +i, root on a file system that has
  # it): the run ends at the first image it cannot save, with one message, instead of failing
  # every frame after it.
  [ "$(id -u)" = 0 ] || skip "chattr +i needs root"
  # The run must be paused between two images; under Wine the stop reaches the wrapper script,
  # not the program, which goes on writing.
  [ -z "$emulator" ] || skip "the run cannot be paused under Wine"
  mkdir runs
  "${run[@]}" explore --steps 100000 --size 96x72 --dir runs >out.txt 2>err.txt &
  pid=$!
  wait_for_file runs 'image*/images/0001.bmp'
  folder="$(ls -d runs/image* | head -1)"
  # Made immutable while the run is stopped between two images: a temporary file that exists
  # when the folder becomes immutable can be removed by nobody.
  made=""
  for _ in $(seq 1 200); do
    kill -STOP "$pid"
    while [ "$(ps -o stat= -p "$pid" | cut -c1)" != T ]; do sleep 0.001; done
    if [ -z "$(find "$folder/images" -name '~mb*')" ]; then
      chattr +i "$folder/images" 2>/dev/null && made=yes
      kill -CONT "$pid"
      break
    fi
    kill -CONT "$pid"
    sleep 0.005
  done
  if [ -z "$made" ]; then
    kill -KILL "$pid"
    wait "$pid"
    skip "no immutable folder could be made here"
  fi
  trap 'chattr -i "$work/$folder/images" 2>/dev/null' EXIT
  wait "$pid"
  status=$?
  chattr -i "$folder/images"
  tidy out.txt err.txt
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "status $status, expected 1"
  grep -q 'not saved: stopped as no more images can be saved (permission denied)$' out.txt ||
    fail "the summary does not say the folder refuses"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q ': permission denied)$' err.txt || fail "expected one line with the reason"
  check_run "$folder"
  [ "$(unsaved_rows_of "$folder")" = 1 ] || fail "expected one row of an image not saved"
  no_temporaries
  ;;
render_stop_after_rename)
  if [ -n "$emulator" ]; then seam=0; else seam=15; fi
  MANDELBROT_TEST_SIGNAL_AFTER_RENAME=$seam "${run[@]}" render --size 64x48 --out out.bmp >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  [ "$status" = 0 ] || fail "status $status, expected 0"
  grep -q '^saved out.bmp' out.txt || fail "'saved out.bmp' not printed"
  [ "$(stat -c %s out.bmp 2>/dev/null)" = 12342 ] || fail "out.bmp is missing or incomplete"
  no_temporaries
  ;;
reasons)
  [ -z "$emulator" ] || skip "links and line feeds in names are Linux cases"
  ln -s loop loop
  "${run[@]}" explore --steps 1 --size 8x8 --dir loop/runs >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "link loop: status $status, expected 1"
  grep -q ': too many levels of symbolic links)$' err.txt || fail "link loop: no reason in words"
  # Every name of one second taken.
  mkdir taken
  : >taken/image20261223101500
  for suffix in $(seq 2 1000); do : >"taken/image20261223101500-$suffix"; done
  SOURCE_DATE_EPOCH=1798020900 TZ=UTC "${run[@]}" explore --steps 1 --size 8x8 --dir taken >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "names taken: status $status, expected 1"
  grep -q ': every name it may take is taken)$' err.txt || fail "names taken: no reason in words"
  # A line feed in the parent's name: the folder is printed on one line.
  parent="$(printf 'line\nfeed')"
  mkdir "$parent"
  "${run[@]}" explore --steps 1 --size 8x8 --dir "$parent" >out.txt 2>err.txt
  status=$?
  cat out.txt err.txt
  [ "$status" = 0 ] || fail "line feed: status $status, expected 0"
  [ "$(wc -l <out.txt)" = 2 ] || fail "line feed: expected two lines on stdout"
  tail -1 out.txt | grep -q '^line\\x0Afeed/image[0-9]\{14\}$' || fail "line feed: the folder is not shown escaped"
  ;;
band_memory)
  [ -z "$emulator" ] || skip "ulimit -v is a Linux case"
  # Room for the 192 MB frame, not for its bands as well.
  ( ulimit -v 300000 && exec "${run[@]}" render --size 8000x6000 --out big.bmp >out.txt 2>err.txt )
  status=$?
  cat out.txt err.txt
  [ "$status" = 1 ] || fail "status $status, expected 1"
  [ "$(wc -l <err.txt)" = 1 ] &&
    grep -q '^mandelbrot-cli: メモリが不足しています。 (no memory for the bands of the frame, 8000x6000, 1 threads)$' err.txt ||
    fail "expected the memory message"
  [ ! -e big.bmp ] || fail "a file was left"
  ;;
early_stops)
  # SIGTERM at moments spread over the start of a run (argument parsing, the folder and page
  # being made, the first frames): each run leaves no folder, or one whose page is whole and
  # lists exactly its images. A check that must hold at every moment, whatever the moment.
  mkdir runs
  for attempt in $(seq 1 40); do
    "${run[@]}" explore --steps 3 --size 64x48 --dir runs >/dev/null 2>&1 &
    pid=$!
    sleep "0.00$((attempt % 10))"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
  done
  for folder in runs/image*; do
    [ -e "$folder" ] || continue
    check_run "$folder"
    [ -z "$(find "$folder" -name '~mb*')" ] || fail "$folder: a temporary file was left"
  done
  echo "$(ls runs | wc -l) of 40 runs left a folder"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "passed"
