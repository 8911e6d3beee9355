#!/usr/bin/env bash
# deduvidiro-capture end to end, through SDL's disk audio driver (it reads the "sound
# card's" samples from a file, and delivers silence after its end): a synthesized tape fed
# as 16-bit stereo at 44.1 kHz is recorded, the take holds exactly the samples fed, the
# capture stops by itself after the silence, the take converts to the exact file. Then
# every other ending (a key, Ctrl-C, the longest take, a full disk) keeps the take, and a
# device or an output that cannot be used leaves nothing behind.
# Usage: capture.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
capture=$bin/deduvidiro-capture
work=$(mktemp -d)
mnt=""
trap '[ -z "$mnt" ] || umount "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
exec </dev/null  # a key from whatever ran the test would end a take
fail() { echo "FAIL: $*" >&2; exit 1; }

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=$work/tape.raw SDL_DISKAUDIODELAY=0

# 20 records of bytes that vary every way (the same every run)
perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 1279' >data.bin
"$bin/deduvidiro-synth" --bits 16 --channels 2 --write-fiad DATA.fiad --fiad-name DATA data.bin tape.wav
tail -c +45 tape.wav >tape.raw
fed=$(stat -c %s tape.raw)

# The raw samples of a take (16-bit little-endian, interleaved), as sox reads them.
samples_of() { sox "$1" -t raw -e signed -b 16 -L - ; }
# The take begins with exactly the samples fed, and holds only silence after them.
expect_fed_then_silence() {
  samples_of "$1" >take.raw
  cmp -s -n "$fed" take.raw tape.raw || fail "$1: the take differs from the samples fed"
  [ "$(tail -c +$((fed + 1)) take.raw | tr -d '\0' | wc -c)" = 0 ] || fail "$1: no silence after the tape"
}

for take in take.wav take.flac; do
  "$capture" --stop-after-silence 5 "$take" 2>err || fail "$take: status $? ($(cat err))"
  # The live decoding read every record of the tape.
  grep -q "^deduvidiro-capture: $take: [0-9:.]* recorded and kept; stopped after 5 s without tape signal; the live decoding read 1 tape file: 20 of 20 records$" err ||
    fail "$take: the last line: $(tail -1 err)"
  expect_fed_then_silence "$take"
  # The take ends 5 s (give or take a tenth of a second) after the tape's last cell.
  extra=$(( $(stat -c %s take.raw) - fed ))
  [ "$extra" -ge $((4 * 44100 * 4)) ] && [ "$extra" -le $((5 * 44100 * 4)) ] ||
    fail "$take: $extra bytes of silence after the tape"
  # Away from a terminal the progress comes as lines.
  grep -q '^deduvidiro-capture: 0:0[5-9].[0-9] recorded; peak -[0-9.]* / -[0-9.]* dBFS; clipped 0; tape signal' err ||
    fail "$take: no progress line: $(head -3 err)"
done
[ "$(soxi -t take.flac)" = flac ] && [ "$(soxi -b take.flac)" = 16 ] || fail "take.flac is not a 16-bit FLAC file"

# The take keeps where it came from: the label and the note given, and always the date,
# the device and the software, read back by outside tools (metaflac, ffprobe); the rescue
# carries them into its report and its text.
version=$("$capture" --version | awk '{print $NF}')
device="the default capture device (SDL's disk driver)"
date_form='20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9][+-][0-9][0-9]:[0-9][0-9]'
for take in tagged.flac tagged.wav; do
  "$capture" --stop-after-silence 5 --label 'Side A: Äpfel' --note 'deck 2, head cleaned' "$take" 2>err ||
    fail "$take: status $? ($(cat err))"
  expect_fed_then_silence "$take"
done
metaflac --export-tags-to=- tagged.flac >tags
grep -qx 'TITLE=Side A: Äpfel' tags && grep -qx 'COMMENT=deck 2, head cleaned' tags &&
  grep -qx "DEVICE=$device" tags && grep -qx "ENCODER=deduvidiro-capture $version" tags &&
  grep -qx "DATE=$date_form" tags || fail "tagged.flac: the Vorbis comments: $(cat tags)"
ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 tagged.wav >tags
grep -qx 'TAG:title=Side A: Äpfel' tags && grep -qx 'TAG:comment=deck 2, head cleaned' tags &&
  grep -qx "TAG:encoder=deduvidiro-capture $version.*" tags &&
  grep -qx "TAG:coding_history=A=ANALOGUE,M=stereo,T=$device"$'\r' tags &&
  grep -qx 'TAG:date=20[0-9][0-9]-[01][0-9]-[0-3][0-9]' tags || fail "tagged.wav: LIST/INFO and bext: $(cat tags)"
if [ -x "$bin/deduvidiro-rescue" ]; then
  "$bin/deduvidiro-rescue" tagged.flac tagged.wav -o TAGGED --report tagged.json >out 2>&1 ||
    fail "the tagged takes: the rescue failed: $(cat out)"
  grep -qx "tagged.flac: \"Side A: Äpfel\", recorded $date_form from $device by deduvidiro-capture $version; note: deck 2, head cleaned" out ||
    fail "the rescue's text does not say where tagged.flac came from: $(cat out)"
  python3 - tagged.json "$device" "deduvidiro-capture $version" <<'PY' || fail "the report's provenance"
import json, re, sys
report = json.load(open(sys.argv[1]))
for take in report["inputs"]:
    p = take["provenance"]
    assert p["label"] == "Side A: Äpfel" and p["note"] == "deck 2, head cleaned", p
    assert p["device"] == sys.argv[2] and p["software"].startswith(sys.argv[3]), p
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", p["date"]), p
PY
fi

# The take as recorded gives the exact file.
if [ -x "$bin/deduvidiro-rescue" ]; then
  "$bin/deduvidiro-rescue" --name DATA take.flac -o RESCUED >/dev/null 2>&1 || fail "deduvidiro-rescue failed on the take"
  cmp -s RESCUED DATA.fiad || fail "the rescued file differs"
else
  "$bin/deduvidiro-prep" -q take.flac prepared.wav
  cp "$source_dir"/data/bit*.wav .
  printf 'prepared\nn\nDATA\n' | "$bin/deduvidiro" >/dev/null 2>&1 || fail "the conversion failed"
  cmp -s DATA DATA.fiad || fail "the converted file differs"
fi

# A whole side, 15 s of silence between its files: the take goes on through the gaps (it
# stops 40 s after the last file, by default), every file is listed as it comes, and the
# take gives every file back exactly.
for n in 1 2 3; do head -c $((64 * (2 * n + 1))) data.bin >side$n.bin; done
"$bin/deduvidiro-synth" --bits 16 --channels 2 --gaps 15 --write-fiad want/ --fiad-name SIDE \
  side1.bin side2.bin side3.bin side.wav
tail -c +45 side.wav >tape.raw
"$capture" side.wav.flac 2>err || fail "side: status $? ($(cat err))"
grep -q "^deduvidiro-capture: side.wav.flac: [0-9:.]* recorded and kept; stopped after 40 s without tape signal; the live decoding read 3 tape files: 3 of 3 records, 5 of 5 records, 7 of 7 records$" err ||
  fail "side: the last line: $(tail -1 err)"
grep -q '; File 2: 5 of 5 records read; complete' err || fail "side: no line of file 2: $(cat err)"
! grep -qi 'stop the tape' err || fail "side: told to stop the tape"
if [ -x "$bin/deduvidiro-rescue" ]; then
  "$bin/deduvidiro-rescue" side.wav.flac -o got/ --name SIDE >/dev/null 2>&1 || fail "side: the rescue failed"
  for n in 1 2 3; do cmp -s got/SIDE0$n want/SIDE0$n || fail "side: file $n differs"; done
fi
tail -c +45 tape.wav >tape.raw

# The side's files when the take stops: --rescue writes them from the live decoding and one
# reading of the take (a clean take needs no second receiver), --archive writes the bag; the
# last line says how long after the stop.
for n in 1 2 3; do head -c $((64 * n)) data.bin >short$n.bin; done
"$bin/deduvidiro-synth" --bits 16 --channels 2 --gaps 2 --gap-kind hiss --snr 30 --noise hiss \
  --write-fiad short-want/ --fiad-name SHORT short1.bin short2.bin short3.bin short.wav
tail -c +45 short.wav >tape.raw
if [ -x "$bin/deduvidiro-rescue" ]; then
  for how in rescue archive; do
    status=0
    "$capture" --stop-after-silence 4 --$how "$how/SHORT/" short-$how.flac 2>err || status=$?
    [ "$status" = 0 ] || fail "--$how: status $status ($(cat err))"
    grep -q "^deduvidiro-capture: short-$how.flac: [0-9:.]* recorded and kept; stopped after 4 s without tape signal; the live decoding read 3 tape files: 1 of 1 records, 2 of 2 records, 3 of 3 records; the files written [0-9.]* s after the stop$" err ||
      fail "--$how: the last line: $(tail -1 err)"
    grep -qx "deduvidiro-capture: 3 tape files: 3 whole, 0 incomplete, 0 fragments; 3 written into $how/SHORT/\(data/\)\?" err ||
      fail "--$how: the rescue's summary: $(cat err)"
  done
  for n in 1 2 3; do
    cmp -s "rescue/SHORT/SHORT0$n" "short-want/SHORT0$n" || fail "--rescue: file $n differs"
    cmp -s "archive/SHORT/data/SHORT0$n" "short-want/SHORT0$n" || fail "--archive: file $n differs"
  done
  (cd archive/SHORT && sha256sum --quiet --strict -c manifest-sha256.txt) || fail "--archive: the bag's manifest"
  grep -qx "Command-Line: deduvidiro-capture --stop-after-silence 4 --archive archive/SHORT/ short-archive.flac" archive/SHORT/bag-info.txt ||
    fail "--archive: the bag's command line: $(grep Command-Line archive/SHORT/bag-info.txt)"
  # The rescue read the take once, beside what the live decoding had read of it.
  python3 - archive/SHORT/data/report.json <<'PY' || fail "--archive: the readings"
import json, sys
readings = json.load(open(sys.argv[1]))["readings"]
assert [r["reading"] for r in readings] == ["live decoding", "prepared"], readings
assert all(r["passing"] >= 6 for r in readings), readings
PY
  # A take in deep white noise (-5.5 dB, a swing of 10 in 16 bits), whose tape signal is
  # never heard: it ends at the longest take. The live decoding and the prepared reading read
  # nothing of it; the second receiver, run because they left records unconfirmed, gives
  # records verified, combined and repaired, each with synth's bytes, and the file's line
  # counts them. With --no-receiver nothing is recovered.
  awk 'BEGIN { for (i = 0; i < 64 * 24; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >deep.bin
  "$bin/deduvidiro-synth" --bits 16 --swing 10 --noise white --snr -5.5 --seed 1 \
    --write-fiad deep-want.fiad --fiad-name DEEP deep.bin deep.wav
  tail -c +45 deep.wav >deep.raw
  status=0
  SDL_DISKAUDIOFILEIN=deep.raw "$capture" --channels 1 --stop-after-silence 0 --max-minutes 0.5 \
    --archive deep/DEEP/ deep.flac 2>err || status=$?
  [ "$status" = 3 ] || fail "deep noise: status $status ($(cat err))"
  grep -q "^deduvidiro-capture: deep.flac: 0:30.0 recorded and kept; stopped at the longest take asked for; the live decoding found no tape file; the files written [0-9.]* s after the stop$" err ||
    fail "deep noise: the last line: $(tail -1 err)"
  grep -q "^deduvidiro-capture: file 1: 24 records (count agreed): [0-9]* verified, [1-9][0-9]* combined, [1-9][0-9]* repaired, [0-9]* conflict, [0-9]* unverified, 0 missing; incomplete; in deep.flac at .*; written as deep/DEEP/data/DEEP01$" err ||
    fail "deep noise: the file's line: $(cat err)"
  python3 - deep/DEEP/data/report.json deep/DEEP/data/DEEP01 deep-want.fiad <<'PY' || fail "deep noise: the records"
import json, sys
report = json.load(open(sys.argv[1]))
readings = [r["reading"] for r in report["readings"]]
assert readings == ["live decoding", "prepared", "receiver"], readings
got, want = (open(name, "rb").read()[128:] for name in sys.argv[2:])
statuses = {}
for r in report["files"][0]["records"]:
    n = r["number"]
    statuses.setdefault(r["status"], []).append(n)
    same = got[64 * (n - 1):64 * n] == want[64 * (n - 1):64 * n]
    assert same or r["status"] not in ("verified", "combined", "repaired"), (n, r["status"])
assert statuses.get("verified") and statuses.get("combined") and statuses.get("repaired"), statuses
PY
  status=0
  SDL_DISKAUDIOFILEIN=deep.raw "$capture" --channels 1 --stop-after-silence 0 --max-minutes 0.5 \
    --no-receiver --rescue deep-no-receiver/ deep-no-receiver.flac 2>err || status=$?
  [ "$status" = 2 ] || fail "deep noise, --no-receiver: status $status ($(cat err))"
  grep -qx "deduvidiro-capture: nothing recovered: no tape file found in any take; no file written" err ||
    fail "deep noise, --no-receiver: $(cat err)"
  [ -z "$(ls -A deep-no-receiver 2>/dev/null)" ] || fail "deep noise, --no-receiver: files written"
fi
tail -c +45 tape.wav >tape.raw

# The longest take, to the sample.
"$capture" --max-minutes 0.05 --stop-after-silence 0 longest.wav 2>err
grep -q 'recorded and kept; stopped at the longest take asked for; ' err || fail "--max-minutes: $(tail -1 err)"
[ "$(soxi -s longest.wav)" = 132300 ] || fail "--max-minutes 0.05 gave $(soxi -s longest.wav) samples"

# Mono, at another rate.
"$bin/deduvidiro-synth" --bits 16 --rate 48000 data.bin mono-tape.wav
tail -c +45 mono-tape.wav >mono-tape.raw
SDL_DISKAUDIOFILEIN=mono-tape.raw "$capture" --stop-after-silence 5 --channels 1 --rate 48000 mono.wav 2>err || fail "mono: $(cat err)"
grep -q 'stopped after 5 s without tape signal; ' err || fail "mono: $(tail -1 err)"
[ "$(soxi -c mono.wav) $(soxi -r mono.wav)" = "1 48000" ] || fail "mono.wav: $(soxi mono.wav)"
samples_of mono.wav >take.raw
cmp -s -n "$(stat -c %s mono-tape.raw)" take.raw mono-tape.raw || fail "mono: not the samples fed"

# In real time (the driver paced like a sound card): Enter from a pipe, then Ctrl-C, end
# the take and keep what was recorded.
unset SDL_DISKAUDIODELAY
(sleep 1; echo) | "$capture" --stop-after-silence 0 enter.wav 2>err || fail "Enter: status $?"
grep -q 'recorded and kept; ended with Enter; ' err || fail "Enter: $(tail -1 err)"
# stopped_by SIGNAL TAKE STATUS ENDING LABEL: a take stopped by SIGNAL exits with STATUS and says
# how it ended.
stopped_by() {
  "$capture" --stop-after-silence 0 "$2" 2>err </dev/null &
  sleep 1.5
  kill "-$1" $!
  status=0; wait $! || status=$?
  [ "$status" = "$3" ] || fail "$5: status $status"
  grep -q "recorded and kept; $4; " err || fail "$5: $(tail -1 err)"
}
stopped_by INT interrupted.flac 0 'ended with Ctrl-C' Ctrl-C
stopped_by TERM terminated.wav 143 'ended by SIGTERM' SIGTERM
for take in enter.wav interrupted.flac terminated.wav; do
  samples_of "$take" >take.raw
  size=$(stat -c %s take.raw)
  [ "$size" -gt 44100 ] && [ "$size" -lt "$fed" ] || fail "$take: $size bytes"
  cmp -s -n "$size" take.raw tape.raw || fail "$take: not the samples fed"
done
export SDL_DISKAUDIODELAY=0

# A full disk keeps what was written and says so.
mkdir small
if mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
  mnt=$work/small
  status=0; "$capture" small/take.wav 2>err || status=$?
  [ "$status" = 1 ] || fail "full disk: status $status"
  grep -q '^deduvidiro-capture: small/take.wav: [0-9:.]* recorded and kept; the disk is full (No space left on device); ' err ||
    fail "full disk: $(tail -1 err)"
  samples_of small/take.wav >take.raw
  size=$(stat -c %s take.raw)
  [ "$size" -gt 500000 ] && cmp -s -n "$size" take.raw tape.raw || fail "full disk: the take kept is not the samples fed"
  [ "$(ls -A small)" = take.wav ] || fail "full disk: left $(ls -A small)"
  umount "$mnt"
  mnt=""
else
  echo "skip the full disk: no tmpfs can be mounted here (not root, or not allowed)"
fi

# A device or an output that cannot be used: the reason, status 1, nothing written.
# driver | device | output | message
while IFS='|' read -r driver device output message; do
  status=0
  SDL_AUDIODRIVER=$driver "$capture" ${device:+--device "$device"} "$output" 2>err || status=$?
  [ "$status" = 1 ] || fail "$driver/$device -> $output: status $status"
  grep -qF "$message" err || fail "$driver/$device -> $output: $(cat err)"
  [ ! -e "$output" ] || fail "$driver/$device -> $output: something was written"
done <<'CASES'
nosuch||out.wav|deduvidiro-capture: the default capture device: the sound system cannot start: Audio target 'nosuch' not available
disk|no-such-device|out.wav|deduvidiro-capture: no-such-device: cannot record from it: Couldn't open no-such-device
disk||nofolder/out.wav|deduvidiro-capture: nofolder/out.wav: No such file or directory
CASES
[ -z "$(find . -name '.*.XXXXXX' -o -name '.out.wav.*')" ] || fail "temporary files were left"

# The listing: the default device first, then the driver's one device; then what the
# driver lists and what not.
"$capture" --list-devices >devices 2>note || fail "--list-devices: status $?"
[ "$(cat devices)" = "$(printf '(the default capture device: record without --device)\nSystem audio capture device')" ] ||
  fail "--list-devices: $(cat devices)"
[ "$(cat note)" = "deduvidiro-capture: SDL's disk driver listed 1 capture device by name; it records from the file SDL_DISKAUDIOFILEIN names" ] ||
  fail "--list-devices: $(cat note)"
status=0; "$capture" take.mp3 2>err || status=$?
[ "$status" = 64 ] && grep -q 'must end in .wav or .flac' err || fail "take.mp3: status $status"
echo "capture: all passed"
