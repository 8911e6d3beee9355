#!/usr/bin/env bash
# SDL is loaded only when the waveform view is asked for: a run without it never loads the
# library, and when the library cannot be loaded the view's question ends in the error
# stop (status 1) naming the library. The library is hidden by mounting an empty file over
# it in a mount namespace of the test's own (skipped where that is not allowed).
# Usage: window_no_sdl.sh BIN_DIR SOURCE_DIR
set -euo pipefail
program="$(cd "$1" && pwd)/deduvidiro"
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

# Up to the first question and past the dialogue without the view: SDL never loaded.
printf 'rec\nn\n' | LD_DEBUG=files "$program" >out.txt 2>loaded.txt || true
grep -q 'file=libc.so.6' loaded.txt || fail "LD_DEBUG shows no loading at all: $(head -5 loaded.txt)"
! grep -q 'libSDL2' loaded.txt || fail "SDL was loaded though the view was not asked for"
! ldd "$program" | grep 'libSDL2' >/dev/null || fail "the program is linked to SDL: $(ldd "$program")"

# awk reads to the end: one that stopped at the first match would end ldconfig, still
# writing, with SIGPIPE, which pipefail takes for a failure.
library=$(ldconfig -p | awk '/libSDL2-2\.0\.so\.0 / && !found { print $NF; found = 1 }')
[ -n "$library" ] || { echo "SKIP: no SDL library installed to hide"; exit 77; }
unshare --mount true 2>/dev/null || { echo "SKIP: no mount namespace for this user"; exit 77; }
: >empty
status=0
printf 'rec\ny\n' | unshare --mount sh -c 'mount --bind "$1" "$2" && exec "$3"' sh "$work/empty" "$library" \
  "$program" >out.txt 2>err.txt || status=$?
[ $status = 1 ] || fail "status $status, not 1; stderr: $(cat err.txt)"
grep -q '^deduvidiro: cannot open the waveform window: the SDL library libSDL2-2.0.so.0 cannot be loaded' err.txt ||
  fail "the message does not name the library: $(cat err.txt)"
grep -q 'Display Wave ( Y / N ):? y' out.txt || fail "the view's question was not asked: $(cat out.txt)"
echo "PASS"
