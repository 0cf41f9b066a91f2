#!/usr/bin/python3
"""The web page's costs, measured in headless Chromium on a local server that compresses as
scripts/serve-web.py does:
  - the bytes a visitor transfers for the whole page (HTML, CSS, JavaScript, wasm, the
    issue's files), each file gzip- and brotli-compressed as a web server would send it, and
    those the intro picture waits for (what issue/files.json marks first; of a file marked
    with parts only those bytes, as they are: a range is sent uncompressed);
  - the time from navigation to the intro picture (the magazine shows it and waits for a
    key), in new browser profiles so that nothing is cached, on the local server as it is
    and on a link throttled to 1.6 Mbit/s with 150 ms of latency;
  - the CPU the browser uses while the main menu waits with the music playing, against
    the same browser showing an empty page, one playing a silent tone through Web Audio
    and one playing silence through an AudioWorklet (what any page pays for sound of its
    own), and while the reader glides through an article (Page Down and Page Up in turn),
    against an empty page drawing a canvas of the picture's size at every refresh (what any
    moving picture costs in that browser), with the busiest threads named.
Usage: bench/web/page.py [SITE_DIR] [--runs N] [--seconds S]   (default build/web/site;
build it first with scripts/run-web.sh --build-only)."""
import argparse
import functools
import gzip
import http.server
import importlib.util
import json
import os
import statistics
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'host', 'web'))
from cdp import Browser  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    'serve_web', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'serve-web.py'))
serve_web = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(serve_web)
try:
    import brotli
except ImportError:
    brotli = None
# The files the intro waits for besides the page's own, when the list marks none: as
# the page then fetches them first.
INTRO_FILES = {'qv-02.002', 'qv-02.cfg', 'sound.cfg', 'qv-02.004', 'qv-02.006', 'qv-02.003'}
PAGE_FILES = {'index.html', 'qv.css', 'qv.js', 'qvweb.js', 'qvweb.wasm', 'issue/files.json', 'qv-audio.js'}
# 1.6 Mbit/s down and up, 150 ms each way's latency (DevTools' own units: bytes a second, ms).
THROTTLED = {'offline': False, 'latency': 150, 'downloadThroughput': 1.6e6 / 8, 'uploadThroughput': 1.6e6 / 8}

TICKS = os.sysconf('SC_CLK_TCK')
FLOOR = ('data:text/html,<script>var ctx = new AudioContext({ sampleRate: 16000, latencyHint: "playback" });'
         'var g = ctx.createGain(); g.gain.value = 0; var o = ctx.createOscillator(); o.connect(g);'
         'g.connect(ctx.destination); o.start();'
         'addEventListener("keydown", function () { ctx.resume(); });</script>')


# An AudioWorklet that plays silence, at the page's rate: the least a page that makes its
# own sound pays.
WORKLET_FLOOR = b"""<!doctype html><script>
var ctx = new AudioContext({ sampleRate: 16000, latencyHint: 'playback' });
var src = 'class Silence extends AudioWorkletProcessor { process() { return true; } }' +
          ' registerProcessor("silence", Silence);';
ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([src], { type: 'text/javascript' }))).then(function () {
  new AudioWorkletNode(ctx, 'silence', { numberOfInputs: 0, outputChannelCount: [2] }).connect(ctx.destination);
});
addEventListener('keydown', function () { ctx.resume(); });
</script>"""
WORKLET_FLOOR_PATH = '/bench-worklet-floor.html'

# What any page pays to show a moving picture: a canvas of the picture's size (W x H) drawn
# anew at every refresh of the display, from a taller one as a glide would.
CANVAS_FLOOR = '''<!doctype html><body style="margin:0;background:#000"><canvas id="v" width="W" height="H"></canvas><script>
var v = document.getElementById('v'), c = v.getContext('2d', { alpha: false }), src = document.createElement('canvas');
src.width = W; src.height = 2 * H;
var s = src.getContext('2d');
for (var i = 0; i < 2 * H; i += 8) { s.fillStyle = 'hsl(' + i + ', 50%, 50%)'; s.fillRect(0, i, W, 8); }
var y = 0;
function f() { y = (y + 3) % H; c.drawImage(src, 0, y, W, H, 0, 0, W, H); requestAnimationFrame(f); }
requestAnimationFrame(f);
</script>'''


class Quiet(serve_web.Handler):
    def do_GET(self):
        if self.path != WORKLET_FLOOR_PATH:
            return super().do_GET()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(WORKLET_FLOOR)))
        self.end_headers()
        self.wfile.write(WORKLET_FLOOR)


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that closes its connection (closed at the end of each load) is no error.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def compressed_bytes(site):
    """name -> (bytes, gzip -9, brotli -q 11 or 0), every file of the site."""
    sizes = {}
    for root, _, names in os.walk(site):
        for n in sorted(names):
            path = os.path.join(root, n)
            with open(path, 'rb') as f:
                data = f.read()
            name = os.path.relpath(path, site)
            sizes[name] = (len(data), len(gzip.compress(data, 9)), len(brotli.compress(data, quality=11)) if brotli else 0)
    return dict(sorted(sizes.items()))


def process_tree(root):
    """The pids of root and everything it started."""
    children = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / TICKS


def thread_seconds(pids):
    """CPU seconds of every thread of pids, by (process kind, thread name, tid)."""
    out = {}
    for pid in pids:
        try:
            with open(f'/proc/{pid}/cmdline') as f:
                args = f.read().replace('\0', ' ').split()
            tids = os.listdir(f'/proc/{pid}/task')
        except OSError:
            continue
        kind = next((a[len('--utility-sub-type='):].split('.')[0] for a in args if a.startswith('--utility-sub-type=')),
                    next((a[len('--type='):] for a in args if a.startswith('--type=')), 'browser'))
        for tid in tids:
            try:
                with open(f'/proc/{pid}/task/{tid}/stat') as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index('(') + 1:stat.rindex(')')]
            fields = stat.rsplit(')', 1)[1].split()
            out[(kind, name, tid)] = (int(fields[11]) + int(fields[12])) / TICKS
    return out


def cpu_share(browser, seconds, act=None):
    """Percent of one core used by the whole browser (every process) over seconds, and the
    threads that used the most (kind of process and thread name, percent). act, when given,
    is called over and over meanwhile (it sleeps between its steps)."""
    pids = process_tree(browser.proc.pid)
    c0, t0 = thread_seconds(pids), time.monotonic()
    if act:
        while time.monotonic() - t0 < seconds:
            act()
    else:
        time.sleep(seconds)
    c1, dt = thread_seconds(pids), time.monotonic() - t0
    used = {}
    for k, v in c1.items():
        used[k[:2]] = used.get(k[:2], 0) + 100 * (v - c0.get(k, 0)) / dt
    busiest = sorted(((p, k) for k, p in used.items() if p >= 0.2), reverse=True)[:4]
    return sum(used.values()), busiest


def threads(busiest):
    return ', '.join(f'{kind} "{name}" {p:.1f}' for p, (kind, name) in busiest)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('site', nargs='?', default='build/web/site')
    ap.add_argument('--runs', type=int, default=5, help='page loads for the intro time (default 5)')
    ap.add_argument('--seconds', type=float, default=20, help='length of each CPU measurement (default 20)')
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.site, 'qvweb.wasm')):
        sys.exit(f'page.py: no built page in {args.site} (bash scripts/run-web.sh --build-only)')

    print(f'Load average at the start: {" ".join(f"{x:.1f}" for x in os.getloadavg())} ({os.cpu_count()} cores)')
    sizes = compressed_bytes(args.site)
    print('Bytes of every file: as it is, gzip -9, brotli -q 11:')
    for name, (raw, z, br) in sizes.items():
        print(f'  {name:22} {raw:8d} {z:8d} {br:8d}')
    # What the intro waits for: the page's own files and the files its list marks
    # first; of a file marked with parts, only those bytes, as they are (a range is sent so).
    with open(os.path.join(args.site, 'issue', 'files.json')) as f:
        listed = json.load(f)['files']
    marked = {e['name']: e['first'] for e in listed if e.get('first')}
    if not any('first' in e for e in listed):
        marked = {e['name']: True for e in listed if e['name'].lower() in INTRO_FILES}
    intro = {n: v for n, v in sizes.items() if n in PAGE_FILES or marked.get(n[6:]) is True}
    for name, parts in marked.items():
        if parts is not True:
            n = sum(min(b + 4096, sizes['issue/' + name][0]) - a for a, b in parts)
            intro[f'issue/{name} (in part)'] = (n, n, n)
            print(f'  {"issue/" + name + " (in part)":22} {n:8d} {n:8d} {n:8d}')
    for what, chosen in (('the whole page', list(sizes.values())), ('what the intro waits for', list(intro.values()))):
        print(f'  {what + ":":26} {sum(v[0] for v in chosen):8d} {sum(v[1] for v in chosen):8d} '
              f'{sum(v[2] for v in chosen):8d}  ({sum(v[1] for v in chosen) / 1024:.1f} KiB gzip, '
              f'{sum(v[2] for v in chosen) / 1024:.1f} KiB brotli)')

    server = QuietServer(('127.0.0.1', 0), functools.partial(Quiet, directory=os.path.abspath(args.site)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f'http://127.0.0.1:{server.server_address[1]}/'

    # The page marks its first frame and the moment the picture it first waits at is
    # painted, on the clock that starts at navigation.
    def intro_times(throttle, accept):
        modules, firsts, intros = [], [], []
        for _ in range(args.runs):
            b = Browser()
            try:
                if throttle:
                    b.call('Network.enable')
                    b.call('Network.emulateNetworkConditions', **throttle)
                # The codings asked for, as a browser does over HTTPS (brotli and gzip; this one
                # asks for brotli from 127.0.0.1 too) or over plain HTTP elsewhere (gzip).
                b.call('Network.enable')
                b.call('Network.setExtraHTTPHeaders', headers={'Accept-Encoding': accept})
                b.open(url)
                b.wait_state('waiting', seconds=60)
                b.wait_for(lambda: b.js("performance.getEntriesByName('qv-first-wait').length"), 'the painted intro')
                firsts.append(b.js("performance.getEntriesByName('qv-first-frame')[0].startTime"))
                intros.append(b.js("performance.getEntriesByName('qv-first-wait')[0].startTime"))
                modules.append(b.js("performance.getEntriesByName('qv-module')[0].startTime"))
            finally:
                b.close()
                b.remove_profile()
        return modules, firsts, intros

    for what, throttle, accept in (('the local server, brotli', None, 'br, gzip, deflate'),
                                   ('1.6 Mbit/s with 150 ms latency, gzip', THROTTLED, 'gzip, deflate'),
                                   ('1.6 Mbit/s with 150 ms latency, brotli', THROTTLED, 'br, gzip, deflate')):
        if accept.startswith('br') and brotli is None:
            continue
        modules, firsts, intros = intro_times(throttle, accept)
        print(f'Navigation to the intro picture over {what}: median {statistics.median(intros):.0f} ms, '
              f'slowest {max(intros):.0f} ms ({args.runs} loads, empty cache; module ready at '
              f'{statistics.median(modules):.0f} ms, first frame at {statistics.median(firsts):.0f} ms)')

    b = Browser()
    try:
        b.open('about:blank')
        time.sleep(5)  # the browser's own start settles
        idle = cpu_share(b, args.seconds)
        # What any page pays for sound: Web Audio at the same rate, playing a silent tone.
        b.open(FLOOR)
        b.key('Enter')
        b.wait_for(lambda: b.js('ctx.state') == 'running', 'the silent tone')
        time.sleep(2)
        floor = cpu_share(b, args.seconds)
        # And for sound of its own: an AudioWorklet playing silence.
        b.open(url.rstrip('/') + WORKLET_FLOOR_PATH)
        b.key('Enter')
        b.wait_for(lambda: b.js('ctx.state') == 'running', 'the silent worklet')
        time.sleep(2)
        worklet = cpu_share(b, args.seconds)
        b.open(url)
        b.wait_state('waiting')
        b.key('Enter')  # the first key also starts the sound
        b.wait_state('waiting')
        time.sleep(2)
        audio = b.js('JSON.parse(JSON.stringify(qv.sound))')
        if b.js('qv.audio') != 'running':
            sys.exit(f'page.py: the sound did not start ({audio})')
        blocks = audio['blocks']
        menu = cpu_share(b, args.seconds)
        audio = b.js('JSON.parse(JSON.stringify(qv.sound))')
        if audio['blocks'] <= blocks or audio['peak'] == 0:
            sys.exit('page.py: no music reached the audio worklet while measuring')
        # The reader gliding: the history article (long enough to glide both ways), Page
        # Down and Page Up in turn, each let run most of its glide.
        for k in ['ArrowDown', 'Enter']:
            b.key(k)
            time.sleep(1.6)
        b.key('ArrowDown')
        time.sleep(0.3)
        b.key('Enter')
        time.sleep(1.6)
        turn = [True]
        def glide():
            b.key('PageDown' if turn[0] else 'PageUp')
            turn[0] = not turn[0]
            time.sleep(0.6)
        gliding = cpu_share(b, args.seconds, glide)
        if b.js('qv.screenText') == '':
            sys.exit('page.py: no article while gliding')
        size = (b.js("document.getElementById('view').width"), b.js("document.getElementById('view').height"))
        b.open('data:text/html,' + urllib.parse.quote(CANVAS_FLOOR.replace('W', str(size[0])).replace('H', str(size[1]))))
        time.sleep(2)
        canvas = cpu_share(b, args.seconds)
        print(f'CPU of the whole browser (every process), % of one core over {args.seconds:.0f} s '
              f'(the busiest threads after it):')
        print(f'  an empty page                                 {idle[0]:5.1f}  {threads(idle[1])}')
        print(f'  an empty page playing a silent 16 kHz tone    {floor[0]:5.1f}  {threads(floor[1])}')
        print(f'  an empty page, a silent 16 kHz AudioWorklet   {worklet[0]:5.1f}  {threads(worklet[1])}')
        print(f'  the main menu waiting, music at {audio["rate"]} Hz     {menu[0]:5.1f}  {threads(menu[1])}  '
              f'({audio["underruns"]} underruns)')
        print(f'  the menu above the silent worklet             {menu[0] - worklet[0]:5.1f}')
        print(f'  the reader gliding (PgDn, PgUp), with music   {gliding[0]:5.1f}  {threads(gliding[1])}')
        print(f'  gliding above the silent worklet              {gliding[0] - worklet[0]:5.1f}')
        print(f'  an empty page drawing a {size[0]}x{size[1]} canvas at each refresh  {canvas[0]:5.1f}  '
              f'{threads(canvas[1])}  (what any moving picture of that size costs here)')
        print(f'Load average while measuring: {" ".join(f"{x:.1f}" for x in os.getloadavg())}')
    finally:
        b.close()
        b.remove_profile()
    server.shutdown()


if __name__ == '__main__':
    main()
