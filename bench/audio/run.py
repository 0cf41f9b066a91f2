#!/usr/bin/env python3
"""The road from the kit to the speaker, measured: gaps, the ratio's range, wake-ups, CPU and
key-to-sound latency of qv-02 in the window host (Xvfb) through SDL's disk driver (its clock
set 0.5 % fast or slow by disk_clock.so) and through a PulseAudio null sink.

  soak     N minutes at the idle menu with music for each card (Sound Blaster at 16 kHz,
           Ultrasound at 44.1 kHz) on the disk driver 0.5 % fast, 0.5 % slow, and on the null
           sink, all at once, with one busy process per core: the gaps the program counted, the
           times the device itself ran dry, the ratio's range and the lag's.
  idle     wake-ups a second (every thread's voluntary and involuntary context switches, as the
           acceptance check counts them) and CPU at the idle menu with music, for each card,
           without sound (QV_AUDIO=none), on the disk driver and on the null sink.
  latency  the music silenced in the music menu, then Enter on a song at a known time (xdotool):
           the time to the first sound in the device's stream (a second of silence before the
           key, or the run does not count), for each card, device and audio_latency.

Usage: bench/audio/run.py [--build build/default] [--minutes 10] [--idle-seconds 60]
                          [--repeats 3] [--latency normal] [--unloaded] [--also BUILD]
                          [--settings low,normal,high]
                          [soak] [idle] [latency]      (all three by default)
Needs Xvfb, xdotool, cc, and pulseaudio with pulseaudio-utils (Debian's packages) for the sink.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CARDS = {  # SOUND.CFG: kind, reserved, port, IRQ, DMA, rate
    'sb 16 kHz': (bytes([1, 0, 0x20, 2, 7, 1, 0x80, 0x3E]), 16000),
    'gus 44.1 kHz': (bytes([5, 0, 0x40, 2, 7, 1, 0x44, 0xAC]), 44100),
}
TO_MENU = 'wait:3000 Enter'
# The music menu from the main menu (its last item), the music silenced (its fourth item);
# the menu is drawn again with the light bar on the first song.
TO_SILENCE = TO_MENU + ' wait:1500 End Enter wait:2500 Down Down Down Enter'


def monotonic_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = tempfile.mkdtemp(prefix='qv-audio-bench.')
        self.procs = []
        self.shim = os.path.join(self.work, 'disk_clock.so')
        subprocess.run(['cc', '-O2', '-shared', '-fPIC', '-o', self.shim, os.path.join(HERE, 'disk_clock.c'), '-ldl'],
                       check=True)
        n = 120 + os.getpid() % 50
        while os.path.exists('/tmp/.X%d-lock' % n):
            n += 1
        self.display = ':%d' % n
        self.xvfb = subprocess.Popen(['Xvfb', self.display, '-screen', '0', '1366x768x24', '-nolisten', 'tcp'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pulse = None
        self.pulse_dir = os.path.join(self.work, 'pulse')
        time.sleep(1)

    def start_pulse(self):
        if self.pulse or not shutil.which('pulseaudio'):
            return self.pulse is not None
        os.makedirs(self.pulse_dir, exist_ok=True)
        env = dict(os.environ, HOME=self.pulse_dir, XDG_RUNTIME_DIR=self.pulse_dir)
        self.pulse = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--log-level=error',
             '-L', 'module-null-sink sink_name=qvnull rate=44100',
             '-L', 'module-native-protocol-unix socket=%s/native auth-anonymous=1' % self.pulse_dir],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        return True

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for p in (self.pulse, self.xvfb):
            if p:
                p.terminate()
        shutil.rmtree(self.work, ignore_errors=True)

    def issue(self, card, build=None):
        d = tempfile.mkdtemp(dir=self.work)
        shutil.copytree(os.path.join(build or self.build, 'issue'), d, dirs_exist_ok=True)
        with open(os.path.join(d, 'SOUND.CFG'), 'wb') as f:
            f.write(CARDS[card][0])
        return d

    # device: 'none', 'disk' (the driver's own pace), 'disk+0.5%' / 'disk-0.5%' / 'disk 0%'
    # (its clock), 'pulse'.
    def start(self, card, device, keys, latency='normal', build=None):
        d = self.issue(card, build)
        env = dict(os.environ, DISPLAY=self.display, QV_HOST='window', QV_KEYS=keys, QV_AUDIO_STATS='yes',
                   QV_AUDIO_LATENCY=latency, HOME=d, XDG_CONFIG_HOME=d)
        if device == 'none':
            env['QV_AUDIO'] = 'none'
        elif device.startswith('disk'):
            env.update(QV_AUDIO='device', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=os.path.join(d, 'stream.raw'))
            m = re.match(r'disk ?([+-]?[0-9.]+)%', device)
            if m:
                env.update(LD_PRELOAD=self.shim, QV_DISK_RATE=str(CARDS[card][1]),
                           QV_DISK_ERROR=str(float(m.group(1)) / 100), QV_DISK_LOG=os.path.join(d, 'disk.log'))
        elif device == 'pulse':
            env.update(QV_AUDIO='device', SDL_AUDIODRIVER='pulseaudio', PULSE_SERVER='unix:%s/native' % self.pulse_dir)
        err = open(os.path.join(d, 'err'), 'w')
        p = subprocess.Popen([os.path.join(d, 'qv-02')], cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=err)
        p.dir = d
        self.procs.append(p)
        return p

    @staticmethod
    def switches(pid):
        total = 0
        for t in os.listdir('/proc/%d/task' % pid):
            try:
                with open('/proc/%d/task/%s/status' % (pid, t)) as f:
                    total += sum(int(l.split()[1]) for l in f if 'voluntary_ctxt_switches' in l)
            except OSError:
                pass
        return total

    @staticmethod
    def cpu_ticks(pid):
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])

    @staticmethod
    def stop(p):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        with open(os.path.join(p.dir, 'err')) as f:
            return f.read()

    @staticmethod
    def stats(err):
        m = re.search(r'ratio correction ([-+0-9.]+) % to ([-+0-9.]+) %; lag ([0-9.]+) to ([0-9.]+) ms; '
                      r'(\d+) gaps, ([0-9.]+) ms of silence; (\d+) frames dropped', err)
        if not m:
            return None
        d = dict(low=float(m.group(1)), high=float(m.group(2)), lag_low=float(m.group(3)),
                 lag_high=float(m.group(4)), gaps=int(m.group(5)), silence=float(m.group(6)),
                 dropped=int(m.group(7)), late='')
        m = re.search(r'polls late by over 2/5/10/20/40 ms: ([0-9/]+), at most ([0-9.]+) ms', err)
        if m:
            d['late'] = '%s (%s)' % (m.group(1), m.group(2))
        m = re.search(r'guard ([0-9.]+) to ([0-9.]+) ms', err)
        if m:
            d['late'] += ' guard %s-%s' % (m.group(1), m.group(2))
        return d

    @staticmethod
    def device_dry(p):
        try:
            with open(os.path.join(p.dir, 'disk.log')) as f:
                return sum(1 for l in f if l.startswith('dry'))
        except OSError:
            return 0

    def soak(self):
        minutes = self.args.minutes
        pulse = self.start_pulse()
        devices = ['disk+0.5%', 'disk-0.5%'] + (['pulse'] if pulse else [])
        busy = [subprocess.Popen(['sh', '-c', 'while :; do :; done'])
                for _ in range(0 if self.args.unloaded else os.cpu_count() or 1)]
        self.procs += busy
        builds = [self.build] + [os.path.abspath(b) for b in self.args.also]
        runs = [(c, dv + (' [%d]' % i if i else ''), self.start(c, dv, TO_MENU, self.args.latency, b))
                for i, b in enumerate(builds) for c in CARDS for dv in devices]
        print('soak: %d runs of %g min at the idle menu, audio_latency=%s, beside %d busy processes; load %s' % (
            len(runs), minutes, self.args.latency, len(busy), ' '.join(open('/proc/loadavg').read().split()[:3])),
            flush=True)
        for i, b in enumerate(builds[1:], 1):
            print('  [%d]: %s' % (i, b))
        time.sleep(minutes * 60)
        print('load at the end: %s' % ' '.join(open('/proc/loadavg').read().split()[:3]))
        for b in busy:
            b.kill()
        print('%-14s %-14s %6s %9s %9s %19s %15s  %s' % ('card', 'device', 'gaps', 'silence', 'dev. dry',
                                                          'ratio correction', 'lag', 'polls late >2/5/10/20/40 ms'))
        for c, dv, p in runs:
            err = self.stop(p)
            for line in err.splitlines():
                if 'sound gaps:' in line:
                    print('    %s %s: %s' % (c, dv, line[len('qv: sound gaps: '):]))
            s = self.stats(err)
            if not s:
                print('%-14s %-14s  (no stats: %s)' % (c, dv, open(os.path.join(p.dir, 'err')).read().strip()))
                continue
            print('%-14s %-14s %6d %6.1f ms %9d %+7.3f%% to %+.3f%% %5.1f-%.1f ms  %s' % (
                c, dv, s['gaps'], s['silence'], self.device_dry(p), s['low'], s['high'], s['lag_low'], s['lag_high'],
                s['late']))

    def idle(self):
        secs = self.args.idle_seconds
        pulse = self.start_pulse()
        devices = ['none', 'disk', 'disk 0%'] + (['pulse'] if pulse else [])
        print('idle: wake-ups a second and CPU at the idle menu with music, over %d s' % secs, flush=True)
        print('%-14s %-10s %8s %8s' % ('card', 'device', 'wakes/s', 'CPU'))
        hz = os.sysconf('SC_CLK_TCK')
        for c in CARDS:
            for dv in devices:
                p = self.start(c, dv, TO_MENU)
                time.sleep(9)
                a, ca = self.switches(p.pid), self.cpu_ticks(p.pid)
                time.sleep(secs)
                b, cb = self.switches(p.pid), self.cpu_ticks(p.pid)
                self.stop(p)
                label = {'none': 'none', 'disk': 'disk', 'disk 0%': 'disk clock', 'pulse': 'pulse'}[dv]
                print('%-14s %-10s %8.1f %7.2f%%' % (c, label, (b - a) / secs, 100.0 * (cb - ca) / hz / secs),
                      flush=True)

    def key_when_still(self, p, at_s):
        """Presses Enter in p's window at_s seconds after its start; returns the monotonic time."""
        wid = None
        for _ in range(100):
            r = subprocess.run(['xdotool', 'search', '--pid', str(p.pid)], env=dict(os.environ, DISPLAY=self.display),
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                wid = ids[-1]
                break
            time.sleep(0.1)
        if wid is None:
            return None
        time.sleep(max(0, at_s - (time.time() - p.started)))
        t = monotonic_ns()
        subprocess.run(['xdotool', 'key', '--window', wid, 'Return'], env=dict(os.environ, DISPLAY=self.display))
        return t

    @staticmethod
    def first_sound(data, rate, from_frame):
        """The first frame at or after from_frame that is not silent; None when there is none."""
        import array
        a = array.array('h')
        a.frombytes(data[from_frame * 4:len(data) // 4 * 4])
        for i in range(0, len(a), 2):
            if a[i] != 0 or a[i + 1] != 0:
                return from_frame + i // 2
        return None

    def capture_pulse(self, stop, chunks):
        env = dict(os.environ, PULSE_SERVER='unix:%s/native' % self.pulse_dir)
        rec = subprocess.Popen(['parec', '-d', 'qvnull.monitor', '--raw', '--format=s16le', '--rate=44100',
                                '--channels=2', '--latency-msec=5'], env=env, stdout=subprocess.PIPE)
        while not stop.is_set():
            b = rec.stdout.read1(1764) if hasattr(rec.stdout, 'read1') else rec.stdout.read(1764)
            if not b:
                break
            chunks.append((monotonic_ns(), b))
        rec.kill()

    def latency(self):
        pulse = self.start_pulse()
        devices = ['disk 0%'] + (['pulse'] if pulse else [])
        print('latency: Enter on a song in the music menu with the music silenced, %d times each' % self.args.repeats,
              flush=True)
        print('%-14s %-7s %-7s %9s %9s %9s' % ('card', 'device', 'setting', 'median', 'best', 'worst'))
        for c in CARDS:
            for dv in devices:
                for lat in self.args.settings.split(','):
                    got = []
                    for _ in range(self.args.repeats):
                        stop, chunks = threading.Event(), []
                        rec = None
                        if dv == 'pulse':
                            rec = threading.Thread(target=self.capture_pulse, args=(stop, chunks))
                            rec.start()
                        p = self.start(c, dv, TO_SILENCE, lat)
                        p.started = time.time()
                        t = self.key_when_still(p, 13.0)
                        time.sleep(2)
                        self.stop(p)
                        stop.set()
                        if t is None:
                            if rec:
                                rec.join()
                            continue
                        if rec:
                            rec.join()
                            ms = self.pulse_latency(chunks, t)
                        else:
                            ms = self.disk_latency(p, c, t)
                        if ms is not None:
                            got.append(ms)
                    if got:
                        print('%-14s %-7s %-7s %6.1f ms %6.1f ms %6.1f ms' % (
                            c, dv.split()[0], lat, statistics.median(got), min(got), max(got)), flush=True)

    def disk_latency(self, p, card, t):
        with open(os.path.join(p.dir, 'disk.log')) as f:
            start = [l.split() for l in f if l.startswith('start')][0]
        t0, rate = int(start[1]), float(start[2])
        with open(os.path.join(p.dir, 'stream.raw'), 'rb') as f:
            data = f.read()
        from_frame = int((t - t0) * rate / 1e9)
        # The music was silenced: a second before the key is silence, or the keys went astray.
        if self.first_sound(data[:from_frame * 4], rate, max(0, from_frame - int(rate))) is not None:
            return None
        k = self.first_sound(data, rate, max(0, from_frame))
        return None if k is None else (t0 + k / rate * 1e9 - t) / 1e6

    def pulse_latency(self, chunks, t):
        import array
        for at, b in chunks:
            if at < t:
                continue
            a = array.array('h')
            a.frombytes(b[:len(b) // 4 * 4])
            for i in range(0, len(a), 2):
                if a[i] or a[i + 1]:
                    # The chunk arrived at `at`; this frame was the (len - i/2)-th from its end.
                    frames_after = len(a) // 2 - i // 2
                    return (at - frames_after / 44100 * 1e9 - t) / 1e6
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default='build/default')
    ap.add_argument('--minutes', type=float, default=10)
    ap.add_argument('--idle-seconds', type=int, default=60)
    ap.add_argument('--repeats', type=int, default=3)
    ap.add_argument('--latency', default='normal', help='audio_latency for the soak')
    ap.add_argument('--unloaded', action='store_true', help='the soak without the busy processes')
    ap.add_argument('--also', action='append', default=[], metavar='BUILD',
                    help='soak this build too, at the same time (its runs marked [1], [2]...)')
    ap.add_argument('--settings', default='low,normal,high', help='the audio_latency settings the latency phase measures')
    ap.add_argument('phases', nargs='*', default=['soak', 'idle', 'latency'])
    args = ap.parse_args()
    for tool in ('Xvfb', 'xdotool', 'cc'):
        if not shutil.which(tool):
            sys.exit('run.py: needs %s' % tool)
    b = Bench(args)
    try:
        for phase in args.phases:
            getattr(b, phase)()
    finally:
        b.close()
    print('run.py: measured %s' % ', '.join(args.phases))


if __name__ == '__main__':
    main()
