#!/usr/bin/env bash
# Breaks in the signal, as real takes hold them: samples lost by a sound card (a cut), oxide
# shed from the tape (a dropout to a tenth of the level or less), a capture glitch that
# writes zeros, a short leader. Each row is a take made by deduvidiro-synth and cut or
# zeroed where the row says (by synth's map of where every copy lies), rescued, and
# compared byte for byte with synth's own FIAD files: a break costs no more than the
# records whose every copy it damaged, never splits or loses a file, and no record is
# verified, combined or repaired with bytes that are not its own. A record whose other copy
# the receiver reads clearly is verified by that copy (docs/rescue.md): a break in one copy
# leaves the file whole. A deck that slows down along the take is in the table too: its
# count must be read from the mark after its leader, not from a false mark beside it.
set -euo pipefail
bin=$1
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
need_jsonschema
source_dir=$2

# The files: one of 40 records, and a side of three (7, 9 and 12 records).
for n in 7 9 12 40; do
  awk -v n=$n 'BEGIN { for (i = 0; i < 64 * n; i++) printf "%c", (i * 131 + n * 17 + int(i / 64) * 7) % 256 }' \
    LC_ALL=C >f$n.bin
done

# edit IN OUT KIND WHERE SECONDS: the take with a break put in it. KIND is cut (the samples
# taken away) or zeros (written over with zeros, as a glitch writes them); WHERE is a
# place by synth's map: count-S or count+S (S seconds before or after file 1's count;
# file-N-count-S for file N), R.C@F (a fraction F into record R's copy C), R.C+ (just after that copy's end).
edit() {
  "$python" - "$@" <<'PY'
import json, sys, wave
src, dst, kind, where, seconds = sys.argv[1:6]
m = json.load(open(src + '.map'))
def at(where):
    if where.startswith('file-'):
        n, rest = where[5:].split('-', 1)
        f = m['files'][int(n) - 1]
        where = rest
    else:
        f = m['files'][0]
    if where.startswith('count'):
        return f['count_seconds'] + float(where[5:])
    rc, frac = (where[:-1], None) if where.endswith('+') else where.split('@')
    r, c = map(int, rc.split('.'))
    copy = next(x for x in f['copies'] if x['record'] == r and x['copy'] == c)
    if frac is None:
        return copy['end_seconds']
    return copy['start_seconds'] + float(frac) * (copy['end_seconds'] - copy['start_seconds'])
w = wave.open(src)
p = w.getparams()
frames = bytearray(w.readframes(p.nframes))
w.close()
size = p.sampwidth * p.nchannels
a = int(at(where) * p.framerate) * size
b = a + int(float(seconds) * p.framerate) * size
if kind == 'cut':
    frames = frames[:a] + frames[b:]
else:
    frames[a:b] = bytes(b - a)
o = wave.open(dst, 'wb')
o.setparams(p)
o.writeframes(bytes(frames))
o.close()
PY
}

# check NAME WANT...: the rescue's report against synth's files in want/: how many records
# are exactly synth's, that none is verified with other bytes, and "status:records" per
# file found, with "/how" after it where its count was not read alike in every reading
# ("/most-readings", "/records-seen": the report's decided_by). A fragment is compared
# with the end of the file it is a fragment of.
check() {
  "$python" - "$@" <<'PY'
import json, os, sys
name = sys.argv[1]
report = json.load(open(name + '.json'))
wants = {}
for f in sorted(os.listdir('want')):
    data = open(os.path.join('want', f), 'rb').read()
    wants[f] = [data[128 + 64 * i:128 + 64 * (i + 1)] for i in range((len(data) - 128) // 64)]
exact = 0
wrong = 0
files = []
for f in report['files']:
    count = f['record_count']['decided_by']
    files.append('%s:%d%s' % (f['status'], len(f['records']),
                              '' if count == 'agreed' else '/' + count.replace(' ', '-')))
    if not f['written']:
        continue
    data = open(f['output'], 'rb').read()
    got = [data[128 + 64 * i:128 + 64 * (i + 1)] for i in range(len(f['records']))]
    best = None
    for want in wants.values():
        tail = f['from_end'] or f['status'] == 'fragment'
        ref = want[len(want) - len(got):] if tail and len(got) <= len(want) else want
        same = [i < len(ref) and got[i] == ref[i] for i in range(len(got))]
        if best is None or sum(same) > sum(best):
            best = same
    exact += sum(best)
    wrong += sum(1 for r, ok in zip(f['records'], best)
                 if r['status'] in ('verified', 'combined', 'repaired') and not ok)
print(exact, wrong, ' '.join(files))
PY
}

# The table: name | synth's options and files | the break (KIND WHERE SECONDS, or -) | the
# rescue's status | records exactly synth's | the files found.
fails=0
while IFS='|' read -r name making cut want_status want_exact want_files; do
  [ -n "$name" ] || continue
  rm -rf want
  mkdir want
  # shellcheck disable=SC2086
  set -- $making
  if [[ " $making " == *" --dropouts "* || " $making " == *" --drift "* ]]; then
    "$synth" --write-fiad want/S01 "$@" "$name.src.wav"
  else
    "$synth" --map "$name.src.wav.map" --write-fiad want/ --fiad-name S "$@" "$name.src.wav"
  fi
  if [ "$cut" = - ]; then
    mv "$name.src.wav" "$name.wav"
  else
    # shellcheck disable=SC2086
    edit "$name.src.wav" "$name.wav" $cut
  fi
  set +e
  "$rescue" "$name.wav" -o "$name/" --name S --report "$name.json" >"$name.out" 2>&1
  status=$?
  set -e
  "$python" -m jsonschema -i "$name.json" "$source_dir/docs/rescue.schema.json" 2>/dev/null ||
    fail "$name: the report does not fit its schema"
  read -r exact wrong files <<<"$(check "$name")"
  if [ "$status" != "$want_status" ] || [ "$exact" != "$want_exact" ] || [ "$wrong" != 0 ] ||
    [ "$files" != "$want_files" ]; then
    echo "$name: status $status (want $want_status), exact $exact (want $want_exact), verified, combined or repaired wrong $wrong, files $files (want $want_files)" >&2
    sed 's/^/    /' "$name.out" >&2
    fails=$((fails + 1))
  fi
done <<'BREAKS'
clean|f40.bin|-|0|40|whole:40
cut inside copy 1|f40.bin|cut 10.1@0.5 0.1|0|40|whole:40
cut across copy 1's end and copy 2's mark|f40.bin|cut 20.1@0.75 0.25|3|39|incomplete:40
half a second cut inside copy 2|f40.bin|cut 15.2@0.5 0.5|0|40|whole:40
cut in the gap between records|f40.bin|cut 12.2+ 0.08|0|40|whole:40
cut across two records|f40.bin|cut 25.1@0.5 0.9|3|39|incomplete:40
cut in the leader|f40.bin|cut count-0.3 0.05|0|40|whole:40
cut just before the count|f40.bin|cut count-0.2 0.19|0|40|whole:40
zeros in the leader|f40.bin|zeros count-0.3 0.002|0|40|whole:40
zeros inside copy 2|f40.bin|zeros 8.2@0.5 0.01|0|40|whole:40
zeros on the count|f40.bin|zeros count+0.01 0.005|0|40|whole:40/most-readings
dropout to nothing in copy 1|--dropout 9.2,30,0 f40.bin|-|0|40|whole:40
dropout to 5 % in copy 2|--dropout 11.5,30,0.05 f40.bin|-|0|40|whole:40
dropout to 10 %, 100 ms|--dropout 12.1,100,0.1 f40.bin|-|0|40|whole:40
dropout 0.6 s before the count|--dropout 3.955,30,0 f40.bin|-|0|40|whole:40
12 dropouts in hiss|--dropouts 12,30,0.05 --noise hiss --snr 20 f40.bin|-|0|40|whole:40
8 dropouts of 60 ms|--dropouts 8,60,0 f40.bin|-|0|40|whole:40
count bytes 3 on 40 records|--count 3,3 f40.bin|-|3|40|incomplete:40
slowing down 4 % along the take, in noise|--snr 30 --drift -4 f40.bin|-|0|40|whole:40
slowing down 5 % along the take, in hiss|--noise hiss --snr 30 --drift -5 f40.bin|-|0|40|whole:40
16-bit stereo: cut inside copy 1|--rate 48000 --bits 16 --channels 2 --noise hiss --snr 30 f40.bin|cut 10.1@0.5 0.1|0|40|whole:40
16-bit stereo: cut across copy 1's end|--rate 48000 --bits 16 --channels 2 --noise hiss --snr 30 f40.bin|cut 20.1@0.75 0.25|3|39|incomplete:40
16-bit stereo: zeros in the leader|--rate 48000 --bits 16 --channels 2 --noise hiss --snr 30 f40.bin|zeros count-0.3 0.002|0|40|whole:40
16-bit stereo: zeros inside copy 2|--rate 48000 --bits 16 --channels 2 --noise hiss --snr 30 f40.bin|zeros 8.2@0.5 0.01|0|40|whole:40
side: zeros in file 2's leader|--gaps 3 --gap-kind hiss --snr 30 f7.bin f9.bin f12.bin|zeros file-2-count-0.3 0.002|0|28|whole:7 whole:9 whole:12
side: cut in file 2's leader|--gaps 3 --gap-kind hiss --snr 30 f7.bin f9.bin f12.bin|cut file-2-count-0.5 0.2|0|28|whole:7 whole:9 whole:12
side: cut inside file 2|--gaps 3 --gap-kind hiss --snr 30 f7.bin f9.bin f12.bin|cut file-2-3.1@0.5 0.15|0|28|whole:7 whole:9 whole:12
side: file 2's leader of 120 bytes|--gaps 3 --leader 120 f7.bin f9.bin f12.bin|-|0|28|whole:7 whole:9 whole:12
side: a dropout 0.6 s before file 3's count|--gaps 3 --dropout 32.64,30,0 f7.bin f9.bin f12.bin|-|0|28|whole:7 whole:9 whole:12
side: a take that starts inside file 3|--gaps 3 --gap-kind hiss --snr 30 --silence-after 3 --start-in 3,5 f7.bin f9.bin f12.bin|-|3|8|fragment:8/records-seen
BREAKS
[ "$fails" = 0 ] || fail "$fails of the breaks cost more than they should"

# The late take's fragment: numbered from its file's end, named as a fragment.
"$python" -c 'import json,sys
f = json.load(open(sys.argv[1]))["files"][0]
assert f["from_end"] and f["records"][-1]["from_end"] == 1 and f["output"].endswith("S01-fragment"), f' \
  "side: a take that starts inside file 3.json" || fail "the late take's fragment is not numbered from its end"

# A take that is nothing but breaks (a dropout every 50 ms): a clear end, in bounded time.
"$synth" --dropouts 760,25,0 f40.bin broken.wav
set +e
timeout 120 "$rescue" broken.wav -o broken.fiad >broken.out 2>&1
status=$?
set -e
[ "$status" = 2 ] || [ "$status" = 3 ] || fail "nothing but breaks: status $status: $(cat broken.out)"
echo "breaks: all passed"
