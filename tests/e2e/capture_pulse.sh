#!/usr/bin/env bash
# deduvidiro-capture through a real sound server: a PulseAudio server of the test's own
# with a null sink (an output that plays to nowhere), whose monitor records what is played
# into it. A synthesized tape played with paplay and recorded from the monitor must come
# back sample for sample, and the rescue must give the tape's FIAD file. Then the server is
# killed, and stopped, in the middle of a take: the take so far is kept, the last line says
# the device went away and where among the records the take ended, status 1.
# Usage: capture_pulse.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
capture=$bin/deduvidiro-capture
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
for tool in pulseaudio pactl paplay sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing" >&2; exit 77; }
done
exec </dev/null  # a key from whatever ran the test would end a take

# The server's own home and runtime folder (as root it has none, and it must not meet any
# other server); clients find it there and never start one of their own.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME/.config/pulse" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo 'autospawn = no' >"$HOME/.config/pulse/client.conf"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native SDL_AUDIODRIVER=pulseaudio
server=""
player=""
trap '[ -z "$player" ] || kill "$player" 2>/dev/null || true
      [ -z "$server" ] || { kill -CONT "$server"; kill "$server"; } 2>/dev/null || true
      rm -rf "$work"' EXIT

# Only the modules needed, no configuration file (-n): nothing suspends the sink when idle,
# whose wake-up would hold the first samples back. Without shared memory SDL's capture keeps
# pace with real time. A sink that rewinds to mix a new stream in at once has already
# handed the silence it replaces to its monitor: the tape's first samples would be lost.
start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink sink_name=deck rate=44100 channels=2 norewinds=1" \
    -L "module-remap-source source_name=tapein master=deck.monitor source_properties=device.description=Tape" \
    2>>server.log &
  server=$!
  disown "$server"  # its deaths by the test's own signals are no news for the log
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return; sleep 0.1; done
  fail "the sound server did not start: $(cat server.log)"
}
stop_server() {
  kill -CONT "$server" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  server=""
}
# record ARGS...: starts the recorder in the background (recorder: its process; its
# messages in err) and waits until its stream is connected to the server, so that the
# tape played next is recorded from its first sample.
record() {
  local before
  before=$(pactl list short source-outputs | wc -l)
  "$capture" "$@" 2>err &
  recorder=$!
  for _ in $(seq 100); do
    [ "$(pactl list short source-outputs | wc -l)" -gt "$before" ] && return
    kill -0 "$recorder" 2>/dev/null || fail "the recorder ended: $(cat err)"
    sleep 0.1
  done
  fail "the recorder did not connect to the server: $(cat err)"
}
# play WAV: plays it into the null sink in the background (player: its process).
play() {
  paplay -d deck "$1" 2>>player.log &
  player=$!
}
# The raw samples of a take or tape (16-bit little-endian, interleaved).
samples_of() { sox "$1" -t raw -e signed -b 16 -L -; }
# holds TAKE TAPE [prefix]: the take holds every sample of the tape, in order and whole
# frames apart from the take's start; with "prefix", the take ends inside the tape and
# holds everything of it up to there, and nothing after.
holds() {
  samples_of "$1" >take.raw
  samples_of "$2" >tape.raw
  python3 - take.raw tape.raw "${3:-whole}" <<'CHECK' || fail "$1: $(cat check.txt)"
import sys
take, tape, how = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3]
out = open('check.txt', 'w')
# Where the tape's first second (past its opening hiss) lies in the take.
probe = 44100 * 4
at = take.find(tape[probe:2 * probe])
if at < 0 or (at - probe) % 4 != 0:
    out.write('the tape is not in the take'); sys.exit(1)
start = at - probe
if how == 'whole':
    ok = start >= 0 and take[start:start + len(tape)] == tape
    out.write('the take does not hold the whole tape (from byte %d)' % start)
else:
    got = take[start:]
    ok = start >= 0 and len(got) < len(tape) and got == tape[:len(got)]
    out.write('the take is not the tape up to its end (%d of %d bytes)' % (len(got), len(tape)))
sys.exit(0 if ok else 1)
CHECK
}

# Six records of bytes that vary every way, with hiss from the first sample to the last.
perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 383' >data.bin
"$bin/deduvidiro-synth" --bits 16 --channels 2 --leader 200 --trailer 40 --snr 30 --noise hiss \
  --write-fiad DATA.fiad --fiad-name DATA data.bin tape.wav

start_server
# The listing: the default device first, the remap source by its description, and what the
# driver leaves out (the monitor, which records all the same below).
"$capture" --list-devices >devices 2>note || fail "--list-devices: status $? ($(cat note))"
[ "$(cat devices)" = "$(printf '(the default capture device: record without --device)\nTape')" ] ||
  fail "--list-devices: $(cat devices)"
grep -q "^deduvidiro-capture: SDL's pulseaudio driver listed 1 capture device by name; it lists the sound server's sources but no monitor of an output" note ||
  fail "--list-devices: $(cat note)"

# The tape played into the sink, recorded by name from the remap source of its monitor.
record --device Tape --stop-after-silence 2 --max-minutes 1 take.flac
play tape.wav
status=0; wait "$recorder" || status=$?
wait "$player" || fail "paplay failed: $(cat player.log)"
player=""
[ "$status" = 0 ] || fail "the take: status $status ($(cat err))"
grep -q "^deduvidiro-capture: take.flac: [0-9:.]* recorded and kept; stopped after 2 s without tape signal; the live decoding read 1 tape file: 6 of 6 records$" err ||
  fail "the take: $(tail -1 err)"
holds take.flac tape.wav
"$bin/deduvidiro-rescue" --name DATA take.flac -o RESCUED >/dev/null 2>&1 || fail "deduvidiro-rescue: status $?"
cmp -s RESCUED DATA.fiad || fail "the rescued file differs from the tape's"

# lost SIGNAL TAKE: the default device (the sink's monitor, which SDL does not list) records
# the tape; SIGNAL goes to the server 4 s into the tape. The take is kept (status 1); the
# last line says why it ended and where among the records, and no record is called bad.
lost() {
  pactl set-default-source deck.monitor
  record --stop-after-silence 0 --max-minutes 1 "$2"
  play tape.wav
  sleep 4
  kill "-$1" "$server"
  status=0; wait "$recorder" || status=$?
  [ "$status" = 1 ] || fail "$1: status $status ($(tail -1 err))"
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=""
  grep -q "^deduvidiro-capture: $2: 0:0[3-9].[0-9] recorded and kept; $3; the live decoding read 1 tape file: [0-5] of 6 records; the take ended \(after record [1-5]\|before record 1\): records\? [1-6]\( to 6 were\| and 6 were\| was\) not recorded$" err ||
    fail "$1: the last line: $(tail -1 err)"
  holds "$2" tape.wav prefix
  stop_server
}
lost KILL killed.wav 'the device went away: the sound system closed it (its sound server ended, or it was unplugged)'
start_server
lost STOP stopped.wav 'the device went away: no sound came from it for 4 s while it was said to be open (its sound server hangs)'

# A server that dies before the tape plays: the take ends at once rather than record
# silence for ever.
start_server
record --stop-after-silence 0 silent.wav
sleep 1
kill -KILL "$server"
status=0; wait "$recorder" || status=$?
[ "$status" = 1 ] || fail "killed before the tape: status $status"
grep -q "^deduvidiro-capture: silent.wav: 0:0[0-2].[0-9] recorded and kept; the device went away: the sound system closed it (.*); the live decoding found no tape file$" err ||
  fail "killed before the tape: $(tail -1 err)"
stop_server
echo "capture through PulseAudio: all passed"
