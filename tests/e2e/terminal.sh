#!/usr/bin/env bash
# The terminal display end to end: the real program in a real terminal (a tmux pane
# running an interactive bash), answered with typed keys and read off the pane. Checks the
# screen while the program runs (alternate screen, raw keyboard, line editing, colours,
# redraw after a resize) and the terminal after every way out (the end of a run, the error
# stop, Ctrl-C, SIGTERM, Ctrl-D, Ctrl-Z, a terminal too small): normal modes back, the
# final screen left readable.
# Usage: terminal.sh BIN_DIR SOURCE_DIR
set -euo pipefail

program="$(cd "$1" && pwd)/deduvidiro"
work=$(mktemp -d)
socket=""
runs=0
pane=""
tm() { tmux -S "$socket" "$@"; }
trap '[ -z "$socket" ] || tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP PIPE

source "$2/tests/e2e/lib/pane.sh"

# Waits for the shell's prompt after the program with the given exit status.
wait_for_status() { wait_for "^\[status=$1\]\\\$\$"; }

# The terminal modes, as the shell in the pane leaves them for a command it runs.
expect_normal_modes() {
  tm send-keys -t "$pane" "stty -a | tr ' ' '\n' | grep -x -e icanon -e -icanon -e echo -e -echo \
-e isig -e -isig | paste -sd' ' - | sed 's/^/modes: /'" Enter
  wait_for '^modes: '
  on_screen -qx 'modes: isig icanon echo' || fail "terminal modes not restored"
}

expect_alternate() {
  [ "$(tm display -p -t "$pane" '#{alternate_on}')" = "$1" ] || fail "alternate screen is not $1"
}

# A fresh pane of the given size with an interactive shell in the work folder, the
# program started in it (or the given command line).
start() {
  [ -z "$socket" ] || tm kill-server 2>/dev/null || true
  runs=$((runs + 1))
  socket="$work/tmux-$runs"  # a server of its own: a killed one takes time to go
  # The sanitizer build's settings (if any) pass into the clean environment.
  tm new-session -d -s t -x "$1" -y "$2" -c "$work" "env -i TERM=screen PATH=$PATH \
${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS} \
bash --norc --noprofile"
  pane="t:0.0"
  tm send-keys -t "$pane" "PS1='[status=\$?]\$ '" Enter
  wait_for_status 0
  tm send-keys -t "$pane" "${3:-$program}" Enter
}

# No colour sequence anywhere on the pane (its cells carry no colour).
expect_no_colours() {
  local coloured
  coloured=$(tm capture-pane -p -e -t "$pane" -S -200)
  ! grep -qE $'\e\\[[0-9;]*(3[0-9]|9[0-7])[;m]' <<<"$coloured" ||
    fail "colour sequences reached the terminal"
}

first_question='^->\?'

# A whole run: line editing, the raw keyboard, the colours, then a recording that does not
# exist, which shows the status screen and ends with status 2.
start 100 30
wait_for "$first_question"
expect_alternate 1
modes=$(stty -a -F "$(tm display -p -t "$pane" '#{pane_tty}')")
for mode in -icanon -echo isig; do
  grep -qx -- "$mode" <<<"${modes// /$'\n'}" || fail "while asking, the terminal is not $mode"
done
title=$(tm capture-pane -p -e -t "$pane" | grep -E 'DEDUVIDIRO Version 0\.4B' || true)
grep -q '93m' <<<"$title" ||
  fail "the title is not yellow"
tm send-keys -t "$pane" "tapf" BSpace BSpace "pe" Left
wait_for '^->\? tape$'
tm send-keys -t "$pane" Enter
wait_for '^Display Wave \( Y / N \):\?$'
tm send-keys -t "$pane" "n" Enter
wait_for_status 2
expect_alternate 0
on_screen -q '^File:tape.wav  Size: 0 Dec  00000000 Hex$' || fail "final screen not left"
on_screen -q '^ *DEDUVIDIRO Version 0\.4B$' || fail "final screen's title not left"
on_screen -q '^deduvidiro: tape.wav: no such file, nothing converted$' || fail "no reason"
expect_normal_modes
[ ! -e "$work/tape.wav" ] || fail "a missing recording was created"

# Ctrl-C at the first question.
start 100 30
wait_for "$first_question"
tm send-keys -t "$pane" "GA"
wait_for '^->\? GA$'
tm send-keys -t "$pane" C-c
wait_for_status 130
expect_alternate 0
on_screen -q '^deduvidiro: interrupted; nothing saved$' || fail "no interrupt message"
on_screen -q '^->? GA$' || fail "the interrupted question was not left on the screen"
expect_normal_modes

# Ctrl-C just as the question appears, before the program waits for a key: it is not
# waited through.
cc -shared -fPIC -o "$work/signal_at_wait.so" "$2/tests/e2e/signal_at_wait.c" -ldl ||
  fail "cannot build the preloaded signal"
start 100 30 "LD_PRELOAD=$work/signal_at_wait.so \
ASAN_OPTIONS=\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0 $program"
wait_for_status 130
on_screen -q '^deduvidiro: interrupted; nothing saved$' || fail "Ctrl-C before the wait: no message"
expect_normal_modes

# The error stop: a recording that is a folder.
mkdir "$work/folder.wav"
start 100 30
wait_for "$first_question"
tm send-keys -t "$pane" "folder" Enter "n" Enter
wait_for_status 1
expect_alternate 0
on_screen -q '^deduvidiro: folder\.wav: cannot read' || fail "the error stop named no failure"
on_screen -q '^ Loading folder\.wav$' || fail "the final screen was not left"
expect_normal_modes

# SIGTERM while the program waits for an answer.
start 100 30
wait_for "$first_question"
kill -TERM "$(pgrep -P "$(tm display -p -t "$pane" '#{pane_pid}')")"
wait_for_status 143
expect_alternate 0
on_screen -q '^deduvidiro: terminated; nothing saved$' || fail "no message for SIGTERM"
expect_normal_modes

# Ctrl-\ does nothing (it would dump core past the restoring); Ctrl-D on the empty first
# answer ends the input: the user's own end, status 0.
start 100 30
wait_for "$first_question"
tm send-keys -t "$pane" 'C-\' C-d
wait_for_status 0
expect_alternate 0
expect_normal_modes

# A screen wiped from outside comes back whole when the terminal's size changes; one
# shrunk below 80 x 25 shows a note until it grows back; Ctrl-Z
# gives the terminal back while stopped and takes it again when continued.
start 100 30
wait_for "$first_question"
tm send-keys -t "$pane" -R
tm send-keys -t "$pane" "x"
wait_for 'x'  # a key draws only what it changed ...
on_screen -q 'Press <enter> to Exit' && fail "the pane was not wiped"
tm resize-window -t "$pane" -x 110 -y 32
wait_for '^->\? x$'  # ... a resize draws everything
on_screen -q '^Press <enter> to Exit\.$' || fail "not redrawn whole after a resize"
tm resize-window -t "$pane" -x 60 -y 20
wait_for '^This terminal is 60 x 20;$'
tm resize-window -t "$pane" -x 100 -y 30
wait_for '^->\? x$'
tm send-keys -t "$pane" C-z
wait_for_status 148
expect_alternate 0
expect_normal_modes
tm send-keys -t "$pane" "fg" Enter
wait_for "^->\\? x"
expect_alternate 1
tm send-keys -t "$pane" BSpace Enter
wait_for_status 0

# A scan of a synthesized recording, drawn while it runs, to its end: the saved file when
# the bit templates are installed, else the status screen and status 2.
synth="$1/deduvidiro-synth"
if [ -x "$synth" ]; then
  printf 'HELLO, TAPE\n' >"$work/hello.txt"
  "$synth" "$work/hello.txt" "$work/hello.wav"
  start 100 30
  wait_for "$first_question"
  tm send-keys -t "$pane" "hello" Enter "n" Enter
  if [ -e "$1/../share/deduvidiro/bit0pos1.wav" ]; then
    wait_for '^ENTER FILE NAME TO SAVE\.$'
    wait_for '^->\?$'
    tm send-keys -t "$pane" "GAME" Enter
    wait_for_status 0
    on_screen -q '^Save Complete\.$' || fail "no Save Complete. left on the screen"
    [ "$(wc -c <"$work/GAME")" = 384 ] || fail "the saved FIAD file is not one sector long"
  else
    wait_for_status 2
    on_screen -q '^File:hello.wav  Size:' || fail "the status screen was not left"
  fi
  expect_alternate 0
  expect_normal_modes
fi

# Ctrl-C (SIGINT) and SIGTERM at every later question and during the scan: status 128 +
# the signal, the message, the terminal restored, and no file left behind (the program's
# own pipe-driven runs: tests/e2e/signals.sh).
if [ -x "$synth" ] && [ -e "$1/../share/deduvidiro/bit0pos1.wav" ]; then
  awk 'BEGIN { for (i = 0; i < 320; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >"$work/five.bin"
  "$synth" "$work/five.bin" "$work/good.wav"
  "$synth" --count 5,6 "$work/five.bin" "$work/count.wav"
  "$synth" --corrupt 1,1,10,0 --corrupt 1,2,20,0 "$work/five.bin" "$work/twobad.wav"
  # Zeros that claim 0xFFFFFFFF bytes, a scan of a minute or more: not RIFF/WAVE, so the
  # claim is taken as it stands.
  { printf 'LONG'; head -c 40 "$work/good.wav" | tail -c +5; printf '\377\377\377\377'; head -c 1000 /dev/zero; } >"$work/long.wav"
  # Keys typed during the scan do not answer the question that comes after it: the
  # recording arrives through a FIFO, held back while Enter and an answer are typed.
  mkfifo "$work/slow.wav"
  start 100 30
  wait_for "$first_question"
  tm send-keys -t "$pane" "slow" Enter "n" Enter
  exec 5>"$work/slow.wav"
  head -c 100000 "$work/count.wav" >&5  # the header and part of the leader: the scan waits
  sleep 0.5
  tm send-keys -t "$pane" "6" Enter Enter "x" Enter
  sleep 0.5
  # The rest in the background: the scan stops reading at the question.
  tail -c +100001 "$work/count.wav" >&5 &
  writer=$!
  exec 5>&-
  wait_for '^record # error'
  sleep 0.5
  on_screen -q 'ENTER FILE NAME' && fail "typeahead answered the record count question"
  tm send-keys -t "$pane" "5" Enter
  wait_for '^ENTER FILE NAME TO SAVE\.$'
  wait_for '^->\?$'
  tm send-keys -t "$pane" "AHEAD" Enter
  wait_for_status 0
  wait "$writer" || true  # once the tape file is read the program may close the FIFO on the rest
  [ "$(wc -c <"$work/AHEAD")" = 640 ] || fail "typeahead: the file was not saved whole"
  rm "$work/slow.wav" "$work/AHEAD"
  expect_normal_modes

  files() { (cd "$work" && ls -A | grep -v '^tmux-'); }
  for signal in INT TERM; do
    for point in view scan count two-bad save; do
      before=$(files)
      start 100 30
      wait_for "$first_question"
      case $point in
        view) tm send-keys -t "$pane" "good" Enter; wait_for '^Display Wave \( Y / N \):\?' ;;
        scan) tm send-keys -t "$pane" "long" Enter "n" Enter; wait_for '^Status: Locating' ;;
        count) tm send-keys -t "$pane" "count" Enter "n" Enter; wait_for '^record # error' ;;
        two-bad) tm send-keys -t "$pane" "twobad" Enter "n" Enter; wait_for 'Two Consecutive Bad Recs' ;;
        save) tm send-keys -t "$pane" "good" Enter "n" Enter; wait_for '^ENTER FILE NAME TO SAVE\.$'
              wait_for '^->\?$' ;;
      esac
      if [ $signal = INT ]; then
        tm send-keys -t "$pane" C-c
        wait_for_status 130
        message=interrupted
      else
        kill -TERM "$(pgrep -P "$(tm display -p -t "$pane" '#{pane_pid}')")"
        wait_for_status 143
        message=terminated
      fi
      expect_alternate 0
      on_screen -q "^deduvidiro: $message; nothing saved\$" || fail "SIG$signal at $point: no message"
      expect_normal_modes
      [ "$(files)" = "$before" ] || fail "SIG$signal at $point: files left behind: $(files)"
    done
  done
fi

# The terminal is used whenever standard input is one: with standard output in a pipe the
# dialogue and the screen are on the terminal, and the pipe gets the final screen as plain
# text.
start 100 30 "$program | cat >final.txt; echo \"piped=\${PIPESTATUS[0]}\""
wait_for "$first_question"
expect_alternate 1
tm send-keys -t "$pane" "tape" Enter "n" Enter
wait_for '^piped=2$'
expect_alternate 0
expect_normal_modes
[ "$(wc -l <"$work/final.txt")" = 25 ] || fail "| cat: the final screen is not 25 lines"
grep -qx 'File:tape.wav  Size: 0 Dec  00000000 Hex' "$work/final.txt" || fail "| cat: no final screen"
! grep -q $'\e' "$work/final.txt" || fail "| cat: escape sequences in the final screen"

# NO_COLOR, set to anything: the screen without colour sequences, also the final one.
start 100 30 "NO_COLOR= $program"
wait_for "$first_question"
expect_alternate 1
expect_no_colours
tm send-keys -t "$pane" "tape" Enter "n" Enter
wait_for_status 2
on_screen -q '^ *DEDUVIDIRO Version 0\.4B$' || fail "NO_COLOR: final screen not left"
expect_no_colours

# TERM=dumb: plain lines as in piped mode, each question shown before it is answered.
start 100 30 "TERM=dumb $program"
wait_for '^Enter \(\.WAV\) File to load$'
wait_for "$first_question"
expect_alternate 0
tm send-keys -t "$pane" "tape" Enter
wait_for '^Display Wave \( Y / N \):\?'
tm send-keys -t "$pane" "n" Enter
wait_for_status 2
expect_no_colours
on_screen -q '^File:tape.wav  Size: 0 Dec  00000000 Hex$' || fail "TERM=dumb: no final screen"

# A terminal smaller than the screen gets a sentence, not a garbled screen.
start 60 20
wait_for_status 1
# (The pane may wrap the sentence at its width, so rows are joined before matching.)
tm capture-pane -p -J -t "$pane" | tr -s ' \n' '  ' |
  grep -q 'deduvidiro: the screen needs a terminal of at least 80 x 25 characters; \?this one is 60 x 20' ||
  fail "no message for a small terminal"
expect_alternate 0

echo "terminal display: all checks passed"
