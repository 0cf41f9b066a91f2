"""The web page in headless Chromium: its canvas against the headless host's captures of the
same keys, keys typed into the page, the music reaching the audio worklet, the run counter and
the sound set-up kept between visits.

Environment: QV_WEB_SITE (the built page folder), QV_NATIVE_ISSUE (the native build's issue
folder, with its qv-02 and setup)."""
import functools
import http.server
import os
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
    def log_message(self, *args):
        pass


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

    def audio(self):
        return self.browser.js('JSON.parse(JSON.stringify(qv.audio))')

    def levels_over(self, seconds):
        """The loudest peak the worklet reported over the next seconds."""
        b = self.browser
        first = b.js('qv.audio.blocks')
        peak = 0.0
        end = time.time() + seconds
        while time.time() < end:
            peak = max(peak, b.js('qv.audio.peak'))
            time.sleep(0.05)
        self.assertGreater(b.js('qv.audio.blocks'), first, 'the worklet reported no new levels')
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
        b.wait_for(lambda: self.audio()['state'] == 'suspended', 'an audio context waiting for a gesture')
        b.key('Enter')  # starts the sound, and still reaches the magazine
        b.wait_state('waiting')
        b.wait_for(lambda: self.audio()['state'] == 'running', 'the sound to start')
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
        b.wait_for(lambda: b.js('qv.program') == 'qv-02' and b.js('qv.audio.rate') == 44100,
                   'the magazine at 44.1 kHz')
        b.js('qv.flush()')
        # And on the next visit.
        b.open(self.url())
        b.wait_for(lambda: b.js('qv.audio.rate') == 44100, 'the magazine at 44.1 kHz after a reload')
        self.assertEqual(bytes(b.js('Array.from(qv.file("SOUND.CFG"))')), saved)


if __name__ == '__main__':
    unittest.main(verbosity=2)
