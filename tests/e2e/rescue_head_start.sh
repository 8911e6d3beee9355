#!/usr/bin/env bash
# deduvidiro-rescue's head start: the other readings of a take start beside its first ones
# once these take a copy that fails its check, and are called off or finished. Whether they start early changes when the work is done,
# never what comes out: on sides of two files with hiss between them (48 kHz 16-bit
# stereo), clean, with records that only the other readings recover, and with a record no
# reading recovers, the FIAD files, the report, the page, the text and the exit status are
# the same as with --no-head-start. Without the privilege to raise the lowered readings
# back (an ordinary user), they finish lowered, with the same result.
set -euo pipefail
bin=$1
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need_jsonschema

"$rescue" --help >help.txt
grep -q -- '--no-head-start' help.txt || fail "--help lacks --no-head-start"

awk 'BEGIN { for (i = 0; i < 64 * 10; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >one.bin
awk 'BEGIN { for (i = 0; i < 64 * 12; i++) printf "%c", (i * 59 + 7) % 256 }' LC_ALL=C >two.bin
side="--rate 48000 --bits 16 --channels 2 --noise hiss --gaps 3 --gap-kind hiss --silence-before 2"

# run NAME TAKE OPTIONS...: rescues TAKE into the folder NAME (FIAD files, report and page
# without the run's own date and command line, the text on standard output, the exit status).
run() {
  local name=$1 take=$2; shift 2
  mkdir -p "$name"
  local status=0
  (cd "$name" && "$rescue" -j 4 "$@" "../$take" -o files/ --name SIDE --report side.json \
    --html side.html >out.txt 2>err.txt) || status=$?
  echo "$status" >"$name/status"
  without_run "$name/side.json" "$name/side.html"
}
# readings NAME: the names of the readings the report lists.
readings() { "$python" -c 'import json,sys; print(",".join(r["reading"] for r in json.load(open(sys.argv[1]))["readings"]))' "$1/side.json"; }

# name | synthesizer options | status | the readings made
while IFS='|' read -r name options want made; do
  # shellcheck disable=SC2086
  "$synth" $side $options one.bin two.bin "$name.wav"
  run "$name.early" "$name.wav"
  run "$name.plain" "$name.wav" --no-head-start
  [ "$(cat "$name.early/status")" = "$want" ] ||
    fail "$name: status $(cat "$name.early/status"): $(cat "$name.early/err.txt")"
  diff -r "$name.early" "$name.plain" >/dev/null || fail "$name: the head start changed the outputs"
  [ "$(readings "$name.early")" = "$made" ] || fail "$name: readings $(readings "$name.early")"
done <<'CASES'
clean|--snr 28 --seed 1|0|prepared
recovered|--snr 6 --seed 1|0|prepared,left channel,right channel,mix,difference,no rebuild,low-pass 1000 Hz,low-pass 2000 Hz,receiver
destroyed|--snr 28 --seed 1 --corrupt 4,1,5 --corrupt 4,2,40|3|prepared,left channel,right channel,mix,difference,no rebuild,low-pass 1000 Hz,low-pass 2000 Hz,receiver
CASES
# The first reading alone leaves records of the noisy side unverified: the others make them.
"$python" -c 'import json,sys; r=json.load(open(sys.argv[1]))["readings"]; sys.exit(not (r[0]["passing"] < 44 and any(x["used"] for x in r[1:])))' recovered.early/side.json ||
  fail "recovered: the first reading alone verified the side"

# An ordinary user cannot raise the lowered readings: they finish lowered, the same.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  # The program and its templates copied beside the take: the build folder itself may lie
  # where that user cannot read (a fresh clone in a private temporary folder).
  mkdir -p user/run user/bin user/share
  cp recovered.wav user/
  cp "$rescue" user/bin/
  cp -r "$bin/../share/deduvidiro" user/share/
  chmod -R a+rX user
  chmod 755 "$work"
  chmod 777 user/run
  (cd user/run && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env \
    ../bin/deduvidiro-rescue -j 4 ../recovered.wav -o files/ --name SIDE --report side.json --html side.html \
    >out.txt 2>err.txt) || fail "as an ordinary user: $(cat user/run/err.txt)"
  without_run user/run/side.json user/run/side.html
  for file in files side.json side.html out.txt; do
    diff -r "user/run/$file" "recovered.plain/$file" >/dev/null || fail "as an ordinary user: $file differs"
  done
fi
echo "rescue head start: passed"
