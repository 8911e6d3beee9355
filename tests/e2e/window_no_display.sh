#!/usr/bin/env bash
# Without a display the waveform view cannot open its window: the program ends through the
# error stop (status 1) with a message naming the failure, and leaves no output file.
# Usage: window_no_display.sh BIN_DIR SOURCE_DIR
set -euo pipefail
program="$(cd "$1" && pwd)/deduvidiro"
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

# A recording of 1000 samples of silence: the canonical header, then the samples.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{ printf 'RIFF'; le32 1036; printf 'WAVEfmt '; le32 16; printf '\1\0\1\0'; le32 44100; le32 44100
  printf '\1\0\10\0data'; le32 1000; head -c 1000 /dev/zero | tr '\0' '\200'; } > rec.wav
[ "$(stat -c %s rec.wav)" = 1044 ] || fail "the test recording is $(stat -c %s rec.wav) bytes"

for display in unset :99.7; do
  status=0
  if [ $display = unset ]; then
    printf 'rec\ny\n' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program" >out.txt 2>err.txt || status=$?
  else
    printf 'rec\ny\n' | env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=$display "$program" >out.txt 2>err.txt || status=$?
  fi
  [ $status = 1 ] || fail "DISPLAY $display: status $status, not 1; stderr: $(cat err.txt)"
  grep -q '^deduvidiro: cannot open the waveform window: ' err.txt ||
    fail "DISPLAY $display: no message naming the failure: $(cat err.txt)"
  [ $display = unset ] && { grep -q 'DISPLAY is not set' err.txt || fail "the reason is not named: $(cat err.txt)"; }
  [ $display = unset ] || { grep -q "display $display" err.txt || fail "the display is not named: $(cat err.txt)"; }
  # The dialogue ran; the status screen never came.
  grep -q 'Display Wave ( Y / N ):? y' out.txt || fail "the dialogue is not on the final screen"
  [ "$(ls)" = "$(printf 'err.txt\nout.txt\nrec.wav')" ] || fail "files left behind: $(ls)"
done

# With the view off the same run needs no display.
status=0
printf 'rec\nn\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$program" >out.txt 2>err.txt || status=$?
[ $status = 2 ] || fail "view off: status $status, not 2 (no tape file); stderr: $(cat err.txt)"
grep -q 'Status: Locating File sync' out.txt || fail "view off: no status screen"
echo "ok"
