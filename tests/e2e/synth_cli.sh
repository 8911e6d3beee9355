#!/usr/bin/env bash
# The synthesizer's command line: input kinds, options, atomic output, errors.
set -euo pipefail
bin=$1
synth=$bin/deduvidiro-synth
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

help=$("$synth" --help)
grep -q -- --corrupt <<<"$help" || fail "help lacks --corrupt"

printf 'Hello, tape!\n' > hello.txt
"$synth" hello.txt hello.wav
[ "$(head -c 4 hello.wav)" = RIFF ] || fail "no RIFF header"
# 8-bit mono 44100: header bytes 22..35
[ "$(od -An -tu2 -j22 -N2 hello.wav | tr -d ' ')" = 1 ] || fail "not mono"
[ "$(od -An -tu4 -j24 -N4 hello.wav | tr -d ' ')" = 44100 ] || fail "not 44100 Hz"
[ "$(od -An -tu2 -j34 -N2 hello.wav | tr -d ' ')" = 8 ] || fail "not 8-bit"

# Deterministic for a seed, different for another one.
"$synth" --snr 30 --seed 5 hello.txt a.wav
"$synth" --snr 30 --seed 5 hello.txt b.wav
"$synth" --snr 30 --seed 6 hello.txt c.wav
cmp -s a.wav b.wav || fail "same seed, different files"
cmp -s a.wav c.wav && fail "different seeds, same file"

# A FIAD file by its name (or --fiad) gives the same recording as its data.
{ printf 'HELLO     \0\0\1\0\0\1\100'; head -c 111 /dev/zero; cat hello.txt; head -c $((256 - 13)) /dev/zero; } > hello.fiad
head -c 64 hello.fiad | tail -c +129 > /dev/null
{ cat hello.txt; head -c $((64 - 13)) /dev/zero; } > record.bin
"$synth" hello.fiad f.wav
"$synth" record.bin r.wav
cmp -s f.wav r.wav || fail "FIAD and data recordings differ"
cp hello.fiad copy.bin
"$synth" --fiad copy.bin g.wav
cmp -s f.wav g.wav || fail "--fiad differs"
"$synth" --raw hello.fiad h.wav
cmp -s f.wav h.wav && fail "--raw read the FIAD header"

# Error-case and channel options are accepted.
"$synth" --corrupt 1,1,10 --count 2,1 --cut-after 1,1 --leader 100 --gap 4 --trailer 2 \
  --swing 60 --dc -20 --invert --hp 30 --lp 4000 --lp-q 0.6 --noise hiss --snr 40 --speed -3 \
  --wow 1 --flutter 0.3,10 --dropouts 3,5,0.3 --dropout 0.2,5,0.5 --silence-before 0.3 \
  --silence-after=0.2 --print-through -16,-0.1 --rate 48000 hello.txt opts.wav
"$synth" --bits 16 --channels 2 hello.txt st.wav
[ "$(od -An -tu2 -j22 -N2 st.wav | tr -d ' ')" = 2 ] || fail "not stereo"

# Errors: a message and no output; an existing output stays as it was.
cp hello.wav keep.wav
if "$synth" --corrupt 9,1,1 hello.txt keep.wav 2>err.txt; then fail "bad record accepted"; fi
grep -q 'record 9' err.txt || fail "no message for a bad record"
cmp -s hello.wav keep.wav || fail "failed run changed the output"
if "$synth" --bogus hello.txt x.wav 2>/dev/null; then fail "unknown option accepted"; fi
if "$synth" missing.txt x.wav 2>/dev/null; then fail "missing input accepted"; fi
[ ! -e x.wav ] || fail "output written on error"

# An endless input is refused at once, long before memory runs out: no more than the
# largest tape file and one byte is read. The limit on address space (200 MB) cannot hold
# the sanitizer build, which reserves terabytes of shadow memory: there it is left off.
limit=200000
# (grep reads all of it: grep -q stopping early would end ldd with SIGPIPE, and pipefail
# would take that for no match.)
ldd "$synth" | grep libasan >/dev/null && limit=unlimited
for input in /dev/zero '--fiad /dev/zero' -; do
  status=0
  # shellcheck disable=SC2086 # an option and the name, as words
  (ulimit -v "$limit"; exec timeout 60 "$synth" $input z.wav) </dev/zero 2>err.txt || status=$?
  [ "$status" = 1 ] || fail "$input: status $status, not 1: $(cat err.txt)"
  grep -qE '^deduvidiro-synth: (/dev/zero|standard input): longer than the largest tape file' err.txt ||
    fail "$input: $(cat err.txt)"
done
[ ! -e z.wav ] || fail "output written for an endless input"
[ -z "$(ls -A | grep '^\.')" ] || fail "temporary files left behind"
echo ok
