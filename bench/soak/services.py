"""The services a soak run starts around the program: a private PulseAudio with tones playing into null sinks,
a private icecast2 fed by two ffmpeg sources, listeners of the built-in stream server, and the program itself.
Every process is started by its id and ended by its id; a supervisor restarts the feeders that a fault killed."""

import hashlib
import os
import secrets
import signal
import socket
import subprocess
import threading
import time
import urllib.request

SINKS = ("sink0", "sink1", "sink2")
ICECAST_PASSWORD = "soak"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def http_ok(url, timeout=1.0):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as answer:
            answer.read()
            return True
    except Exception:
        return False


class Process:
    """One child process with its output in a file; ended by its id only."""

    def __init__(self, name, args, log_path, env=None, cwd=None):
        self.name = name
        self.args = args
        self.log_path = log_path
        self.env = env
        self.cwd = cwd
        self.proc = None

    def start(self):
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(self.args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=self.env, cwd=self.cwd, start_new_session=True)
        log.close()
        return self

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def signal(self, sig):
        if self.alive():
            try:
                os.kill(self.proc.pid, sig)
            except ProcessLookupError:
                pass

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL after the time-out; returns (exit code, seconds it took)."""
        if self.proc is None:
            return None, 0.0
        began = time.monotonic()
        if self.proc.poll() is None:
            self.signal(signal.SIGCONT)
            self.signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.signal(signal.SIGKILL)
                self.proc.wait()
        return self.proc.returncode, time.monotonic() - began


class PulseAudio:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "home"), exist_ok=True)
        os.makedirs(os.path.join(folder, "rt"), exist_ok=True)
        self.socket = os.path.join(folder, "native")
        self.server = "unix:" + self.socket
        lines = [f"load-module module-null-sink sink_name={s} norewinds=1 sink_properties=device.description={s}"
                 for s in SINKS]
        lines += [f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
                  f"set-default-sink {SINKS[0]}", f"set-default-source {SINKS[0]}.monitor"]
        self.config = os.path.join(folder, "pa.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.env = dict(os.environ, HOME=os.path.join(folder, "home"), PULSE_RUNTIME_PATH=os.path.join(folder, "rt"),
                        PULSE_SERVER=self.server)
        self.process = None

    def start(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        self.process = Process("pulseaudio", ["pulseaudio", "-n", "-F", self.config, "--daemonize=no",
                                              "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                              "--log-target=stderr"],
                               os.path.join(self.folder, "pulseaudio.log"), env=self.env).start()
        if not wait_until(self.ready, 20):
            raise RuntimeError("PulseAudio did not start, see " + self.process.log_path)

    def ready(self):
        return subprocess.run(["pactl", "list", "short", "sinks"], env=self.env, capture_output=True).returncode == 0

    def stop(self):
        return self.process.stop() if self.process else (None, 0.0)


class Icecast:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        logs = os.path.join(folder, "log")
        os.makedirs(logs, exist_ok=True)
        subprocess.run(["chown", "icecast2:icecast", logs], check=False)
        self.config = os.path.join(folder, "icecast.xml")
        with open(self.config, "w") as f:
            f.write(f"""<icecast>
  <limits><clients>100</clients><sources>8</sources><source-timeout>10</source-timeout></limits>
  <authentication><source-password>{ICECAST_PASSWORD}</source-password><admin-user>admin</admin-user>
    <admin-password>{ICECAST_PASSWORD}</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>{logs}</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>
</icecast>
""")
        self.process = None

    def url(self, mount):
        return f"http://127.0.0.1:{self.port}{mount}"

    def start(self):
        # icecast2 2.4.4 can crash when a client connects within its first moments, and asking for its status
        # page is connecting: the first request waits until the port listens and a moment more, and a start that
        # crashed anyway is tried again.
        for _ in range(3):
            self.process = Process("icecast2", ["icecast2", "-c", self.config],
                                   os.path.join(self.folder, "icecast.out")).start()
            if wait_until(lambda: self.listening() or not self.process.alive(), 20) and self.process.alive():
                time.sleep(0.5)
                if wait_until(lambda: self.ready() or not self.process.alive(), 20) and self.process.alive():
                    return
            self.process.stop()
        raise RuntimeError("icecast2 did not start, see " + self.process.log_path)

    def listening(self):
        """From the kernel's socket table, without connecting."""
        local = f"0100007F:{self.port:04X}"
        with open("/proc/net/tcp") as table:
            return any(fields[1] == local and fields[3] == "0A"
                       for fields in (line.split() for line in table.readlines()[1:]))

    def ready(self):
        return http_ok(self.url("/status-json.xsl"))

    def stop(self):
        return self.process.stop() if self.process else (None, 0.0)


# The two live sources: a tone that beeps, so that the recordings are never silent for long.
SOURCES = (
    ("/in.mp3", ["-f", "lavfi", "-i", "sine=f=440:beep_factor=4:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame",
                 "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3"]),
    ("/in.ogg", ["-f", "lavfi", "-i", "sine=f=660:beep_factor=2:sample_rate=44100", "-ac", "2", "-c:a", "libvorbis",
                 "-b:a", "96k", "-content_type", "application/ogg", "-f", "ogg"]),
)


class Supervisor(threading.Thread):
    """Keeps the feeders running: the tone players, the icecast sources and the stream listeners. Each one is
    started again a second after it ended (a fault took its server away); its server's own state is not touched."""

    def __init__(self, folder, pulse, icecast, listener_urls, listeners_per_url=3):
        super().__init__(daemon=True, name="supervisor")
        self.folder = folder
        self.pulse = pulse
        self.icecast = icecast
        self.listener_urls = listener_urls
        self.listeners_per_url = listeners_per_url
        self.stopping = threading.Event()
        self.paused = set()
        self.lock = threading.Lock()
        self.children = {}
        self.restarts = {}
        self.tones = []
        for i, sink in enumerate(SINKS):
            tone = os.path.join(folder, f"tone{i}.wav")
            # A sweep up and down, different per sink, with a short quiet part (the level moves all the time).
            low, high = 200 + 150 * i, 900 + 200 * i
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "20", "sine",
                            f"{low}-{high}", "vol", "0.4", "pad", "0", "0.3"], check=True)
            self.tones.append((sink, tone))

    def _wanted(self):
        wanted = {}
        for sink, tone in self.tones:
            wanted["paplay-" + sink] = (["paplay", "-d", sink, tone], self.pulse.env, "pulse")
        for mount, args in SOURCES:
            wanted["source" + mount.replace("/", "-")] = (
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-re"] + args +
                [f"icecast://source:{ICECAST_PASSWORD}@127.0.0.1:{self.icecast.port}{mount}"], None, "icecast")
        for url in self.listener_urls:
            for n in range(self.listeners_per_url):
                wanted[f"listener-{url.rsplit(':', 1)[-1].replace('/', '')}-{n}"] = (
                    ["curl", "-s", "-o", "/dev/null", "-m", "3600", url], None, None)
        return wanted

    def pause(self, group):
        with self.lock:
            self.paused.add(group)

    def resume(self, group):
        with self.lock:
            self.paused.discard(group)

    def run(self):
        wanted = self._wanted()
        while not self.stopping.is_set():
            for name, (args, env, group) in wanted.items():
                with self.lock:
                    if group in self.paused:
                        continue
                    child = self.children.get(name)
                    if child is not None and child.alive():
                        continue
                    if group == "icecast" and not self.icecast.ready():
                        continue
                    if child is not None:
                        self.restarts[name] = self.restarts.get(name, 0) + 1
                    self.children[name] = Process(name, args, os.path.join(self.folder, name + ".log"),
                                                  env=env).start()
            self.stopping.wait(1.0)

    def stop(self):
        self.stopping.set()
        self.join(5)
        with self.lock:
            for child in self.children.values():
                child.stop(2)


def password_hash(password):
    salt = secrets.token_hex(16)
    iterations = 100000
    derived = hashlib.pbkdf2_hmac("sha256", password.encode(), bytes.fromhex(salt), iterations).hex()
    return f"pbkdf2-sha256${iterations}${salt}${derived}"


class Program:
    """The program under test, started headless on its root folder; its output goes to program.log, each run
    after a line of its own."""

    def __init__(self, path, root, env):
        self.path = path
        self.root = root
        self.env = env
        self.log_path = os.path.join(os.path.dirname(root), "program.log")
        self.process = None
        self.starts = []

    def start(self):
        with open(self.log_path, "a") as log:
            log.write(f"=== soak: start {time.strftime('%Y-%m-%dT%H:%M:%S')}\n")
        self.process = Process("tapevault", [self.path, "-headless", "-rootfolder", self.root], self.log_path,
                               env=self.env).start()
        self.starts.append(time.time())
        return self.process.pid

    def alive(self):
        return self.process is not None and self.process.alive()

    @property
    def pid(self):
        return self.process.pid if self.process else None

    def stop(self, timeout=15.0):
        """SIGTERM; returns (exit code, stop time in seconds, the epoch time of the signal)."""
        at = time.time()
        code, seconds = self.process.stop(timeout)
        return code, seconds, at
