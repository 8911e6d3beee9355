#!/usr/bin/env bash
# Nothing the user owns is lost: one table per program, each row a slip or a bad recording
# that once cost a user a file or a take, run on real files in a folder of its own. No
# program replaces one of its inputs or one output with another (told by the files'
# identity, through links), nor without --force a file of another kind; the outputs of a
# run are written all or none; SIGKILL leaves no temporary file; rates no tape has are
# refused; non-finite samples read as 0 and are counted; a take that cannot be read, or
# only in part, or that changes while it is read, is named and the others go on; a tone
# is not a tape; no control character reaches the terminal or a FIAD header; capture's
# take survives a full disk whole. Every row also leaves no temporary file and shows no
# sanitizer report.
# Usage: user_files.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
for program in deduvidiro deduvidiro-prep deduvidiro-synth deduvidiro-rescue deduvidiro-templates; do
  [ -x "$bin/$program" ] || { echo "SKIP: no $bin/$program"; exit 77; }
done
command -v sox >/dev/null || { echo "SKIP: no sox"; exit 77; }
work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); row_failed=1; }
root=0
[ "$(id -u)" = 0 ] && root=1
# A sanitized build reserves more address space than any ulimit -v row allows.
sanitized=0
ldd "$bin/deduvidiro-rescue" 2>/dev/null | grep libasan >/dev/null && sanitized=1

prep=$bin/deduvidiro-prep
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
templates=$bin/deduvidiro-templates
converter=$bin/deduvidiro
capture=$bin/deduvidiro-capture
export prep synth rescue templates converter capture work

cc -shared -fPIC -o "$work/stop_mid_write.so" "$src/tests/e2e/stop_mid_write.c" -ldl &&
  cc -shared -fPIC -o "$work/rename_faults.so" "$src/tests/e2e/rename_faults.c" -ldl &&
  cc -shared -fPIC -o "$work/change_on_open.so" "$src/tests/e2e/change_on_open.c" -ldl -lpthread &&
  cc -shared -fPIC -o "$work/fail_thread.so" "$src/tests/e2e/fail_thread.c" -ldl -lpthread ||
  { echo "SKIP: cannot build the preloaded faults"; exit 77; }
preload() {
  env "LD_PRELOAD=$work/$1.so" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "${@:2}"
}
export -f preload

# The fixtures: a tape file of 10 records as the converter reads it (rec.wav), the same
# tape as a user's 16-bit take at 48 kHz with hiss (take.wav) and as FLAC, half of the
# FLAC, a 32-bit float take with one NaN, a take whose rate field says 1 Hz, a header
# that claims 4 GB over 1,000 bytes, a plain tone, a text file.
fix=$work/fix
mkdir "$fix" "$work/rows"
cd "$fix"
awk 'BEGIN { for (i = 0; i < 640; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >data.bin
"$synth" data.bin rec.wav
"$synth" --rate 48000 --bits 16 --leader 300 --noise hiss --snr 30 --seed 7 data.bin take.wav
sox take.wav take.flac
head -c $(($(stat -c %s take.flac) / 2)) take.flac >half.flac
sox take.wav -e floating-point -b 32 float.wav
python3 - <<'EOF'
import struct
d = bytearray(open('float.wav', 'rb').read())
at = d.find(b'data') + 8
n = (len(d) - at) // 4
struct.pack_into('<f', d, at + 4 * (n // 2), float('nan'))
open('nan.wav', 'wb').write(d)
rec = open('rec.wav', 'rb').read()
d = bytearray(rec[:44 + 20000])
struct.pack_into('<I', d, 4, 36 + 20000)
struct.pack_into('<I', d, 24, 1)
struct.pack_into('<I', d, 28, 1)
struct.pack_into('<I', d, 40, 20000)
open('rate1.wav', 'wb').write(d)
d = bytearray(rec[:1044])
struct.pack_into('<I', d, 40, 0xFFFFFFF0)
open('claims.wav', 'wb').write(d)
EOF
sox -n -r 44100 -b 8 -c 1 tone.wav synth 1 sine 1379
sox -n -r 44100 -c 1 whole.ogg synth 0.5 sine 1000
head -c 100 whole.ogg >cut.ogg && rm whole.ogg
printf 'notes about the tape\n' >notes.txt
cp "$src"/data/bit*1.wav .
# Sides of one-record files, as rescue writes them into a folder e/ and as synth writes
# them (in $sides, outside the rows' folders): five (A.wav), three others (B.wav), 63 and
# 100 (their WAVs alone: synth wrote no more than 63 FIAD files at once).
sides=$work/sides
mkdir "$sides"
for n in $(seq 1 100); do
  awk -v n="$n" 'BEGIN { for (i = 0; i < 64; i++) printf "%c", (i * 37 + n * 13) % 256 }' LC_ALL=C \
    >"$sides/d$(printf %03d "$n").bin"
done
"$synth" --gaps 1 --write-fiad "$sides/A/" --fiad-name e "$sides"/d00[1-5].bin A.wav
"$synth" --gaps 1 --write-fiad "$sides/B/" --fiad-name e "$sides"/d01[1-3].bin B.wav
data=("$sides"/d*.bin)
"$synth" --gaps 1 --write-fiad "$sides/s63/" --fiad-name s "${data[@]:0:63}" "$sides/s63.wav"
"$synth" --gaps 1 "$sides"/d*.bin "$sides/h100.wav"
cd "$work"

# row NAME STATUS STDERR SETUP COMMAND CHECK
#   STATUS   the exit status wanted
#   STDERR   an extended regex that standard error must match ("" for none at all, "*" any)
#   SETUP    shell commands in the row's folder (which starts with the fixtures)
#   COMMAND  the run; standard output goes to out, standard error to err
#   CHECK    shell commands in the row's folder after the run
row() {
  local name=$1 want=$2 err=$3 setup=$4 command=$5 check=$6
  row_failed=0
  local dir=$work/rows/$table.$name
  mkdir "$dir"
  cp "$fix"/* "$dir/"
  (cd "$dir" && eval "$setup") || { fail "$table/$name: setup failed"; return; }
  local status=0
  (cd "$dir" && timeout 60 bash -c "$command" >"$dir/out" 2>"$dir/err") || status=$?
  [ "$status" != 124 ] || { fail "$table/$name: no end within 60 s"; return; }
  grep -qE 'Sanitizer|runtime error|terminate called' "$dir/err" && fail "$table/$name: $(head -c 300 "$dir/err")"
  [ "$status" = "$want" ] || fail "$table/$name: status $status, not $want: $(head -c 300 "$dir/err")"
  if [ "$err" = "*" ]; then
    :
  elif [ -z "$err" ]; then
    [ ! -s "$dir/err" ] || fail "$table/$name: stderr not empty: $(head -c 300 "$dir/err")"
  else
    grep -qE -- "$err" "$dir/err" || fail "$table/$name: stderr does not match /$err/: $(head -c 300 "$dir/err")"
  fi
  # No C1 control (as UTF-8 or a raw byte) and nothing but UTF-8 reaches the terminal.
  python3 -c 'import re,sys; t=open(sys.argv[1],"rb").read().decode("utf-8"); sys.exit(bool(re.search("[\x80-\x9f]", t)))' \
    "$dir/err" 2>/dev/null || fail "$table/$name: a C1 control or bytes that are not UTF-8 on stderr"
  local left
  left=$(cd "$dir" && find . -name '.?*')
  [ -z "$left" ] || fail "$table/$name: temporary file left behind: $left"
  (cd "$dir" && eval "$check") || fail "$table/$name: check failed: $check"
  [ "$row_failed" = 1 ] || echo "ok  $table/$name (status $status)"
}
unchanged() { cmp -s "$1" "$fix/${2:-$1}"; }
# The FIAD file's records: what follows its 128-byte header.
records_of() { head -c $((128 + ${2:-10} * 64)) "$1" | tail -c +129; }
json() { python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print($2)" "$1"; }
# The folder e/ holds exactly the FIAD files of side A or B (as synth wrote them) and their
# manifest, which sha256sum checks.
holds_side() {
  local side=$1 want names
  want=$(cd "$sides/$side" && ls)
  names=$(ls "${2:-e}" | LC_ALL=C sort)
  [ "$names" = "$(printf '%s\ndeduvidiro.sha256' "$want" | LC_ALL=C sort)" ] ||
    { echo "e/ holds $(tr '\n' ' ' <<<"$names")" >&2; return 1; }
  for name in $want; do cmp -s "${2:-e}/$name" "$sides/$side/$name" || { echo "e/$name differs" >&2; return 1; }; done
  (cd "${2:-e}" && sha256sum -c --strict --quiet deduvidiro.sha256)
}
export fix sides bin
export -f unchanged records_of json holds_side

table=prep
# 1: IN given as OUT, and IN and OUT swapped (the prepared WAV over the FLAC it came from).
row own-input 64 '^deduvidiro-prep: take.wav: is the input take.wav; the prepared WAV file would replace it$' \
  '' '"$prep" -q take.wav take.wav' 'unchanged take.wav'
row own-input-by-link 64 'is the input take.wav' 'ln -s take.wav link.wav' \
  '"$prep" -q take.wav link.wav' 'unchanged take.wav && [ -L link.wav ]'
row swapped 64 '^deduvidiro-prep: take.flac: is a FLAC file; the prepared WAV file would replace it \(--force replaces it\)$' \
  '"$prep" -q take.flac prepared.wav' '"$prep" -q prepared.wav take.flac' 'unchanged take.flac'
row over-notes 64 'notes.txt: is no recording' '' '"$prep" -q take.wav notes.txt' 'unchanged notes.txt'
# 30.5: IN and OUT swapped, both WAV: a prepared recording never replaces one of another
# format without --force; a prepared one it replaces.
row swapped-wavs 64 '^deduvidiro-prep: take.wav: is a WAV file of another format \(16-bit mono at 48000 Hz\); the prepared WAV file would replace it \(--force replaces it\)$' \
  '"$prep" -q take.wav prepared.wav' '"$prep" -q prepared.wav take.wav' 'unchanged take.wav'
row over-prepared 0 '' 'cp rec.wav prepared.wav' '"$prep" -q take.wav prepared.wav' '! cmp -s prepared.wav rec.wav'
# 30.7: the take cut to half while prep reads it: named, nothing written.
row changed-take 1 '^deduvidiro-prep: take.wav: changed while it was read \([0-9]+ bytes, then [0-9]+\); nothing written$' '' \
  'preload change_on_open env CHANGE_FILE=take.wav CHANGE_AT=2 "$prep" -q take.wav p.wav --report p.json' \
  '[ ! -e p.wav ] && [ ! -e p.json ]'
# 30.8: a take's name that is not UTF-8 (Latin-1) in the report: escaped.
row latin1-name 0 '' 'cp take.wav "$(printf "caf\351.wav")"' \
  '"$prep" -q "$(printf "caf\351.wav")" p.wav --report p.json' \
  '[ "$(json p.json "r[\"input\"][\"file\"]")" = "caf\\xe9.wav" ]'
row over-notes-forced 0 '' '' '"$prep" -q --force take.wav notes.txt' '[ "$(head -c 4 notes.txt)" = RIFF ]'
# 2: the report over the take, over the WAV, both on standard output.
row report-over-take 64 'take.wav: is the input take.wav; the report would replace it' '' \
  '"$prep" -q take.wav p1.wav --report take.wav' 'unchanged take.wav && [ ! -e p1.wav ]'
row report-over-output 64 'p2.wav: is also the prepared WAV file p2.wav' '' \
  '"$prep" -q take.wav p2.wav --report p2.wav' '[ ! -e p2.wav ]'
row report-over-output-by-path 64 'is also the prepared WAV file' '' \
  '"$prep" -q take.wav p2.wav --report ./p2.wav' '[ ! -e p2.wav ]'
row both-on-stdout 64 'is also the prepared WAV file -' '' '"$prep" -q take.wav - --report -' '[ ! -s out ]'
# 6: the report cannot be written (a full device): the WAV is not written either.
if [ "$root" = 1 ]; then
  row report-fails 1 'full: .*No space left on device' 'cp rec.wav old.wav && mknod full c 1 7' \
    '"$prep" -q take.wav old.wav --report full' 'unchanged old.wav rec.wav'
fi
# 7: a rate field of 1 Hz, refused before anything is sized by it.
rate_limit=''
[ "$sanitized" = 1 ] || rate_limit='ulimit -v 4000000;'
row rate-1-hz 1 '^deduvidiro-prep: rate1.wav: a sample rate of 1 Hz is no tape recording' '' \
  "($rate_limit \"\$prep\" -q rate1.wav p.wav)" '[ ! -e p.wav ]'
# 9: one NaN: read as 0 and counted; the level is measured, the tape prepared.
row one-nan 0 'warning:  1 sample was no number \(NaN, infinite or huge\), read as 0' '' \
  '"$prep" nan.wav p.wav --report p.json' \
  '! grep -q "DC nan" err && [ "$(json p.json "r[\"input\"][\"non_finite_samples\"]")" = 1 ] &&
   printf "p\nn\nOUT\n" | "$converter" >/dev/null 2>&1 && cmp -s <(records_of OUT) data.bin'
# 10: half a FLAC file: the decoder's words and the second.
row half-flac 1 '^deduvidiro-prep: half.flac: read error at [0-9.]+ s \(.*lost sync.*\)$' '' \
  '"$prep" -q half.flac p.wav' '[ ! -e p.wav ]'
# 20: an Ogg file cut within its headers: refused, and (in a sanitized build) the bytes
# libvorbis keeps are its own, suppressed with the reason in tests/lsan.supp.
row cut-ogg 1 '^deduvidiro-prep: cut.ogg: not a recording that can be read' '' \
  '"$prep" -q cut.ogg p.wav' '[ ! -e p.wav ]'
# 17: SIGKILL in the middle of writing the WAV, with a report: nothing left, old files whole.
row sigkill 137 '*' 'cp rec.wav old.wav && printf "{}" >old.json' \
  'preload stop_mid_write env STOP_SIGNAL=9 "$prep" -q take.wav old.wav --report old.json' \
  'unchanged old.wav rec.wav && [ "$(cat old.json)" = "{}" ]'

table=synth
# 3: the data file given as the WAV file.
row own-input 64 '^deduvidiro-synth: data.bin: is the input data.bin; the WAV file would replace it$' '' \
  '"$synth" data.bin data.bin' 'unchanged data.bin'
row fiad-over-wav 64 'is also the WAV file' '' '"$synth" --write-fiad t.wav data.bin t.wav' '[ ! -e t.wav ]'
row wav-over-notes 64 'notes.txt: is no recording' '' '"$synth" data.bin notes.txt' 'unchanged notes.txt'
row fiad-over-recording 64 'rec.wav: is a WAV file, a recording; the FIAD file would replace it' '' \
  '"$synth" --write-fiad rec.wav data.bin t.wav' 'unchanged rec.wav && [ ! -e t.wav ]'
# 16: a control character for the FIAD header's name.
row name-control 64 '--fiad-name: holds a control character' '' \
  '"$synth" --write-fiad T.fiad --fiad-name "$(printf "\033[2J")" data.bin t.wav' '[ ! -e T.fiad ]'
# 30.1: the FIAD files of a side of 100 files (three-digit names), all at once.
row a-hundred-files 0 '' '' '"$synth" --gaps 1 --write-fiad h/ --fiad-name h "$sides"/d*.bin h.wav' \
  '[ "$(ls h | grep -c "^h[0-9][0-9][0-9]$")" = 100 ] && cmp -s <(records_of h/h100 1) "$sides/d100.bin"'
# 30.4: a name that would lead out of the folder.
# 30.8: a data file's name that is not UTF-8 in the map: escaped.
row latin1-map 0 '' 'cp data.bin "$(printf "d\351.bin")"' '"$synth" --map m.json "$(printf "d\351.bin")" t.wav' \
  '[ "$(json m.json "r[\"files\"][0][\"input\"]")" = "d\\xe9.bin" ]'
row name-leaves-folder 64 '^deduvidiro-synth: --fiad-name: holds a /' '' \
  '"$synth" --write-fiad w/ --fiad-name ../syn "$sides/d001.bin" "$sides/d002.bin" t.wav' \
  '[ ! -e w ] && [ ! -e ../syn01 ] && [ ! -e t.wav ]'
# 30.14: one input with the map: its FIAD file is a file; a folder only by its slash.
row one-fiad-with-map 0 '' '' '"$synth" --write-fiad one.fiad --map m.json data.bin t.wav' \
  '[ -f one.fiad ] && cmp -s <(records_of one.fiad) data.bin && [ -s m.json ]'
row two-fiads-one-name 64 '^deduvidiro-synth: --write-fiad: two.fiad names one file, and the side has 2; give a folder: two.fiad/$' \
  '' '"$synth" --write-fiad two.fiad "$sides/d001.bin" "$sides/d002.bin" t.wav' '[ ! -e two.fiad ] && [ ! -e t.wav ]'

table=rescue
# 4: the argument order slip: the first take taken for the output.
row take-as-output 64 '^deduvidiro-rescue: rec.wav: is a WAV file, a recording; the FIAD file would replace it \(--force replaces it\)$' \
  '' '"$rescue" -q -o rec.wav take.wav' 'unchanged rec.wav'
row take-as-output-by-link 64 'is the input rec.wav; the FIAD file would replace it' 'ln rec.wav hard.wav' \
  '"$rescue" -q --force -o hard.wav rec.wav' 'unchanged rec.wav'
# ... and in the folder of a side's files, whose names are known only once it is read.
row recording-in-folder 64 'side/side01: is a WAV file, a recording; a FIAD file would replace it' \
  'mkdir side && cp rec.wav side/side01' '"$rescue" -q rec.wav -o side/' 'cmp -s side/side01 rec.wav'
# 5: the report over the FIAD file, by another name; both on standard output.
row report-over-fiad 64 'o3.fiad: is also the FIAD file o3.fiad' '' \
  '"$rescue" -q rec.wav -o o3.fiad --report ./o3.fiad' '[ ! -e o3.fiad ]'
row both-on-stdout 64 'is also the FIAD file -' '' '"$rescue" -q rec.wav -o - --report /dev/stdout' '[ ! -s out ]'
# 6: the report cannot be written: the FIAD file is not written either, the old one whole.
if [ "$root" = 1 ]; then
  row report-fails 1 'full: .*No space left on device' 'printf OLD >out.fiad && mknod full c 1 7' \
    '"$rescue" -q rec.wav -o out.fiad --report full' '[ "$(cat out.fiad)" = OLD ]'
fi
# 7: a rate field of 1 Hz.
row rate-1-hz 1 '^deduvidiro-rescue: rate1.wav: a sample rate of 1 Hz is no tape recording' '' \
  "($rate_limit \"\$rescue\" -q rate1.wav -o x.fiad)" '[ ! -e x.fiad ]'
# 8: a thread that cannot be made: fewer jobs; none at all, a message and status 1; never
# an abort. (One of the readings' threads, from the third to the twelfth: a reading's own,
# its prep's or its converter's, whichever comes there; every one.)
row thread-refused 0 '' '' \
  'for n in 3 5 7 8 9 10 12; do
     preload fail_thread env FAIL_THREAD=$n "$rescue" -q -j 8 rec.wav take.wav take.flac -o x.fiad &&
       cmp -s <(records_of x.fiad) data.bin || { echo "thread $n refused" >&2; exit 1; }
   done' \
  'cmp -s <(records_of x.fiad) data.bin'
# 30.9: with two jobs, one refused thread, whichever: fewer readings at once, with the
# head start and without. No thread at all: each reading in turn, its prep before its
# converter.
row one-thread-refused 0 '' '' \
  'for n in 1 2 3 4 5 6; do
     for start in "" --no-head-start; do
       preload fail_thread env FAIL_THREAD=$n "$rescue" -q -j 2 $start take.wav -o x.fiad &&
         cmp -s <(records_of x.fiad) data.bin || { echo "thread $n refused ${start:-with the head start}" >&2; exit 1; }
     done
   done' \
  'cmp -s <(records_of x.fiad) data.bin'
row no-thread 0 '' '' \
  'preload fail_thread env FAIL_THREAD=all "$rescue" -q take.wav rec.wav -o x.fiad' 'cmp -s <(records_of x.fiad) data.bin'

# 9: one NaN in a float take: every record verified.
row one-nan 0 '^deduvidiro-rescue: nan.wav: 1 sample was no number' '' \
  '"$rescue" -q nan.wav -o x.fiad --report x.json' \
  'cmp -s <(records_of x.fiad) data.bin && [ "$(json x.json "r[\"inputs\"][0][\"non_finite_samples\"]")" = 1 ]'
# 10: half a FLAC file: named, with the second and the decoder's words; what came before kept.
row half-flac 3 '^deduvidiro-rescue: half.flac: cannot be read past [0-9.]+ s \(.*lost sync.*\); what came before is used$' '' \
  '"$rescue" -q half.flac -o x.fiad --report x.json' \
  '[ "$(json x.json "r[\"summary\"][\"verified\"] > 0 and r[\"summary\"][\"missing\"] > 0")" = True ] &&
   [ "$(json x.json "r[\"inputs\"][0][\"damaged_at_seconds\"] > 0")" = True ] &&
   cmp -s <(records_of x.fiad 1) <(head -c 64 data.bin)'
# ... and a take that cannot be read at all is named; the other takes go on.
row unreadable-take 0 '^deduvidiro-rescue: notes.txt: not a recording that can be read .*; left out, the other takes are read$' '' \
  '"$rescue" -q notes.txt take.wav -o x.fiad --report x.json' \
  'cmp -s <(records_of x.fiad) data.bin && [ "$(json x.json "r[\"inputs\"][0][\"read\"]")" = False ]'
# 12: a header that claims 4 GB over 1,000 bytes: read as the bytes it holds.
row claims-4-gb 2 'claims.wav: no reading could use it' '' '"$rescue" claims.wav -o x.fiad >/dev/null' '[ ! -e x.fiad ]'
# 13: a take cut to half while it is read: named, the report gives what it holds now.
row changed-take 3 '^deduvidiro-rescue: take.wav: changed while it was read \([0-9]+ bytes, then [0-9]+\)' '' \
  'preload change_on_open env CHANGE_FILE=take.wav CHANGE_AT=3 "$rescue" -q take.wav -o x.fiad --report x.json' \
  '[ "$(json x.json "r[\"inputs\"][0][\"changed\"], r[\"inputs\"][0][\"size\"]")" = "True $(stat -c %s take.wav)" ]'
# 14: a plain tone is not a tape: no leader, no count, no copy that passes.
row tone 2 '' '' '"$rescue" tone.wav -o x.fiad' \
  'grep -q "nothing recovered: no tape file found in any take; no file written" out && [ ! -e x.fiad ]'
# 15: C1 controls in a take's name, as UTF-8 and as a raw byte.
row c1-in-name 1 '^deduvidiro-rescue: \\xc2\\x9b2J\.wav: no such file' '' \
  '"$rescue" "$(printf "\302\2332J.wav")" -o x.fiad' '! LC_ALL=C grep -q "$(printf "\233")" err'
row raw-c1-in-name 1 '^deduvidiro-rescue: \\x9b2J\.wav: no such file' '' \
  '"$rescue" "$(printf "\2332J.wav")" -o x.fiad' '! LC_ALL=C grep -q "$(printf "\233")" err'
# 16: control characters for the header's name.
row name-control 64 '--name: holds a control character' '' \
  '"$rescue" --name "$(printf "\033[2J\n")" rec.wav -o x.fiad' '[ ! -e x.fiad ]'

# A side's files, and the folder that holds one run's set of them.
# 30.1: any number of files: 63 with the report and the page (65 outputs); 100, with
# three-digit names, through the command that writes them all.
row sixty-three-files 0 '' '' '"$rescue" -q "$sides/s63.wav" -o s/ --report s.json --html s.html' \
  'holds_side s63 s && [ -s s.json ] && [ -s s.html ]'
row a-hundred-files 3 '' '' \
  '"$rescue" "$sides/h100.wav" -o h.fiad >all.txt && exit 1
   command=$(sed -n "s/^to write every file: //p" all.txt)
   PATH="$bin:$PATH" eval "$command" >/dev/null && exit 3' \
  '[ "$(ls h_files | grep -c "^h_files[0-9][0-9][0-9]$")" = 100 ] &&
   cmp -s <(records_of h_files/h_files100 1) "$sides/d100.bin"'
# 30.2: a second run into the folder, stopped at its second rename: all old or all new;
# SIGTERM waits for the end of the commit and leaves nothing; after SIGKILL the next run
# into the folder finishes what the killed one began, and SIGKILL in the writing leaves
# the old set.
first_run='"$rescue" -q A.wav -o e/ --report r.json'
row second-run-sigterm 143 '*' "$first_run" \
  'preload rename_faults env STOP_AT_RENAME=e02 "$rescue" -q B.wav -o e/ --report r.json' \
  'holds_side B && [ "$(json r.json "r[\"summary\"][\"files\"]")" = 3 ]'
row second-run-sigkill 2 '*' "$first_run" \
  'preload rename_faults env STOP_AT_RENAME=e02 STOP_SIGNAL=9 "$rescue" -q B.wav -o e/ --report r.json
   [ $? = 137 ] || exit 1
   "$rescue" -q tone.wav -o e/' \
  'holds_side B && [ "$(json r.json "r[\"summary\"][\"files\"]")" = 3 ]'
row second-run-killed-writing 137 '*' "$first_run" \
  'preload stop_mid_write env STOP_SIGNAL=9 "$rescue" -q B.wav -o e/ --report r.json' \
  'holds_side A && [ "$(json r.json "r[\"summary\"][\"files\"]")" = 5 ]'
# 30.3: no hard links nor exchange here, and a later rename fails: the old files are back.
row no-links-rename-fails 1 '^deduvidiro-rescue: e/e02: cannot write|Input/output error' "$first_run" \
  'preload rename_faults env NO_EXCHANGE=1 NO_LINK=1 FAIL_RENAME=e02 "$rescue" -q B.wav -o e/ --report r.json' \
  'holds_side A && [ "$(json r.json "r[\"summary\"][\"files\"]")" = 5 ]'
# 30.10: the folder ends as this run's set: the earlier run's other files go, with a word;
# what no run wrote, and a file changed since, stay and are named.
row second-run-replaces-the-set 0 '' "$first_run" '"$rescue" B.wav -o e/ --report r.json' \
  'holds_side B && grep -q "3 written into e/; removed the earlier run.s e04, e05$" out &&
   [ "$(json r.json "\",\".join(r[\"output\"][\"removed\"])")" = e04,e05 ]'
row what-no-run-wrote-stays 0 '' "$first_run"' && printf mine >e/e05 && cp notes.txt e/' \
  '"$rescue" B.wav -o e/ --report r.json' \
  '[ "$(cat e/e05)" = mine ] && unchanged e/notes.txt notes.txt && [ ! -e e/e04 ] &&
   grep -q "^e/ also holds e05, notes.txt, which no rescue wrote there (or which changed since): left as they are$" out &&
   [ "$(json r.json "\",\".join(r[\"output\"][\"left\"])")" = e05,notes.txt ]'
# 30.4: a name that would lead out of the folder.
row name-leaves-folder 64 '^deduvidiro-rescue: --name: holds a /; the names of the files in e/ are made from it' '' \
  '"$rescue" -q B.wav -o e/ --name ../esc' '[ ! -e e ] && [ ! -e ../esc01 ]'
row absolute-name 64 '^deduvidiro-rescue: --name: holds a /' '' '"$rescue" -q B.wav -o e/ --name /srv/x' '[ ! -e e ]'
# 30.11: a folder named without its slash, and one whose name leaves its files no room:
# refused before any take is read, nothing made.
row folder-without-slash 64 '^deduvidiro-rescue: e: is a folder; -o e/ writes a FIAD file per tape file into it$' \
  'mkdir e' '"$rescue" -q B.wav notes.txt -o e' '[ -z "$(ls e)" ]'
row long-folder-name 64 'its files. names, the stem \(254 bytes\) and their number, would be longer' '' \
  '"$rescue" -q B.wav notes.txt -o "$(printf "x%.0s" $(seq 254))/"' '[ -z "$(ls | grep xxxx)" ]'
# 30.8: a take's name that is not UTF-8 (Latin-1) in the report: escaped; a --name whose
# cut to the header's field would split a character: cut where the character starts.
row latin1-name 0 '' 'cp take.wav "$(printf "caf\351.wav")"' \
  '"$rescue" -q "$(printf "caf\351.wav")" -o x.fiad --report x.json' \
  '[ "$(json x.json "r[\"inputs\"][0][\"name\"]")" = "caf\\xe9.wav" ] && cmp -s <(records_of x.fiad) data.bin'
row name-cut-in-a-character 0 '' '' '"$rescue" -q B.wav -o e/ --name "aÄÄÄÄ" --report r.json' \
  '[ "$(head -c 10 "e/aÄÄÄÄ01")" = "aÄÄÄ01 " ] && [ "$(json r.json "r[\"files\"][0][\"name\"]")" = "aÄÄÄ01" ]'
# 30.12: --count on a side of more than one file is said not to be used.
row count-on-a-side 0 '^deduvidiro-rescue: --count 2 not used: it gives the record count of a side of one tape file, and the takes hold 3$' \
  '' '"$rescue" -q B.wav -o e/ --count 2' 'holds_side B'

table=templates
row same-folder-twice 64 'is also a template' 'mkdir d' '"$templates" d d' '[ -z "$(ls d)" ]'
row over-notes 64 'bit0neg1.wav: is no recording' 'mkdir d && cp notes.txt d/bit0neg1.wav' \
  '"$templates" d' 'cmp -s d/bit0neg1.wav notes.txt && [ ! -e d/bit0pos1.wav ]'
row over-notes-forced 0 '' 'mkdir d && cp notes.txt d/bit0neg1.wav' '"$templates" --force d' \
  'cmp -s d/bit0neg1.wav bit0neg1.wav'

table=converter
# 18: a FLAC file named .wav stops before the scan, with the prep command.
row flac-named-wav 2 '^deduvidiro: x.wav is a FLAC file; prepare it first: deduvidiro-prep x.wav x-8bit.wav$' \
  'cp take.flac x.wav' 'printf "x\nn\nOUT\n" | "$converter"' '[ ! -e OUT ]'
# 19: the save question answered with the recording's own name, then another recording's.
row save-over-recording 0 '' 'cp rec.wav keep.wav' 'printf "rec\nn\nrec.wav\nkeep.wav\nOUT\n" | "$converter"' \
  'unchanged rec.wav && unchanged keep.wav rec.wav && cmp -s <(records_of OUT) data.bin &&
   grep -q "rec.wav: is the input rec.wav; the FIAD file would replace it" out &&
   grep -q "keep.wav: is a WAV file, a recording; the FIAD file would replace it" out'
# 15: C1 controls in the answer.
row c1-in-answer 2 '^deduvidiro: \\xc2\\x9b2J\.wav: no such file' '' \
  'printf "\302\2332J\n" | "$converter"' ':'

if [ -x "$capture" ]; then
  table=capture
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=$fix/tape.raw SDL_DISKAUDIODELAY=0
  "$synth" --bits 16 --channels 2 "$fix/data.bin" "$fix/stereo.wav"
  tail -c +45 "$fix/stereo.wav" >"$fix/tape.raw"
  row over-notes 64 'notes.txt.wav: is no recording; the take would replace it' 'cp notes.txt notes.txt.wav' \
    '"$capture" notes.txt.wav </dev/null' 'cmp -s notes.txt.wav notes.txt'
  # 30.6: a take of that name: refused before the device opens; --force replaces it.
  row over-take 64 '^deduvidiro-capture: take.wav: is a WAV file; the take would replace it \(--force replaces it\)$' '' \
    'SDL_AUDIODRIVER=dummy "$capture" take.wav </dev/null' 'unchanged take.wav'
  row over-take-forced 0 '*' '' '"$capture" --force --stop-after-silence 2 take.wav </dev/null' \
    '! unchanged take.wav && "$rescue" -q take.wav -o x.fiad && cmp -s <(records_of x.fiad) data.bin'
  # 30.13: into a FIFO, which cannot be finished at its start: refused.
  row into-fifo 64 '^deduvidiro-capture: x.flac: is a FIFO; a take is finished at its start once it ends, so it is recorded into a file$' \
    'mkfifo x.flac' 'SDL_AUDIODRIVER=dummy "$capture" x.flac </dev/null' '[ -p x.flac ]'
  row c1-device 1 'cannot record from it' '' \
    'SDL_AUDIODRIVER=dummy "$capture" --device "$(printf "\302\233x")" t.wav </dev/null' '[ ! -e t.wav ]'
  # 11: a full disk while recording FLAC: the take is a whole FLAC file that prep and
  # rescue read to its end.
  if [ "$root" = 1 ] && mkdir "$work/small" && mount -t tmpfs -o size=400k tmpfs "$work/small" 2>/dev/null; then
    mounted+=("$work/small")
    row full-disk-flac 1 'recorded and kept; the disk is full' '' \
      '"$capture" "$work/small/take.flac" </dev/null' \
      'cp "$work/small/take.flac" . && "$prep" -q take.flac p.wav &&
       { s=0; "$rescue" -q take.flac -o x.fiad 2>rescue.err || s=$?; [ "$s" != 1 ] && [ ! -s rescue.err ]; }'
  else
    echo "skip capture/full-disk-flac: no tmpfs can be mounted here"
  fi
fi

[ "$failures" = 0 ] || { echo "user files: $failures failures" >&2; exit 1; }
echo "user files: all rows passed"
