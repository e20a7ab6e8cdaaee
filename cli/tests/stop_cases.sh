#!/usr/bin/env bash
# Stops the command-line tool from outside and checks what it leaves: signals during an
# exploration, during a frame and during a save, and a closed pipe on standard output.
#   stop_cases.sh CASE CLI WORKDIR [EMULATOR]
# Under Wine a SIGINT reaches the program as the console's Ctrl-C event.
set -u
# A signal that dumps core must not leave a core file among the files checked.
ulimit -c 0
case_name=$1
cli=$2
work=$3
emulator=${4:-}
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

fail() {
    echo "FAIL ($case_name): $*"
    find . | sort
    # Nothing of this case may outlive it.
    local p
    for p in $(tool_pids); do kill -KILL "$p"; done
    exit 1
}

temporaries() { find . -name '~mb*.tmp'; }

# Waits up to 60 s for find's condition to match something; busy, so short windows are caught.
wait_for() {
    local deadline=$((SECONDS + 60))
    while [ -z "$(find . "$@" -print -quit 2>/dev/null)" ]; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for find $*"
        kill -0 "$pid" 2>/dev/null || fail "the tool ended before the signal"
    done
}

# The same for the temporary file of a save, with the shell's own glob and tests: the whole
# write of a large file can take less time than one find on a loaded machine.
wait_for_temporary() {
    local deadline=$((SECONDS + 60)) f
    while :; do
        for f in ./~mb*.tmp; do
            [ -s "$f" ] && return
        done
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for the temporary file"
        kill -0 "$pid" 2>/dev/null || fail "the tool ended before the signal"
    done
}

# The tool starts with every signal at its default, whatever the test runner ignores.
start() {
    env --default-signal $emulator "$cli" "$@" >out.txt 2>err.txt &
    pid=$!
}

# The process that runs the tool: $pid itself natively and for a 32-bit program under Wine; a
# 64-bit program under Wine runs as a process of its own that start.exe waits for. Found by its
# program name and its folder, which is this case's own.
tool_pids() {
    local name p program
    name=$(basename "$cli")
    for p in $(pgrep -f -- "$name"); do
        [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$PWD" ] || continue
        # Wine names its process by the program's Windows path (Z:\...\name.exe).
        program=$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | head -n 1)
        program=${program##*[/\\]}
        [ "$program" = "$name" ] && echo "$p"
    done
}

stop() {
    local targets
    targets=$(tool_pids)
    [ -n "$targets" ] || fail "the tool's process was not found"
    kill -"$1" $targets
}

# The tool's processes, looked up once it runs and before the moment a signal must meet, so
# that finding them does not eat into that moment (it takes tens of milliseconds on a busy
# machine, longer than some saves).
find_targets() {
    local deadline=$((SECONDS + 60))
    targets=$(tool_pids)
    while [ -z "$targets" ]; do
        [ $SECONDS -lt $deadline ] || fail "the tool's process was not found"
        kill -0 "$pid" 2>/dev/null || fail "the tool ended before the signal"
        targets=$(tool_pids)
    done
}

finish() {
    wait "$pid"
    status=$?
    echo "exit status $status"
    cat out.txt err.txt
    rm -f out.txt err.txt
}

explore_stopped_by() {
    local signal=$1 expected=$2
    start explore --steps 100000 --size 320x240 --colors 32768
    wait_for -path './image*/images/0001.bmp'
    stop "$signal"
    finish
    [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
    [ -z "$(temporaries)" ] || fail "temporary files left"
    local page
    page=$(find . -name index.html)
    [ -n "$page" ] && [ -s "$page" ] || fail "no page"
    # The page ends with its tail, so it was completed after the signal.
    tail -c 40 "$page" | iconv -f UTF-16LE -t UTF-8 | grep -q '</html>' || fail "the page has no end"
}

render_stopped_while_saving() {
    local signal=$1 expected=$2
    # 192 MB to write: the signal comes while the temporary file grows.
    start render --size 8000x6000 --threads 4 --out big.bmp
    find_targets
    wait_for_temporary
    kill -"$signal" $targets
    finish
    [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
    [ -z "$(find . -type f)" ] || fail "files left"
}

case $case_name in
closed_pipe)
    # A pipe whose reader is gone before the tool writes anything.
    mkfifo pipe
    exec 3<>pipe 4>pipe
    exec 3<&-
    env --default-signal $emulator "$cli" render --size 160x120 --out piped.bmp >&4 2>err.txt
    status=$?
    exec 4>&-
    rm -f pipe
    cat err.txt
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    [ "$(stat -c %s piped.bmp 2>/dev/null)" = 76854 ] || fail "piped.bmp is missing or incomplete"
    ;;
explore_term) explore_stopped_by TERM 143 ;;
explore_hup) explore_stopped_by HUP 129 ;;
explore_int) explore_stopped_by INT 130 ;;
explore_second_int)
    # A first frame that takes long (the x87 kernel, the slowest, as below); the second Ctrl-C
    # must not wait for it.
    start explore --steps 10 --size 2400x1800 --colors 32768 --method fpu
    # The page is made before the first frame starts.
    wait_for -path './image*/index.html'
    stop INT
    sleep 0.2
    stop INT
    finish
    [ "$status" -eq 130 ] || fail "exit status $status, expected 130"
    [ -z "$(temporaries)" ] || fail "temporary files left"
    ;;
render_term_while_saving) render_stopped_while_saving TERM 143 ;;
render_int_while_saving) render_stopped_while_saving INT 130 ;;
render_quit_while_saving) render_stopped_while_saving QUIT 131 ;;  # ends by the signal itself
render_usr1_while_saving) render_stopped_while_saving USR1 138 ;;
render_hup_while_rendering)
    # The x87 kernel, the slowest: the frame still runs when the signal comes, however
    # quickly the others finish points inside the set.
    start render --size 2400x1800 --colors 32768 --method fpu --out slow.bmp
    sleep 0.3
    stop HUP
    finish
    [ "$status" -eq 129 ] || fail "exit status $status, expected 129"
    [ -z "$(find . -type f)" ] || fail "files left"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok"
