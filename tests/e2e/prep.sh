#!/usr/bin/env bash
# deduvidiro-prep end to end: recordings as people make them (48 kHz, 16 bits, stereo,
# noisy, quiet, filtered) are prepared, checked with an independent reader (soxi) as
# canonical 8-bit unsigned mono 44,100 Hz, then converted: the FIAD file must hold the
# source data byte for byte. Then the refusals: bad input never leaves an output file.
set -euo pipefail
bin=$1
prep=$bin/deduvidiro-prep
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

help=$("$prep" --help)
grep -q -- '--channel N' <<<"$help" || fail "--help lacks --channel"
status=0; "$prep" --frobnicate a b 2>err || status=$?
[ "$status" = 64 ] && grep -q -- '^deduvidiro-prep: --frobnicate: no such option' err || fail "a wrong option: status $status"

head -c 192 /dev/urandom >data.bin  # three records
soxi_is() { [ "$(soxi "-$1" prepared.wav)" = "$2" ] || fail "$3: soxi -$1 says $(soxi "-$1" prepared.wav), not $2"; }

# name | synthesizer options
while IFS='|' read -r name options; do
  # shellcheck disable=SC2086
  "$bin/deduvidiro-synth" --rate 48000 --bits 16 --channels 2 $options data.bin recording.wav
  "$prep" recording.wav prepared.wav 2>report || fail "$name: $(cat report)"
  grep -q '^input: .*48000 Hz, 2 channels' report || fail "$name: the report lacks the input"
  grep -q '^level: .*peak .*dBFS' report || fail "$name: the report lacks the level"
  soxi_is c 1 "$name"
  soxi_is r 44100 "$name"
  soxi_is b 8 "$name"
  soxi_is e "Unsigned Integer PCM" "$name"
  samples=$(soxi -s prepared.wav)
  size=$(stat -c %s prepared.wav)
  [ "$size" = $((44 + samples + samples % 2)) ] || fail "$name: not a 44-byte header ($size bytes)"
  rm -f OUT
  printf 'prepared\nn\nOUT\n' | "$bin/deduvidiro" >/dev/null 2>&1 || fail "$name: the conversion failed"
  cmp -s <(tail -c +129 OUT | head -c 192) data.bin || fail "$name: the FIAD file differs from the data"
done <<'CASES'
clean|
white noise at 30 dB|--snr 30 --seed 3
tape hiss at 30 dB|--noise hiss --snr 30 --seed 4
swing 10|--swing 10
clipped|--swing 300
150 Hz high-pass|--hp 150
10 kHz low-pass, DC offset|--lp 10000 --dc 30
a hard take|--swing 40 --other-speech 100 --hum 30,50,5 --thump 100 --clicks 5,80 --silence-before 2 --drift -12 --gain-swing 6,3
CASES

# --analyse reports without writing; --report writes the same as JSON.
"$bin/deduvidiro-synth" --rate 48000 --bits 16 --channels 2 data.bin recording.wav
rm -f prepared.wav
"$prep" --analyse --report report.json recording.wav 2>report || fail "--analyse: $(cat report)"
[ ! -e prepared.wav ] || fail "--analyse wrote an output"
grep -q '^mode: *rebuild' report || fail "--analyse: no mode in the report"
grep -q '"stretches": 1,' report.json || fail "--report: $(cat report.json)"
grep -q '"taken": "1"' report.json || fail "--report: no channel taken"

# A long recording shows a progress bar on a terminal, and none elsewhere.
"$bin/deduvidiro-synth" --silence-before 60 data.bin long.wav
script -qec "'$prep' long.wav long-prepared.wav" /dev/null >tty.txt
grep -q 'preparing *\[#*\] 100%' tty.txt || fail "no progress bar on a terminal"
"$prep" long.wav long-prepared.wav 2>report
grep -q '\[[#.]' report && fail "a progress bar where there is no terminal"

# Bad input: a clear message, status 1, and nothing at the output path.
: >empty.wav
printf 'not a recording at all\n' >text.wav
sox -n -r 48000 -c 2 -b 16 silent.wav trim 0 1
mkdir taken
# recording | output | message
while IFS='|' read -r input output message; do
  status=0
  "$prep" "$input" "$output" 2>err || status=$?
  [ "$status" = 1 ] || fail "$input -> $output: status $status"
  grep -qF "$message" err || fail "$input -> $output: message '$(cat err)'"
  [ ! -e "$output" ] || [ -d "$output" ] || fail "$input -> $output: an output file was left"
done <<'CASES'
missing.wav|out.wav|missing.wav: no such file
empty.wav|out.wav|empty.wav: the file is empty
text.wav|out.wav|text.wav: not a recording that can be read
silent.wav|out.wav|no signal found: the recording is silent
recording.wav|no/such/folder/out.wav|no/such/folder/out.wav: No such file or directory
recording.wav|taken|taken: it is a folder
CASES
leftovers=$(find . -name '.*.XXXXXX' -o -name '.out.wav.*' | wc -l)
[ "$leftovers" = 0 ] || fail "temporary files were left"
