#!/usr/bin/env bash
# "Verified" means verified: on takes near the edge of what can be read (white noise and
# hiss at a few dB, wow), on a take built to hold a chance pass (a copy whose wrong bytes
# still sum to its check byte) and on one whose every second copy is lost (so that the
# copies that remain lie two pitches apart), no record is verified with bytes that are not
# synth's own, and no record is saved in another's place.
set -euo pipefail
bin=$1
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need_jsonschema

awk 'BEGIN { for (i = 0; i < 64 * 40; i++) printf "%c", (i * 131 + int(i / 64) * 29) % 256 }' \
  LC_ALL=C >f.bin
"$synth" --write-fiad want.fiad f.bin /dev/null

# verdicts NAME: "exact verified wrong misplaced": records exactly synth's, records verified,
# verified with other bytes, and records saved with the bytes of another record of the file.
verdicts() {
  "$python" - "$1" <<'PY'
import json, sys
name = sys.argv[1]
want = open('want.fiad', 'rb').read()[128:]
truth = [want[64 * i:64 * (i + 1)] for i in range(40)]
report = json.load(open(name + '.json'))
exact = verified = wrong = misplaced = 0
for f in report['files'][:1]:
    data = open(f['output'], 'rb').read()[128:]
    for i, record in enumerate(f['records']):
        got = data[64 * i:64 * (i + 1)]
        ok = i < 40 and got == truth[i]
        exact += ok
        if record['status'] == 'verified':
            verified += 1
            wrong += not ok
        misplaced += not ok and got in truth
print(exact, verified, wrong, misplaced)
PY
}

# byte R P: byte P (1..64) of record R of the file.
byte() { od -An -tu1 -j"$(( (($1) - 1) * 64 + $2 - 1 ))" -N1 f.bin | tr -d ' '; }
up=$(( ($(byte 5 10) + 1) % 256 ))
down=$(( ($(byte 5 20) + 255) % 256 ))
lost=()
for r in $(seq 1 40); do lost+=(--corrupt "$r,2,0,0"); done

# name | synth's options | the least of the records that must come out exact
while IFS='|' read -r name options least; do
  # shellcheck disable=SC2086
  "$synth" --bits 16 --swing 10 $options f.bin "$name.wav"
  set +e
  "$rescue" "$name.wav" -o "$name.fiad" --report "$name.json" >"$name.out" 2>&1
  set -e
  read -r exact verified wrong misplaced <<<"$(verdicts "$name")"
  [ "$wrong" = 0 ] || fail "$name: $wrong of $verified records verified with other bytes"
  [ "$misplaced" = 0 ] || fail "$name: $misplaced records saved with another record's bytes"
  [ "$exact" -ge "$least" ] || fail "$name: only $exact records exact"
done <<TAKES
white noise at 1 dB|--noise white --snr 1 --seed 1|30
white noise at 0 dB|--noise white --snr 0 --seed 2|15
hiss at 3 dB|--noise hiss --snr 3 --seed 1|12
hiss at 2 dB|--noise hiss --snr 2 --seed 3|0
wow 1 % in hiss at 4 dB|--noise hiss --snr 4 --wow 1 --seed 2|25
a chance pass|--corrupt 5,1,10,$up --corrupt 5,1,20,$down --corrupt 5,2,30 --corrupt 5,2,31|39
every second copy lost|${lost[*]}|40
TAKES

# The chance pass: record 5's first copy passes with two wrong bytes, its second fails in two:
# nothing bears the wrong value out, and it is not verified.
"$python" -c 'import json,sys
r = json.load(open(sys.argv[1]))["files"][0]["records"][4]
assert r["status"] != "verified" and r["evidence"] == "check byte alone", r' "a chance pass.json" ||
  fail "the chance pass: $(sed -n '/^record 5:/p' 'a chance pass.out')"
# Every second copy lost: each record rests on one copy, which its check byte alone bears out.
"$python" -c 'import json,sys
rs = json.load(open(sys.argv[1]))["files"][0]["records"]
assert all(r["status"] == "unverified" and r["evidence"] == "check byte alone" for r in rs), rs' \
  "every second copy lost.json" || fail "every second copy lost: $(head -c 2000 'every second copy lost.out')"
echo "verified: all passed"
