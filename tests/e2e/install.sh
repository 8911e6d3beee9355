#!/usr/bin/env bash
# The installed layout: the program, the tools, the templates in share/deduvidiro (found
# from any folder), the manual pages (pointing to the notes installed with them) and the
# notes.
set -euo pipefail
bin=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"

cmake --install "$bin/.." --prefix "$work/usr" > /dev/null
programs="deduvidiro deduvidiro-capture deduvidiro-prep deduvidiro-rescue deduvidiro-synth deduvidiro-templates"
for p in $programs; do
  [ -x "$work/usr/bin/$p" ] || fail "$p not installed"
  [ -f "$work/usr/share/man/man1/$p.1.gz" ] || fail "the manual page of $p not installed"
done
for doc in "$2"/docs/* "$2"/README.md; do
  cmp -s "$doc" "$work/usr/share/doc/deduvidiro/${doc##*/}" || fail "${doc##*/} not installed"
done
zgrep -q "^\.I $work/usr/share/doc/deduvidiro/prep\.md$" "$work/usr/share/man/man1/deduvidiro-prep.1.gz" ||
  fail "the manual page of deduvidiro-prep does not point to the installed notes"
for f in share/deduvidiro/bit0pos1.wav share/deduvidiro/bit0neg1.wav \
         share/deduvidiro/bit1pos1.wav share/deduvidiro/bit1neg1.wav; do
  [ -e "$work/usr/$f" ] || fail "$f not installed"
done
manual=$(man -l "$work/usr/share/man/man1/deduvidiro.1.gz" 2>/dev/null || true)
grep -q 'EXIT STATUS' <<<"$manual" ||
  zgrep -q '^\.SH "\?EXIT STATUS' "$work/usr/share/man/man1/deduvidiro.1.gz" || fail "no exit statuses in the manual"

# A conversion in a folder without templates: the installed ones are used.
mkdir "$work/tapes" && cd "$work/tapes"
printf 'INSTALLED TEST' > data.bin
"$work/usr/bin/deduvidiro-synth" data.bin tape.wav
printf 'tape\nn\nOUT\n' | "$work/usr/bin/deduvidiro" > screen.txt || fail "status $?"
cmp -s <(tail -c +129 OUT | head -c 14) data.bin || fail "the installed program did not convert"
[ "$(ls)" = "$(printf 'OUT\ndata.bin\nscreen.txt\ntape.wav')" ] || fail "unexpected files: $(ls)"
# The rescue finds them too.
"$work/usr/bin/deduvidiro-rescue" -q --name OUT tape.wav -o RESCUED || fail "rescue: status $?"
cmp -s RESCUED OUT || fail "the installed rescue did not give the converter's file"
echo "install: passed"
