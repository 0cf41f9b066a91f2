"""A small DevTools-protocol client for the page's tests: headless Chromium with a
profile of its own, a page to navigate, JavaScript to evaluate, keys to press and the
canvas's own pixels to read."""
import base64
import io
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

import websocket
from PIL import Image


class Browser:
    def __init__(self, profile=None):
        self.profile = profile or tempfile.mkdtemp(prefix='qv-chromium-')
        flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--remote-debugging-port=0',
                 '--user-data-dir=' + self.profile]
        if os.geteuid() == 0:
            flags.append('--no-sandbox')
        self.proc = subprocess.Popen(['chromium'] + flags + ['about:blank'], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        for _ in range(200):
            if os.path.exists(port_file) and Path(port_file).read_text().count('\n') >= 1:
                break
            time.sleep(0.05)
        port = int(Path(port_file).read_text().split('\n')[0])
        targets = None
        for _ in range(100):
            try:
                targets = json.load(urllib.request.urlopen(f'http://127.0.0.1:{port}/json'))
                if any(t.get('type') == 'page' for t in targets):
                    break
            except OSError:
                pass
            time.sleep(0.05)
        page = [t for t in targets if t.get('type') == 'page'][0]
        self.ws = websocket.create_connection(page['webSocketDebuggerUrl'], timeout=60)
        self.next_id = 0

    def close(self):
        try:
            self.ws.close()
        finally:
            self.proc.terminate()
            self.proc.wait()

    def remove_profile(self):
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            m = json.loads(self.ws.recv())
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise RuntimeError(f'{method}: {m["error"]}')
                return m.get('result', {})

    def js(self, expression):
        r = self.call('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=True)
        if 'exceptionDetails' in r:
            raise RuntimeError(f'{expression}: {r["exceptionDetails"]}')
        return r.get('result', {}).get('value')

    def open(self, url):
        self.call('Page.navigate', url=url)
        self.wait_for(lambda: self.js('document.readyState') == 'complete', 'the page to load')

    def state(self):
        return self.js('window.qv ? window.qv.state + " " + window.qv.status : "none"')

    def wait_for(self, test, what, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            try:
                if test():
                    return
            except (RuntimeError, TypeError):
                pass
            time.sleep(0.05)
        raise AssertionError(f'waited {seconds} s for {what}; the page is {self.state()}')

    def wait_state(self, *states, seconds=30):
        """Waits until window.qv.state is one of states."""
        self.wait_for(lambda: self.js('window.qv && window.qv.state') in states, ' or '.join(states), seconds)

    # Key names as the page sees them: KeyboardEvent.key, with the Windows key codes that
    # Chromium wants for the named ones.
    CODES = {'Enter': 13, 'Escape': 27, 'ArrowUp': 38, 'ArrowDown': 40, 'ArrowLeft': 37, 'ArrowRight': 39,
             'PageUp': 33, 'PageDown': 34, 'Home': 36, 'End': 35, 'Tab': 9, 'Backspace': 8, 'F1': 112,
             'F11': 122}

    def key(self, key, ctrl=False, alt=False):
        params = {'key': key, 'modifiers': (2 if ctrl else 0) | (1 if alt else 0)}
        if key in self.CODES:
            params['windowsVirtualKeyCode'] = self.CODES[key]
            params['code'] = key
            if key == 'Enter':
                params['text'] = '\r'
        else:
            params['text'] = key
            params['windowsVirtualKeyCode'] = ord(key.upper())
        self.call('Input.dispatchKeyEvent', type='keyDown', **params)
        self.call('Input.dispatchKeyEvent', type='keyUp', **{k: v for k, v in params.items() if k != 'text'})

    def keys(self, *names, pause=0.15):
        for n in names:
            self.key(n)
            time.sleep(pause)

    def emulate(self, width, height, ratio=1, phone=False):
        """The window as a screen of width x height CSS pixels at the device pixel ratio; a
        phone's has touch and the mobile layout."""
        self.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=ratio,
                  mobile=phone)
        self.call('Emulation.setTouchEmulationEnabled', enabled=phone, maxTouchPoints=5 if phone else 1)

    def rect(self, selector):
        return self.js(f"(function(){{var r=document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                       "return [r.left,r.top,r.width,r.height]})()")

    def shot(self):
        """What the screen shows of the #screen canvas, in device pixels."""
        x, y, w, h = self.rect('#screen')
        data = self.call('Page.captureScreenshot', format='png',
                         clip={'x': x, 'y': y, 'width': w, 'height': h, 'scale': 1})['data']
        return Image.open(io.BytesIO(base64.b64decode(data))).convert('RGB')

    def tap(self, x, y):
        self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
        time.sleep(0.05)
        self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def tap_label(self, label):
        """A tap on the middle of the element whose aria-label is label."""
        x, y, w, h = self.rect(f'[aria-label="{label}"]')
        self.tap(x + w / 2, y + h / 2)

    def swipe(self, up=True):
        """A quick swipe over the picture, most of its height."""
        x, y, w, h = self.rect('#screen')
        y0, y1 = (y + h * 0.8, y + h * 0.2) if up else (y + h * 0.2, y + h * 0.8)
        self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x + w / 2, 'y': y0}])
        for k in range(1, 11):
            time.sleep(0.016)
            self.call('Input.dispatchTouchEvent', type='touchMove',
                      touchPoints=[{'x': x + w / 2, 'y': y0 + (y1 - y0) * k / 10}])
        self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def canvas(self):
        data = self.js("document.getElementById('screen').toDataURL('image/png')")
        return Image.open(io.BytesIO(base64.b64decode(data.split(',', 1)[1]))).convert('RGB')
