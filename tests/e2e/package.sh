#!/usr/bin/env bash
# The Debian package: built from the build tree with CPack (as `make deb` builds it), named
# deduvidiro_<version>_<arch>.deb, unpacked into a fresh folder with dpkg-deb. Every
# program answers --version from there and the demo converts to its expected file; the
# package holds every file the README's table of the package promises, the copyright of
# the font, and depends on the package of every library the programs link (SDL, loaded at
# run time, recommended); apt would install it; lintian finds no error in it.
# Usage: package.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing" >&2; exit 77; }
done

cpack -G DEB --config "$bin/../CPackConfig.cmake" -B "$work/out" >cpack.log 2>&1 ||
  fail "cpack: $(cat cpack.log)"
version=$("$bin/deduvidiro" --version | awk '{print $NF}')
deb=$work/out/deduvidiro_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||' >files
mkdir root
dpkg-deb -x "$deb" root
programs="deduvidiro deduvidiro-capture deduvidiro-prep deduvidiro-rescue deduvidiro-synth deduvidiro-templates"
for p in $programs; do
  out=$(root/usr/bin/$p --version) || fail "$p --version: status $?"
  [ "$out" = "$p $version" ] || fail "$p --version: $out"
done

# The demo, converted from a folder of its own with the templates the package installs.
mkdir demo
cp root/usr/share/doc/deduvidiro/examples/demo.wav demo/
(cd demo && printf 'demo\nn\nDEMO\n' | ../root/usr/bin/deduvidiro >screen.txt) || fail "the demo: status $?"
cmp -s demo/DEMO root/usr/share/doc/deduvidiro/examples/demo-expected.fiad || fail "the demo's file differs"
[ "$(ls demo)" = "$(printf 'DEMO\ndemo.wav\nscreen.txt')" ] || fail "the demo left $(ls demo)"

# What the README promises: every path of its table of the package (in backquotes, a *
# for any name) is there, and the table names every file of the package.
mapfile -t promised < <(sed -n '/^### The Debian package/,/^#/p' "$source_dir/README.md" |
                        grep '^|' | grep -o '`/usr/[^`]*`' | tr -d '`')
[ ${#promised[@]} -gt 0 ] || fail "the README has no table of the package"
for pattern in "${promised[@]}"; do
  grep -qx "$(printf '%s' "$pattern" | sed 's/\./\\./g; s/\*/[^\/]*/g')" files || fail "the package lacks $pattern"
done
while read -r file; do
  case $file in */) continue ;; esac
  matched=""
  for pattern in "${promised[@]}"; do
    # shellcheck disable=SC2254
    case $file in $pattern) matched=1; break ;; esac
  done
  [ -n "$matched" ] || fail "$file is in the package but not in the README"
done <files
for p in $programs; do
  grep -qx "/usr/bin/$p" files && grep -qx "/usr/share/man/man1/$p.1.gz" files || fail "$p or its manual page missing"
done
for doc in "$source_dir"/docs/*; do
  grep -qx "/usr/share/doc/deduvidiro/${doc##*/}" files || fail "docs/${doc##*/} is not installed"
done
# The manual pages send readers to the notes where the package puts them.
zgrep -q '/usr/share/doc/deduvidiro/rescue\.md' root/usr/share/man/man1/deduvidiro-rescue.1.gz ||
  fail "the rescue's manual page does not point to the installed notes"
! zcat root/usr/share/man/man1/*.1.gz | grep -n 'docs/\|in the source tree' || fail "a manual page points into the sources"
grep -q 'Terminus Font is licensed under the SIL Open Font License, Version 1.1' root/usr/share/doc/deduvidiro/copyright &&
  grep -q 'SIL OPEN FONT LICENSE Version 1.1' root/usr/share/doc/deduvidiro/copyright ||
  fail "the copyright file lacks the font's licence"
# The project's own licence, word for word as LICENSE has it.
copyright=$(cat root/usr/share/doc/deduvidiro/copyright)
[[ $copyright == *"$(tail -n +3 "$source_dir/LICENSE")"* ]] || fail "the copyright file lacks the MIT licence of LICENSE"

# owner FILE: the package that holds FILE, under its own name, the name it leads to, or
# either of them with or without /usr in front (Debian's /lib is /usr/lib).
owner() {
  local name found
  for name in "$1" "$(realpath "$1")"; do
    for name in "$name" "${name#/usr}" "/usr$name"; do
      found=$(dpkg -S "$name" 2>/dev/null) && { printf '%s\n' "${found%%:*}"; return; }
    done
  done
}
# Depends: the package of every library a program links; SDL only recommended.
depends=$(dpkg-deb -f "$deb" Depends)
[ "$(dpkg-deb -f "$deb" Recommends)" = libsdl2-2.0-0 ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
for p in $programs; do
  for lib in $(readelf -d "root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in libSDL2*) fail "$p links SDL, which is to be loaded at run time" ;; esac
    path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib && !found { print $NF; found = 1 }')
    [ -n "$path" ] || fail "$p: $lib is not found by the loader"
    package=$(owner "$path")
    [ -n "$package" ] || fail "$p: no package holds $lib"
    grep -q "^ *$package\( \|$\)" <<<"${depends//,/$'\n'}" ||
      fail "$p links $lib of $package, which Depends ($depends) lacks"
  done
done

# apt takes the file as the README says to install it: its dependencies resolve (a
# simulation: nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get install --simulate "$deb" >apt.txt 2>&1 || fail "apt-get install --simulate: $(cat apt.txt)"
  grep -q '^Inst deduvidiro \|^deduvidiro is already the newest' apt.txt || fail "apt would not install the package: $(cat apt.txt)"
fi

# lintian: no error (its warnings and notes are listed in the log).
if command -v lintian >/dev/null; then
  lintian -I "$deb" >lintian.txt 2>&1 || true
  cat lintian.txt
  ! grep -q '^E:' lintian.txt || fail "lintian finds errors"
else
  echo "lintian is not installed: not checked"
fi
echo "package: passed"
