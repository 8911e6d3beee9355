#!/usr/bin/env bash
# Output files, one table over the programs that write them: the converter (its FIAD file),
# deduvidiro-prep (its WAV file) and deduvidiro-synth (its WAV file and its --write-fiad
# file). Each row runs every program on real files in a folder of its own and checks what
# became of the output name: a device or a FIFO stays what it was, a link to one is refused
# and left alone, a block device is never written, set-id bits go, permissions stay, the
# longest name saves, a read-only file is refused, SIGTERM in the middle of the write
# leaves no temporary file and no partial output, "-" and /dev/fd/1 are standard output.
# No row names a device of the system itself: every device is a node made in the row's
# folder, so that a program that gets it wrong, run as root, harms only that folder.
# Every row also leaves no temporary file and shows no sanitizer report.
# Usage: output_files.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
for program in deduvidiro deduvidiro-prep deduvidiro-synth; do
  [ -x "$bin/$program" ] || { echo "SKIP: no $bin/$program"; exit 77; }
done
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"  # the rows run as another user need to reach their folders
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); row_failed=1; }

root=0
[ "$(id -u)" = 0 ] && root=1
# Runs as an unprivileged user: root writes whatever the permissions say.
other=()
[ "$root" = 1 ] && other=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# The fault: SIGTERM halfway through the first write of the temporary file.
cc -shared -fPIC -o "$work/stop_mid_write.so" "$src/tests/e2e/stop_mid_write.c" -ldl ||
  { echo "SKIP: cannot build stop_mid_write.so"; exit 77; }
# A sanitized program wants its runtime first among the libraries; the fault comes first.
stop=(env "LD_PRELOAD=$work/stop_mid_write.so"
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")

mkdir "$work/fix" "$work/rows"
fix=$work/fix
awk 'BEGIN { for (i = 0; i < 320; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >"$fix/five.bin"
"$bin/deduvidiro-synth" "$fix/five.bin" "$fix/rec.wav"
cp "$src"/data/bit*1.wav "$fix/"

# save TOOL TARGET [RUNNER...]: runs TOOL in the current folder writing TARGET; standard
# error goes to err, standard output to out.
save() {
  local tool=$1 target=$2; shift 2
  case $tool in
    converter) printf 'rec\nn\n%s\n' "$target" | "$@" "$bin/deduvidiro" >out 2>err ;;
    prep) "$@" "$bin/deduvidiro-prep" -q rec.wav "$target" >out 2>err ;;
    synth) "$@" "$bin/deduvidiro-synth" five.bin "$target" >out 2>err ;;
    synth-fiad) "$@" "$bin/deduvidiro-synth" --write-fiad "$target" five.bin tape.wav >out 2>err ;;
  esac
}
tools=(converter prep synth synth-fiad)

# What each tool writes, saved the plain way.
mkdir "$work/ref"
for tool in "${tools[@]}"; do
  (cd "$work/ref" && cp "$fix"/* . && save "$tool" "ref.$tool") ||
    { echo "FAIL: $tool does not save a plain file: $(cat "$work/ref/err")"; exit 1; }
done
[ "$(stat -c %s "$work/ref/ref.converter")" = 640 ] || { echo "FAIL: the converter's reference"; exit 1; }
# FILE is what the tool saves; a FIAD file's first 10 bytes are the name it was saved under.
same() {
  case $tool in
    converter | synth-fiad) cmp -s <(tail -c +11 "$1") <(tail -c +11 "$work/ref/ref.$tool") ;;
    *) cmp -s "$1" "$work/ref/ref.$tool" ;;
  esac
}
kind() { stat -c %F "$1"; }
# An old file of the kind the tool writes: a recording for the WAV writers (for prep an
# older prepared one: 8-bit mono at 44,100 Hz under the plain header), other bytes for the
# FIAD writers (each refuses to replace a file of the other kind).
old() {
  case $tool in
    prep) printf 'RIFF\047\0\0\0WAVEfmt \020\0\0\0\1\0\1\0\104\254\0\0\104\254\0\0\1\0\10\0data\3\0\0\0OLD' ;;
    synth) printf 'RIFF\0\0\0\0WAVEOLD' ;;
    *) printf OLD ;;
  esac
}
is_old() { cmp -s "$1" <(old); }
# Waits for a process to end (the reader of a FIFO), at most 10 s.
wait_for() {
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  return 1
}

# The refusal of OUT: "OUT: WHY" from a tool, "OUT: cannot write (WHY)" from the converter,
# which then asks for another name and meets the end of its input.
refused() { printf 'OUT: (cannot write \\()?%s\\)?(; input ended at the output name; nothing saved)?$' "$1"; }

# row [-u|-root|-stop] NAME STATUS STDERR SETUP TARGET CHECK [TOOLS...]
#   -u       run as an unprivileged user; -root: a row that needs root (mknod), skipped
#            otherwise; -stop: the program gets SIGTERM halfway through its write
#   STATUS   the exit status of every tool
#   STDERR   an extended regex that standard error must match, "" for none at all, "*" for
#            any (the check looks at it)
#   SETUP    shell commands in the row's folder (which starts with the fixtures)
#   TARGET   the output name given to the tool
#   CHECK    shell commands in the row's folder after the run ($tool names the tool)
#   TOOLS    the tools of the row (default: all)
row() {
  local runner=()
  case $1 in
    -u) runner=("${other[@]}"); shift ;;
    -root) shift; [ "$root" = 1 ] || { echo "skip $1: needs root"; return; } ;;
    -stop) runner=("${stop[@]}"); shift ;;
  esac
  local name=$1 want=$2 err=$3 setup=$4 target=$5 check=$6; shift 6
  local row_tools=("${tools[@]}")
  [ $# = 0 ] || row_tools=("$@")
  for tool in "${row_tools[@]}"; do
    row_failed=0
    local dir=$work/rows/$name.$tool
    mkdir "$dir"
    cp "$fix"/* "$dir/"
    chmod 644 "$dir"/*
    (cd "$dir" && eval "$setup") || { fail "$name/$tool: setup failed"; continue; }
    local status=0
    (cd "$dir" && save "$tool" "$target" timeout 120 "${runner[@]}") || status=$?
    [ "$status" != 124 ] || { fail "$name/$tool: no end within 120 s"; continue; }
    grep -qE 'Sanitizer|runtime error' "$dir/err" && fail "$name/$tool: sanitizer report: $(cat "$dir/err")"
    # A refused save costs the converter no scan: it asks again, and its input has ended.
    local tool_want=$want
    [ "$tool" != converter ] || [ "$want" != 1 ] || tool_want=2
    [ "$status" = "$tool_want" ] || fail "$name/$tool: status $status, not $tool_want: $(head -c 300 "$dir/err")"
    if [ "$err" = "*" ]; then
      :
    elif [ -z "$err" ]; then
      [ ! -s "$dir/err" ] || fail "$name/$tool: stderr not empty: $(head -c 300 "$dir/err")"
    else
      grep -qE -- "$err" "$dir/err" || fail "$name/$tool: stderr does not match /$err/: $(head -c 300 "$dir/err")"
    fi
    local left
    left=$(cd "$dir" && find . -name '.?*')
    [ -z "$left" ] || fail "$name/$tool: temporary file left behind: $left"
    (cd "$dir" && eval "$check") || fail "$name/$tool: check failed: $check"
    [ "$row_failed" = 1 ] || echo "ok  $name/$tool (status $status)"
  done
}

# A character device named directly (here a copy of /dev/null) is written, not replaced.
row -root char-device 0 '' 'mknod OUT c 1 3' OUT '[ "$(kind OUT)" = "character special file" ] &&
  [ "$(stat -c %t,%T OUT)" = 1,3 ]'
# A FIFO named directly: the reader gets the whole output, the FIFO stays.
row fifo 0 '' 'mkfifo OUT && { cat OUT >got & echo $! >reader; }' OUT \
  ': <>OUT; wait_for "$(cat reader)" && [ "$(kind OUT)" = fifo ] && same got'
# A block device is never written, named directly or through a link.
row -root block-device 1 "$(refused 'it is a block device')" 'mknod OUT b 7 250' OUT \
  '[ "$(kind OUT)" = "block special file" ]'
row -root link-to-block-device 1 "$(refused 'it is a link to a block device')" 'mknod blk b 7 250 && ln -s blk OUT' \
  OUT '[ "$(readlink OUT)" = blk ] && [ "$(kind blk)" = "block special file" ]'
# (To a copy of /dev/null where a node can be made.)
device=/dev/null
[ "$root" = 0 ] || device=null
row link-to-device 1 "$(refused 'it is a link to a device')" \
  '[ "$root" = 0 ] || mknod null c 1 3; ln -s "$device" OUT' OUT '[ "$(readlink OUT)" = "$device" ]'
row link-to-fifo 1 "$(refused 'it is a link to a FIFO')" 'mkfifo fifo && ln -s fifo OUT' OUT \
  '[ "$(readlink OUT)" = fifo ] && [ "$(kind fifo)" = fifo ]'
# A link to a file is replaced by the new file; the file it led to is left alone.
row link-to-file 0 '' 'old >old && ln -s old OUT' OUT \
  '[ "$(kind OUT)" = "regular file" ] && same OUT && is_old old'
# An old file keeps its permissions, never its set-id bits.
row set-id-bits 0 '' 'old >OUT && chmod 6755 OUT' OUT 'same OUT && [ "$(stat -c %a OUT)" = 755 ]'
row mode-kept 0 '' 'old >OUT && chmod 640 OUT' OUT 'same OUT && [ "$(stat -c %a OUT)" = 640 ]'
name255=$(printf 'n%.0s' $(seq 255))
row name-255 0 '' '' "$name255" "same $name255"
# A read-only file in a folder open to all is not replaced, though a rename could.
row -u read-only 1 "$(refused 'Permission denied')" 'old >OUT && chmod 444 OUT && chmod 777 .' OUT \
  'is_old OUT'
# SIGTERM halfway through the write: the old file whole, or no file at all.
# The tools end at once by the signal; the converter unwinds and says so.
stopped='[ "$tool" != converter ] && [ ! -s err ] || grep -qx "deduvidiro: terminated; nothing saved" err'
row -stop sigterm-old 143 '*' 'old >OUT' OUT "is_old OUT && $stopped"
row -stop sigterm-new 143 '*' '' OUT "[ ! -e OUT ] && $stopped"
# Standard output, by its name and (for the tools) as "-"; the converter takes "-" as a name.
# The name is /dev/fd/1, not /dev/stdout: the tests run as root, and a program that wrongly
# renamed its file over the name must not take the system's /dev/stdout with it.
row dev-fd-1 0 '' '' /dev/fd/1 'same out' prep synth synth-fiad
row dash 0 '' '' - 'same out && [ ! -e ./- ]' prep synth synth-fiad
row dash-is-a-name 0 '' '' - 'same ./-' converter

[ "$failures" = 0 ] || { echo "output files: $failures failures" >&2; exit 1; }
echo "output files: all rows passed"
