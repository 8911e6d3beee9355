#!/usr/bin/env bash
# Bad inputs and faults, one table: each row is a real run of the program on real files in
# a folder of its own, with its expected exit status and standard error. Every run must
# also end within the time limit, show no sanitizer report, and leave no temporary file
# and no partial output behind: a file that was not there before is a whole FIAD file
# (its 128-byte header and whole 256-byte sectors) of a run that ended with status 0.
# The rows: recordings, templates, answers and output files that are missing, empty,
# folders, unreadable, too short or too long, in the wrong format; every question ended
# early; output into missing, read-only and full places.
# Usage: bad_inputs.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
synth=$bin/deduvidiro-synth
[ -x "$synth" ] || { echo "SKIP: no $synth to make the recordings"; exit 77; }

work=$(mktemp -d)
mnt=""
cleanup() {
  [ -z "$mnt" ] || umount "$mnt" 2>/dev/null || true
  chmod -R u+rwX "$work" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # the rows run as another user need to reach their folders
failures=0
row_failed=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); row_failed=1; }

# The program runs from a folder of its own, so that no installed template file stands in
# for a missing one: every template comes from the row's folder or is missing.
mkdir "$work/bin" "$work/fix" "$work/rows"
cp "$bin/deduvidiro" "$work/bin/"
program=$work/bin/deduvidiro
fix=$work/fix

# Runs as an unprivileged user: root reads and writes whatever the permissions say.
other=()
if [ "$(id -u)" = 0 ]; then other=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi

# --- Fixtures -------------------------------------------------------------------------
le32() {
  local v=$1
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $((v >> 8 & 255)))"
  printf "\\x$(printf %02x $((v >> 16 & 255)))\\x$(printf %02x $((v >> 24 & 255)))"
}
# wav_of SIZE [RATE] < SAMPLES: a canonical 8-bit mono header whose data size field is SIZE.
wav_of() {
  local rate=${2:-44100}
  printf 'RIFF'; le32 $((36 + $1)); printf 'WAVEfmt '; le32 16; printf '\1\0\1\0'
  le32 "$rate"; le32 "$rate"; printf '\1\0\10\0data'; le32 "$1"; cat
}
# with_size SIZE FILE: FILE with its data size field replaced.
with_size() { { head -c 40 "$2"; le32 "$1"; tail -c +45 "$2"; }; }

awk 'BEGIN { for (i = 0; i < 320; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >"$fix/five.bin"
"$synth" "$fix/five.bin" "$fix/good.wav"
"$synth" --count 5,6 "$fix/five.bin" "$fix/count.wav"
"$synth" --corrupt 5,1,10,0 --corrupt 5,2,20,0 "$fix/five.bin" "$fix/twobad.wav"
"$synth" --cut-after 3 "$fix/five.bin" "$fix/cut.wav"
"$synth" --bits 16 "$fix/five.bin" "$fix/16bit.wav"
"$synth" --channels 2 "$fix/five.bin" "$fix/stereo.wav"
"$synth" --rate 48000 "$fix/five.bin" "$fix/48k.wav"
head -c 200000 /dev/zero | tr '\0' '\200' | wav_of 200000 48000 >"$fix/48k-silence.wav"
# The good recording with a LIST chunk between its format and its samples, as editors
# write it; and with a WAVE_FORMAT_EXTENSIBLE header (8-bit PCM mono all the same).
{ head -c 36 "$fix/good.wav"; printf 'LISTx\0\0\0INFO'; head -c 116 /dev/zero; tail -c +37 "$fix/good.wav"; } \
  >"$fix/list.wav"
{ printf 'RIFF'; le32 $(($(stat -c %s "$fix/good.wav") + 24)); printf 'WAVEfmt '; le32 40
  printf '\376\377\1\0'; le32 44100; le32 44100; printf '\1\0\10\0\26\0\10\0'; le32 4
  printf '\1\0\0\0\0\0\20\0\200\0\0\252\0\070\233\161'; tail -c +37 "$fix/good.wav"; } >"$fix/extensible.wav"
head -c 100000 /dev/zero | wav_of 100000 >"$fix/zero.wav"
head -c 100000 /dev/zero | tr '\0' '\377' | wav_of 100000 >"$fix/full-scale.wav"
# A text: its bytes 40..43 ("ion" and the line end) claim 0x0A6E6F69 = 175,009,641
# samples, all read as zero past the text's end: about 2 s in the release build, 9 s in the
# sanitizer build. (Any text of 44 bytes or more claims at least 0x09000000; most claim
# 0x20202020 to 0x7E7E7E7E, 0.5 to 2.1 billion, which the scan walks at about 100 million
# samples a second.)
{ printf 'Not a recording: a text file for the action\n'
  for i in $(seq 40); do printf 'line %d of some text\n' "$i"; done; } >"$fix/text.wav"
# A recording that claims 0xFFFFFFFF bytes: its tape ends long before, and the program stops
# at the last record.
with_size 4294967295 "$fix/good.wav" >"$fix/claims-4g.wav"
# A recording of zeros that claims 2^24 + 4000 bytes: the scan reads them all, as zeros
# past the end, across the 2^24 byte numbers where a float counter would stall.
head -c 1000 /dev/zero | wav_of $((16777216 + 4000)) >"$fix/claims-16m.wav"
for t in bit0pos1 bit0neg1 bit1pos1 bit1neg1; do
  cp "$src/data/$t.wav" "$fix/$t.wav"
  # 64 samples (the 32 of the template, then 32 at the centre line) and 65.
  { tail -c +45 "$src/data/$t.wav"; head -c 32 /dev/zero | tr '\0' '\200'; } | wav_of 64 >"$fix/$t-64.wav"
  { tail -c +45 "$src/data/$t.wav"; head -c 33 /dev/zero | tr '\0' '\200'; } | wav_of 65 >"$fix/$t-65.wav"
done

# The reference: the good recording converted.
mkdir "$work/ref"
(cd "$work/ref" && cp "$fix"/bit*1.wav . && cp "$fix/good.wav" rec.wav &&
  printf 'rec\nn\nOUT\n' | "$program" >/dev/null 2>&1)
ref=$work/ref/OUT
[ "$(stat -c %s "$ref")" = 640 ] || { echo "FAIL: the reference conversion did not save"; exit 1; }
cmp -s <(tail -c +129 "$ref" | head -c 320) "$fix/five.bin" || { echo "FAIL: reference data"; exit 1; }

long=$(printf 'a%.0s' $(seq 300))
name251=$(printf 'b%.0s' $(seq 251))
name255=$(printf 'a%.0s' $(seq 255))

# --- The table --------------------------------------------------------------------------
# row [-u] NAME STATUS STDERR SETUP ANSWERS [CHECK]
#   -u       run as an unprivileged user (for permission faults)
#   STATUS   the exit status, or alternatives: '0|2'
#   STDERR   an extended regex that standard error must match, or "" for none at all (a run
#            that ends with status 2 always says why, so "" then takes any reason)
#   SETUP    shell commands in the row's folder, which starts with the four templates and
#            rec.wav (the good recording)
#   ANSWERS  printf format of standard input
#   CHECK    shell commands in the row's folder after the run; a non-zero status fails
row() {
  local runner=()
  if [ "$1" = -u ]; then runner=("${other[@]}"); shift; fi
  local name=$1 want=$2 err=$3 setup=$4 answers=$5 check=${6:-true}
  row_failed=0
  local dir=$work/rows/$name out=$work/rows/$name.out errs=$work/rows/$name.err
  mkdir "$dir"
  cp "$fix"/bit*1.wav "$dir/"
  cp "$fix/good.wav" "$dir/rec.wav"
  (cd "$dir" && eval "$setup") || { fail "$name: setup failed"; return; }
  local before t0
  t0=$(date +%s%N)
  before=$(cd "$dir" && find . -type f | sort)
  local status=0
  (cd "$dir" && printf "$answers" | timeout 120 "${runner[@]}" "$program" >"$out" 2>"$errs") ||
    status=$?
  [ "$status" != 124 ] || { fail "$name: no end within 120 s"; return; }
  grep -qE 'Sanitizer|runtime error' "$errs" && { fail "$name: sanitizer report:"; cat "$errs" >&2; }
  [[ "$status" =~ ^($want)$ ]] || fail "$name: status $status, not $want; stderr: $(head -c 300 "$errs")"
  if [ -z "$err" ] && [ "$status" = 2 ]; then
    grep -qE 'nothing (saved|converted)$' "$errs" || fail "$name: no reason given: $(head -c 300 "$errs")"
  elif [ -z "$err" ]; then
    [ ! -s "$errs" ] || fail "$name: stderr not empty: $(head -c 300 "$errs")"
  else
    grep -qE -- "$err" "$errs" || fail "$name: stderr does not match /$err/: $(head -c 300 "$errs")"
  fi
  local f size
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    case "$(basename "$f")" in .*) fail "$name: temporary file left behind: $f"; continue;; esac
    size=$(stat -c %s "$dir/$f")
    [[ "$status" =~ ^(0|3)$ ]] || fail "$name: a new file $f after a failed run"
    [ $((size % 256)) = 128 ] || fail "$name: $f is no whole FIAD file ($size bytes)"
  done < <(comm -13 <(echo "$before") <(cd "$dir" && find . -type f | sort))
  (cd "$dir" && eval "$check") || fail "$name: check failed: $check"
  [ "$row_failed" = 1 ] || echo "ok  $name (status $status)${ROW_TIMES:+ $(( ($(date +%s%N) - t0) / 1000000 )) ms}"
}

saved_ref='cmp -s OUT "$ref"'
nothing_saved='[ ! -e OUT ]'
screen_has() { grep -qE -- "$1" "$work/rows/$2.out"; }
# The dialogue ended and the status screen was shown: the scan ran.
scanned='grep -q "^File:rec\.wav  Size: " "$work/rows/$name.out"'


# Recordings.
row rec-missing 2 '^deduvidiro: rec\.wav: no such file, nothing converted$' 'rm rec.wav' 'rec\nn\nOUT\n' \
  "$nothing_saved && [ ! -e rec.wav ]"
row rec-empty 2 'rec\.wav: no tape file found in the recording; nothing saved' ': >rec.wav' 'rec\nn\nOUT\n' \
  "$nothing_saved"
row rec-folder 1 '^deduvidiro: rec\.wav: cannot read \(it is a folder, not a file\)' 'rm rec.wav && mkdir rec.wav' \
  'rec\nn\nOUT\n' "$nothing_saved"
row -u rec-unreadable 1 '^deduvidiro: rec\.wav: cannot open \(Permission denied\)$' 'chmod 000 rec.wav' \
  'rec\nn\nOUT\n' "$nothing_saved"
row rec-30-bytes 2 'no tape file found' 'head -c 30 "$fix/good.wav" >rec.wav' 'rec\nn\nOUT\n' "$nothing_saved"
# A data size of 0 or 0xFFFFFFFF (an interrupted or streaming recorder): the samples the
# file holds are scanned, and the size lines show that size.
good_size_line='grep -q "^File:rec.wav  Size: $(( $(stat -c %s "$fix/good.wav") - 44 )) Dec  " "$work/rows/$name.out"'
row rec-claims-4g 0 '' 'cp "$fix/claims-4g.wav" rec.wav' 'rec\nn\nOUT\n' "$saved_ref && $good_size_line"
row rec-size-0 0 '' 'with_size 0 "$fix/good.wav" >rec.wav' 'rec\nn\nOUT\n' "$saved_ref && $good_size_line"
row rec-claims-16m 2 'no tape file found' 'cp "$fix/claims-16m.wav" rec.wav' 'rec\nn\nOUT\n' \
  "$nothing_saved && grep -q '^File:rec.wav  Size: 1.678122E+7 Dec  01000FA0 Hex$' \"\$work/rows/rec-claims-16m.out\""
# Formats the decoder would misread stop before the scan, naming the file's format and the
# command that prepares it; another rate is scanned and, when that fails, the prep tool is
# named after the result.
prep_cmd='; prepare it first: deduvidiro-prep rec\.wav rec-8bit\.wav$'
not_scanned="$nothing_saved && ! $scanned"
row rec-16-bit 2 "^deduvidiro: rec\\.wav is 16-bit mono at 44100 Hz$prep_cmd" 'cp "$fix/16bit.wav" rec.wav' \
  'rec\nn\nOUT\n' "$not_scanned"
row rec-stereo 2 "^deduvidiro: rec\\.wav is 8-bit stereo at 44100 Hz$prep_cmd" 'cp "$fix/stereo.wav" rec.wav' \
  'rec\nn\nOUT\n' "$not_scanned"
row rec-list-chunk 2 "^deduvidiro: rec\\.wav is 8-bit mono at 44100 Hz, with a header that is not the plain 44-byte one$prep_cmd" \
  'cp "$fix/list.wav" rec.wav' 'rec\nn\nOUT\n' "$not_scanned"
row rec-extensible 2 "^deduvidiro: rec\\.wav is 8-bit mono at 44100 Hz, with an extensible format header$prep_cmd" \
  'cp "$fix/extensible.wav" rec.wav' 'rec\nn\nOUT\n' "$not_scanned"
rate_advice='rec\.wav is at 48000 Hz, not 44100: deduvidiro-prep rec\.wav rec-8bit\.wav prepares it$'
row rec-48k-silence 2 "no tape file found in the recording; nothing saved; $rate_advice" \
  'cp "$fix/48k-silence.wav" rec.wav' 'rec\nn\nOUT\n' "$nothing_saved && $scanned"
row rec-48k 3 "^deduvidiro: OUT saved; .*; $rate_advice" 'cp "$fix/48k.wav" rec.wav' 'rec\nn\n5\nOUT\n' \
  "[ -e OUT ] && $scanned"
row rec-all-zero 2 'no tape file found' 'cp "$fix/zero.wav" rec.wav' 'rec\nn\nOUT\n' "$nothing_saved"
row rec-all-255 2 'no tape file found' 'cp "$fix/full-scale.wav" rec.wav' 'rec\nn\nOUT\n' "$nothing_saved"
row rec-text 2 'no tape file found' 'cp "$fix/text.wav" rec.wav' 'rec\nn\nOUT\n' \
  "$nothing_saved && screen_has 'Size: 1.750096E\+8 Dec  0A6E6F69 Hex' rec-text"

# Templates: a missing or empty one is a template of zeros and loading goes on; 64 samples
# are taken (only the first 32 count); 65 stop the program before the dialogue; a folder is
# the error stop.
for t in bit0pos1 bit0neg1 bit1pos1 bit1neg1; do
  # What the decoder then makes of the recording depends on the template: the run ends at
  # the first question it does not get an answer for, or saves.
  # A template found nowhere is named after the run, with the folders looked in.
  row "$t-missing" '0|2|3' "^deduvidiro: $t\\.wav: not found in /.*/rows/$t-missing and /.*/share/deduvidiro; the run used an empty template\$" \
    "rm $t.wav" 'rec\nn\n' "$scanned && ! screen_has 'too big' $t-missing"
  row "$t-empty" '0|2|3' '' ": >$t.wav" 'rec\nn\n' "$scanned && ! screen_has 'too big' $t-empty"
  row "$t-64" 0 '' "cp \"\$fix/$t-64.wav\" $t.wav" 'rec\nn\nOUT\n' "$saved_ref"
  row "$t-65" 2 "^deduvidiro: $t\\.wav: more than 64 samples\$" "cp \"\$fix/$t-65.wav\" $t.wav" \
    'rec\nn\nOUT\n' "$nothing_saved && screen_has '^\\* Bit Data table too big\\.' $t-65 &&
    ! screen_has 'Enter \\(\\.WAV\\) File' $t-65"
  row "$t-folder" 1 "^deduvidiro: $t\\.wav: cannot read \(it is a folder, not a file\)" "rm $t.wav && mkdir $t.wav" \
    'rec\nn\nOUT\n' "$nothing_saved"
done

# Answers.
row answer-empty-first 0 '' '' '\n' "$nothing_saved"
row answer-name-300 1 'a{255}\.wav: cannot open \(File name too long\)' '' "$long\\nn\\nOUT\\n" "$nothing_saved"
row answer-name-251 2 "b{251}\\.wav: no such file" '' "$name251\\nn\\nOUT\\n" "$nothing_saved"
# An answer is cut to 255 characters, the longest name a folder holds: saved under it.
row answer-output-300 0 '' '' "rec\\nn\\n$long\\n" \
  "cmp -s <(tail -c +11 $name255) <(tail -c +11 \"\$ref\") && [ \"\$(head -c 10 $name255)\" = aaaaaaaaaa ]"
row answer-commas 0 '' '' 'rec,other.wav\nn,y\nOUT,X\n' "$saved_ref && [ ! -e OUT,X ]"
row answer-leading-blanks 0 '' '' '   rec\n n\n  OUT\n' "$saved_ref"
row answer-trailing-blanks 2 "^deduvidiro: rec  \\.wav: no such file" '' 'rec  \nn\nOUT\n' "$nothing_saved"
row answer-output-trailing-blank 0 '' '' 'rec\nn\nOUT \n' 'cmp -s <(tail -c +11 "OUT ") <(tail -c +11 "$ref") && [ "$(head -c 10 "OUT ")" = "OUT       " ]'
row answer-yes-to-view-is-not-y 0 '' '' 'rec\nYes\nOUT\n' "$saved_ref"
# The two record-count copies differ (5, 6): the question repeats until the answer is a
# whole count from 0 to 255.
row count-typed 0 '' 'cp "$fix/count.wav" rec.wav' 'rec\nn\n5\nOUT\n' "$saved_ref"
row count-not-numbers 0 '' 'cp "$fix/count.wav" rec.wav' 'rec\nn\nfive\n\n-1\n256\n4.5\n1e9\n 5x\n5\nOUT\n' \
  "$saved_ref && [ \"\$(grep -c '^?' \"\$work/rows/count-not-numbers.out\")\" -ge 1 ]"
row count-leading-blanks 0 '' 'cp "$fix/count.wav" rec.wav' 'rec\nn\n  5\nOUT\n' "$saved_ref"
# The end of the input at every question.
row eof-first 0 '' '' '' "$nothing_saved"
row eof-view 2 'input ended at the output name; nothing saved' '' 'rec\n' "$nothing_saved"
row eof-count 2 'input ended at the record count question; nothing saved' 'cp "$fix/count.wav" rec.wav' \
  'rec\nn\n' "$nothing_saved"
row eof-count-after-bad 2 'input ended at the record count question' 'cp "$fix/count.wav" rec.wav' \
  'rec\nn\nlots\n' "$nothing_saved"
row eof-two-bad 2 'input ended at the bad record question; nothing saved' 'cp "$fix/twobad.wav" rec.wav' \
  'rec\nn\n' "$nothing_saved"
row eof-save 2 'input ended at the output name; nothing saved' '' 'rec\nn\n' "$nothing_saved"
row no-at-two-bad 0 '' 'cp "$fix/twobad.wav" rec.wav' 'rec\nn\nn\nOUT\n' "$nothing_saved"

# Output files.
row out-replaces 0 '' 'printf OLD >OUT && chmod 640 OUT' 'rec\nn\nOUT\n' \
  "$saved_ref && [ \"\$(stat -c %a OUT)\" = 640 ]"
# The recording ends after record 3 of 5: the three records are saved, status 3.
row out-cut 3 '^deduvidiro: OUT saved; the recording ended before record 4: records 4 to 5 are missing$' \
  'printf OLD >OUT && cp "$fix/cut.wav" rec.wav' 'rec\nn\nOUT\n' \
  'cmp -s <(tail -c +129 OUT | head -c 192) <(head -c 192 "$fix/five.bin") && [ "$(stat -c %s OUT)" = 384 ]'
row out-kept-on-empty-name 0 '' 'printf OLD >OUT' 'rec\nn\n\n' '[ "$(cat OUT)" = OLD ]'
# A save that fails shows why and asks again; here the input then ends: status 2, with the
# reason of the failure.
ended_at_save='; input ended at the output name; nothing saved$'
row out-missing-folder 2 "^deduvidiro: nofolder/OUT: cannot write \(No such file or directory\)$ended_at_save" '' \
  'rec\nn\nnofolder/OUT\n' '[ ! -e nofolder ]'
row -u out-read-only-folder 2 "^deduvidiro: ro/OUT: cannot write \(Permission denied\)$ended_at_save" \
  'mkdir ro && printf OLD >ro/OUT && chmod 555 ro' 'rec\nn\nro/OUT\n' '[ "$(cat ro/OUT)" = OLD ] && [ "$(ls -A ro)" = OUT ]'
# A read-only file in a folder open to all is not replaced, though a rename could.
row -u out-read-only-file 2 "^deduvidiro: OUT: cannot write \(Permission denied\)$ended_at_save" \
  'printf OLD >OUT && chmod 444 OUT && chmod 777 .' 'rec\nn\nOUT\n' '[ "$(cat OUT)" = OLD ]'
row out-dev-full 2 "^deduvidiro: /dev/full: cannot write \(No space left on device\)$ended_at_save" '' \
  'rec\nn\n/dev/full\n'
row out-folder 2 "^deduvidiro: sub: cannot write \(it is a folder\)$ended_at_save" 'mkdir sub' 'rec\nn\nsub\n' \
  '[ -z "$(ls -A sub)" ]'

# A full small file system (a tmpfs of two pages: the old file in one, a filler in the
# other). Mounting needs root and a system that allows it; elsewhere the row is skipped.
mkdir "$work/small"
if mount -t tmpfs -o size=8k,mode=755 tmpfs "$work/small" 2>/dev/null; then
  mnt=$work/small
  printf OLD >"$mnt/OUT"
  head -c 4096 /dev/zero >"$mnt/filler" 2>/dev/null || true
  row out-full-disk 2 "^deduvidiro: $mnt/OUT: cannot write \(No space left on device\)$ended_at_save" '' \
    "rec\\nn\\n$mnt/OUT\\n" '[ "$(cat "$mnt/OUT")" = OLD ] && [ "$(ls -A "$mnt")" = "$(printf "OUT\nfiller")" ]'
  umount "$mnt"
  mnt=""
else
  echo "skip out-full-disk: no tmpfs can be mounted here (not root, or not allowed)"
fi

row out-failed-then-good 0 '' '' 'rec\nn\nnofolder/OUT\nOUT\n' \
  "$saved_ref && screen_has '^Not saved: nofolder/OUT: cannot write \(No such file or directory\)$' out-failed-then-good"

[ "$failures" = 0 ] || { echo "bad inputs: $failures failures" >&2; exit 1; }
echo "bad inputs: all rows passed"
