#!/usr/bin/env bash
# deduvidiro-capture through PipeWire, the sound server of current desktops: a PipeWire of
# the test's own (pipewire, its session manager wireplumber and its PulseAudio server
# pipewire-pulse, in a runtime folder of their own, on a session bus of their own from
# dbus-run-session), the graph at 44.1 kHz so that nothing is resampled, a null sink and a
# source of its own on the sink's monitor. A side of three files in hiss, played into the
# sink with paplay and recorded by name, through SDL's pulseaudio driver and through its
# pipewire driver, holds every sample of the side in order, and the rescue gives synth's
# FIAD files.
# Usage: capture_pipewire.sh BIN_DIR SOURCE_DIR
set -euo pipefail
for tool in pipewire wireplumber pipewire-pulse dbus-run-session pactl paplay sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing" >&2; exit 77; }
done
# A session bus of the test's own, never the caller's: wireplumber asks for one.
if [ -z "${DDV_OWN_SESSION_BUS:-}" ]; then
  DDV_OWN_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(cd "$1" && pwd)
capture=$bin/deduvidiro-capture
source "$(dirname "${BASH_SOURCE[0]}")/lib/workspace.sh"
exec </dev/null  # a key from whatever ran the test would end a take

# The servers' own home, configuration and runtime folder: they must meet no other server,
# and clients find them there.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/rate.conf" <<'CONF'
context.properties = {
    default.clock.rate          = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.quantum       = 4096
    default.clock.min-quantum   = 4096
    default.clock.max-quantum   = 8192
}
CONF
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
servers=()
player=""
trap '[ -z "$player" ] || kill "$player" 2>/dev/null || true
      for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
      rm -rf "$work"' EXIT

pipewire 2>pipewire.log &
servers+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || fail "pipewire did not start: $(cat pipewire.log)"
wireplumber 2>wireplumber.log &
servers+=($!)
pipewire-pulse 2>pipewire-pulse.log &
servers+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >server.txt 2>&1 || fail "pipewire-pulse did not start: $(cat pipewire-pulse.log)"
grep -q '^Server Name: PulseAudio (on PipeWire ' server.txt || fail "not PipeWire's server: $(cat server.txt)"
pactl load-module module-null-sink sink_name=deck rate=44100 channels=2 >/dev/null
pactl load-module module-remap-source source_name=tapein master=deck.monitor \
  source_properties=device.description=Tape >/dev/null

# The raw samples of a take or tape (16-bit little-endian, interleaved).
samples_of() { sox "$1" -t raw -e signed -b 16 -L -; }
# holds TAKE TAPE: the take holds every sample of the tape, in order, whole frames apart
# from the take's start.
holds() {
  samples_of "$1" >take.raw
  samples_of "$2" >tape.raw
  python3 - take.raw tape.raw <<'CHECK' || fail "$1: the take does not hold every sample of the side"
import sys
take, tape = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
probe = 44100 * 4  # a second, past the side's opening hiss
at = take.find(tape[probe:2 * probe])
start = at - probe
sys.exit(0 if at >= 0 and start % 4 == 0 and start >= 0 and take[start:start + len(tape)] == tape else 1)
CHECK
}

perl -e 'print map { chr(($_ * 167 + ($_ >> 3) * 29) % 256) } 0 .. 1279' >data.bin
for n in 1 2 3; do head -c $((64 * n)) data.bin >part$n.bin; done
"$bin/deduvidiro-synth" --bits 16 --channels 2 --leader 200 --gaps 2 --gap-kind hiss --snr 30 --noise hiss \
  --write-fiad want/ --fiad-name SIDE part1.bin part2.bin part3.bin side.wav

for driver in pulseaudio pipewire; do
  export SDL_AUDIODRIVER=$driver
  "$capture" --list-devices >devices 2>note || fail "$driver: --list-devices: status $? ($(cat note))"
  grep -qx Tape devices || fail "$driver: the source is not listed by name: $(cat devices)"
  grep -q "^deduvidiro-capture: SDL's $driver driver listed 1 capture device by name" note ||
    fail "$driver: --list-devices: $(cat note)"
  # The recorder first, connected to the server before the side plays from its first sample.
  before=$(pactl list short source-outputs | wc -l)
  "$capture" --device Tape --stop-after-silence 3 --max-minutes 1 "$driver.flac" 2>err &
  recorder=$!
  for _ in $(seq 100); do
    [ "$(pactl list short source-outputs | wc -l)" -gt "$before" ] && break
    kill -0 "$recorder" 2>/dev/null || fail "$driver: the recorder ended: $(cat err)"
    sleep 0.1
  done
  paplay -d deck side.wav 2>player.log &
  player=$!
  status=0; wait "$recorder" || status=$?
  wait "$player" || fail "paplay failed: $(cat player.log)"
  player=""
  [ "$status" = 0 ] || fail "$driver: status $status ($(cat err))"
  grep -q "^deduvidiro-capture: $driver.flac: [0-9:.]* recorded and kept; stopped after 3 s without tape signal; the live decoding read 3 tape files: 1 of 1 records, 2 of 2 records, 3 of 3 records$" err ||
    fail "$driver: the last line: $(tail -1 err)"
  holds "$driver.flac" side.wav
  "$bin/deduvidiro-rescue" -q "$driver.flac" -o "$driver/" --name SIDE || fail "$driver: the rescue: status $?"
  for n in 1 2 3; do cmp -s "$driver/SIDE0$n" "want/SIDE0$n" || fail "$driver: file $n differs from synth's"; done
done
echo "capture through PipeWire: all passed"
