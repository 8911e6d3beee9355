#!/usr/bin/env bash
# deduvidiro-capture's live screen in a real terminal (a tmux pane running an interactive
# bash), the sound card being SDL's disk audio driver reading a synthesized tape: the
# meters, the tape signal and the record map while it records, q ending the take, the
# terminal given back, and the last frame and line left readable.
# Usage: capture_screen.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
socket=$work/tmux
tm() { tmux -S "$socket" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
pane="t:0.0"
source "$source_dir/tests/e2e/lib/pane.sh"

# 20 records; record 4 bad in both copies, record 7 read from its second copy.
perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 1279' >data.bin
"$bin/deduvidiro-synth" --bits 16 --channels 2 --corrupt 4,1,10 --corrupt 4,2,20 --corrupt 7,1,30 \
  data.bin tape.wav
tail -c +45 tape.wav >tape.raw

tm new-session -d -s t -x 200 -y 30 -c "$work" "env -i TERM=screen PATH=$PATH \
${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS} SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=tape.raw \
bash --norc --noprofile"
tm send-keys -t "$pane" "PS1='[status=\$?]\$ '" Enter
wait_for '^\[status=0\]\$ ?$'

# In real time: the screen while the tape plays, then q.
tm send-keys -t "$pane" "'$bin/deduvidiro-capture' --stop-after-silence 0 take.flac" Enter
wait_for '^File 1: [1-9][0-9]* of 20 records read'
on_screen -qE '^Recording take\.flac  0:[0-9]{2}\.[0-9]  \(44100 Hz, 16 bits\)$' || fail "no title and time"
on_screen -qE '^Left   peak  +-[0-9.]+ dBFS  RMS  +-[0-9.]+ dBFS  \|#+ *\|$' || fail "no left meter"
on_screen -qE '^Right  peak  +-[0-9.]+ dBFS  RMS  +-[0-9.]+ dBFS  \|#+ *\|$' || fail "no right meter"
on_screen -q '^Tape signal: yes, the cell rhythm is heard$' || fail "no tape signal shown"
on_screen -q '^Clipped samples: 0$' || fail "no clipping counter"
modes=$(stty -a -F "$(tm display -p -t "$pane" '#{pane_tty}')")
for mode in -icanon -echo isig; do
  grep -qx -- "$mode" <<<"${modes// /$'\n'}" || fail "while recording, the terminal is not $mode"
done
# Ctrl-Z does not stop the recording.
tm send-keys -t "$pane" C-z
before=$(screen | grep -oE '^Recording take\.flac  [0-9:.]+' | tail -1)
sleep 1
on_screen -q 'Stopped' && fail "Ctrl-Z stopped the recording"
[ "$(screen | grep -oE '^Recording take\.flac  [0-9:.]+' | tail -1)" != "$before" ] || fail "the time stood still after Ctrl-Z"
tm send-keys -t "$pane" q
wait_for '^\[status=0\]\$ ?$'
on_screen -qE '^deduvidiro-capture: take\.flac: 0:[0-9.]+ recorded and kept; ended with q; the live decoding read' ||
  fail "no last line for q"
[ -s take.flac ] || fail "q kept no take"
tm send-keys -t "$pane" "stty -a | tr ' ' '\n' | grep -x -e icanon -e -icanon -e echo -e -echo | paste -sd' ' -" Enter
wait_for '^(-?icanon -?echo)$'
on_screen -qx 'icanon echo' || fail "terminal modes not restored"

# As fast as the file reads: to the end by itself; the last frame stays, with the map.
tm send-keys -t "$pane" "printf '\\033[H\\033[2J'" Enter
sleep 0.2
tm clear-history -t "$pane"
tm send-keys -t "$pane" "SDL_DISKAUDIODELAY=0 '$bin/deduvidiro-capture' --stop-after-silence 5 take.wav" Enter
wait_for 'stopped after 5 s without tape signal'
on_screen -q '^File 1: 20 of 20 records read, 1 from the second copy, 1 bad in both copies; complete$' || fail "no record line"
on_screen -qxF '  +++X++2+++++++++++++' || fail "no record map"
on_screen -q '^File 1 is complete. A side goes on: more files may follow.$' || fail "no word on the last record"
! on_screen -qi 'stop the tape' || fail "told to stop the tape while the side may go on"
on_screen -q '; the live decoding read 1 tape file: 20 of 20 records (1 bad in both copies)$' || fail "no record count at the end"
[ "$(screen | grep -c '^File 1:')" = 1 ] || fail "the screen was not drawn in place"
echo "capture screen: passed"
