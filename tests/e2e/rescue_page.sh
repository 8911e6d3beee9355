#!/usr/bin/env bash
# deduvidiro-rescue --html end to end, in a real browser: a damaged side of two takes is
# rescued by the real program, and headless chromium loads the page. Its DOM must hold one
# grid cell per record with the status the JSON report gives and a band per file on each
# take, at the places the report gives within a pixel; its screenshot must show the status
# colours where the cells are; its console must stay silent. A take of nothing but hiss, a
# take that starts inside the file and takes whose names look like markup give pages too;
# three takes fit the window at 1400 and 800 px, a cut is drawn where it lies, the page
# prints on a few pages, a fragment that holds its file's end is numbered from it, and a
# verified record asked for with --close-view is drawn close from its copies' bits.
set -euo pipefail
bin=$1
source_dir=$2
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/workspace.sh"
source "$here/lib/browser.sh"
need sox
page=(/usr/bin/python3 "$here/lib/rescue_page.py")

# page_of NAME TAKES...: rescues into NAME.fiad (NAME/ for a side), NAME.json and NAME.html;
# sets status.
page_of() {
  local name=$1 output=$1.fiad; shift
  [ "$name" != side ] || output=side/
  set +e
  "$rescue" "$@" -o "$output" --report "$name.json" --html "$name.html" >"$name.out" 2>"$name.err"
  status=$?
  set -e
  [ -s "$name.html" ] || fail "$name: no page (status $status): $(cat "$name.err")"
}
# dom NAME: the page as the browser has it, into NAME.dom; its console must be silent.
dom() {
  browse --dump-dom "file://$work/$1.html" >"$1.dom"
  [ -z "$(console_lines)" ] || fail "$1: the console said: $(console_lines)"
  grep -q '</svg>' "$1.dom" || fail "$1: the browser shows no picture"
}

# The console check sees what a page says there.
printf '<!DOCTYPE html><title>t</title><script>console.error("broken")</script>\n' >noisy.html
browse --dump-dom "file://$work/noisy.html" >/dev/null
grep -q broken <<<"$(console_lines)" || fail "the console check heard nothing from a noisy page"

# A side of three files (12, 20 and 8 records) with hiss between them, in two takes: the
# first starts early and stops after record 6 of file 3, the second starts inside file 1
# (a fragment of it) and stops after record 4 of file 3: records 7 and 8 are missing. Record 3 is lost in the first take, 5 in the second; in file 2,
# record 8's first copy in the first take holds two errors that cancel in its check byte,
# against the second take's first copy, and both second copies are damaged in two bytes (so
# neither bears out a value): a conflict. Every status is there to be drawn.
for n in 1 2 3; do
  awk -v n=$n -v r=$((n == 1 ? 12 : n == 2 ? 20 : 8)) \
    'BEGIN { for (i = 0; i < 64 * r; i++) printf "%c", (i * (160 + n * 7) + 13 * n) % 256 }' LC_ALL=C >f$n.bin
done
byte() { od -An -tu1 -j"$(( ($1 - 1) * 64 + $2 - 1 ))" -N1 f2.bin | tr -d ' '; }
up=$(( ($(byte 8 10) + 1) % 256 )); down=$(( ($(byte 8 20) + 255) % 256 ))
side=(--gaps 4,6 --gap-kind hiss --snr 30)
"$synth" "${side[@]}" --silence-before 2 --end-after 3,6 --corrupt 3,1,5 --corrupt 3,2,40 \
  --corrupt 8,1,10,$up --corrupt 8,1,20,$down --corrupt 8,2,30 --corrupt 8,2,31 f1.bin f2.bin f3.bin a.wav
"$synth" "${side[@]}" --rate 48000 --bits 16 --channels 2 --seed 2 --start-in 1,6 --end-after 3,4 \
  --corrupt 5,1,5 --corrupt 5,2,40 --corrupt 8,2,7 --corrupt 8,2,8 f1.bin f2.bin f3.bin b.wav
page_of side a.wav b.wav
[ "$status" = 3 ] || fail "side: status $status: $(cat side.err)"
for want in verified conflict unverified missing; do
  grep -q "\"status\": \"$want\"" side.json || fail "side: no $want record to show"
done
grep -q '"counted": false' side.json || fail "side: no fragment to hatch"
dom side
"${page[@]}" dom side.dom side.json || fail "side: the page and the report differ"
grep -q 'Need another take: 01, 02, 03 ' side.dom || fail "side: the words for the files"

# The screenshot: the page as laid out, each cell's box found by a copy of the page with a
# script that writes it down, then the colour inside every box.
sed 's|</body>|<script>for (const r of document.querySelectorAll("g.cell rect")) { const b = r.getBoundingClientRect(); r.dataset.box = b.left + "," + b.top; } document.body.dataset.height = document.documentElement.scrollHeight;</script></body>|' \
  side.html >probe.html
browse --window-size=1400,1000 --dump-dom "file://$work/probe.html" >probe.dom
height=$(sed -n 's/.*<body data-height="\([0-9]*\)".*/\1/p' probe.dom)
[ -n "$height" ] || fail "the probe found no page height"
"${page[@]}" cells probe.dom >cells.txt
browse --window-size=1400,"$height" --screenshot="$work/side.png" "file://$work/side.html" >/dev/null
[ -z "$(console_lines)" ] || fail "side: the console said: $(console_lines)"
[ "$(identify -format '%w %h' side.png)" = "1400 $height" ] || fail "screenshot $(identify side.png)"
convert side.png -depth 8 rgb:side.rgb
"${page[@]}" pixels cells.txt side.rgb 1400 || fail "side: the screen does not show the cells' colours"
# The documentation's picture, when asked for: this very screenshot, its top part.
if [ -n "${DDV_PAGE_SHOT:-}" ]; then
  convert side.png -crop 1400x1000+0+0 -resize 50% +dither -colors 48 -strip "PNG8:$DDV_PAGE_SHOT"
fi

# Three takes, the third a copy of the first with 0.4 s cut out of file 2: its break is
# drawn across the level where the report puts it, and at 1400 and at 800 px the page, as
# the browser lays it out, is no wider than the window and the timelines lie within it.
sox a.wav cut.wav trim 0 =30.2 =30.6
page_of three a.wav b.wav cut.wav
grep -q '"breaks": \[$' three.json || fail "three: no break in the signal to draw"
dom three
"${page[@]}" dom three.dom three.json || fail "three: the page and the report differ"
sed 's|</body>|<script>addEventListener("load", () => { document.body.dataset.scrollWidth = document.documentElement.scrollWidth; document.body.dataset.timelinesRight = document.querySelector("svg.timelines").getBoundingClientRect().right; });</script></body>|' \
  three.html >measure.html
for width in 1400 800; do
  browse --window-size=$width,1000 --dump-dom "file://$work/measure.html" >measure.dom
  "${page[@]}" layout measure.dom $width || fail "three takes at $width px"
done

# Printed: a style for print, and chromium's PDF of the damaged side on a few pages.
grep -q '@media print{' side.html || fail "no print style"
browse --no-pdf-header-footer --print-to-pdf="$work/side.pdf" "file://$work/side.html" >/dev/null
pages=$(/usr/bin/python3 -c 'import re, sys; print(len(re.findall(rb"/Type\s*/Page[^s]", open(sys.argv[1], "rb").read())))' side.pdf)
[ "$pages" -ge 2 ] && [ "$pages" -le 10 ] || fail "the side printed on $pages pages"

# Verified records asked for with --close-view: drawn close like a damaged one's, both copies,
# their bits the records' data; the others as ever. File 1's last record is the one the
# receiver tells only after the gap to file 2.
page_of asked a.wav --close-view 2.12 --close-view 3.1 --close-view 1.12 --close-view 9.1 \
  --close-view 2.200
[ "$status" = 3 ] || fail "asked: status $status: $(cat asked.err)"
grep -qx -- 'deduvidiro-rescue: --close-view 9.1 not drawn: the takes hold 3 tape files' asked.err &&
  grep -qE -- '^deduvidiro-rescue: --close-view 2\.200 not drawn: file 2 holds [0-9]+ records$' asked.err ||
  fail "asked: no line for the records the side does not hold: $(cat asked.err)"
dom asked
"${page[@]}" dom asked.dom asked.json || fail "asked: the page and the report differ"
"${page[@]}" asked asked.dom asked.json 2 12 f2.bin || fail "asked: file 2, record 12"
"${page[@]}" asked asked.dom asked.json 3 1 f3.bin || fail "asked: file 3, record 1"
"${page[@]}" asked asked.dom asked.json 1 12 f1.bin || fail "asked: file 1, record 12"

# A take of nothing but hiss: status 2, and a page that says so.
sox -n -r 44100 -b 16 -c 1 hiss.wav synth 20 pinknoise vol 0.1
page_of hiss hiss.wav
[ "$status" = 2 ] || fail "hiss: status $status"
dom hiss
"${page[@]}" empty hiss.dom 1 || fail "hiss: the page"

# A take that holds a fragment of one file only: a hatched band, the records it holds.
"$synth" --start-in 1,4 --end-after 1,9 f2.bin late.wav
page_of late late.wav
grep -q '"status": "fragment"' late.json || fail "late start: no fragment: $(cat late.out)"
dom late
"${page[@]}" dom late.dom late.json || fail "late start: the page and the report differ"
grep -q 'class="band fragment"' late.dom || fail "late start: the fragment is not hatched"

# A take that starts inside a file and holds its end, one record in it damaged in both
# copies: its records numbered from the end, on the page and in the text.
"$synth" --start-in 1,4 --silence-after 3 --noise hiss --snr 30 --corrupt 15,1,3 --corrupt 15,2,9 \
  f2.bin tail.wav
page_of tail tail.wav
grep -q '"from_end": true' tail.json || fail "tail: not numbered from the end: $(cat tail.out)"
dom tail
"${page[@]}" dom tail.dom tail.json || fail "tail: the page and the report differ"
# The text's map numbers its rows from the end too, under the page's words.
"${page[@]}" textmap tail.out tail.dom tail.json || fail "tail: the text's map is not the page's"

# Names that look like markup, with quotes and a control character: text on the page.
odd1='x<b>bold&amp;.wav'
odd2=$'"q\' <i\001.wav'
cp a.wav "$odd1"
cp b.wav "$odd2"
page_of odd "$odd1" "$odd2"
dom odd
"${page[@]}" names odd.dom "$odd1" $'"q\' <i^A.wav' || fail "odd names: not shown as text"
"${page[@]}" dom odd.dom odd.json || fail "odd names: the page and the report differ"
# "-" is standard output (the account then goes to standard error); a page never replaces
# a take or another output.
"$rescue" late.wav -o late.fiad --html - >stdout.html 2>stdout.err || true
cp late.html late.same.html
without_run stdout.html late.same.html
cmp -s stdout.html late.same.html || fail "--html -: not the page on standard output"
grep -q 'records' stdout.err || fail "--html -: the account is not on standard error"
take_sum=$(sha256sum <late.wav)
while IFS='|' read -r args message; do
  status=0
  # shellcheck disable=SC2086
  "$rescue" late.wav $args >out.txt 2>err.txt || status=$?
  [ "$status" = 64 ] && grep -qF -- "$message" err.txt || fail "$args: status $status: $(cat err.txt)"
done <<'CASES'
-o same.fiad --html same.fiad|same.fiad: is also the FIAD file same.fiad
-o a.fiad --report same.json --html same.json|same.json: is also the report same.json
-o a.fiad --html late.wav|late.wav: is the input late.wav; the page would replace it
-o a.fiad --close-view 12|--close-view: is FILE.RECORD (1.12: file 1, record 12), not '12'
-o a.fiad --close-view 1.0|--close-view: is FILE.RECORD (1.12: file 1, record 12); its record wants a whole number from 1 to 255, not '0'
-o a.fiad --close-view x.3|--close-view: is FILE.RECORD (1.12: file 1, record 12); its file wants a whole number
CASES
[ "$(sha256sum <late.wav)" = "$take_sum" ] || fail "a take was written over"
echo "rescue_page: passed"
