#!/usr/bin/env bash
# The waveform view end to end in a real window: the real program under Xvfb with the view
# on, answered through a pipe, and screenshots of its window (xwd) read pixel by pixel.
# While the scan waits at the record-count question the window shows the frame, the
# borders, the centre line, the trace, the cell-boundary marks and the status texts, each
# in its colour at its place; at the save question the plot area is black under the save
# dialogue. Then the file is saved, the window closes and the final text is left behind.
# Usage: window.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
program=$bin/deduvidiro
synth=$bin/deduvidiro-synth
work=$(mktemp -d)
xvfb=""
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  if [ -s shot.xwd ]; then
    convert shot.xwd "${TMPDIR:-/tmp}/deduvidiro-window-test.png" &&
      echo "the last screenshot: ${TMPDIR:-/tmp}/deduvidiro-window-test.png" >&2
  fi
  [ ! -s err.txt ] || { echo "--- the program's standard error:" >&2; cat err.txt >&2; }
  exit 1
}

# The recording comes from the synthesizer; a display of its own.
source "$source_dir/tests/e2e/lib/window_setup.sh"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Five records of known data whose two record-count bytes disagree: the program stops to
# ask for the count in the middle of the scan, with the waveform on screen.
for i in $(seq 0 299); do printf "\\x$(printf %02x $((i * 7 & 255)))"; done >data.bin
"$synth" --count 6,5 data.bin rec.wav

# --- Reading the window ------------------------------------------------------------------
source "$source_dir/tests/e2e/lib/window_pixels.sh"

problem=""
expect() {  # expect WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || problem+="$1: ${2:0:100}, not $3; "
}

check_scan_screen() {
  problem=""
  [ $((width * 3)) = $((height * 4)) ] || problem+="window ${width}x$height is not 4:3; "
  [ $((width % 640)) = 0 ] || problem+="window width $width is no multiple of 640; "
  expect "version line" "$(text 1 57 23)" "$black $yellow"
  expect "left of the version" "$(text 1 1 56)" "$black"
  expect "file line" "$(text 2 1 44)" "$black $white"
  expect "volume line" "$(text 3 1 20)" "$black $grey"
  expect "bit line" "$(text 4 1 30)" "$black $grey"
  expect "record-count question" "$(text 5 1 14)" "$black $grey"
  expect "progress text" "$(text 6 1 14)" "$black $grey"
  expect "progress frame, top" "$(colours 0 85 101 85)" "$blue"
  expect "progress frame, left" "$(colours 0 85 0 90)" "$blue"
  expect "progress bar" "$(colours 1 86 1 89)" "$red"
  expect "top border" "$(colours 0 92 639 92)" "$red"
  expect "bottom border" "$(colours 0 349 639 349)" "$red"
  # The centre line, crossed by the trace and the marks, and mostly red.
  expect "centre line" "$(colours 0 220 639 220 | tr ' ' '\n' | grep -v -e $green -e $cyan |
    tr '\n' ' ' | sed 's/ $//')" "$red"
  [ "$(count 0 220 639 220 $red)" -gt $((width / 2)) ] || problem+="centre line mostly hidden; "
  expect "plot area" "$(colours 0 93 639 348)" "$black $green $cyan $red"
  [ "$(count 0 93 639 348 $green)" -gt 1000 ] || problem+="too little trace; "
  [ -z "$problem" ]
}

check_save_screen() {
  problem=""
  expect "save title" "$(text 10 1 25)" "$black $yellow"
  expect "save prompt" "$(text 11 1 24)" "$black $grey"
  expect "save exit hint" "$(text 12 1 22)" "$black $grey"
  expect "save question" "$(text 13 1 4)" "$black $grey"
  expect "plot area above the dialogue" "$(colours 0 93 639 125)" "$black"
  expect "plot area below the dialogue" "$(colours 0 182 639 348)" "$black"
  expect "version line" "$(text 1 57 23)" "$black $yellow"
  expect "top border" "$(colours 0 92 639 92)" "$red"
  expect "bottom border" "$(colours 0 349 639 349)" "$red"
  expect "progress frame" "$(colours 0 85 101 85)" "$blue"
  [ -z "$problem" ]
}

# Waits (up to 30 s) until the program reads its input with the window open, then until
# (up to 5 s) the window shows a screen that passes the check: the window is drawn before
# every question, but the screenshot may lag behind it for a moment.
waiting_reads() { grep -q pipe "/proc/$pid/wchan" 2>/dev/null; }
await_screen() {
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early (waiting for $1)"
    waiting_reads && xwd -name deduvidiro -silent >/dev/null 2>&1 && break
    sleep 0.1
  done
  for _ in $(seq 10); do
    shoot && "$1" && return 0
    sleep 0.5
  done
  fail "$1: $problem"
}

# --- The run -------------------------------------------------------------------------------
mkfifo answers
"$program" <answers >out.txt 2>err.txt &
pid=$!
exec 3>answers
printf 'rec\ny\n' >&3

await_screen check_scan_screen
printf '5\n' >&3
await_screen check_save_screen
printf 'out.fiad\n' >&3
exec 3>&-

status=""
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || { status=0; wait "$pid" || status=$?; break; }
  sleep 0.1
done
pid=""
[ "$status" = 0 ] || fail "status ${status:-(still running)}, not 0"
xwd -name deduvidiro -silent >/dev/null 2>&1 && fail "the window is still open"

# The file holds the five records; the final screen is left as text.
[ "$(stat -c %s out.fiad)" = $((128 + 2 * 256)) ] || fail "out.fiad is $(stat -c %s out.fiad) bytes"
cmp <(tail -c +129 out.fiad | head -c 300) data.bin || fail "out.fiad does not hold the data"
[ "$(sed -n 1p out.txt)" = "$(printf '%56s' '')DEDUVIDIRO Version 0.4B" ] ||
  fail "no version line at row 1, column 57: $(sed -n 1p out.txt)"
grep -q '^File:rec.wav  Size: ' out.txt || fail "no file line on the final screen"
grep -q '^Save Complete\.$' out.txt || fail "no 'Save Complete.' on the final screen"
echo "ok"
