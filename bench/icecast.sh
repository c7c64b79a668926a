# Sourced by the benchmarks: start_icecast DIR starts a private icecast2 on a free loopback port with the source
# and admin password "bench", logging into DIR/log; it sets $port and $server (its process id).
# start_bench_source DIR then waits for that server and feeds its mount /bench.mp3 a 440 Hz tone as MP3 at
# 128 kbit/s in real time, until the mount is up; it sets $source (the ffmpeg's process id).
start_icecast() {
  local dir=$1
  mkdir -p "$dir/log"
  chown icecast2:icecast "$dir/log"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$dir/icecast.xml" <<XML
<icecast>
  <limits><clients>100</clients><sources>5</sources><burst-size>0</burst-size></limits>
  <authentication><source-password>bench</source-password><admin-user>admin</admin-user>
    <admin-password>bench</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$dir/log</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>
</icecast>
XML
  icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 &
  server=$!
}

start_bench_source() {
  local dir=$1 tries=0
  until curl -s -o /dev/null -m 1 "http://127.0.0.1:$port/status-json.xsl"; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "Icecast did not start:" >&2; cat "$dir/icecast.out" >&2; exit 1; }
    sleep 0.1
  done
  ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=f=440:sample_rate=44100 -ac 2 -c:a libmp3lame -b:a 128k \
    -content_type audio/mpeg -f mp3 "icecast://source:bench@127.0.0.1:$port/bench.mp3" 2>"$dir/source.log" &
  source=$!
  tries=0
  until curl -s -f -o /dev/null -m 1 -u admin:bench "http://127.0.0.1:$port/admin/stats?mount=/bench.mp3"; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "The source did not start:" >&2; cat "$dir/source.log" >&2; exit 1; }
    sleep 0.1
  done
}
