#!/usr/bin/env bash
# SIGINT and SIGTERM sent to the real program run through a pipe, at every question it asks
# and during the scan: it ends with status 128 + the signal and says so on standard error,
# leaves no output file and no temporary file behind, and an old output file as it was.
# (tests/e2e/terminal.sh sends the same signals to the program in a real terminal.)
# Usage: signals.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
program=$bin/deduvidiro
synth=$bin/deduvidiro-synth
[ -x "$synth" ] || { echo "SKIP: no $synth to make the recordings"; exit 77; }
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$src"/data/bit*1.wav .
awk 'BEGIN { for (i = 0; i < 320; i++) printf "%c", (i * 167 + 13) % 256 }' LC_ALL=C >five.bin
"$synth" five.bin good.wav
"$synth" --count 5,6 five.bin count.wav
"$synth" --corrupt 1,1,10,0 --corrupt 1,2,20,0 five.bin twobad.wav
# Zeros that claim 0xFFFFFFFF bytes: a scan of a minute or more, to be interrupted.
# Not RIFF/WAVE, so its claim of 0xFFFFFFFF samples is taken as it stands (a RIFF/WAVE
# file's would be read as the samples it holds): a scan that runs for a long time.
{ printf 'LONG'; head -c 40 good.wav | tail -c +5; printf '\377\377\377\377'; head -c 1000 /dev/zero; } >long.wav
printf OLD >OUT
rm five.bin

# Bytes the process has read so far (its files and standard input).
read_bytes() { awk '/^rchar:/ { print $2 }' "/proc/$pid/io"; }
# True while the process waits in a read of standard input.
waiting_for_input() { [[ "$(cat "/proc/$pid/syscall" 2>/dev/null)" == "0 0x0 "* ]]; }
reading_recording() { grep -q "$1\$" <<<"$(ls -l "/proc/$pid/fd" 2>/dev/null)"; }
# True while the process waits in the given system call (257 openat, 0 read).
in_call() { [[ "$(cat "/proc/$pid/syscall" 2>/dev/null)" == "$1 "* ]]; }

# interrupt SIGNAL POINT RECORDING ANSWERS...: starts the program, answers up to POINT,
# waits until it is there, sends SIGNAL and checks how the program ended.
interrupt() {
  local signal=$1 point=$2 recording=$3; shift 3
  local before
  before=$(ls -A)
  rm -f fifo && mkfifo fifo
  "$program" <fifo >screen.txt 2>errors.txt &
  pid=$!
  exec 3>fifo
  for _ in $(seq 200); do waiting_for_input && break; sleep 0.05; done
  waiting_for_input || fail "$point: the program never asked its first question"
  local start answer
  for answer in "$@"; do
    start=$(read_bytes)
    printf '%s\n' "$answer" >&3
    # Read, and waiting again: the next question (or the scan) has been reached.
    for _ in $(seq 400); do
      [ "$(read_bytes)" -ge $((start + ${#answer} + 1)) ] && { waiting_for_input ||
        [ "$point" = scan ] || [[ "$point" == fifo-* ]]; } && break
      sleep 0.05
    done
  done
  case $point in
    scan) reading_recording "$recording" && ! waiting_for_input ||
            fail "$point: the scan is not running" ;;
    # The recording is a FIFO: nobody writes it yet (the open waits), or a writer sent the
    # header and part of the samples and is silent (a read waits).
    fifo-open) for _ in $(seq 200); do in_call 257 && break; sleep 0.05; done
               in_call 257 || fail "$point: not waiting to open the FIFO" ;;
    fifo-read) exec 4>pipe.wav
               head -c 70000 good.wav >&4
               for _ in $(seq 200); do reading_recording pipe.wav && in_call 0 && ! waiting_for_input && break
                 sleep 0.05; done
               reading_recording pipe.wav && in_call 0 && ! waiting_for_input ||
                 fail "$point: not waiting in a read of the FIFO" ;;
    count | two-bad) waiting_for_input && reading_recording "$recording" ||
            fail "$point: not waiting at the question" ;;
    *) waiting_for_input || fail "$point: not waiting at the question" ;;
  esac
  kill -s "$signal" "$pid"
  local status=0
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$signal at $point: still running 10 s after the signal"
  wait "$pid" || status=$?
  pid=""
  exec 3>&- 4>&-
  rm -f fifo
  local want=130 message=interrupted
  [ "$signal" = TERM ] && want=143 message=terminated
  [ "$status" = "$want" ] || fail "$signal at $point: status $status, not $want: $(cat errors.txt)"
  grep -qx "deduvidiro: $message; nothing saved" errors.txt ||
    fail "$signal at $point: standard error: $(cat errors.txt)"
  rm screen.txt errors.txt
  [ "$(ls -A)" = "$before" ] || fail "$signal at $point: files changed: $(ls -A)"
  [ "$(cat OUT)" = OLD ] || fail "$signal at $point: the old output file changed"
  echo "ok  $signal at $point"
}

for signal in INT TERM; do
  interrupt $signal first good.wav
  interrupt $signal view good.wav good
  interrupt $signal scan long.wav long n
  rm -f pipe.wav && mkfifo pipe.wav
  interrupt $signal fifo-open pipe.wav pipe n
  interrupt $signal fifo-read pipe.wav pipe n
  rm pipe.wav
  interrupt $signal count count.wav count n
  interrupt $signal two-bad twobad.wav twobad n
  interrupt $signal save good.wav good n
done
echo "signals: all cases passed"
