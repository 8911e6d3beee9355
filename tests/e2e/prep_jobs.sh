#!/usr/bin/env bash
# deduvidiro-prep --jobs: the output and the report are the same, byte for byte, on any
# number of threads. A long take first, as users bring them: a whole side of files with
# tape hiss between them, 48 kHz 16-bit stereo, as FLAC (decoded ahead by threads that
# seek) and as WAV; then a handful of the hard conditions, each on its own; then the rescue
# of the side on one job and on several.
set -euo pipefail
bin=$1
prep=$bin/deduvidiro-prep
synth=$bin/deduvidiro-synth
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

help=$("$prep" --help)
grep -q -- '--jobs N' <<<"$help" || fail "--help lacks --jobs"
status=0; "$prep" --jobs 0 a b 2>err || status=$?
[ "$status" = 64 ] || fail "--jobs 0: status $status"

# Prepares $1 on 1 job and on each further count given; all must agree.
same_on_jobs() {
  local take=$1; shift
  "$prep" -q --jobs 1 --report one.json "$take" one.wav || fail "$take: one job failed"
  for jobs in "$@"; do
    "$prep" -q --jobs "$jobs" --report many.json "$take" many.wav || fail "$take: $jobs jobs failed"
    cmp -s one.wav many.wav || fail "$take: $jobs jobs wrote other samples than one"
    cmp -s one.json many.json || fail "$take: $jobs jobs reported otherwise than one"
  done
}

for k in 1 2 3 4 5 6; do head -c $((64 * (20 + 7 * k))) /dev/urandom >"file$k.bin"; done
"$synth" --rate 48000 --bits 16 --channels 2 --gaps 6,9,4 --gap-kind hiss --noise hiss --snr 28 \
  --wow 0.5 --gain-swing 3,5 --silence-before 3 --silence-after 5 --seed 7 file?.bin side.wav
sox side.wav side.flac
seconds=$(soxi -D side.flac)
awk -v s="$seconds" 'BEGIN { exit !(s > 120) }' || fail "the side lasts $seconds s only"
same_on_jobs side.flac 2 3 8
same_on_jobs side.wav 4
grep -q '"stretches"' one.json || fail "the report lacks the stretches"

# name | synthesizer options
while IFS='|' read -r name options; do
  # shellcheck disable=SC2086
  "$synth" --rate 48000 --bits 16 --channels 2 $options file1.bin take.wav
  same_on_jobs take.wav 3 8
done <<'CASES'
mains hum and its lines|--hum 30,50,5 --silence-before 2
rumble, a thump and clicks|--rumble 15 --thump 100 --clicks 5,80 --silence-before 2
speech on the other channel|--other-speech 100 --swing 40
slowing motor|--drift -12
phase distortion|--all-pass 3,1000 --noise hiss --snr 24
CASES

# The filtered wave and a named channel take other paths through the stages.
"$prep" -q -j 1 --no-rebuild -c 2 side.flac one.wav
"$prep" -q -j 5 --no-rebuild -c 2 side.flac many.wav
cmp -s one.wav many.wav || fail "--no-rebuild -c 2: 5 jobs wrote other samples than one"
# The rescue gives each reading's prep a share of its jobs: the same FIAD file and report.
rescue=$bin/deduvidiro-rescue
# Each run writes the same names in a folder of its own: the report names its outputs.
mkdir -p one many
for jobs in 1 6; do
  folder=$([ "$jobs" = 1 ] && echo one || echo many)
  (cd "$folder" && "$rescue" -q -j "$jobs" --name SIDE ../side.flac -o side.fiad --report side.json) ||
    [ $? = 3 ] || fail "rescue -j $jobs failed"
  without_run "$folder/side.json"
  sed 's/"jobs": *[0-9]*//' "$folder/side.json" >"$folder/side.cut"
done
cmp -s one/side.fiad many/side.fiad || fail "rescue: 6 jobs wrote another FIAD file than one"
cmp -s one/side.cut many/side.cut || fail "rescue: 6 jobs reported otherwise than one"
# Half a FLAC file: one reader takes over at the damage, as one job meets it. Prep names
# the same place; the rescue, which keeps what came before, gives the same file and report.
head -c $(($(stat -c %s side.flac) / 2)) side.flac >half.flac
for jobs in 1 8; do
  status=0; "$prep" -q -j "$jobs" half.flac half.wav 2>"half$jobs.err" || status=$?
  [ "$status" = 1 ] || fail "half a FLAC file, $jobs jobs: status $status"
done
grep -q 'read error at [0-9.]* s' half1.err || fail "half a FLAC file: $(cat half1.err)"
cmp -s half1.err half8.err || fail "half a FLAC file: 8 jobs said otherwise than one: $(cat half8.err)"
mkdir -p halfone halfmany
for jobs in 1 8; do
  folder=$([ "$jobs" = 1 ] && echo halfone || echo halfmany)
  status=0
  (cd "$folder" && "$rescue" -q -j "$jobs" ../half.flac -o half.fiad --report half.json 2>err) || status=$?
  [ "$status" = 3 ] || fail "rescue of half a FLAC file, $jobs jobs: status $status"
  without_run "$folder/half.json"
  sed 's/"jobs": *[0-9]*//' "$folder/half.json" >"$folder/half.cut"
done
cmp -s halfone/half.fiad halfmany/half.fiad || fail "half a FLAC file: 8 jobs rescued another file"
cmp -s halfone/half.cut halfmany/half.cut || fail "half a FLAC file: 8 jobs reported otherwise"
echo "prep --jobs: ok"
