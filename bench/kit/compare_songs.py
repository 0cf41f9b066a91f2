#!/usr/bin/env python3
"""How close the sound kit plays tracker songs to two other players.

  compare_songs.py [--build DIR] [--seconds N] [--card sb16|gus] [--solo CH] [--json] SONG...

Each song is rendered by the kit (through the tracker importer, as the magazine plays an
imported song), by libxmp and by libopenmpt (bench/kit/song_render), and the renderings
are held against a reference: a ProTracker MOD against libopenmpt's, every other kind
against libxmp's rendering of the original file. For the kit and for the other library
the figures against the reference are printed, and whether the kit is within the limits:
each of env, onset and chroma at most 0.03 below the other library's, level_db at most
0.6 dB above it.

The figures, on 10 ms frames of the mono mix after cutting leading silence (the first
frame whose 20 ms RMS reaches 3 % of the file's 95th-percentile frame), over the first N
seconds (60):
  env     Pearson correlation of the short-time RMS in dB (20 ms), floored 50 dB under the
          loudest frame;
  onset   correlation of the spectral flux (rise of log-magnitude, bins to 8 kHz, 46 ms Hann
          windows, smoothed over 30 ms);
  chroma  mean per-frame correlation of 12 pitch classes (93 ms windows, 100 Hz to 5 kHz,
          log-compressed) over frames where both sound;
  level_db mean absolute difference of the two dB curves after removing their median
          difference, where either is within 40 dB of its loudest.
The second rendering is shifted by whole frames (within 200 ms, or 3 s when clearly
better) to where env and onset agree best, then each 10 s window by up to 50 ms more.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HOP = 0.010


def read_wav(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(f'{path}: not a WAV file')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = data[pos + 8:pos + 8 + size]
        elif cid == b'data':
            body = data[pos + 8:pos + 8 + size]
            break
        pos += 8 + size + (size & 1)
    tag, channels, rate = struct.unpack('<HHI', fmt[:8])
    bits = struct.unpack('<H', fmt[14:16])[0]
    if tag != 1 or bits != 16:
        raise ValueError(f'{path}: not 16-bit PCM')
    x = np.frombuffer(body[:len(body) // (2 * channels) * 2 * channels], '<i2') / 32768.0
    return rate, x.reshape(-1, channels).mean(axis=1)


def frames(x, rate, win, n):
    starts = np.round(np.arange(n) * rate * HOP).astype(np.int64)
    if starts[-1] + win > len(x):
        x = np.concatenate([x, np.zeros(starts[-1] + win - len(x))])
    return x[starts[:, None] + np.arange(win)[None, :]]


def rms_curve(x, rate):
    n = int(len(x) // (rate * HOP))
    if n < 1:
        return np.zeros(0)
    hop = rate * HOP
    f = frames(np.concatenate([np.zeros(int(round(hop / 2))), x]), rate, int(round(2 * hop)), n)
    return np.sqrt((f * f).mean(axis=1))


def lead_in(x, rate):
    r = rms_curve(x, rate)
    if not len(r) or r.max() == 0:
        return 0
    return int(np.argmax(r >= max(1e-4, 0.03 * np.percentile(r, 95))))


def spectrum(x, rate, seconds, n):
    size = 1 << int(round(np.log2(seconds * rate)))
    x = np.concatenate([np.zeros(size // 2), x])
    window = np.hanning(size)
    out = np.empty((n, size // 2 + 1))
    for s in range(0, n, 1024):
        m = min(1024, n - s)
        out[s:s + m] = np.abs(np.fft.rfft(frames(x[int(round(s * rate * HOP)):], rate, size, m) * window, axis=1))
    return out, np.fft.rfftfreq(size, 1.0 / rate)


def curves(x, rate, n):
    r = rms_curve(x, rate)[:n]
    r = np.concatenate([r, np.zeros(n - len(r))])
    db = 20 * np.log10(np.maximum(r, 1e-9))
    env = np.maximum(db, db.max() - 50)
    mag, f = spectrum(x, rate, 0.046, n)
    band = f <= 8000
    logm = np.log1p(1000 * mag[:, band] / (np.percentile(mag[:, band].max(axis=1), 95) + 1e-12))
    flux = np.maximum(np.diff(logm, axis=0, prepend=logm[:1]), 0).sum(axis=1)
    k = np.hanning(5)
    onset = np.convolve(flux, k / k.sum(), mode='same')
    mag, f = spectrum(x, rate, 0.093, n)
    sel = (f >= 100) & (f <= 5000)
    classes = np.round(12 * np.log2(f[sel] / 440.0)).astype(int) % 12
    fold = np.zeros((sel.sum(), 12))
    fold[np.arange(sel.sum()), classes] = 1
    chroma = (mag[:, sel] ** 2) @ fold
    energy = chroma.sum(axis=1)
    chroma = np.log1p(100 * chroma / (np.percentile(chroma.max(axis=1), 95) + 1e-12))
    return env, onset, chroma, energy


def pearson(a, b):
    a, b = a - a.mean(), b - b.mean()
    d = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / d) if d > 0 else 0.0


def compare(path_a, path_b, seconds):
    ra, xa = read_wav(path_a)
    rb, xb = read_wav(path_b)
    if ra != rb:
        raise ValueError('the renderings differ in rate')
    rate = ra
    if not len(xa) or not len(xb) or rms_curve(xa, rate).max(initial=0) < 1e-4 or \
            rms_curve(xb, rate).max(initial=0) < 1e-4:
        return {'env': 0.0, 'onset': 0.0, 'chroma': 0.0, 'level_db': 99.0, 'silent': True}
    xa = xa[int(round(lead_in(xa, rate) * rate * HOP)):]
    xb = xb[int(round(lead_in(xb, rate) * rate * HOP)):]
    maxlag, coarse, refine, window = 20, 300, 5, 1000
    n = min(int(round(seconds / HOP)), int(min(len(xa), len(xb)) / rate / HOP) - maxlag)
    if n < 100:
        raise ValueError('less than a second to compare')
    fa = curves(xa, rate, n + maxlag)
    fb = curves(xb, rate, n + maxlag + coarse + refine)
    nb = len(fb[0])
    ia = np.arange(maxlag, maxlag + n)

    def score(idx, g):
        ok = (idx + g >= 0) & (idx + g < nb)
        if ok.sum() <= 100:
            return -2.0
        return pearson(fa[0][idx[ok]], fb[0][idx[ok] + g]) + pearson(fa[1][idx[ok]], fb[1][idx[ok] + g])

    fine = {g: score(ia, g) for g in range(-maxlag, maxlag + 1)}
    lag = max(fine, key=fine.get)
    far = {g: score(ia, g) for g in range(-coarse, coarse + 1, 2)}
    best_far = max(far, key=far.get)
    if far[best_far] > fine[lag] + 0.2:
        lag = max(range(best_far - 2, best_far + 3), key=lambda g: score(ia, g))
    lags = np.full(n, lag)
    for w0 in range(0, n, window):
        w1 = n if n - w0 < 1.5 * window else w0 + window
        lags[w0:w1] = max(range(lag - refine, lag + refine + 1), key=lambda g: score(ia[w0:w1], g))
        if w1 == n:
            break
    ib = ia + lags
    keep = (ib >= 0) & (ib < nb)
    ia, ib = ia[keep], ib[keep]
    env, onset = pearson(fa[0][ia], fb[0][ib]), pearson(fa[1][ia], fb[1][ib])
    ca, cb, ea, eb = fa[2][ia], fb[2][ib], fa[3][ia], fb[3][ib]
    live = (ea > 1e-3 * np.percentile(ea, 95)) & (eb > 1e-3 * np.percentile(eb, 95))
    chroma = 0.0
    if live.sum() >= 10:
        a = ca[live] - ca[live].mean(axis=1, keepdims=True)
        b = cb[live] - cb[live].mean(axis=1, keepdims=True)
        d = np.sqrt((a * a).sum(axis=1) * (b * b).sum(axis=1))
        chroma = float(((a * b).sum(axis=1)[d > 0] / d[d > 0]).mean()) if (d > 0).any() else 0.0
    da, db = fa[0][ia], fb[0][ib]
    loud = (da > da.max() - 40) | (db > db.max() - 40)
    diff = (da - db)[loud]
    level = float(np.abs(diff - np.median(diff)).mean()) if loud.any() else 0.0
    return {'env': round(env, 4), 'onset': round(onset, 4), 'chroma': round(chroma, 4), 'level_db': round(level, 3)}


def is_protracker(path):
    with open(path, 'rb') as f:
        head = f.read(1084)
    return len(head) == 1084 and (head[1080:1084] in (b'M.K.', b'M!K!', b'FLT4', b'FLT8', b'4CHN') or
                                  head[1081:1084] == b'CHN' or head[1082:1084] == b'CH')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('songs', nargs='+')
    ap.add_argument('--build', default=os.path.join(os.path.dirname(__file__), '../../build/default'))
    ap.add_argument('--seconds', type=float, default=60)
    ap.add_argument('--card', default='sb16', choices=['sb16', 'gus'])
    ap.add_argument('--solo', type=int, default=-1)
    ap.add_argument('--json', action='store_true')
    a = ap.parse_args()
    render = os.path.join(a.build, 'bench/kit/song_render')
    if not os.access(render, os.X_OK):
        sys.exit(f'compare_songs.py: no {render}: build the default preset first')
    rows, held = [], 0
    with tempfile.TemporaryDirectory() as t:
        for song in a.songs:
            name = os.path.basename(song)
            wav = {}
            for player in ('kit', 'xmp', 'openmpt'):
                if a.solo >= 0 and player == 'openmpt':
                    continue
                out = os.path.join(t, f'{name}.{player}.wav')
                cmd = [render, song, '--player', player, '-o', out, '--seconds', str(a.seconds + 2), '--card', a.card]
                if a.solo >= 0:
                    cmd += ['--solo', str(a.solo)]
                r = subprocess.run(cmd, capture_output=True, text=True)
                if r.returncode != 0:
                    sys.exit(f'compare_songs.py: {r.stderr.strip()}')
                wav[player] = out
            mod = is_protracker(song) and a.solo < 0
            ref, other = ('openmpt', 'xmp') if mod else ('xmp', 'openmpt')
            ours = compare(wav['kit'], wav[ref], a.seconds)
            theirs = compare(wav[other], wav[ref], a.seconds) if other in wav else None
            ok = theirs is not None and all(ours[k] >= theirs[k] - 0.03 for k in ('env', 'onset', 'chroma')) and \
                ours['level_db'] <= theirs['level_db'] + 0.6
            held += ok
            rows.append({'song': name, 'reference': ref, 'kit': ours, other: theirs, 'within': ok})
    if a.json:
        print(json.dumps(rows, indent=1))
        return
    print(f"{'song':32} {'against':8} {'player':8} {'env':>6} {'onset':>6} {'chroma':>6} {'level':>6}")
    for r in rows:
        for who in ('kit', 'xmp', 'openmpt'):
            if who in r and r[who] is not None and who != r['reference']:
                f = r[who]
                mark = ('  within' if r['within'] else '  OUTSIDE') if who == 'kit' else ''
                print(f"{r['song'][:32]:32} {r['reference']:8} {who:8} {f['env']:6.3f} {f['onset']:6.3f} "
                      f"{f['chroma']:6.3f} {f['level_db']:6.2f}{mark}")
    print(f'{held}/{len(rows)} songs within 0.03 of the other player (level within 0.6 dB)')


if __name__ == '__main__':
    main()
