#!/usr/bin/env bash
# The one convention of every installed program: --help (status 0, text on standard
# output), --version (status 0, the project's version, the same as in its manual page),
# a wrong command line (status 64, one line "program: name: reason" on standard error),
# and a manual page that names its exit statuses.
set -euo pipefail
bin=$1
source_dir=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

version=$(sed -n 's/^project(deduvidiro VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
man_dir=$bin/../share/man/man1

# program | a wrong command line | its reason
while IFS='|' read -r program wrong reason; do
  exe=$bin/$program
  # A tool whose folder has no main program yet is not built; every other one must be.
  tool_main=$source_dir/tools/${program#deduvidiro-}/main.cpp
  if [ "$program" != deduvidiro ] && [ ! -e "$tool_main" ]; then continue; fi
  [ -x "$exe" ] || fail "$program not built"

  "$exe" --help >out.txt 2>err.txt || fail "$program --help: status $?"
  grep -q "^usage: $program" out.txt || fail "$program --help: no usage line: $(head -2 out.txt)"
  [ ! -s err.txt ] || fail "$program --help wrote to standard error: $(cat err.txt)"

  "$exe" --version >out.txt 2>err.txt || fail "$program --version: status $?"
  [ "$(cat out.txt)" = "$program $version" ] || fail "$program --version: $(cat out.txt)"
  [ ! -s err.txt ] || fail "$program --version wrote to standard error: $(cat err.txt)"

  status=0
  # shellcheck disable=SC2086  # the wrong command line is a list of words
  "$exe" $wrong >out.txt 2>err.txt </dev/null || status=$?
  [ "$status" = 64 ] || fail "$program $wrong: status $status, not 64"
  [ ! -s out.txt ] || fail "$program $wrong wrote to standard output: $(cat out.txt)"
  [ "$(wc -l <err.txt)" = 1 ] || fail "$program $wrong: not one line: $(cat err.txt)"
  [ "$(cat err.txt)" = "$program: $reason ($program --help lists the options)" ] ||
    fail "$program $wrong: $(cat err.txt)"

  page=$man_dir/$program.1
  [ -f "$page" ] || fail "no manual page for $program"
  title=$(head -1 "$page")
  grep -q "\"deduvidiro $version\"" <<<"$title" || fail "$program.1: $title"
  statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$page")
  grep -q 64 <<<"$statuses" ||
    fail "$program.1 does not name the usage error's status 64"
done <<'TABLE'
deduvidiro|--waveform|--waveform: no such option
deduvidiro|tape.wav|tape.wav: takes no arguments: it asks for what it needs
deduvidiro-prep|--channel=0 in.wav out.wav|--channel: wants a whole number from 1 to 1024, not '0'
deduvidiro-prep|in.wav|give one recording to read and one WAV file to write
deduvidiro-rescue|--count=256 take.wav -o OUT|--count: wants a whole number from 0 to 255, not '256'
deduvidiro-rescue|take.wav|give the FIAD file to write with -o OUTPUT
deduvidiro-rescue|--name=ABCDEFGHIJK take.wav -o OUT|--name: is at most 10 characters, not 11
deduvidiro-rescue|take.wav --archive B/ -o OUT|-o: the bag holds the FIAD files: give -o or --archive
deduvidiro-rescue|take.wav --archive B/ --pulses P/|--pulses: the bag holds the pulse images: give --pulses or --archive
deduvidiro-rescue|take.wav --with-takes -o OUT|--with-takes: puts the takes into a bag: give --archive FOLDER/ too
deduvidiro-rescue|take.wav --archive B|--archive: names a folder, ending in /
deduvidiro-rescue|take.wav --pulses P -o OUT|--pulses: names a folder, ending in /
deduvidiro-synth|--rate|--rate: needs a value
deduvidiro-synth|--bogus in out|--bogus: no such option
deduvidiro-templates|--records=0 x|--records: wants a whole number from 1 to 255, not '0'
deduvidiro-templates|--candidate Z x|--candidate: no candidate named 'Z'
deduvidiro-rescue|--no-such-option|--no-such-option: no such option
deduvidiro-capture|--no-such-option|--no-such-option: no such option
TABLE
# program | its arguments and answers for an input that is not there: one line on standard
# error, "program: name: no such file", status 1 (the converter: 2, nothing converted)
while IFS='|' read -r program arguments answers status_wanted; do
  exe=$bin/$program
  [ -x "$exe" ] || continue
  status=0
  # shellcheck disable=SC2086  # the arguments are a list of words
  printf "$answers" | "$exe" $arguments >out.txt 2>err.txt || status=$?
  [ "$status" = "$status_wanted" ] || fail "$program $arguments: status $status, not $status_wanted"
  [ "$(wc -l <err.txt)" = 1 ] || fail "$program $arguments: not one line: $(cat err.txt)"
  grep -qx "$program: missing.wav: no such file.*" err.txt ||
    fail "$program $arguments: $(cat err.txt)"
  [ ! -e OUT ] && [ ! -e out.wav ] || fail "$program $arguments left an output"
done <<'TABLE'
deduvidiro||missing\nn\n|2
deduvidiro-prep|missing.wav out.wav||1
deduvidiro-rescue|missing.wav -o OUT||1
deduvidiro-synth|missing.wav out.wav||1
TABLE
echo "command line: passed"
