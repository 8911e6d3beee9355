#!/usr/bin/env bash
# deduvidiro-rescue end to end: takes synthesized from one tape file, damaged in known
# ways, are rescued by the real program; the FIAD file is compared byte for byte with the
# one the tape was made from, and the report (checked against its schema) must give every
# record the verdict its damage calls for.
set -euo pipefail
bin=$1
source_dir=$2
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need sox
need_jsonschema

# 24 records of deterministic data; the FIAD file the tape carries, named GAME.
awk 'BEGIN { for (i = 0; i < 64 * 24; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >data.bin
"$synth" --write-fiad expected.fiad --fiad-name GAME data.bin clean.wav
byte() { od -An -tu1 -j"$(( ($1 - 1) * 64 + $2 - 1 ))" -N1 data.bin | tr -d ' '; }
# destroy R...: both copies of each record R fail their check (different bytes in each).
destroy() { local r; for r in "$@"; do printf -- '--corrupt %s,1,5 --corrupt %s,2,40 ' "$r" "$r"; done; }

# rescue NAME TAKES...: runs the rescue into NAME.fiad with the report NAME.json; sets status.
rescue() {
  local name=$1; shift
  set +e
  "$rescue" "$@" -o "$name.fiad" --name GAME --report "$name.json" >"$name.out" 2>"$name.err"
  status=$?
  set -e
  if [ -e "$name.json" ]; then
    "$python" -m jsonschema -i "$name.json" "$source_dir/docs/rescue.schema.json" ||
      fail "$name: the report does not fit its schema"
  fi
}
# verdicts NAME: the status of every record, as "n:status" words.
verdicts() { "$python" -c 'import json,sys; print(" ".join("%d:%s" % (r["number"], r["status"]) for r in json.load(open(sys.argv[1]))["files"][0]["records"]))' "$1.json"; }
# expect_verdicts NAME STATUS R...: records R have STATUS, every other record is verified.
expect_verdicts() {
  local name=$1 status=$2 want="" n; shift 2
  for n in $(seq 1 24); do
    if [[ " $* " == *" $n "* ]]; then want+="$n:$status "; else want+="$n:verified "; fi
  done
  [ "$(verdicts "$name")" = "${want% }" ] || fail "$name: verdicts $(verdicts "$name")"
}
# exact_except NAME R...: every record but R is byte for byte the one on the tape.
exact_except() {
  local name=$1 n; shift
  for n in $(seq 1 24); do
    [[ " $* " == *" $n "* ]] && continue
    cmp -s <(tail -c +$((129 + (n - 1) * 64)) "$name.fiad" | head -c 64) \
           <(tail -c +$((129 + (n - 1) * 64)) expected.fiad | head -c 64) || fail "$name: record $n differs"
  done
}

# Two takes, each with other records destroyed: together every record is verified.
# shellcheck disable=SC2046
"$synth" $(destroy 3 7) data.bin a.wav
# shellcheck disable=SC2046
"$synth" --rate 48000 --bits 16 --channels 2 --seed 2 $(destroy 12 20) data.bin b.wav
sox b.wav b.flac
rescue both a.wav b.flac
[ "$status" = 0 ] || fail "two takes: status $status: $(cat both.err)"
cmp -s both.fiad expected.fiad || fail "two takes: the FIAD file differs"
expect_verdicts both verified
grep -q '^24 records (count agreed): 24 verified, 0 conflict, 0 unverified, 0 missing; both.fiad written$' both.out ||
  fail "two takes: summary $(tail -1 both.out)"

# One of them alone: those records unverified, every other exact.
rescue alone b.flac
[ "$status" = 3 ] || fail "one take: status $status"
expect_verdicts alone unverified 12 20
exact_except alone 12 20
grep -q '^record 12: unverified: no copy passes its check; .* in b.flac at ' alone.out || fail "no line for record 12"
grep -q '^17-24  V V V U V V V V$' alone.out || fail "map: $(cat alone.out)"

# A take cut after record 10: 1-10 exact, the rest missing, zero-filled, at full length.
"$synth" --cut-after 10 data.bin cut.wav
rescue cut cut.wav
[ "$status" = 3 ] || fail "cut take: status $status"
expect_verdicts cut missing $(seq 11 24)
exact_except cut $(seq 11 24)
[ "$(stat -c %s cut.fiad)" = "$(stat -c %s expected.fiad)" ] || fail "cut take: not the whole length"
cmp -s <(tail -c +$((129 + 640)) cut.fiad) <(head -c $((14 * 64)) /dev/zero) || fail "missing records not zero"
# Missing records in a row are one line.
grep -q '^records 11–24: missing: never read; zero-filled; no take reaches it$' cut.out || fail "line for records 11-24: $(cat cut.out)"

# Two errors that cancel in the check byte, in the first copy of record 5: both copies
# pass and differ, one take cannot tell which is right; a clean second take settles it.
up=$(( ($(byte 5 10) + 1) % 256 )); down=$(( ($(byte 5 20) + 255) % 256 ))
"$synth" --corrupt 5,1,10,$up --corrupt 5,1,20,$down data.bin cancel.wav
rescue conflict cancel.wav
[ "$status" = 3 ] || fail "cancelling errors: status $status"
expect_verdicts conflict conflict 5
grep -q '^record 5: conflict: ' conflict.out || fail "no conflict line"
rescue settled cancel.wav clean.wav
[ "$status" = 0 ] || fail "cancelling errors and a clean take: status $status"
cmp -s settled.fiad expected.fiad || fail "cancelling errors and a clean take: the file differs"

# An Ogg Vorbis take (lossy) of 48 kHz stereo reads exactly too.
sox clean.wav -r 48000 -b 16 -c 2 clean48.wav
sox clean48.wav clean.ogg
rescue ogg clean.ogg
[ "$status" = 0 ] && cmp -s ogg.fiad expected.fiad || fail "Ogg take: status $status"

# The count when it is known: more records than the tape holds are missing; fewer cut it.
rescue more --count 26 clean.wav
[ "$status" = 3 ] || fail "--count 26: status $status"
[ "$("$python" -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["files"][0]["record_count"]["decided_by"], r["summary"]["missing"])' more.json)" = "given 2" ] ||
  fail "--count 26: not two records missing"
rescue fewer --count 20 clean.wav
[ "$status" = 0 ] && cmp -s <(tail -c +129 fewer.fiad) <(tail -c +129 expected.fiad | head -c $((20 * 64))) ||
  fail "--count 20: status $status or not the first 20 records"

# A file given twice is one witness, read once; a take is never written over.
rescue twice cancel.wav cancel.wav
[ "$status" = 3 ] || fail "the same take twice: status $status"
grep -q '^cancel.wav: the same recording as cancel.wav; read once$' twice.out || fail "no note: $(head -2 twice.out)"
[ "$("$python" -c 'import json,sys; r=json.load(open(sys.argv[1])); print(len(r["readings"]), r["inputs"][1]["same_as"])' twice.json)" = "$(
  "$python" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["readings"]), "cancel.wav")' conflict.json)" ] ||
  fail "the same take twice was read twice"
cp cancel.wav keep.wav
status=0; "$rescue" keep.wav -o keep.wav 2>err.txt || status=$?
[ "$status" = 64 ] && grep -q 'keep.wav: is the input keep.wav; the FIAD file would replace it' err.txt || fail "-o a take: status $status"
cmp -s keep.wav cancel.wav || fail "a take was written over"

# Stereo takes: the tape in the right channel only; the channels in opposite phase.
for gains in 0,1 1,-1; do
  "$synth" --rate 48000 --bits 16 --channel-gains $gains data.bin stereo.wav
  rescue stereo stereo.wav
  [ "$status" = 0 ] || fail "channel gains $gains: status $status"
  cmp -s stereo.fiad expected.fiad || fail "channel gains $gains: the file differs"
done

# Not audio, missing, no tape file at all: a clear message, nothing written.
printf 'not a recording at all\n' >text.wav
sox -n -r 44100 -c 1 -b 8 silence.wav trim 0 2
mkdir taken
# takes | output | status | message
while IFS='|' read -r takes output want message; do
  rm -f out.fiad
  status=0
  # shellcheck disable=SC2086
  "$rescue" $takes -o "$output" >out.txt 2>err.txt || status=$?
  [ "$status" = "$want" ] || fail "$takes -> $output: status $status: $(cat err.txt)"
  grep -qF "$message" err.txt out.txt || fail "$takes -> $output: message $(cat err.txt out.txt)"
  [ ! -e out.fiad ] || fail "$takes: a file was written"
done <<'CASES'
text.wav|out.fiad|1|deduvidiro-rescue: text.wav: not a recording that can be read
missing.wav|out.fiad|1|deduvidiro-rescue: missing.wav: no such file
silence.wav|out.fiad|2|nothing recovered: no tape file found in any take; no file written
clean.wav|no/such/folder/out.fiad|1|deduvidiro-rescue: no/such/folder/out.fiad: No such file or directory
clean.wav|taken|64|deduvidiro-rescue: taken: is a folder; -o taken/ writes a FIAD file per tape file into it
CASES
[ -z "$(find . -name '.*' -type f)" ] || fail "temporary files were left: $(find . -name '.*' -type f)"

# On a terminal: the map in colour (not with NO_COLOR) and a progress bar; in a pipe
# neither.
# shellcheck disable=SC2046
"$synth" $(destroy 12 20) data.bin alone.wav
script -qec "'$rescue' alone.wav -o tty.fiad" /dev/null >tty.txt || true
grep -q $'\033\\[30;41mU\033\\[0m' tty.txt || fail "no colour on a terminal"
grep -q 'reading *\[#*\] 100%' tty.txt || fail "no progress bar on a terminal"
grep -q 'reading *\[' alone.out alone.err && fail "a progress bar where there is no terminal"
NO_COLOR=1 script -qec "'$rescue' alone.wav -o tty.fiad" /dev/null >tty.txt || true
grep -q $'\033\\[30;4' tty.txt && fail "colour despite NO_COLOR"
grep -q 'V V V U' tty.txt || fail "no map with NO_COLOR"
# A side of 306 records in four files with hiss between them, a record of each destroyed:
# the reading of the take as recorded runs its record number on past what one tape file
# can hold, and ends with no crash; the four files are found with their counts, and
# nothing else: the copies a reading framed without their count are no fragment of their own.
for n in 1 2 3 4; do
  awk -v n=$n -v r=$((40 + (n * 37) % 56)) \
    'BEGIN { for (i = 0; i < 64 * r; i++) printf "%c", (i * (160 + n * 7) + 13 * n) % 256 }' LC_ALL=C >side$n.bin
done
"$synth" --gaps 12 --gap-kind hiss --snr 30 --silence-before 3 --corrupt 7,1,5 --corrupt 7,2,40 \
  side1.bin side2.bin side3.bin side4.bin long.wav
status=0
"$rescue" -q long.wav -o long/ --report long.json || status=$?
[ "$status" = 3 ] || fail "a side of 306 records: status $status"
[ "$("$python" -c 'import json,sys; print(" ".join(str(f["record_count"]["value"]) for f in json.load(open(sys.argv[1]))["files"] if f["record_count"]["decided_by"] == "agreed"))' long.json)" = "77 58 95 76" ] ||
  fail "a side of 306 records: not its four files"
[ "$("$python" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["files"]))' long.json)" = 4 ] ||
  fail "a side of 306 records: more files than its four"
# Deep white noise (at -5.5 dB, a swing of 10 in 16 bits): the converter's readings read
# nothing, the second receiver's soft values give the file. Records come back verified,
# combined (their copies' soft values added) and repaired (one flip within the check),
# none of them with other bytes than synth's; each record with soft copies has the
# confidence of its 64 bytes; the map explains the letters S and R. With --no-repair no
# record is repaired: those are unverified, and the others as before.
"$synth" --bits 16 --swing 10 --noise white --snr -5.5 --seed 1 data.bin deep.wav
rescue deep deep.wav
[ "$status" = 3 ] || fail "deep noise: status $status: $(cat deep.err)"
grep -q '^V verified  S combined  R repaired  C conflict  U unverified  M missing$' deep.out ||
  fail "deep noise: the map's legend: $(cat deep.out)"
grep -q '^record [0-9]*: repaired within the check: .* flipping bit [0-9]* (byte [0-9]*, bit [0-9] from the top) makes it pass, the only one of 36 sets of flips tried; the odds that it is wrong are 0.13 by the sets tried' deep.out ||
  fail "deep noise: no line of a repair: $(cat deep.out)"
soft_check() {
  "$python" - "$1.json" expected.fiad "$2" <<'PY'
import json, sys
report, fiad, want_repaired = sys.argv[1], sys.argv[2], sys.argv[3] == 'repairs'
f = json.load(open(report))['files'][0]
got = open(report[:-5] + '.fiad', 'rb').read()[128:]
want = open(fiad, 'rb').read()[128:]
statuses = {}
for r in f['records']:
    n = r['number']
    same = got[64 * (n - 1):64 * n] == want[64 * (n - 1):64 * n]
    statuses.setdefault(r['status'], []).append(n)
    assert same or r['status'] not in ('verified', 'combined', 'repaired'), (n, r['status'])
    if r['soft_copies']:
        c = r['confidence']
        assert len(c) == 64 and all(0 <= x <= 1 for x in c), (n, c)
    else:
        assert r['confidence'] is None, n
    if r['status'] == 'repaired':
        assert r['repair']['candidates'] == 36 and len(r['repair']['flipped']) >= 1, r['repair']
        assert 0 < r['odds'] < 0.01, r['odds']
    if r['status'] == 'combined':
        assert r['odds'] <= 1e-3 and len(r['soft_copies']) >= 2, r
assert statuses.get('combined'), statuses
assert bool(statuses.get('repaired')) == want_repaired, statuses
print(' '.join(str(n) for n in statuses.get('repaired', [])))
PY
}
repaired=$(soft_check deep repairs) || fail "deep noise: the soft records"
rescue deep-no-repair deep.wav --no-repair
[ "$status" = 3 ] || fail "deep noise, --no-repair: status $status"
soft_check deep-no-repair none >/dev/null || fail "deep noise, --no-repair: the soft records"
for n in $repaired; do
  [ "$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["files"][0]["records"][int(sys.argv[2]) - 1]["status"])' deep-no-repair.json "$n")" = unverified ] ||
    fail "deep noise, --no-repair: record $n is not unverified"
done
# --no-receiver: the converter's readings alone, which read nothing of this take.
rescue deep-no-receiver deep.wav --no-receiver
[ "$status" = 2 ] || fail "deep noise, --no-receiver: status $status: $(cat deep-no-receiver.out)"
"$python" -c 'import json,sys
r = json.load(open(sys.argv[1]))
readings = [x["reading"] for x in r["readings"]]
assert "prepared" in readings and "receiver" not in readings, readings' deep-no-receiver.json ||
  fail "deep noise, --no-receiver: the receiver read"
echo "rescue: passed"
