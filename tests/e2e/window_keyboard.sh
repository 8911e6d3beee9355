#!/usr/bin/env bash
# The waveform window with a person at the keyboard: the program runs in a real terminal
# (a tmux pane) under Xvfb. The dialogue is typed in the terminal; once the view is on,
# the questions are answered by keys typed into the window (xdotool), with Backspace and
# Enter. The output name is typed past the row's end and taken back across it: the window
# and the terminal show the same row, and the file is saved under the name as edited. In
# a second run the window is closed at the save question as a window manager's close
# button closes it: the program ends at once with status 2, nothing saved, a line on
# standard error, and the terminal keeps the final screen. A third run is ended by Ctrl-C
# typed in the window; in a fourth the terminal answers as well as the window.
# Usage: window_keyboard.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
program=$bin/deduvidiro
synth=$bin/deduvidiro-synth
work=$(mktemp -d)
xvfb=""
socket="$work/tmux"
tm() { tmux -S "$socket" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

pane=t:0.0
pane_wait=30
pane_stderr=err.txt
source "$source_dir/tests/e2e/lib/pane.sh"

# The recording comes from the synthesizer; a display of its own.
source "$source_dir/tests/e2e/lib/window_setup.sh"
source "$source_dir/tests/e2e/lib/window_pixels.sh"
cc -o close_window "$source_dir/tests/e2e/close_window.c" -lX11 || fail "cannot build close_window"

# Five records whose two record-count bytes disagree.
for i in $(seq 0 299); do printf "\\x$(printf %02x $((i * 5 & 255)))"; done >data.bin
"$synth" --count 6,5 data.bin rec.wav

tm new-session -d -s t -x 100 -y 30 -c "$work" "env -i TERM=screen PATH=$PATH DISPLAY=$DISPLAY \
${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
bash --norc --noprofile"
tm send-keys -t t:0.0 "PS1='[status=\$?]\$ '" Enter
wait_for '^\[status=0\]\$'
# Starts the program in the pane, types the dialogue there and waits for the record-count
# question in the window (the terminal shows it too); leaves the window focused.
window=""
start_to_count_question() {
  tm send-keys -t t:0.0 "$program 2>err.txt" Enter
  wait_for '^->\?'
  tm send-keys -t t:0.0 rec Enter
  wait_for '^Display Wave \( Y / N \):\?'
  tm send-keys -t t:0.0 y Enter
  wait_for '^record # error'
  windows=$(xdotool search --name '^deduvidiro$' || true)
  window=${windows%%$'\n'*}
  [ -n "$window" ] || fail "no window named deduvidiro"
  xdotool windowfocus --sync "$window"
}

# Clears the pane and its history between runs, so that only the next run's lines match.
clear_pane() {
  tm send-keys -t t:0.0 clear Enter
  only_prompt() { [ -z "$(screen | grep -v '^\[status=0\]\$' | tr -d ' \n')" ]; }
  for _ in $(seq 100); do only_prompt && break; sleep 0.1; done
  tm clear-history -t t:0.0
  only_prompt || fail "the pane is not cleared"
}
# Answers the record count in the window and waits for the save question.
count_to_save_question() {
  xdotool type --delay 30 "$1"
  xdotool key --delay 30 Return
  wait_for '^--- SAVE to Fiad File ---'
  wait_for '^Total Recs: 5|Total Recs: 5 '
  wait_for '^->\?'
}

start_to_count_question
# "7", rubbed out, then "5": a count of 75 would run the recording out before the end.
xdotool type --delay 30 7
xdotool key --delay 30 BackSpace
count_to_save_question 5

# 80 characters after "->? " (row 13) run 4 into row 14; 10 Backspaces take back those 4
# and 6 of row 13. The answer is the first 70, all on row 13.
typed=$(printf 'abcdefghij%.0s' $(seq 8))
name=${typed:0:70}
xdotool type --delay 10 "$typed"
wait_for "^->\\? ${typed:0:76}\$"
xdotool key --delay 30 $(printf 'BackSpace %.0s' $(seq 10))
# The terminal mirrors the console: the answer on row 13, row 14 blank.
wait_for "^->\\? $name\$"
[ -z "$(tm capture-pane -p -t t:0.0 | grep -A1 -E "^->\\? $name\$" | sed -n 2p |
  tr -d ' ')" ] || fail "the row after the answer is not blank"
# The window shows the same: text up to column 74, black from column 76 (the cursor is in
# column 75) and on row 14.
problem=""
for _ in $(seq 10); do
  if shoot; then
    problem=""
    [ "$(text 13 5 70)" = "$black $grey" ] || problem+="the answer's cells: $(text 13 5 70); "
    [ "$(text 13 76 5)" = "$black" ] || problem+="row 13 after the answer: $(text 13 76 5); "
    [ "$(text 14 1 80)" = "$black" ] || problem+="row 14: $(text 14 1 80); "
    [ -z "$problem" ] && break
  else
    problem="no screenshot of the window"
  fi
  sleep 0.5
done
[ -z "$problem" ] || fail "the window after the Backspaces: $problem"
rm -f shot.xwd
xdotool key --delay 30 Return
wait_for '^Save Complete\.'
for _ in $(seq 300); do
  [ "$(screen | grep -v '^ *$' | tail -1)" = '[status=0]$' ] && break
  sleep 0.1
done
[ "$(screen | grep -v '^ *$' | tail -1)" = '[status=0]$' ] || fail "the program did not end with 0"
[ "$(stat -c %s "$name")" = $((128 + 2 * 256)) ] || fail "no file of 640 bytes named $name"
rm "$name"
[ ! -s err.txt ] || fail "standard error after the save: $(cat err.txt)"

# The window closed at the save question: nothing saved.
clear_pane
start_to_count_question
count_to_save_question 5
./close_window deduvidiro || fail "cannot ask the window to close"
wait_for '^\[status=2\]\$'
[ "$(cat err.txt)" = "deduvidiro: window closed; nothing saved" ] ||
  fail "standard error: $(cat err.txt)"
xdotool search --name '^deduvidiro$' >/dev/null && fail "the window is still open"
[ -z "$(ls | grep -v -x -e close_window -e data.bin -e rec.wav -e display.txt -e xvfb.log \
  -e err.txt -e tmux)" ] || fail "files left behind: $(ls)"
# The terminal keeps the final screen: the status rows and the save dialogue.
on_screen -q 'DEDUVIDIRO Version 0\.4B' || fail "no version line left on the terminal"
on_screen -q '^--- SAVE to Fiad File ---' || fail "no save dialogue left on the terminal"

# Ctrl-C typed in the window interrupts the program as at the terminal.
clear_pane
start_to_count_question
xdotool key --delay 30 ctrl+c
wait_for '^\[status=130\]\$'
[ "$(cat err.txt)" = "deduvidiro: interrupted; nothing saved" ] ||
  fail "standard error after Ctrl-C: $(cat err.txt)"
xdotool search --name '^deduvidiro$' >/dev/null && fail "the window is still open after Ctrl-C"

# With the window open, answers typed at the terminal count too, whichever come first: the
# record count from the terminal, the output name in the window. Nothing typed at the
# terminal is left for the shell after the end.
clear_pane
start_to_count_question
tm send-keys -t t:0.0 5 Enter
wait_for '^--- SAVE to Fiad File ---'
wait_for '^->\?'
xdotool type --delay 30 WINOUT
xdotool key --delay 30 Return
wait_for '^\[status=0\]\$'
[ "$(stat -c %s WINOUT)" = $((128 + 2 * 256)) ] || fail "no file of 640 bytes named WINOUT"
sleep 0.5
[ "$(screen | grep -v '^ *$' | tail -1)" = '[status=0]$' ] ||
  fail "keys reached the shell: $(screen | grep -v '^ *$' | tail -2)"
echo "ok"
