#!/usr/bin/env bash
# Nothing raw reaches a terminal: answers and names holding control characters (escape
# sequences that would retitle or clear the terminal, the bell) appear on standard output
# and standard error as caret pairs (^[, ^G), from every program; the FIAD file's header
# keeps the name's bytes as they were typed.
set -euo pipefail
bin=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

# Fails when the file holds a control character other than the line ends.
no_raw() {
  if LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <"$1"); then
    fail "$2: raw control characters: $(head -c 80 "$1" | od -c)"
  fi
}

hostile=$'x\e]0;PWNED\a\e[2J'
shown='x^[]0;PWNED^G^[[2J'

# The converter, piped: the recording's name, as echoed on the final screen and named in
# the reason on standard error.
status=0
printf '%s\nn\n' "$hostile" | "$bin/deduvidiro" >out.txt 2>err.txt || status=$?
[ "$status" = 2 ] || fail "a missing recording: status $status"
no_raw out.txt "the final screen"
no_raw err.txt "the reason"
grep -qF -- "File:$shown.wav" out.txt || fail "the answer is not shown escaped: $(cat out.txt)"
[ "$(cat err.txt)" = "deduvidiro: $shown.wav: no such file, nothing converted" ] ||
  fail "standard error: $(cat err.txt)"

# A saved file whose name holds control characters: shown escaped, stored as typed.
printf 'CONTROL CHARACTERS' >data.bin
"$bin/deduvidiro-synth" data.bin tape.wav
name=$'G\e[31mX\a'
printf 'tape\nn\n%s\n' "$name" | "$bin/deduvidiro" >out.txt 2>err.txt || fail "save: status $?"
no_raw out.txt "the final screen after a save"
no_raw err.txt "standard error after a save"
grep -qF 'G^[[31mX^G' out.txt || fail "the output name is not shown escaped: $(cat out.txt)"
[ -f "$name" ] || fail "the file was not saved under the name as typed"
[ "$(head -c 10 "$name" | od -An -tx1 | tr -d ' \n')" = "471b5b33316d58072020" ] ||
  fail "the header's name field: $(head -c 10 "$name" | od -An -tx1)"

# The tools: names in their messages and reports, and options in usage errors.
# program # arguments (words separated by '|') # status # what standard error shows
while IFS='#' read -r program args expected_status expected; do
  IFS='|' read -r -a words <<<"$(printf '%b' "$args")"
  status=0
  "$bin/$program" "${words[@]}" >out.txt 2>err.txt </dev/null || status=$?
  [ "$status" = "$expected_status" ] || fail "$program $args: status $status: $(cat err.txt)"
  no_raw out.txt "$program $args: standard output"
  no_raw err.txt "$program $args: standard error"
  grep -qF -- "$expected" err.txt || fail "$program $args: $(cat err.txt)"
done <<'TABLE'
deduvidiro-synth#m\e[2J.bin|x.wav#1#deduvidiro-synth: m^[[2J.bin: no such file
deduvidiro-synth#--\e[2J|a|b#64#deduvidiro-synth: --^[[2J: no such option
deduvidiro-synth#--noise=\e|a|b#64#deduvidiro-synth: --noise: wants white, hiss or none, not '^['
deduvidiro-prep#m\e]0;T\a.wav|o.wav#1#deduvidiro-prep: m^[]0;T^G.wav: no such file
deduvidiro-prep#tape.wav|o\e[2J.wav#0#written:  o^[[2J.wav
deduvidiro-prep#--level=\e|tape.wav|o.wav#64#deduvidiro-prep: --level: wants a number, not '^['
deduvidiro-templates#--candidate|\e[2J|x#64#deduvidiro-templates: --candidate: no candidate named '^[[2J'
deduvidiro#\e[2J#64#deduvidiro: ^[[2J: takes no arguments
TABLE
echo "control characters: passed"
