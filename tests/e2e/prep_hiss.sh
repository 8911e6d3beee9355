#!/usr/bin/env bash
# deduvidiro-prep on takes as a whole side gives them: hiss before the tape of any length
# and level, several files with hiss between them, print-through. Each take is made by
# the synthesizer (and sox, for a side of several files), prepared, and converted: every
# file must come back byte for byte. The report must list the stretches of tape and the
# hiss between them, and call a ghost a ghost. The rescue reads the same takes.
set -euo pipefail
bin=$1
prep=$bin/deduvidiro-prep
synth=$bin/deduvidiro-synth
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

head -c 2048 /dev/urandom >data.bin  # 32 records

# convert WAV DATA: the converter's FIAD file of WAV must hold DATA byte for byte.
convert() {
  rm -f OUT
  printf '%s\nn\nOUT\n' "$1" | "$bin/deduvidiro" >/dev/null 2>&1 || return 1
  cmp -s <(tail -c +129 OUT | head -c "$(stat -c %s "$2")") "$2"
}

# name | stretches of tape (ghosts among them) | ghosts | synthesizer options
while IFS='|' read -r name stretches ghosts options; do
  # shellcheck disable=SC2086
  "$synth" $options data.bin take.wav
  "$prep" --report report.json take.wav prepared.wav 2>report || fail "$name: $(cat report)"
  convert prepared.wav data.bin || fail "$name: the FIAD file differs from the data; $(cat report)"
  [ "$(grep -c '^stretch: ' report)" = "$stretches" ] || fail "$name: not $stretches stretches: $(cat report)"
  [ "$(grep -c '^warning: *a ghost of the tape' report)" = "$ghosts" ] || fail "$name: not $ghosts ghosts: $(cat report)"
  grep -q '^hiss: ' report || fail "$name: no hiss level in the report"
  # Hiss makes bursts before the tape on every take: counted, no warning.
  grep -q '^silenced: [0-9]* bursts* without the rhythm' report || fail "$name: the bursts are not counted"
  grep -q '^warning: .*bursts of noise' report && fail "$name: a warning of the bursts in ordinary hiss: $(cat report)"
  [ "$(grep -c '"ghost": ' report.json)" = "$stretches" ] || fail "$name: --report lacks the stretches"
done <<'CASES'
3 minutes of hiss at 30 dB before|1|0|--silence-before 180 --noise hiss --snr 30
10 s of hiss at 40 dB, 48 kHz 16-bit stereo|1|0|--silence-before 10 --noise hiss --snr 40 --rate 48000 --bits 16 --channels 2
4 s of hiss at 40 dB before|1|0|--silence-before 4 --noise hiss --snr 40 --seed 2
3 minutes of white noise at -73 dBFS before, 16-bit|1|0|--silence-before 180 --snr 70 --bits 16 --seed 3
10 s of hiss at 22 dB before|1|0|--silence-before 10 --noise hiss --snr 22
10 minutes of hiss at 20 dB before|1|0|--silence-before 600 --noise hiss --snr 20 --seed 4
print-through 16 dB down, 1.5 s early|2|1|--silence-before 3 --print-through -16,-1.5
print-through 12 dB down, 1.5 s early, hiss 30 dB|2|1|--silence-before 3 --print-through -12,-1.5 --noise hiss --snr 30
print-through 12 dB down, 1.5 s late, hiss 30 dB|2|1|--silence-before 3 --silence-after 3 --print-through -12,1.5 --noise hiss --snr 30
CASES

# Noise before the tape only 10 dB under it: the bursts silenced there are worth a warning,
# and the report gives how far under the tape the noise lies.
"$synth" --silence-before 10 --noise hiss --snr 10 data.bin loud.wav
"$prep" --analyse --report loud.json loud.wav 2>report
grep -q "^warning: *[0-9]* bursts of noise before the tape (at 10.00 s) were made silent, in noise only [0-9.]* dB under the tape's signal" report ||
  fail "noise near the tape: no warning of the bursts: $(cat report)"
/usr/bin/python3 -c 'import json, sys; t = json.load(open(sys.argv[1]))["tape"]; sys.exit(not (t["bursts_before_tape"] >= 3 and 4 < t["noise_before_tape_under_db"] < 12))' loud.json ||
  fail "noise near the tape: the report: $(cat loud.json)"

# The ghost is in the report as one, weaker than the tape beside it, and made silent.
"$synth" --silence-before 3 --print-through -12,-1.5 --noise hiss --snr 30 data.bin take.wav
"$prep" --analyse --report report.json take.wav 2>report
grep -q '^stretch: .*(a ghost: print-through)' report || fail "no ghost stretch: $(cat report)"
/usr/bin/python3 - report.json <<'PY' || fail "--report: $(cat report.json)"
import json, sys
s = json.load(open(sys.argv[1]))["stretches"]
ghost, tape = s[0], s[1]
assert ghost["ghost"] and not tape["ghost"], s
assert 1.2 < ghost["end"] - ghost["start"] < 1.8, ghost   # the 1.5 s before the tape
assert 8 < tape["level_dbfs"] - ghost["level_dbfs"] < 16, s
assert abs(tape["speed"] - 1) < 0.01, tape
assert tape["hiss_before_dbfs"] < tape["level_dbfs"] - 20, tape
PY

# Four files with 5 s of hiss between them (and after): four stretches, each file exact
# from its own part of the prepared side, each stretch at its own speed and level.
for k in 1 2 3 4; do
  head -c 1024 /dev/urandom >"d$k.bin"
  speed=$(( (k - 2) * 4 ))  # -4, 0, +4, +8 %
  "$synth" --silence-before 5 --silence-after 0 --noise hiss --snr 30 --seed "$k" \
    --speed "$speed" --swing $(( 40 + 15 * k )) "d$k.bin" "p$k.wav"
done
"$synth" --silence-before 5 --silence-after 0 --noise hiss --snr 30 --seed 9 --cut-after 0 \
  --leader 0 d1.bin end.wav
sox p1.wav p2.wav p3.wav p4.wav end.wav side.wav
"$prep" --report side.json side.wav prepared.wav 2>report || fail "four files: $(cat report)"
[ "$(grep -c '^stretch: ' report)" = 4 ] || fail "four files: $(cat report)"
grep -q '^tape: *4 stretches' report || fail "four files: the gate did not let four through: $(cat report)"
/usr/bin/python3 - side.json >cuts <<'PY' || fail "four files: $(cat side.json)"
import json, sys
r = json.load(open(sys.argv[1]))
s = r["stretches"]
assert len(s) == 4 and not any(x["ghost"] for x in s), s
for k, x in enumerate(s):  # each file's own speed, and its own level (rising by file)
    assert abs(x["speed"] - (1 + (k - 1) * 0.04)) < 0.01, (k, x)
    if k > 0:
        assert x["level_dbfs"] > s[k - 1]["level_dbfs"] + 1, (k, s)
    assert x["hiss_before_dbfs"] < x["level_dbfs"] - 20, x
# cut the prepared side halfway between the stretches, in output time (the stretch of the
# speed correction is all but even; the gaps are seconds long)
scale = r["output"]["seconds"] / r["input"]["seconds"]
cuts = [0] + [scale * (a["end"] + b["start"]) / 2 for a, b in zip(s, s[1:])] + [r["output"]["seconds"]]
print(" ".join(f"{c:.3f}" for c in cuts))
PY
read -r -a cut <cuts
for k in 1 2 3 4; do
  sox -V1 prepared.wav part.wav trim "${cut[$((k - 1))]}" "=${cut[$k]}"
  convert part.wav "d$k.bin" || fail "four files: file $k differs; $(cat report)"
done

# The rescue reads through the same preparation.
"$synth" --silence-before 180 --noise hiss --snr 30 data.bin take.wav
status=0
"$bin/deduvidiro-rescue" -q take.wav -o rescued.fiad || status=$?
[ "$status" = 0 ] || fail "rescue after 3 minutes of hiss: status $status"
cmp -s <(tail -c +129 rescued.fiad | head -c 2048) data.bin || fail "rescue after hiss: not the data"
"$synth" --silence-before 3 --print-through -16,-1.5 data.bin take.wav
status=0
"$bin/deduvidiro-rescue" -q take.wav -o rescued.fiad || status=$?
[ "$status" = 0 ] || fail "rescue with print-through: status $status"
cmp -s <(tail -c +129 rescued.fiad | head -c 2048) data.bin || fail "rescue with print-through: not the data"
echo "prep in hiss: every file found"
