#!/usr/bin/env bash
# Whole sides end to end: sides made by deduvidiro-synth (several tape files, gaps of
# silence or hiss, takes that start late or stop early) are rescued by the real program
# into a folder; every file written is compared byte for byte with the FIAD file synth
# made of it, and the report (checked against its schema) must say what the side holds.
set -euo pipefail
bin=$1
source_dir=$2
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need sox
need_jsonschema

# Three tape files of 5, 7 and 9 records of their own data.
for n in 1 2 3; do
  awk -v n=$n 'BEGIN { for (i = 0; i < 64 * (3 + 2 * n); i++) printf "%c", (i * 167 + 31 * n) % 256 }' LC_ALL=C >f$n.bin
done
# The files as synth says the side holds them: want/SIDE01 ... (the stem SIDE).
"$synth" --write-fiad want/ --fiad-name SIDE f1.bin f2.bin f3.bin /dev/null

# rescue NAME ARGS...: the rescue of takes into NAME/ (stem SIDE), its report NAME.json;
# sets status.
rescue() {
  local name=$1; shift
  set +e
  "$rescue" "$@" -o "$name/" --name SIDE --report "$name.json" >"$name.out" 2>"$name.err"
  status=$?
  set -e
  if [ -e "$name.json" ]; then
    "$python" -m jsonschema -i "$name.json" "$source_dir/docs/rescue.schema.json" 2>/dev/null ||
      fail "$name: the report does not fit its schema"
  fi
}
# files NAME: per file of the report "status:records:missing", space-separated.
files() {
  "$python" -c 'import json,sys
r = json.load(open(sys.argv[1]))
print(" ".join("%s:%d:%d" % (f["status"], len(f["records"]), f["summary"]["missing"]) for f in r["files"]))' "$1.json"
}
# same NAME N:M...: file N written is synth's file M, byte for byte (but for the number in
# the header's name field when the numbers differ).
same() {
  local name=$1 pair skip; shift
  for pair in "$@"; do
    skip=1
    [ "${pair%:*}" = "${pair#*:}" ] || skip=11
    cmp -s <(tail -c +$skip "$name/SIDE0${pair%:*}") <(tail -c +$skip "want/SIDE0${pair#*:}") ||
      fail "$name: file ${pair%:*} is not synth's file ${pair#*:}"
  done
}

# The table: name | synth's options for each take (";" between takes) | the rescue's
# status | the files the report gives | files written that are synth's own (N:M).
while IFS='|' read -r name takes want_status want_files pairs; do
  [ -n "$name" ] || continue
  args=()
  k=0
  IFS=';' read -ra options <<<"$takes"
  for opts in "${options[@]}"; do
    k=$((k + 1))
    # shellcheck disable=SC2086
    "$synth" $opts f1.bin f2.bin f3.bin "$name.$k.wav"
    args+=("$name.$k.wav")
  done
  rescue "$name" "${args[@]}"
  [ "$status" = "$want_status" ] || fail "$name: status $status: $(cat "$name.out" "$name.err")"
  [ "$(files "$name")" = "$want_files" ] || fail "$name: files $(files "$name")"
  # shellcheck disable=SC2086
  same "$name" $pairs
done <<'SIDES'
silence|--gaps 2,4|0|whole:5:0 whole:7:0 whole:9:0|1:1 2:2 3:3
hiss|--gaps 6 --gap-kind hiss --snr 30 --silence-before 3 --silence-after 3|0|whole:5:0 whole:7:0 whole:9:0|1:1 2:2 3:3
late|--gaps 3 --start-in 2,3|3|fragment:5:0 whole:9:0|2:3
early|--gaps 3 --end-after 2,4,1|3|whole:5:0 incomplete:7:3|1:1
two takes|--gaps 3 --end-after 3,4;--gaps 5 --start-in 1,4 --rate 48000 --bits 16 --channels 2 --noise hiss --snr 25 --seed 3|0|whole:5:0 whole:7:0 whole:9:0|1:1 2:2 3:3
count tie|--gaps 3 --gap-kind hiss --count-of 1,5,9|3|incomplete:9:4 whole:7:0 whole:9:0|2:2 3:3
SIDES

# The fragment of file 2 is named as one, with its place, and not glued to file 3; its end
# lies in the take (file 3 follows), so its records are numbered from there.
grep -q "^file 1: 5 records (count records seen): 5 verified.*; fragment; its records are the file's last 5 records (the records before them lie in no take); in late.1.wav at 0:00\." late.out ||
  fail "late: $(cat late.out)"
[ -f late/SIDE01-fragment ] || fail "late: the fragment's file is not named as one: $(ls late)"
"$python" -c 'import json,sys
f = json.load(open(sys.argv[1]))["files"][0]
assert f["from_end"] and [r["from_end"] for r in f["records"]] == [5, 4, 3, 2, 1], f' late.json ||
  fail "late: the report does not number the fragment from its end"
# A count tie: the records past the file's last copy are missing, as one line.
grep -q '^records 6–9: missing: past the last copy the takes hold of this file; zero-filled$' "count tie.out" ||
  fail "count tie: $(cat "count tie.out")"
"$python" -c 'import json,sys
r = json.load(open(sys.argv[1]))["files"][0]
assert r["record_count"]["decided_by"] == "tie", r["record_count"]
assert [x["number"] for x in r["records"] if x["past_end"]] == [6, 7, 8, 9]' "count tie.json" ||
  fail "count tie: the report"
# Records 1-5 of the tie are the file's own.
cmp -s <(head -c $((128 + 5 * 64)) "count tie/SIDE01" | tail -c +129) f1.bin || fail "count tie: records 1-5"

# Three minutes of hiss at 30 dB before one file.
"$synth" --gap-kind hiss --snr 30 --silence-before 180 f2.bin long.wav
rescue long long.wav
[ "$status" = 0 ] || fail "long hiss: status $status: $(cat long.out)"
same long 1:2

# Two takes of different tapes: nothing is merged by position alone.
"$synth" --gaps 3 f1.bin f2.bin other.1.wav
"$synth" --gaps 3 f3.bin other.2.wav
rescue other other.1.wav other.2.wav
[ "$(files other)" = "whole:5:0 whole:7:0 whole:9:0" ] || fail "different tapes: $(files other)"

# Two versions of a file (the second with record 5 changed): one take holds both, the other
# only the second. Each take's file joins its own version, and both are whole; two takes
# holding one version each make record 5 a conflict, never verified.
cp f2.bin v1.bin
"$python" -c 'import sys; d = bytearray(open("v1.bin", "rb").read()); d[4 * 64 + 5] ^= 0x5a; open("v2.bin", "wb").write(d)'
"$synth" --gaps 3 v1.bin v2.bin versions.1.wav
"$synth" --gaps 3 v2.bin versions.2.wav
rescue versions versions.1.wav versions.2.wav
[ "$(files versions)" = "whole:7:0 whole:7:0" ] || fail "versions: $(files versions)"
# A file's data: its 7 records, the sector filled up with zeros.
cmp -s <(tail -c +129 versions/SIDE01) <(cat v1.bin; head -c 64 /dev/zero) ||
  fail "versions: file 1 is not the first version"
cmp -s <(tail -c +129 versions/SIDE02) <(cat v2.bin; head -c 64 /dev/zero) ||
  fail "versions: file 2 is not the second"
"$synth" v1.bin version1.wav
rescue apart version1.wav versions.2.wav
[ "$status" = 3 ] || fail "versions apart: status $status"
"$python" -c 'import json,sys
f = json.load(open(sys.argv[1]))["files"]
assert len(f) == 1 and f[0]["status"] == "incomplete" and f[0]["records"][4]["status"] == "conflict", f' apart.json ||
  fail "versions apart: $(cat apart.out)"

# Two takes of one name in different folders: every line names the take by its path.
mkdir -p a b
cp "two takes.1.wav" a/take.wav
cp "two takes.2.wav" b/take.wav
rescue named a/take.wav b/take.wav
grep -q '^file 2: .*; in a/take\.wav at .*; in b/take\.wav at ' named.out || fail "names: $(cat named.out)"

# -o FILE with several files: the first written, the others named, the command that
# writes them all given; it writes them all.
set +e
"$rescue" silence.1.wav -o first.fiad --name SIDE01 >first.out 2>&1
status=$?
set -e
[ "$status" = 3 ] || fail "-o FILE: status $status"
cmp -s first.fiad want/SIDE01 || fail "-o FILE: the first file differs"
grep -q '^  file 3: 9 records, in silence.1.wav at ' first.out || fail "-o FILE: $(cat first.out)"
command=$(sed -n 's/^to write every file: //p' first.out)
[ "$command" = "deduvidiro-rescue silence.1.wav -o first_files/ --name SIDE01" ] || fail "-o FILE: command $command"
PATH=$bin:$PATH eval "$command" >/dev/null || fail "-o FILE: the command failed"
[ "$(ls first_files)" = "$(printf 'SIDE0101\nSIDE0102\nSIDE0103\ndeduvidiro.sha256')" ] || fail "-o FILE: $(ls first_files)"
# The folder's manifest names the files, as sha256sum checks them.
(cd first_files && sha256sum -c --strict deduvidiro.sha256 >/dev/null) || fail "-o FILE: the manifest: $(cat first_files/deduvidiro.sha256)"

# A take of nothing but hiss: status 2 and a clear line; a folder that cannot be made:
# status 1, nothing written.
sox -n -r 44100 -c 1 -b 16 hiss-only.wav synth 30 whitenoise vol 0.05
rescue nothing hiss-only.wav
[ "$status" = 2 ] || fail "hiss only: status $status"
grep -q 'no tape file found in any take; no file written' nothing.out || fail "hiss only: $(cat nothing.out)"
set +e
"$rescue" silence.1.wav -o f1.bin/side/ >bad.out 2>&1
status=$?
set -e
[ "$status" = 1 ] || fail "a folder that cannot be made: status $status"
grep -q "deduvidiro-rescue: f1.bin/side/: cannot make the folder" bad.out || fail "folder: $(cat bad.out)"
# The converter on a two-file recording: its dialogue as ever, the first file saved; the
# end line says where the second starts (where synth's map puts its count) and gives the
# command that reads both, which does.
"$synth" --gaps 4 --map two.json f1.bin f2.bin two.wav
printf '%s\n' two.wav n GAME | "$bin/deduvidiro" >two.screen 2>two.err || fail "the converter: $(cat two.err)"
cmp -s <(tail -c +11 GAME) <(tail -c +11 want/SIDE01) || fail "the converter: GAME is not file 1"
second=$("$python" -c 'import json,sys; print("%.1f" % json.load(open(sys.argv[1]))["files"][1]["count_seconds"])' two.json)
[ "$(cat two.err)" = "deduvidiro: GAME saved; the recording goes on: another tape file starts at $second s; every file: deduvidiro-rescue two.wav -o GAME_files/" ] ||
  fail "the converter's end line: $(cat two.err) (file 2 at $second s)"
PATH=$bin:$PATH deduvidiro-rescue two.wav -o GAME_files/ --name SIDE >/dev/null || fail "the command given"
same GAME_files 1:1 2:2
# One file alone: the end line says nothing more.
"$synth" f1.bin one.wav
printf '%s\n' one.wav n ONE | "$bin/deduvidiro" >/dev/null 2>one.err || fail "one file: $(cat one.err)"
[ ! -s one.err ] || fail "one file: $(cat one.err)"
# A count that says one record while more follow: the look on after the save meets a
# record bad in both copies, which nobody is there to answer; the save's own ending stands.
"$synth" --count 1 --corrupt 3,1,5 --corrupt 3,2,5 f1.bin short-count.wav
printf '%s\n' short-count.wav n SHORT | "$bin/deduvidiro" >/dev/null 2>short.err ||
  fail "a count of 1 before more records: status $? ($(cat short.err))"
[ -f SHORT ] && [ ! -s short.err ] || fail "a count of 1 before more records: $(cat short.err)"
echo "sides: all passed"
