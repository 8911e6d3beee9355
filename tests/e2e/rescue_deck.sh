#!/usr/bin/env bash
# The deck's health as rescue measures it, end to end: takes synthesized with a known speed
# error, wow, flutter and drift are rescued by the real program; the report (checked
# against its schema) must give the speed within 0.5 % of the one the take was made at, wow
# and flutter where the take has them and not where it has none, the drift along the take;
# the text says it, and the page in headless chromium shows what the report gives.
set -euo pipefail
bin=$1
source_dir=$2
synth=$bin/deduvidiro-synth
rescue=$bin/deduvidiro-rescue
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/workspace.sh"
source "$here/lib/browser.sh"
need_jsonschema

awk 'BEGIN { for (i = 0; i < 64 * 30; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >data.bin
# value NAME EXPRESSION: a value of NAME.json, the report being r.
value() { "$python" -c 'import json,sys; r=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {"r": r}))' "$1.json" "$2"; }
# within A B LIMIT: |A - B| <= LIMIT; LIMIT may end in % (of B).
within() {
  "$python" -c 'import sys; a, b = map(float, sys.argv[1:3]); d = sys.argv[3]
d = float(d[:-1]) / 100 * b if d.endswith("%") else float(d); sys.exit(abs(a - b) > d)' "$@"
}

# name|synth options|cells a second made at|wow RMS from..to|flutter RMS from..to
while IFS='|' read -r name options cells wow flutter; do
  # shellcheck disable=SC2086
  "$synth" --snr 30 $options data.bin "$name.wav"
  "$rescue" "$name.wav" -o "$name.fiad" --report "$name.json" --html "$name.html" >"$name.out" 2>"$name.err" ||
    fail "$name: status $?: $(cat "$name.err")"
  "$python" -m jsonschema -i "$name.json" "$source_dir/docs/rescue.schema.json" 2>/dev/null ||
    fail "$name: the report does not fit its schema"
  deck='r["inputs"][0]["deck"]'
  got=$(value "$name" "$deck[\"speed\"][\"cells_per_second\"]")
  within "$got" "$cells" 0.5% || fail "$name: $got cells a second, made at $cells"
  file=$(value "$name" 'r["files"][0]["speed"]["cells_per_second"]')
  within "$file" "$cells" 0.5% || fail "$name: the file at $file cells a second"
  off=$(value "$name" "$deck[\"speed\"][\"off_nominal_percent\"]")
  within "$off" "$("$python" -c "print(($cells / 1379 - 1) * 100)")" 0.5 || fail "$name: $off % off nominal"
  for measure in "wow|$deck[\"speed\"][\"wow_percent\"]|$wow" "flutter|$deck[\"flutter_percent\"]|$flutter"; do
    IFS='|' read -r what path range <<<"$measure"
    got=$(value "$name" "$path")
    "$python" -c 'import sys; lo, hi = sys.argv[2].split(".."); sys.exit(not float(lo) <= float(sys.argv[1]) <= float(hi))' \
      "$got" "$range" || fail "$name: $what $got %, not within $range"
  done
  [ "$(value "$name" "$deck[\"channel\"]")" = "channel 1" ] || fail "$name: channel $(value "$name" "$deck[\"channel\"]")"
  [ "$(value "$name" "$deck[\"polarity\"]")" = "rise first" ] || fail "$name: polarity"
  grep -q "^$name.wav: the deck: [0-9.]* bit cells a second, " "$name.out" || fail "$name: no deck line: $(cat "$name.out")"
  browse --dump-dom "file://$work/$name.html" >"$name.dom"
  [ -z "$(console_lines)" ] || fail "$name: the console said: $(console_lines)"
  /usr/bin/python3 "$here/lib/rescue_page.py" dom "$name.dom" "$name.json" || fail "$name: the page and the report differ"
done <<'TAKES'
nominal||1379|0..0.1|0..0.25
slow|--speed -3|1337.63|0..0.1|0..0.25
fast|--speed 4 --rate 48000|1434.16|0..0.1|0..0.25
wow|--wow 1|1379|0.5..0.85|0..0.25
flutter|--flutter 0.6|1379|0..0.15|0.35..0.6
TAKES

grep -q '^slow.wav: the deck: 1337.[0-9] bit cells a second, 3.0 % slow (60 copies); ' slow.out ||
  fail "slow: the deck line: $(cat slow.out)"

# A deck slowing down along the take: its curve runs from near nominal to 3 % slow.
"$synth" --snr 30 --drift -3 data.bin drift.wav
"$rescue" drift.wav -o drift.fiad --report drift.json >drift.out 2>&1 || fail "drift: $(cat drift.out)"
first=$(value drift 'r["inputs"][0]["deck"]["drift"][0]["cells_per_second"]')
last=$(value drift 'r["inputs"][0]["deck"]["drift"][-1]["cells_per_second"]')
within "$first" 1375 6 && within "$last" 1343 6 || fail "drift: from $first to $last cells a second"
grep -q '^drift.wav: the deck: .* along the take; ' drift.out || fail "drift: the text does not say it drifts"
echo "rescue_deck: passed"
