#!/usr/bin/env bash
# A frame of several seconds rendered with standard error on a terminal (a pseudo-terminal made
# by script) shows its progress there, clears the line at the end and still saves the file.
#   progress_terminal.sh CLI WORKDIR [EMULATOR]
set -u
cli=$1
work=$2
emulator=${3:-}
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

fail() {
    echo "FAIL: $*"
    echo "terminal output:"
    od -c terminal.txt | head -40
    exit 1
}

# script gives the command a terminal on all three standard streams and copies what reached it.
command="$emulator '$cli' render --size 1600x1200 --colors 32768 --method fpu --threads 1 --out long.bmp"
script -qec "$command" /dev/null >terminal.txt 2>&1 </dev/null
status=$?
[ "$status" = 0 ] || fail "exit status $status"
[ -s long.bmp ] || fail "no long.bmp"
text="$(tr '\r' '\n' <terminal.txt)"
shares="$(grep -Ec '^render +[0-9]+% \[[#.]{24}\] rows [0-9]+/1200$' <<<"$text")"
[ "$shares" -ge 2 ] || fail "$shares progress lines, expected the share renewed at least twice"
# The shares only grow, and none is shown before the frame's first half second has passed.
grep -Eo '^render +[0-9]+%' <<<"$text" | grep -Eo '[0-9]+' | sort -n -c ||
    fail "the shares do not grow"
# The last progress line is blanked before the tool's own lines.
grep -q "saved long.bmp" <<<"$text" || fail "no saved line"
tr -d '\n' <terminal.txt | grep -Eq $'\r +\rrender time' || fail "the progress line was not cleared"
echo "$shares progress lines, cleared before the result"
