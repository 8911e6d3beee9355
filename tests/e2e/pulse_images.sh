#!/usr/bin/env bash
# Pulse images (CSW 2) end to end: the rescue writes one per take (--pulses FOLDER/), its
# header says what the format puts where, and the pulse images alone, read again as takes,
# give the very FIAD files the takes gave: on a clean side of 8-bit mono at 44.1 kHz, and on
# a damaged one (48 kHz 16-bit stereo in hiss, a copy of a record broken in every file).
# Prep reads a pulse image too. A broken pulse image (no signature, another version, a rate
# of 0, its compressed data cut short, pulses longer than any side) is refused with a line
# that says why, status 1, and nothing written.
# Usage: pulse_images.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need_jsonschema
rescue=$bin/deduvidiro-rescue
version=$("$rescue" --version | awk '{print $NF}')

# check_image FILE RATE: the header's fields, and the pulses its zlib data holds.
check_image() {
  "$python" - "$1" "$2" "deduvidiro $version" <<'PY' || fail "$1: the header"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:23] == b"Compressed Square Wave\x1a", data[:23]
assert (data[23], data[24]) == (2, 0), "version"
rate, pulses, compression, flags, extension = struct.unpack_from("<IIBBB", data, 25)
assert rate == int(sys.argv[2]), rate
assert compression == 2 and extension == 0 and flags in (0, 1), (compression, flags, extension)
assert data[36:52].rstrip(b"\0").decode() == sys.argv[3], data[36:52]
runs = zlib.decompress(data[52:])
count, at = 0, 0
while at < len(runs):
    at += 5 if runs[at] == 0 else 1
    count += 1
assert count == pulses, (count, pulses)
PY
}

perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 1279' >data.bin
for n in 1 2 3; do head -c $((64 * (4 * n + 1))) data.bin >part$n.bin; done

# side NAME SYNTH-OPTIONS...: a side of three files, rescued with its pulse image, then the
# pulse image alone rescued again: the same files, byte for byte.
side() {
  local name=$1 rate
  shift
  "$bin/deduvidiro-synth" "$@" --write-fiad "$name-want/" --fiad-name SIDE part1.bin part2.bin part3.bin \
    "$name.wav" 2>/dev/null
  rate=$(soxi -r "$name.wav")
  status=0
  "$rescue" -q "$name.wav" -o "$name-files/" --name SIDE --pulses pulses/ --report "$name.json" || status=$?
  [ "$status" = "$expected" ] || fail "$name: status $status"
  for n in 1 2 3; do cmp -s "$name-files/SIDE0$n" "$name-want/SIDE0$n" || fail "$name: file $n is not synth's"; done
  check_image "pulses/$name.wav.csw" "$rate"
  "$python" - "$name.json" "$source_dir/docs/rescue.schema.json" "pulses/$name.wav.csw" <<'PY' || fail "$name: the report"
import json, os, sys, jsonschema
report = json.load(open(sys.argv[1]))
jsonschema.validate(report, json.load(open(sys.argv[2])))
image = report["inputs"][0]["pulse_image"]
assert image["file"] == sys.argv[3] and image["bytes"] == os.path.getsize(sys.argv[3]), image
assert image["reading"] in [r["reading"] for r in report["readings"]], image
PY
  status=0
  "$rescue" -q "pulses/$name.wav.csw" -o "$name-again/" --name SIDE --report "$name-again.json" || status=$?
  [ "$status" = "$expected" ] || fail "$name: the pulse image alone: status $status"
  for n in 1 2 3; do
    cmp -s "$name-again/SIDE0$n" "$name-files/SIDE0$n" || fail "$name: file $n from the pulse image differs"
  done
}
expected=0
side clean --gaps 4 --gap-kind hiss --snr 35
# Copy 1 of record 3 of every file broken, and hiss at 24 dB: every record still has a copy
# that passes, in the pulses as in the take (record 3's alone, which nothing bears out: it
# is unverified, status 3).
expected=3
side damaged --rate 48000 --bits 16 --channels 2 --gaps 6 --gap-kind hiss --snr 24 --noise hiss \
  --corrupt 3,1,20 --corrupt 3,1,40
# The broken copies are in the pulses as in the take: what the pulses hold is what the
# best reading read, damage and all.
for report in damaged.json damaged-again.json; do
  "$python" - "$report" <<'PY' || fail "$report: no reading took a copy that fails"
import json, sys
report = json.load(open(sys.argv[1]))
assert sum(r["copies"] - r["passing"] for r in report["readings"]) >= 3
PY
done

# Prep takes a pulse image as it takes a recording, and the converter reads what it makes.
"$bin/deduvidiro-prep" -q --report prep.json pulses/clean.wav.csw prepared.wav || fail "prep: status $?"
grep -q '"format": "CSW 2 pulse image, Z-RLE"' prep.json || fail "prep: the input's format: $(grep format prep.json)"
cp "$source_dir"/data/bit*.wav .
printf 'prepared\nn\nSIDE01\n' | "$bin/deduvidiro" >/dev/null 2>&1 || fail "the converter on prep's output of a pulse image"
cmp -s SIDE01 clean-want/SIDE01 || fail "the converter's file from a pulse image differs"

# Broken pulse images: CASE | what the line says.
"$python" - pulses/clean.wav.csw <<'PY'
import struct, sys
good = open(sys.argv[1], "rb").read()
def put(at, value): return good[:at] + value + good[at + len(value):]
plain = put(33, b"\x01")[:52]
open("signature.csw", "wb").write(b"Compressed Round Wave\x1a" + good[22:])
open("version.csw", "wb").write(put(23, b"\x01\x01"))
open("rate.csw", "wb").write(put(25, struct.pack("<I", 0)))
open("cut.csw", "wb").write(good[: len(good) // 2])
# Three pulses of 2^32 - 1 samples, as plain run lengths: 81 hours at 44.1 kHz.
open("endless.csw", "wb").write(plain[:29] + struct.pack("<I", 3) + plain[33:] + b"\x00\xff\xff\xff\xff" * 3)
PY
while IFS='|' read -r name message; do
  for program in rescue prep; do
    rm -rf out out.wav
    status=0
    if [ "$program" = rescue ]; then
      "$rescue" -q "$name" -o out/ 2>err || status=$?
    else
      "$bin/deduvidiro-prep" -q "$name" out.wav 2>err || status=$?
    fi
    [ "$status" = 1 ] || fail "$program $name: status $status"
    [ "$(cat err)" = "deduvidiro-$program: $name: $message" ] || fail "$program $name: $(cat err)"
    [ ! -e out ] && [ ! -e out.wav ] || fail "$program $name: something was written"
  done
done <<'CASES'
signature.csw|not a pulse image: its first bytes are not CSW's signature
version.csw|a CSW pulse image of version 1.1; only version 2 is read
rate.csw|a pulse image at a sample rate of 0 Hz is no tape recording's (4,000 Hz to 1,000,000 Hz are read)
cut.csw|the compressed pulses (Z-RLE) are cut short before their end
endless.csw|its pulses add up to more than 3 hours, longer than any side of a cassette
CASES
echo "pulse images: all passed"
