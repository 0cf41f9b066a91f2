#!/usr/bin/env python3
"""serve-web.py DIR [--port N] [--bind ADDR]: serves the web page's folder on this machine,
compressed for a browser that asks: a file's precompressed copy beside it (NAME.br, NAME.gz)
when there is one, else brotli (with Python's brotli module) or gzip made on the fly and kept
in memory while the file stays the same. Every answer says Vary: Accept-Encoding and
Cache-Control: no-cache (the browser checks with Last-Modified, answered 304 when unchanged),
and .wasm goes as application/wasm so that the browser compiles it while it arrives. A request
for one range of bytes (Range: bytes=FROM-TO) is answered with those bytes as they are (206),
which the page asks for the part of a file its first picture needs."""
import argparse
import email.utils
import gzip
import http.server
import os
import sys
import threading
import urllib.parse

try:
    import brotli
except ImportError:  # gzip only
    brotli = None

TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.mjs': 'text/javascript',
         '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.html': 'text/html',
         '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon'}
# Already compressed: sent as they are.
STORED = {'.png', '.jpg', '.jpeg', '.gif', '.webp', '.br', '.gz', '.zip'}
_cache, _lock = {}, threading.Lock()


def encodings(header):
    """The codings a browser accepts (q > 0)."""
    out = set()
    for part in (header or '').split(','):
        name, _, params = part.strip().partition(';')
        q = 1.0
        for p in params.split(';'):
            k, _, v = p.strip().partition('=')
            if k == 'q':
                try:
                    q = float(v)
                except ValueError:
                    q = 0
        if name and q > 0:
            out.add(name.strip().lower())
    return out


def byte_range(header, size):
    """(first, last) of a request for one range of bytes (last inclusive, within size); None
    for no range or one this server answers whole (several ranges, not bytes); 'bad' for one
    that lies past the end."""
    unit, _, spec = (header or '').partition('=')
    if unit.strip().lower() != 'bytes' or ',' in spec:
        return None
    first, dash, last = spec.strip().partition('-')
    if not dash:
        return None
    try:
        if first == '':  # the last N bytes
            n = int(last)
            if n <= 0:
                return 'bad'
            return max(0, size - n), size - 1
        a = int(first)
        b = int(last) if last else size - 1
    except ValueError:
        return None
    if a >= size:
        return 'bad'
    if b < a:
        return None
    return a, min(b, size - 1)


def compressed(path, mtime, coding):
    key = (path, coding)
    with _lock:
        hit = _cache.get(key)
        if hit and hit[0] == mtime:
            return hit[1]
    with open(path, 'rb') as f:
        data = f.read()
    body = brotli.compress(data, quality=11) if coding == 'br' else gzip.compress(data, 9)
    with _lock:
        _cache[key] = (mtime, body)
    return body


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        path = self.translate_path(urllib.parse.urlsplit(self.path).path)
        if os.path.isdir(path):
            if not self.path.split('?', 1)[0].endswith('/'):
                self.send_response(301)
                self.send_header('Location', self.path.split('?', 1)[0] + '/')
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
            path = os.path.join(path, 'index.html')
        try:
            st = os.stat(path)
        except OSError:
            st = None
        if st is None or not os.path.isfile(path):
            return self.send_error(404, 'Not Found')
        ext = os.path.splitext(path)[1].lower()
        ctype = TYPES.get(ext) or self.guess_type(path)
        last = email.utils.formatdate(st.st_mtime, usegmt=True)
        since = self.headers.get('If-Modified-Since')
        if since:
            try:
                if int(st.st_mtime) <= email.utils.parsedate_to_datetime(since).timestamp():
                    self.send_response(304)
                    self.send_header('Last-Modified', last)
                    self.send_header('Vary', 'Accept-Encoding')
                    self.send_header('Cache-Control', 'no-cache')
                    self.end_headers()
                    return
            except (TypeError, ValueError):
                pass
        # One range of the file as it is (a range of a compressed answer would be of its
        # compressed bytes); If-Range with another date asks for the whole file.
        wanted = byte_range(self.headers.get('Range'), st.st_size)
        if_range = self.headers.get('If-Range')
        if wanted is not None and if_range and if_range.strip() != last:
            wanted = None
        if wanted == 'bad':
            self.send_response(416)
            self.send_header('Content-Range', f'bytes */{st.st_size}')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if wanted is not None:
            a, b = wanted
            with open(path, 'rb') as f:
                f.seek(a)
                body = f.read(b - a + 1)
            self.send_response(206)
            self.send_header('Content-Type', ctype)
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Content-Range', f'bytes {a}-{a + len(body) - 1}/{st.st_size}')
            self.send_header('Last-Modified', last)
            self.send_header('Vary', 'Accept-Encoding')
            self.send_header('Cache-Control', 'no-cache')
            self.end_headers()
            self.send_body(body, with_body)
            return
        accepted = encodings(self.headers.get('Accept-Encoding'))
        coding, body = None, None
        if ext not in STORED:
            for c, suffix in (('br', '.br'), ('gzip', '.gz')):
                if c in accepted and os.path.isfile(path + suffix):
                    coding = c
                    with open(path + suffix, 'rb') as f:
                        body = f.read()
                    break
            if coding is None and st.st_size > 256:
                if 'br' in accepted and brotli is not None:
                    coding = 'br'
                elif 'gzip' in accepted:
                    coding = 'gzip'
                if coding:
                    body = compressed(path, st.st_mtime, coding)
        if body is None:
            with open(path, 'rb') as f:
                body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Last-Modified', last)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Accept-Ranges', 'bytes')
        if coding:
            self.send_header('Content-Encoding', coding)
        self.end_headers()
        self.send_body(body, with_body)

    def send_body(self, body, with_body):
        if with_body:
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):  # the browser went away meanwhile
                self.close_connection = True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0].split(': ', 1)[1])
    ap.add_argument('dir', help='the folder to serve (build/web/site)')
    ap.add_argument('--port', type=int, default=8020)
    ap.add_argument('--bind', default='127.0.0.1')
    args = ap.parse_args()
    if not os.path.isdir(args.dir):
        sys.exit(f'serve-web.py: no folder {args.dir}')
    handler = lambda *a, **k: Handler(*a, directory=os.path.abspath(args.dir), **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer((args.bind, args.port), handler)
    server.daemon_threads = True
    print(f'serve-web.py: serving {args.dir} on http://{args.bind}:{args.port}/ '
          f'({"brotli and gzip" if brotli else "gzip"} when asked)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
