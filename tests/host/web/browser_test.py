"""The web page in headless Chromium: its canvas against the headless host's captures of the
same keys, keys typed into the page, the music reaching the audio worklet, the run counter and
the sound set-up kept between visits.

Environment: QV_WEB_SITE (the built page folder), QV_NATIVE_ISSUE (the native build's issue
folder, with its qv-02 and setup)."""
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
from array import array

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

SITE = os.environ.get('QV_WEB_SITE', 'build/web/site')
ISSUE = os.environ.get('QV_NATIVE_ISSUE', 'build/default/issue')
# The sound set-up the page starts with: a Sound Blaster at 220h, IRQ 7, DMA 1, 16 kHz.
DEFAULT_SOUND_CFG = bytes([1, 0, 0x20, 2, 7, 1, 0x80, 0x3E])
# The set-up program's keys for a Sound Blaster 16 at the offered port, IRQ and DMA, mixing at
# 44.1 kHz, saved.
SETUP_SB16_44K = 'Enter Down Down Down Enter Enter Enter Enter Down Down Down Down Down Enter Enter'


class Quiet(http.server.SimpleHTTPRequestHandler):
    # Files answered 404 as if not there, and files held back for a while (path -> seconds).
    # A plain static server: ranges are not answered (the whole file comes) unless `ranges`;
    # `gates` hold a file's whole answer (not a range of it) until their event is set.
    missing = set()
    held = {}
    ranges = False
    gates = {}

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split('?', 1)[0].lstrip('/')
        m = re.fullmatch(r'bytes=(\d+)-(\d+)', self.headers.get('Range') or '')
        if self.ranges and m and os.path.isfile(os.path.join(self.directory, path)):
            with open(os.path.join(self.directory, path), 'rb') as f:
                data = f.read()
            a, b = int(m.group(1)), min(int(m.group(2)), len(data) - 1)
            self.send_response(206)
            self.send_header('Content-Range', f'bytes {a}-{b}/{len(data)}')
            self.send_header('Content-Length', str(b - a + 1))
            self.end_headers()
            self.wfile.write(data[a:b + 1])
            return
        if path in self.gates:
            self.gates[path].wait(60)
        if self.answered():
            return super().do_GET()

    def do_HEAD(self):
        if self.answered():
            return super().do_HEAD()

    def answered(self):
        """False when the file is to be missing (answered 404 here)."""
        path = self.path.split('?', 1)[0].lstrip('/')
        if path in self.missing:
            self.send_error(404, 'Not Found')
            return False
        if path in self.held:
            time.sleep(self.held[path])
        return True


class HeadlessRun:
    """The native programs on the headless host in a copy of the issue of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='qv-web-ref-')
        for name in os.listdir(ISSUE):
            if name.lower().startswith('qv-02.'):
                shutil.copy(os.path.join(ISSUE, name), self.dir)
        with open(os.path.join(self.dir, 'SOUND.CFG'), 'wb') as f:
            f.write(DEFAULT_SOUND_CFG)

    def run(self, program, keys, audio=None, settings=None):
        """Runs program with the key script (its sound into the WAV file audio, if given;
        with the environment's settings, if given); returns its shots as pictures by name."""
        caps = tempfile.mkdtemp(dir=self.dir, prefix='cap-')
        env = dict(os.environ, QV_HOST='headless', QV_KEYS=keys, QV_CAPTURE_DIR=caps,
                   XDG_CONFIG_HOME=self.dir, XDG_DATA_HOME=self.dir)
        if audio:
            env['QV_AUDIO'] = 'wav:' + audio
        env.update(settings or {})
        subprocess.run([os.path.abspath(os.path.join(ISSUE, program))], cwd=self.dir, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.texts = {}
        for n in os.listdir(caps):
            if n.endswith('.txt'):
                with open(os.path.join(caps, n), encoding='utf-8') as f:
                    self.texts[n[:-4]] = f.read()
        return {n[:-4]: Image.open(os.path.join(caps, n)).convert('RGB') for n in os.listdir(caps) if n.endswith('.png')}

    def file(self, name):
        with open(os.path.join(self.dir, name), 'rb') as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        handler = functools.partial(Quiet, directory=os.path.abspath(SITE))
        cls.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = f'http://127.0.0.1:{cls.server.server_address[1]}/'

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()

    def setUp(self):
        Quiet.missing, Quiet.held, Quiet.ranges, Quiet.gates = set(), {}, False, {}
        self.browser = Browser()
        self.ref = HeadlessRun()

    def tearDown(self):
        self.browser.close()
        self.browser.remove_profile()
        self.ref.remove()

    def url(self, query=''):
        return self.base + ('?' + query if query else '')

    def assertSamePicture(self, page, reference, what, cursor=None):
        """Pixel for pixel; cursor=(row, col) leaves out the blinking cursor's cell of a final
        screen, whose blink phase stops wherever the program ended."""
        self.assertEqual(page.size, reference.size, what)
        if cursor:
            cell = (cursor[1] * 9, cursor[0] * 16, cursor[1] * 9 + 9, cursor[0] * 16 + 16)
            page, reference = page.copy(), reference.copy()
            page.paste((0, 0, 0), cell)
            reference.paste((0, 0, 0), cell)
        box = ImageChops.difference(page, reference).getbbox()
        self.assertIsNone(box, f'{what}: the canvas differs from the headless capture within {box}')

    def assertLooksLike(self, shown, reference, what):
        """What the screen shows, area-averaged back to the frame's size, against the frame:
        RMSE over 0..1 at most 0.065 (the marquee row and the memory figure left out)."""
        back = shown.resize(reference.size, Image.BOX)
        diff = ImageChops.difference(back, reference).convert('L')
        if reference.size == (720, 400):
            diff.paste(0, (0, 22 * 16, 720, 23 * 16))
            diff.paste(0, (0, 14 * 16, 40 * 9, 18 * 16))
        hist = diff.histogram()
        rmse = (sum(n * v * v for v, n in enumerate(hist)) / sum(hist)) ** 0.5 / 255
        self.assertLessEqual(rmse, 0.065, f'{what}: the screen shows the frame at RMSE {rmse:.4f} ({shown.size})')

    def audio(self):
        return self.browser.js('JSON.parse(JSON.stringify(qv.sound))')

    def levels_over(self, seconds):
        """The loudest peak the worklet reported over the next seconds."""
        b = self.browser
        first = b.js('qv.sound.blocks')
        peak = 0.0
        end = time.time() + seconds
        while time.time() < end:
            peak = max(peak, b.js('qv.sound.peak'))
            time.sleep(0.05)
        self.assertGreater(b.js('qv.sound.blocks'), first, 'the worklet reported no new levels')
        return peak

    def test_intro_and_main_menu_equal_the_headless_shots(self):
        ref = self.ref.run('qv-02', 'shot:intro Enter wait:1500 shot:menu Esc')
        b = self.browser
        b.open(self.url('keys=shot:intro'))
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['intro'], 'the intro')
        # A second visit in a new profile, so that the run counter is 1 again.
        other = Browser()
        try:
            other.open(self.url('keys=Enter%20wait:1500'))
            other.wait_state('waiting')
            self.assertSamePicture(other.canvas(), ref['menu'], 'the main menu')
        finally:
            other.close()
            other.remove_profile()

    def test_the_address_gives_the_settings_of_the_environment(self):
        cases = [
            ('a small heap, no sound card and a fixed clock, at the main menu',
             'heap=300000&cards=none&rtc=1997-12-31T23:59:59',
             {'QV_HEAP_BYTES': '300000', 'QV_SOUND_CARDS': 'none', 'QV_RTC': '1997-12-31T23:59:59'},
             'Enter wait:1500', 'waiting'),
            ('a 286, which the magazine turns away', 'cpu=286', {'QV_CPU': '286'}, '', 'ended'),
        ]
        plain = self.ref.run('qv-02', 'Enter wait:1500 shot:it Esc')['it']
        for what, query, settings, keys, state in cases:
            with self.subTest(what):
                # A first run, as in the page's new profile (the run counter shows on the menu).
                first = HeadlessRun()
                try:
                    ref = first.run('qv-02', keys + ' shot:it Esc', settings=settings)['it']
                finally:
                    first.remove()
                self.assertIsNotNone(ImageChops.difference(plain, ref).getbbox(), 'the settings change nothing')
                b = Browser()
                try:
                    b.open(self.url(query + ('&keys=' + keys.replace(' ', '%20') if keys else '')))
                    b.wait_state(state)
                    if state == 'ended':
                        self.assertEqual(b.js('qv.status'), 0)
                    self.assertSamePicture(b.canvas(), ref, what, cursor=(1, 0) if state == 'ended' else None)
                finally:
                    b.close()
                    b.remove_profile()

    def test_typed_keys_drive_the_menus_and_the_reader_and_escape_ends_with_0(self):
        ref = self.ref.run('qv-02', 'Enter wait:1500 shot:menu Enter wait:1500 shot:reader '
                           'End wait:1000 shot:bottom Esc wait:1500 shot:back Esc shot:end')
        b = self.browser
        b.open(self.url())
        b.wait_state('waiting')
        b.key('Enter')
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['menu'], 'the main menu after Enter')
        b.key('Enter')
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['reader'], 'the first article')
        # End jumps to the bottom (a glide's length would depend on the frame it starts in).
        b.key('End')
        time.sleep(0.3)
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['bottom'], 'the end of the article')
        b.key('Escape')
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['back'], 'the main menu again')
        b.key('Escape')
        b.wait_state('ended')
        self.assertEqual(b.js('qv.status'), 0)
        self.assertSamePicture(b.canvas(), ref['end'], 'the closing lines', cursor=(2, 0))

    def test_keys_the_page_would_use_go_to_the_program_and_f11_goes_full_screen(self):
        ref = self.ref.run('qv-02', 'Enter wait:1500 Tab Backspace F1 PgDn wait:500 shot:moved')
        b = self.browser
        b.open(self.url('keys=Enter%20wait:1500'))
        b.wait_state('waiting')
        # What the browser would do with each key (scroll, go back, move the focus, help) is
        # not done: the page takes the key.
        b.js("window.taken = []; window.addEventListener('keydown', function (e) { taken.push([e.key, e.defaultPrevented]); })")
        for k in ['Tab', 'Backspace', 'F1', 'PageDown']:
            b.key(k)
            time.sleep(0.1)
        time.sleep(0.5)
        b.wait_state('waiting')
        self.assertEqual(b.js('taken'), [['Tab', True], ['Backspace', True], ['F1', True], ['PageDown', True]])
        self.assertSamePicture(b.canvas(), ref['moved'], 'the main menu after Tab, Backspace, F1 and Page Down')
        self.assertEqual(b.js('document.scrollingElement.scrollTop'), 0)
        # F11 and Alt+Enter are the page's: full screen and back, the program sees neither.
        b.key('F11')
        b.wait_for(lambda: b.js('!!document.fullscreenElement'), 'full screen')
        b.key('Enter', alt=True)
        b.wait_for(lambda: b.js('!document.fullscreenElement'), 'the page back from full screen')
        time.sleep(0.3)
        self.assertSamePicture(b.canvas(), ref['moved'], 'the main menu after F11 and Alt+Enter')

    def test_music_reaches_the_worklet_as_on_the_headless_host_and_stops_after_choosing_silence(self):
        # The kit's output on the headless host: the same stream, frame for frame from the
        # kit's start, as the page's worklet plays (16-bit stereo at 16 kHz).
        path = os.path.join(self.ref.dir, 'music.wav')
        self.ref.run('qv-02', 'Enter wait:20000 Esc', audio=path)
        with wave.open(path) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()), (16000, 2, 2))
            samples = array('h', w.readframes(w.getnframes()))
        b = self.browser
        b.open(self.url())
        b.wait_state('waiting')
        # No click or key yet: the browser holds the sound back.
        b.wait_for(lambda: b.js('qv.audio') == 'suspended' and b.js('qv.sound.rate') > 0,
                   'an audio context waiting for a gesture')
        self.assertIn('Sound starts on the first key or tap', b.js('document.body.innerText'))
        b.key('Enter')  # starts the sound, and still reaches the magazine
        b.wait_state('waiting')
        b.wait_for(lambda: b.js('qv.audio') == 'running', 'the sound to start')
        self.assertEqual(self.audio()['rate'], 16000)
        time.sleep(2.5)
        blocks = [x for x in self.audio()['levels'] if x['to'] - x['from'] >= 1000]
        self.assertGreaterEqual(len(blocks), 4, 'the worklet played too little of the music')
        loudest = 0
        for x in blocks:
            part = samples[2 * x['from']:2 * x['to']]
            self.assertEqual(len(part), 2 * (x['to'] - x['from']), 'the page played past the headless recording')
            rms = (sum(v * v for v in part) / len(part)) ** 0.5 / 32768
            peak = max(abs(v) for v in part) / 32768
            where = f'frames {x["from"]}-{x["to"]}'
            self.assertAlmostEqual(x['rms'], rms, delta=1e-4, msg=f'the level at {where}')
            self.assertAlmostEqual(x['peak'], peak, delta=1e-4, msg=f'the peak at {where}')
            loudest = max(loudest, rms)
        self.assertGreater(loudest, 0.01, 'the music is silent')
        # Sound options, Silence.
        for k in ['ArrowUp', 'Enter', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter']:
            b.key(k)
            time.sleep(0.2)
        b.wait_state('waiting')
        time.sleep(0.5)
        self.assertEqual(self.levels_over(1), 0, 'sound after choosing Silence')

    def test_a_reload_counts_one_more_run(self):
        first = self.ref.run('qv-02', 'Enter wait:1500 shot:menu Esc')['menu']
        second = self.ref.run('qv-02', 'Enter wait:1500 shot:menu Esc')['menu']
        b = self.browser
        b.open(self.url('keys=Enter%20wait:1500'))
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), first, 'the first visit')
        b.js('qv.flush()')
        b.open(self.url('keys=Enter%20wait:1500'))
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), second, 'the second visit')
        self.assertEqual(bytes(b.js('Array.from(qv.file("qv-02.cfg"))')), self.ref.file('qv-02.cfg'))

    def test_the_setup_page_saves_what_the_magazine_reads_next(self):
        ref = self.ref.run('setup', SETUP_SB16_44K + ' shot:saved')
        b = self.browser
        b.open(self.url('program=setup&keys=' + SETUP_SB16_44K.replace(' ', '%20')))
        b.wait_state('ended')
        self.assertEqual(b.js('qv.status'), 0)
        self.assertSamePicture(b.canvas(), ref['saved'], 'the set-up program\'s last screen', cursor=(1, 0))
        saved = self.ref.file('SOUND.CFG')
        self.assertNotEqual(saved, DEFAULT_SOUND_CFG)
        self.assertEqual(bytes(b.js('Array.from(qv.file("SOUND.CFG"))')), saved)
        # Back to the magazine on the same page: it mixes at the new rate.
        b.js("document.getElementById('again').click()")
        b.wait_for(lambda: b.js('qv.program') == 'qv-02' and b.js('qv.sound.rate') == 44100,
                   'the magazine at 44.1 kHz')
        b.js('qv.flush()')
        # And on the next visit.
        b.open(self.url())
        b.wait_for(lambda: b.js('qv.sound.rate') == 44100, 'the magazine at 44.1 kHz after a reload')
        self.assertEqual(bytes(b.js('Array.from(qv.file("SOUND.CFG"))')), saved)

    def test_the_screen_shows_the_headless_frame_at_every_size_and_ratio(self):
        ref = self.ref.run('qv-02', 'Enter wait:1500 shot:menu Esc')['menu']
        b = self.browser
        cases = [(1366, 768, 1, False), (1280, 720, 1, False), (1366, 768, 1.25, False), (1366, 768, 1.5, False),
                 (1280, 720, 2, False), (1366, 768, 2.75, False), (1024, 768, 3, False), (390, 844, 3, True)]
        b.emulate(*cases[0])
        b.open(self.url('keys=Enter%20wait:1500'))
        b.wait_state('waiting')
        # Headless, the picture is drawn in 2D (its WebGL would run in software).
        self.assertEqual(b.js('qv.drawing'), '2d')
        # The same page through every size (a resize, and a phone turned round at the end).
        for w, h, ratio, phone in cases + [(844, 390, 3, True)]:
            with self.subTest(f'{w}x{h} at {ratio}'):
                b.emulate(w, h, ratio, phone)
                time.sleep(0.4)
                self.assertLooksLike(b.shot(), ref, f'{w}x{h} at {ratio}')
                self.assertSamePicture(b.canvas(), ref, 'the canvas\'s own pixels')
                # Inside its area: not under the bar or the keys.
                px, py, pw, ph = b.rect('#picture')
                sx, sy, sw, sh = b.rect('#stage')
                self.assertTrue(px >= sx - 0.01 and py >= sy - 0.01 and px + pw <= sx + sw + 0.01 and
                                py + ph <= sy + sh + 0.01, f'the picture {(px, py, pw, ph)} leaves {(sx, sy, sw, sh)}')
        # The WebGL drawing of a graphics processor (the software renderer let pass for it).
        gl = Browser()
        try:
            gl.call('Page.enable')
            gl.call('Page.addScriptToEvaluateOnNewDocument', source=(
                'WebGLRenderingContext.prototype.getExtension = (function (f) { return function (n) {'
                ' return n === "WEBGL_debug_renderer_info" ? null : f.call(this, n); }; })'
                '(WebGLRenderingContext.prototype.getExtension);'))
            gl.emulate(1366, 768)
            gl.open(self.url('keys=Enter%20wait:1500'))
            gl.wait_state('waiting')
            self.assertEqual(gl.js('qv.drawing'), 'webgl')
            for w, h, ratio, phone in [(1366, 768, 1, False), (1280, 720, 2, False), (390, 844, 3, True)]:
                with self.subTest(f'WebGL at {w}x{h} at {ratio}'):
                    gl.emulate(w, h, ratio, phone)
                    time.sleep(0.4)
                    self.assertLooksLike(gl.shot(), ref, f'WebGL at {w}x{h} at {ratio}')
        finally:
            gl.close()
            gl.remove_profile()

    def test_the_screen_text_is_the_headless_text_and_in_the_page(self):
        keys = 'Enter wait:1500 text:menu Down Enter wait:1500 Enter wait:1500 text:article'
        self.ref.run('qv-02', keys + ' Esc Esc Esc')
        want = self.ref.texts
        b = self.browser
        b.open(self.url('keys=Enter%20wait:1500'))
        b.wait_state('waiting')
        self.assertEqual(b.js('qv.screenText'), want['menu'])
        for k in ['ArrowDown', 'Enter']:
            b.key(k)
            time.sleep(1.6)
            b.wait_state('waiting')
        b.key('Enter')
        time.sleep(1.6)
        b.wait_state('waiting')
        self.assertEqual(b.js('qv.screenText'), want['article'])
        # Mirrored as text (a live region) for screen readers and copying.
        self.assertEqual(b.js("document.getElementById('rows').textContent"), want['article'])
        self.assertEqual(b.js("document.getElementById('rows').getAttribute('aria-live')"), 'polite')

    def test_a_link_opens_its_section_and_an_unknown_one_the_main_menu(self):
        cases = [('history', 'Enter wait:1500 Down Enter wait:1500 Down Enter wait:1500', ''),
                 ('no-such-section', 'Enter wait:1500', 'No section is called "no-such-section"')]
        for name, keys, says in cases:
            with self.subTest(name):
                ref = HeadlessRun()
                try:
                    want = ref.run('qv-02', keys + ' shot:it')['it']
                finally:
                    ref.remove()
                b = Browser()
                try:
                    b.open(self.url() + '#section=' + name)
                    b.wait_state('waiting')
                    time.sleep(0.3)
                    self.assertSamePicture(b.canvas(), want, f'#section={name}')
                    if says:
                        self.assertIn(says, b.js('document.body.innerText'))
                    self.assertGreater(b.js('qv.sound.rate'), 0, 'no music')
                finally:
                    b.close()
                    b.remove_profile()

    def test_a_phone_reaches_an_article_scrolls_and_answers_the_quiz_by_touch(self):
        ref = self.ref.run('qv-02', 'Enter wait:1500 shot:menu Enter wait:1500 shot:article Esc wait:1500 '
                                    + 'Down ' * 6 + 'Enter wait:1500 "walrus" Enter wait:2500 shot:picture Esc')
        b = self.browser
        b.emulate(390, 844, 3, True)
        b.open(self.url())
        b.wait_state('waiting')
        # The keys stand beside the picture, not over it.
        pic = b.rect('#screen')
        for label in ['Up', 'Down', 'Enter', 'Escape', 'Page Up', 'Page Down', 'Home', 'End', 'Keyboard']:
            x, y, w, h = b.rect(f'[aria-label="{label}"]')
            self.assertTrue(w > 0 and (y >= pic[1] + pic[3] or x >= pic[0] + pic[2]), f'{label} over the picture')
        # The first tap starts the sound (the browser's rule: not before a gesture), and the
        # key still reaches the magazine; nothing moves under the finger meanwhile.
        self.assertEqual(b.js('qv.audio'), 'suspended')
        b.tap_label('Enter')
        time.sleep(1.6)
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['menu'], 'the main menu after a tap on Enter')
        b.wait_for(lambda: b.js('qv.audio') == 'running', 'the sound to start')
        x, y, w, h = pic
        b.tap(x + w / 2, y + h / 2)  # a tap on the picture is Enter
        time.sleep(1.6)
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['article'], 'the first article')
        top = b.js('qv.screenText')
        b.swipe(up=True)
        time.sleep(1.5)
        self.assertNotEqual(b.js('qv.screenText'), top, 'a swipe up did not scroll the article')
        b.tap_label('Escape')
        time.sleep(1.6)
        for _ in range(6):
            b.tap_label('Down')
            time.sleep(0.15)
        b.tap_label('Enter')
        time.sleep(1.6)
        b.tap_label('Keyboard')
        self.assertEqual(b.js('document.activeElement.id'), 'typing', 'the phone keyboard\'s field has no focus')
        b.call('Input.insertText', text='walrus')
        b.tap_label('Enter')
        b.wait_for(lambda: b.js("document.getElementById('screen').width") == 320, 'the hidden picture')
        time.sleep(2.6)
        self.assertSamePicture(b.canvas(), ref['picture'], 'the hidden picture')

    def test_a_failure_says_what_failed(self):
        cases = [('a missing data file', {'issue/qv-02.004'}, None, 'issue/qv-02.004 did not arrive (HTTP 404'),
                 ('a missing module', {'qvweb.wasm'}, None, 'qvweb.wasm did not arrive (HTTP 404'),
                 ('a missing script', {'qvweb.js'}, None, 'qvweb.js did not arrive (HTTP 404'),
                 ('a missing list of files', {'issue/files.json'}, None, 'issue/files.json did not arrive (HTTP 404'),
                 ('no WebAssembly', set(), 'delete window.WebAssembly', 'needs WebAssembly')]
        for what, missing, init, says in cases:
            with self.subTest(what):
                Quiet.missing = missing
                b = Browser()
                try:
                    if init:
                        b.call('Page.enable')
                        b.call('Page.addScriptToEvaluateOnNewDocument', source=init)
                    b.open(self.url())
                    b.wait_state('failed')
                    self.assertIn(says, b.js('qv.error'))
                    self.assertIn(says, b.js('document.body.innerText'))
                    # Nothing acts on a module that is not there.
                    self.assertTrue(b.js("document.getElementById('magazine').disabled"))
                    b.js("document.getElementById('magazine').click()")
                    self.assertEqual(b.js('qv.state'), 'failed')
                finally:
                    b.close()
                    b.remove_profile()

    def test_mute_and_volume_are_kept(self):
        b = self.browser
        b.open(self.url())
        b.wait_state('waiting')
        self.assertEqual(b.js("document.querySelector('[aria-label=\"Mute\"]').getAttribute('aria-pressed')"), 'false')
        b.js("document.querySelector('[aria-label=\"Mute\"]').click()")
        b.js("var v = document.querySelector('[aria-label=\"Volume\"]'); v.value = 30; v.dispatchEvent(new Event('input'))")
        self.assertEqual(b.js("document.querySelector('[aria-label=\"Mute\"]').getAttribute('aria-pressed')"), 'false',
                         'moving the volume up unmutes')
        b.js("document.querySelector('[aria-label=\"Mute\"]').click()")
        b.open(self.url())
        b.wait_state('waiting')
        self.assertEqual(b.js("document.querySelector('[aria-label=\"Mute\"]').getAttribute('aria-pressed')"), 'true')
        self.assertEqual(b.js("document.querySelector('[aria-label=\"Volume\"]').value"), '30')

    def test_a_progress_line_while_the_files_arrive(self):
        Quiet.held = {'qvweb.wasm': 1.5}
        b = self.browser
        b.open(self.url())
        b.wait_for(lambda: 'Loading the magazine' in b.js('document.body.innerText') and
                   'qvweb.wasm' in b.js('document.body.innerText'), 'the progress line naming the module')
        b.wait_state('waiting')
        self.assertTrue(b.js("document.getElementById('notice').hidden"), 'the progress line stays over the picture')

    def test_a_file_the_intro_needs_in_part_is_read_only_where_it_has_come(self):
        # The song file with the intro picture: the list says the intro needs only the picture
        # (its last bytes), which comes first as a range; the whole file is held back. The
        # intro is shown from the part; choosing the song (the rest of the file) waits for
        # the rest, and then plays as on the headless host.
        ref = self.ref.run('qv-02', 'shot:intro Enter wait:1500 Up Enter wait:1500 Enter wait:1500 shot:song Esc')
        with open(os.path.join(SITE, 'issue', 'files.json')) as f:
            listed = json.load(f)
        parts = next(f['first'] for f in listed['files'] if f['name'] == 'qv-02.003')
        self.assertIsInstance(parts, list, 'the list does not say which part of qv-02.003 the intro needs')
        Quiet.ranges = True
        gate = Quiet.gates['issue/qv-02.003'] = threading.Event()
        b = self.browser
        try:
            b.open(self.url('keys=shot:intro'))
            b.wait_state('waiting')
            self.assertSamePicture(b.canvas(), ref['intro'], 'the intro from the picture alone')
            for k in ['Enter', 'ArrowUp', 'Enter', 'Enter']:
                b.key(k)
                time.sleep(1.6)
            b.wait_for(lambda: 'Loading qv-02.003' in b.js('document.body.innerText'), 'the page naming the rest it waits for')
            gate.set()
            b.wait_for(lambda: 'Loading qv-02.003' not in b.js('document.body.innerText'), 'the rest of qv-02.003')
            time.sleep(1.6)
            b.wait_state('waiting')
            self.assertSamePicture(b.canvas(), ref['song'], 'the main menu after choosing the song')
            with open(os.path.join(SITE, 'issue', 'qv-02.003'), 'rb') as f:
                self.assertEqual(bytes(b.js('Array.from(qv.file("qv-02.003"))')), f.read())
        finally:
            gate.set()

    def test_a_file_that_comes_late_is_waited_for(self):
        # The song file with the intro picture comes two seconds after the others: the
        # magazine waits for it where it opens it, and shows the same intro.
        ref = self.ref.run('qv-02', 'shot:intro Enter wait:1500 shot:menu Esc')
        Quiet.held = {'issue/qv-02.003': 2.0}
        b = self.browser
        b.open(self.url('keys=shot:intro'))
        # Meanwhile the page says what it waits for (the progress line, then once the title
        # screen is up the line under the picture).
        b.wait_for(lambda: 'qv-02.003' in b.js('document.body.innerText'), 'the page naming the file it waits for')
        b.wait_state('waiting')
        self.assertNotIn('qv-02.003', b.js('document.body.innerText'))
        self.assertSamePicture(b.canvas(), ref['intro'], 'the intro')
        b.key('Enter')
        time.sleep(1.6)
        b.wait_state('waiting')
        self.assertSamePicture(b.canvas(), ref['menu'], 'the main menu')


if __name__ == '__main__':
    unittest.main(verbosity=2)
