#!/usr/bin/env bash
# Whole conversions of synthesized recordings by the real program, driven through
# standard input as a script would: the good path, every error path of the tape, and the
# exit statuses. The templates come from the program's installed data folder.
set -euo pipefail
bin=$1
synth=$bin/deduvidiro-synth
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

# Deterministic data of N records: bytes 0..255 in a shuffled-looking order.
records() { awk -v n="$1" 'BEGIN { for (i = 0; i < 64 * n; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C; }
# The data part of a FIAD file and its header fields.
data_of() { tail -c +129 "$1"; }
byte_at() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }

# run NAME ANSWERS...: converts NAME.wav with the answers; sets status, screen, errors.
run() {
  local name=$1; shift
  set +e
  printf '%s\n' "$name" "$@" | "$bin/deduvidiro" > screen.txt 2> errors.txt
  status=$?
  set -e
}

# The good path: five records, the FIAD file byte for byte.
records 5 > five.bin
"$synth" five.bin five.wav
run five n GAME
[ "$status" = 0 ] || fail "five records: status $status: $(cat errors.txt)"
[ "$(stat -c %s GAME)" = 640 ] || fail "GAME is $(stat -c %s GAME) bytes"
[ "$(head -c 10 GAME)" = "GAME      " ] || fail "name field"
[ "$(byte_at GAME 12)$(byte_at GAME 15)/$(byte_at GAME 16)" = "12/64" ] || fail "header bytes"
cmp -s <(data_of GAME | head -c 320) five.bin || fail "five records: data differs"
cmp -s <(data_of GAME | tail -c 192) <(head -c 192 /dev/zero) || fail "padding not zero"
grep -q '^Save Complete\.$' screen.txt || fail "no Save Complete."
grep -q 'Record # 5 Checksum O.K.' screen.txt || fail "no verdict for record 5"
[ "$(wc -l < screen.txt)" = 25 ] || fail "the final screen is not 25 lines"
[ ! -s errors.txt ] || fail "a saved run wrote to standard error"

# " Saving " and the name are two items: a name of 79 characters does not fit after it and
# starts on a row of its own, whole (the echo of the answer wraps where the row ends).
name79=$(printf 'N%.0s' $(seq 79))
run five n "$name79"
[ "$status" = 0 ] || fail "79-character name: status $status"
[ "$(grep -A2 -x ' Saving' screen.txt | sed -n 2,3p | paste -sd'|' -)" = "$name79|Save Complete." ] ||
  fail "79-character name: the final screen is $(grep -A3 'Saving' screen.txt)"
rm "$name79"

# The recording's name rule: the answer five.wav opens five.wav too.
run five.wav n AGAIN
cmp -s <(data_of GAME) <(data_of AGAIN) || fail "five.wav"

# The first copy of record 3 is corrupted: the second is taken.
"$synth" --corrupt 3,1,10 five.bin bad1.wav
run bad1 n OUT1
[ "$status" = 0 ] || fail "first copy bad: status $status"
cmp -s <(data_of OUT1 | head -c 320) five.bin || fail "first copy bad: data differs"
grep -qx 'deduvidiro: OUT1 saved; read from the second copy: record 3' errors.txt ||
  fail "first copy bad: no account of the damage: $(cat errors.txt)"

# A break in the recording: 0.25 s of samples cut out (sox trim) across the end of record
# 30's first copy and its second copy's data mark. The first copy fails; the copy found
# next, record 31's first, is taken for record 30's second. Its bytes are saved as read,
# but the record is named as read after a break and the status is 3, never 0. (Data bytes
# below 128: nothing left of the cut copy reads as a data mark.)
need sox python3
awk 'BEGIN { for (i = 0; i < 64 * 40; i++) printf "%c", (i * 167 + 13) % 128 }' LC_ALL=C > forty.bin
"$synth" --map forty.json forty.bin forty.wav
end1=$(python3 -c 'import json, sys
copies = json.load(open(sys.argv[1]))["files"][0]["copies"]
print(next(c["end_sample"] for c in copies if (c["record"], c["copy"]) == (30, 1)))' forty.json)
sox forty.wav break.wav trim 0 "=$((end1 - 3000))s" "=$((end1 - 3000 + 11025))s"
run break n OUT6
[ "$status" = 3 ] || fail "a break: status $status: $(cat errors.txt)"
grep -qx "deduvidiro: OUT6 saved; read after a break in the recording, its bytes may be another record's: record 30" errors.txt ||
  fail "a break: the record is not named: $(cat errors.txt)"
# The bytes saved are those read: record 30 holds record 31's, every other record its own.
cmp -s <(data_of OUT6 | head -c $((29 * 64))) <(head -c $((29 * 64)) forty.bin) || fail "a break: records 1..29 differ"
cmp -s <(data_of OUT6 | tail -c +$((29 * 64 + 1)) | head -c 64) <(tail -c +$((30 * 64 + 1)) forty.bin | head -c 64) ||
  fail "a break: record 30 is not record 31's bytes"
cmp -s <(data_of OUT6 | tail -c +$((30 * 64 + 1)) | head -c $((10 * 64))) <(tail -c +$((30 * 64 + 1)) forty.bin) ||
  fail "a break: records 31..40 differ"
# The same tape without the break: every record in its place, status 0, nothing to say.
run forty n OUT7
[ "$status" = 0 ] && [ ! -s errors.txt ] || fail "no break: status $status: $(cat errors.txt)"

# Both copies of the last record are corrupted: "Y" keeps the second copy's bytes.
"$synth" --corrupt 5,1,10,0 --corrupt 5,2,20,0 five.bin bad2.wav
run bad2 n Y OUT2
[ "$status" = 3 ] || fail "both bad, Y: status $status"  # saved, but a record failed its checks
grep -q 'Record # 5 BAD! Continuing' screen.txt || fail "no BAD! verdict"
grep -qx 'deduvidiro: OUT2 saved; both copies failed, saved as read: record 5' errors.txt ||
  fail "both bad, Y: no account of the damage: $(cat errors.txt)"
cmp -s <(data_of OUT2 | head -c 256) <(head -c 256 five.bin) || fail "both bad, Y: records 1..4 differ"
[ "$(data_of OUT2 | od -An -tu1 -j$((256 + 19)) -N1 | tr -d ' ')" = 0 ] || fail "second copy's byte not kept"
# ... and "N" ends the run without a file.
run bad2 n N OUT3
[ "$status" = 0 ] || fail "both bad, N: status $status"
[ ! -e OUT3 ] || fail "both bad, N: a file was saved"

# Count copies 12 and 13: the user types 12.
records 12 > twelve.bin
"$synth" --count 12,13 twelve.bin count.wav
run count n 12 OUT4
[ "$status" = 0 ] || fail "count mismatch: status $status"
# The question's row is overwritten by the status phrase later; its start remains.
grep -q '^record #Reading Record' screen.txt || fail "count question not shown"
cmp -s <(data_of OUT4) twelve.bin || fail "count mismatch: data differs"

# An empty tape file: the header alone, status 3 (a false data mark in noise reads the same).
: > empty.bin
"$synth" empty.bin zero.wav
run zero n EMPTY
[ "$status" = 3 ] || fail "no records: status $status"
[ "$(stat -c %s EMPTY)" = 128 ] || fail "no records: $(stat -c %s EMPTY) bytes"
grep -qx 'deduvidiro: EMPTY saved; the record count read as 0, so only the header was saved (the count may come from a false data mark)' errors.txt ||
  fail "no records: $(cat errors.txt)"

# The recording ends before the last record: what was read is saved, status 3, and the
# missing records are named. Cut after each copy of the last records in turn.
for cut in 3 3,1 4,1 1 0; do
  "$synth" --cut-after "$cut" five.bin cut.wav
  read_records=${cut%,*}
  run cut n OUT5
  [ "$status" = 3 ] || fail "cut $cut: status $status"
  if [ "$read_records" = 4 ]; then missing='record 5 is'; else missing="records $((read_records + 1)) to 5 are"; fi
  grep -qx "deduvidiro: OUT5 saved; the recording ended before record $((read_records + 1)): $missing missing" errors.txt ||
    fail "cut $cut: $(cat errors.txt)"
  [ "$(od -An -tu1 -j15 -N2 OUT5 | tr -s ' ')" = " $(( (read_records + 3) / 4 )) $(( read_records % 4 * 64 ))" ] ||
    fail "cut $cut: header $(od -An -tu1 -j15 -N2 OUT5)"
  cmp -s <(data_of OUT5 | head -c $((read_records * 64))) <(head -c $((read_records * 64)) five.bin) ||
    fail "cut $cut: the records read differ"
  [ -z "$(data_of OUT5 | tail -c +$((read_records * 64 + 1)) | tr -d '\0')" ] || fail "cut $cut: no zeros after the records"
  rm -f OUT5
done

# No signal at all, and no such file.
"$synth" --swing 20 five.bin quiet.wav
run quiet n OUT6
[ "$status" = 2 ] || fail "quiet: status $status"
grep -q 'no tape file found' errors.txt || fail "quiet: $(cat errors.txt)"
run nothing-here n
[ "$status" = 2 ] || fail "missing: status $status"
grep -q 'nothing-here.wav: no such file' errors.txt || fail "missing: $(cat errors.txt)"

# An empty first answer ends at once and creates nothing.
before=$(ls | wc -l)
run ""
[ "$status" = 0 ] || fail "empty answer: status $status"
[ "$(ls | wc -l)" = "$before" ] || fail "empty answer created a file"
echo "conversion: all cases passed"
