# Shared by the window tests (sourced, not run): skips when the synthesizer or the
# installed templates are missing, starts a virtual display of its own (Xvfb picks a free
# number; 24-bit, so colours are exact) and points DISPLAY at it. Expects bin, synth, work
# and fail; sets xvfb to the display's process for the caller's clean-up.
[ -x "$synth" ] || { echo "SKIP: no $synth to make the recording"; exit 77; }
[ -e "$bin/../share/deduvidiro/bit0pos1.wav" ] ||
  { echo "SKIP: no bit templates in $bin/../share/deduvidiro"; exit 77; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display.txt" ] && break; sleep 0.1; done
[ -s "$work/display.txt" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display.txt")"
# In the sanitizer build the display libraries that SDL loads and unloads leave blocks
# behind that no suppression can name (tests/CMakeLists.txt): no leak check in this window.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
