#!/usr/bin/env bash
# The archive package end to end: deduvidiro-rescue --archive FOLDER/ writes a BagIt bag
# (RFC 8493) of a side, two takes of it (one recorded with deduvidiro-capture through SDL's
# disk driver with its label, one synthesized): the tag files say what the bag is (the date,
# the payload's size, the software, the command line, the takes' names, labels, dates and
# devices), sha256sum -c passes on both manifests, the manifest lists exactly the payload,
# and the payload holds synth's FIAD files, the report, the page, the text, a pulse image per
# take and, with --with-takes, the takes (hard-linked, or copied from another file system).
# A bag damaged by one byte fails the check on that file. A second run into the bag leaves
# this run's payload alone; a folder of other files is refused.
# Usage: archive.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need_jsonschema
need sha256sum
rescue=$bin/deduvidiro-rescue
version=$("$rescue" --version | awk '{print $NF}')
exec </dev/null

perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 1279' >data.bin
for n in 1 2 3; do head -c $((64 * (2 * n + 1))) data.bin >part$n.bin; done
"$bin/deduvidiro-synth" --bits 16 --channels 2 --gaps 3 --gap-kind hiss --snr 30 --noise hiss \
  --write-fiad want/ --fiad-name SIDE part1.bin part2.bin part3.bin side.wav
# The first take through the recorder, which writes its label, date and device into it.
tail -c +45 side.wav >side.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=$work/side.raw SDL_DISKAUDIODELAY=0 \
  "$bin/deduvidiro-capture" --stop-after-silence 2 --label 'Side A' take1.flac 2>capture.err ||
  fail "the capture: $(cat capture.err)"
"$bin/deduvidiro-synth" --gaps 3 --gap-kind hiss --snr 28 --seed 2 part1.bin part2.bin part3.bin take2.wav

"$rescue" -q take1.flac take2.wav --archive SIDE/ --with-takes || fail "the bag: status $?"
cd SIDE
[ "$(cat bagit.txt)" = "$(printf 'BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8')" ] ||
  fail "bagit.txt: $(cat bagit.txt)"
sha256sum --quiet --strict -c manifest-sha256.txt >check.txt 2>&1 || fail "the manifest: $(cat check.txt)"
sha256sum --quiet --strict -c tagmanifest-sha256.txt >check.txt 2>&1 || fail "the tag manifest: $(cat check.txt)"
rm check.txt
# The manifest lists every payload file and nothing else; the tag manifest the three tag files.
diff <(find data -type f | LC_ALL=C sort) <(awk '{print $2}' manifest-sha256.txt | LC_ALL=C sort) ||
  fail "the manifest does not list the payload"
[ "$(awk '{print $2}' tagmanifest-sha256.txt)" = "$(printf 'bagit.txt\nbag-info.txt\nmanifest-sha256.txt')" ] ||
  fail "the tag manifest: $(cat tagmanifest-sha256.txt)"
for n in 1 2 3; do cmp -s data/SIDE0$n ../want/SIDE0$n || fail "data/SIDE0$n is not synth's file"; done
for f in report.json page.html rescue.txt pulses/take1.flac.csw pulses/take2.wav.csw; do
  [ -s "data/$f" ] || fail "data/$f is missing"
done
# The takes are the takes: the same files, linked.
for t in take1.flac take2.wav; do
  [ "$(stat -c %i "data/takes/$t")" = "$(stat -c %i "../$t")" ] || fail "data/takes/$t is not linked to the take"
done
grep -q '^3 tape files: 3 whole, 0 incomplete, 0 fragments; 3 written into SIDE/data/$' data/rescue.txt ||
  fail "the text: $(tail -1 data/rescue.txt)"
"$python" - bag-info.txt "$version" <<'PY' || fail "bag-info.txt: $(cat bag-info.txt)"
import os, re, sys
fields = [line.rstrip("\n").split(": ", 1) for line in open(sys.argv[1], encoding="utf-8")]
info = dict(fields)
assert re.fullmatch(r"\d{4}-\d\d-\d\d", info["Bagging-Date"]), info
assert info["Bag-Software-Agent"] == "deduvidiro-rescue " + sys.argv[2], info
assert info["Command-Line"] == "deduvidiro-rescue -q take1.flac take2.wav --archive SIDE/ --with-takes", info
assert (info["Take-1-Name"], info["Take-2-Name"]) == ("take1.flac", "take2.wav"), info
assert info["Take-1-Label"] == "Side A" and "Take-2-Label" not in info, info
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", info["Take-1-Date"]), info
assert info["Take-1-Device"] == "the default capture device (SDL's disk driver)", info
sizes = [os.path.getsize(os.path.join(root, f)) for root, _, files in os.walk("data") for f in files]
assert info["Payload-Oxum"] == "%d.%d" % (sum(sizes), len(sizes)), (info["Payload-Oxum"], sizes)
assert fields[-1][0] == "Payload-Oxum"
PY
"$python" - data/report.json "$source_dir/docs/rescue.schema.json" <<'PY' || fail "the bag's report"
import json, sys, jsonschema
report = json.load(open(sys.argv[1]))
jsonschema.validate(report, json.load(open(sys.argv[2])))
assert report["inputs"][0]["provenance"]["label"] == "Side A"
assert [i["pulse_image"]["file"] for i in report["inputs"]] == ["SIDE/data/pulses/take1.flac.csw", "SIDE/data/pulses/take2.wav.csw"]
PY

# One byte changed in a FIAD file, then in bag-info.txt: the check names the file.
printf '\x55' | dd of=data/SIDE02 bs=1 seek=200 conv=notrunc status=none
status=0; sha256sum --quiet -c manifest-sha256.txt >check.txt 2>&1 || status=$?
[ "$status" = 1 ] && [ "$(cat check.txt)" = "$(printf 'data/SIDE02: FAILED\nsha256sum: WARNING: 1 computed checksum did NOT match')" ] ||
  fail "the damaged bag: status $status: $(cat check.txt)"
sed -i 's/^Take-1-Label: Side A$/Take-1-Label: Side B/' bag-info.txt
status=0; sha256sum --quiet -c tagmanifest-sha256.txt >check.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -qx 'bag-info.txt: FAILED' check.txt || fail "the damaged tag file: status $status: $(cat check.txt)"
rm check.txt
cd ..

# A second run into the bag, of one take and without the takes: the bag holds what this
# run wrote, and nothing of the first run's payload is left but a file changed since
# (someone's, not the first run's any more).
printf 'x' >>SIDE/data/pulses/take1.flac.csw
"$rescue" -q take2.wav --archive SIDE/ || fail "the second bag: status $?"
[ -e SIDE/data/pulses/take1.flac.csw ] || fail "the second bag removed a file changed since the first"
rm SIDE/data/pulses/take1.flac.csw
(cd SIDE && sha256sum --quiet --strict -c manifest-sha256.txt) || fail "the second bag's manifest"
[ ! -e SIDE/data/takes ] && [ ! -e SIDE/data/pulses/take1.flac.csw ] || fail "the first run's payload is left: $(find SIDE/data)"
diff <(cd SIDE && find data -type f | LC_ALL=C sort) <(awk '{print $2}' SIDE/manifest-sha256.txt | LC_ALL=C sort) ||
  fail "the second bag's manifest does not list its payload"
for n in 1 2 3; do cmp -s SIDE/data/SIDE0$n want/SIDE0$n || fail "the second bag: SIDE0$n"; done

# Takes on another file system are copied.
if other=$(mktemp -d -p /dev/shm 2>/dev/null) && [ "$(stat -c %d "$other")" != "$(stat -c %d .)" ]; then
  cp take2.wav "$other/"
  status=0; "$rescue" -q "$other/take2.wav" --archive COPIED/ --with-takes || status=$?
  cmp -s COPIED/data/takes/take2.wav take2.wav && [ "$(stat -c %h COPIED/data/takes/take2.wav)" = 1 ] ||
    { rm -rf "$other"; fail "a take on another file system: status $status, not copied"; }
  rm -rf "$other"
  (cd COPIED && sha256sum --quiet --strict -c manifest-sha256.txt) || fail "the copied take's manifest"
else
  echo "skip the copied take: no other file system (/dev/shm) here"
fi

# A folder of other files is no bag; a bag and -o at once, or --with-takes alone, are no
# command line.
mkdir other && echo keep >other/notes.txt
status=0; "$rescue" -q take2.wav --archive other/ 2>err || status=$?
[ "$status" = 64 ] && grep -qx 'deduvidiro-rescue: other/: holds other files and is no bag; a bag is a folder of its own' err ||
  fail "a folder of other files: status $status: $(cat err)"
[ "$(ls -A other)" = notes.txt ] || fail "a folder of other files was written into: $(ls -A other)"
for words in "--archive B/ -o x.fiad" "--with-takes -o x.fiad" "--archive B/ --pulses P/" "--archive B"; do
  status=0; "$rescue" -q take2.wav $words 2>err || status=$?
  [ "$status" = 64 ] && [ ! -e B ] && [ ! -e x.fiad ] || fail "$words: status $status: $(cat err)"
done
echo "archive: all passed"
