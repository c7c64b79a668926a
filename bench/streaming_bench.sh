#!/bin/sh
# Runs bench/streaming_bench.cpp (a slot recording MP3 and streaming MP3 128 kbit/s to a private Icecast 2) and,
# at the same time on the same PulseAudio source, one ffmpeg that writes the same audio into an MP3 file and
# sends a second libmp3lame output to the same server. Prints each side's CPU seconds per hour of audio.
# Usage: bench/streaming_bench.sh [build folder, default build/release] [seconds, default 60]
set -eu
build=${1:-build/release}
seconds=${2:-60}
. "$(dirname "$0")/icecast.sh"
dir=$(mktemp -d)
chmod 755 "$dir"
mkdir "$dir/home" "$dir/rt"
cat >"$dir/pa.conf" <<CONF
load-module module-null-sink sink_name=bench sink_properties=device.description=bench rate=44100 norewinds=1
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-sink bench
set-default-source bench.monitor
CONF
HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/rt" pulseaudio -n -F "$dir/pa.conf" --daemonize=no --exit-idle-time=-1 \
  --disallow-exit --use-pid-file=no --log-target=stderr 2>"$dir/pulseaudio.log" &
pulse=$!
start_icecast "$dir"
tone=
cleanup() {
  [ -n "$tone" ] && kill "$tone" 2>/dev/null
  kill "$server" "$pulse" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
export PULSE_SERVER="unix:$dir/native"
tries=0
until HOME="$dir/home" pactl info >/dev/null 2>&1 && curl -s -o /dev/null -m 1 "http://127.0.0.1:$port/status-json.xsl"
do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "PulseAudio or Icecast did not start:" >&2; cat "$dir/pulseaudio.log" "$dir/icecast.out" >&2; exit 1; }
  sleep 0.1
done
sox -n -r 44100 -c 2 -b 16 "$dir/tone.wav" synth $((seconds + 30)) sine 440 vol 0.5
HOME="$dir/home" paplay -d bench "$dir/tone.wav" &
tone=$!

# ffmpeg runs the measured time plus the bench program's set-up, so that both sides overlap for the whole time.
HOME="$dir/home" /usr/bin/time -f "%U %S %e" -o "$dir/ffmpeg.time" ffmpeg -nostdin -loglevel error -y \
  -f pulse -t $((seconds + 4)) -i bench.monitor -ac 2 -ar 44100 \
  -c:a libmp3lame -b:a 128k "$dir/peer.mp3" \
  -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 "icecast://source:bench@127.0.0.1:$port/peer.mp3" \
  2>"$dir/ffmpeg.log" &
peer=$!
STREAMING_BENCH_SECONDS=$seconds STREAMING_BENCH_PORT=$port ${STREAMING_BENCH_WRAPPER:-} "$build/bench/streaming_bench"
wait $peer || { echo "ffmpeg failed:" >&2; cat "$dir/ffmpeg.log" >&2; exit 1; }
audio=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$dir/peer.mp3")
awk -v audio="$audio" '{ printf "ffmpeg (MP3 file + MP3 to Icecast): %.1f s CPU per hour of audio (%.1f s of audio)\n", ($1 + $2) / audio * 3600, audio }' "$dir/ffmpeg.time"
