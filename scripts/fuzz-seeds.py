#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/NAME/) from a built
sample issue: small pieces of its files, each in the form its target reads.

Usage: fuzz-seeds.py [ISSUE_DIR]    (default: build/default/issue)

The tracker importer's seeds are small modules of each kind built in code: the built
tests/fuzz/tracker_seeds beside the issue's build writes them.

The seeds are kept small so that the fuzzer mutates structure rather than bulk: songs
keep their song header and patterns with each sample cut short, pictures are cut after
their palette and first codes (and one tiny complete picture is encoded with the intro's
palette), articles are single sections cut at a line. The tools' readers get the issue's
songs as MODs (written by the exporter beside the issue, samples cut short), the heads of
its song sources, its article and backdrop sources, and small PNGs in the intro's colours.
Run it again after the issue's files change in form, and commit what it writes.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")

# Where the pictures sit inside the song files (the picture reader's fixed offsets).
PICTURES = {"intro": ("qv-02.003", 269304), "hidden": ("qv-02.004", 121601)}
SAMPLE_BYTES = 96       # sample data kept per instrument
PICTURE_CUTS = (800, 1400, 3000)
ARTICLE_BYTES = 1500


def read(issue, name):
    with open(os.path.join(issue, name), "rb") as f:
        return f.read()


def chunks(riff):
    at = 12
    while at + 8 <= len(riff):
        tag, size = riff[at:at + 4], struct.unpack_from("<I", riff, at + 4)[0]
        yield tag, riff[at + 8:at + 8 + size]
        at += 8 + size  # the writer pads no chunk


def riff(form, parts):
    body = form + b"".join(tag + struct.pack("<I", len(data)) + data for tag, data in parts)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def small_song(song):
    """The song with every sample cut to SAMPLE_BYTES and the pictures left out."""
    parts = []
    for tag, data in chunks(song):
        if tag == b"INST":
            head = bytearray(data[:64])
            length = min(struct.unpack_from("<I", head, 16)[0], SAMPLE_BYTES)
            loop_start, loop_end = struct.unpack_from("<II", head, 20)
            struct.pack_into("<III", head, 16, length, min(loop_start, length), min(loop_end, length))
            parts.append((tag, bytes(head) + data[64:64 + length]))
        elif tag in (b"SONG", b"PATT"):
            parts.append((tag, data))
    return riff(b"DSMF", parts)


def small_wave(wave):
    parts = []
    for tag, data in chunks(wave):
        if tag == b"data":
            data = data[:512]
        parts.append((tag, data))
    return riff(b"WAVE", parts)


def picture_stream(issue, which):
    name, offset = PICTURES[which]
    return read(issue, name)[offset:]


def tiny_picture(palette_stream):
    """A complete 16x4 picture in the intro's palette: LZW codes of 9 bits, a clear code
    before the table would grow, then the end code and the trailer."""
    header = palette_stream[:13 + 768]
    descriptor = b"\x2c" + struct.pack("<HHHH", 0, 0, 16, 4) + b"\x00"
    pixels = [(x * 16 + y * 37) & 0xFF for y in range(4) for x in range(16)]
    clear, end = 256, 257
    codes = [clear]
    for i, p in enumerate(pixels):
        if i and i % 250 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        blocks += bytes([len(out[i:i + 255])]) + out[i:i + 255]
    return header + descriptor + b"\x08" + bytes(blocks) + b"\x00\x3b"


def small_mod(mod):
    """A ProTracker MOD with every sample cut to SAMPLE_BYTES (its loop kept inside)."""
    head = bytearray(mod[:1084])
    channels = {b"M.K.": 4, b"M!K!": 4, b"4CHN": 4, b"FLT4": 4, b"6CHN": 6, b"8CHN": 8, b"FLT8": 8}.get(
        bytes(head[1080:1084]), 4)
    patterns = max(head[952:952 + 128]) + 1
    at = 1084 + patterns * 64 * channels * 4
    body = bytearray(mod[1084:at])
    data = bytearray()
    for i in range(31):
        h = 20 + 30 * i
        words = struct.unpack_from(">H", head, h + 22)[0]
        keep = min(words, SAMPLE_BYTES // 2)
        data += mod[at:at + keep * 2]
        at += words * 2
        loop_start, loop_words = struct.unpack_from(">HH", head, h + 26)
        loop_start = min(loop_start, keep)
        loop_words = max(1, min(loop_words, keep - loop_start)) if keep else 1
        struct.pack_into(">HHH", head, h + 22, keep, loop_start, loop_words)
    return bytes(head + body + data)


def exported_mods(issue):
    """The issue's songs as the exporter writes them as MODs (none without the exporter)."""
    exporter = os.path.join(issue, "..", "tools", "export", "qv-export")
    if not os.access(exporter, os.X_OK):
        return {}
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([exporter, issue, "-o", out], check=True, stdout=subprocess.DEVNULL)
        music = os.path.join(out, "music")
        return {n: open(os.path.join(music, n), "rb").read() for n in sorted(os.listdir(music)) if n.endswith(".mod")}


def png(width, height, rows, colour_type, palette=b"", interlace=0, bit_depth=8):
    """A PNG of raw rows (each with its filter byte)."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if palette:
        out += chunk(b"PLTE", palette)
    return out + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def picture_pngs(issue):
    """Small PNGs in the forms a picture comes in, coloured from the intro's palette."""
    palette = picture_stream(issue, "intro")[13:13 + 768]
    w, h = 32, 20
    index = [[(x * 7 + y * 13) & 0xFF for x in range(w)] for y in range(h)]
    rgb = b"".join(b"\x00" + b"".join(palette[i * 3:i * 3 + 3] for i in row) for row in index)
    rgba = b"".join(b"\x00" + b"".join(palette[i * 3:i * 3 + 3] + bytes([i]) for i in row) for row in index)
    grey = b"".join(b"\x01" + bytes(row) for row in index)  # filter Sub
    indexed = b"".join(b"\x02" + bytes(row) for row in index)  # filter Up
    return {
        "rgb": png(w, h, rgb, 2),
        "rgba": png(w, h, rgba, 6),
        "grey": png(w, h, grey, 0),
        "palette": png(w, h, indexed, 3, palette),
        "rgb-interlaced-one-pass": png(1, 1, b"\x00\x10\x20\x30", 2, interlace=1),
        "grey-16-bit": png(4, 2, b"".join(b"\x00" + bytes(range(8)) for _ in range(2)), 0, bit_depth=16),
    }


def sections(articles):
    """(name, bytes) of each section: the marker line, then its text."""
    found = []
    lines = articles.split(b"\r\n") if b"\r\n" in articles else articles.split(b"\n")
    current = None
    for line in lines:
        if len(line) > 2 and line[:1] == b"\xfe" and line[-1:] == b"\xfe":
            current = [line[1:-1].decode("latin-1"), []]
            found.append(current)
        elif current is not None:
            current[1].append(line)
    return [(n, b"\r\n".join(body)) for n, body in found]


def cut_at_line(text, limit):
    if len(text) <= limit:
        return text
    end = text.rfind(b"\r\n", 0, limit)
    return text[:end if end > 0 else limit]


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    issue = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build", "default", "issue")
    if not os.path.isfile(os.path.join(issue, "qv-02.001")):
        print(f"fuzz-seeds.py: no built sample issue in {issue} (build the default preset first)", file=sys.stderr)
        return 1
    corpus = {}

    def seed(target, name, data):
        corpus.setdefault(target, {})[name] = data

    # Songs: played (the last byte picks the card) and loaded (the first byte picks the
    # card and the heap).
    songs = {n: small_song(read(issue, n)) for n in ("qv-02.003", "qv-02.004", "qv-02.005")}
    for i, (n, song) in enumerate(sorted(songs.items())):
        seed("play", f"song-{n[-3:]}", song + bytes([i * 5]))
        seed("sound", f"song-{n[-3:]}", bytes([(i * 0x15) & 0x1F]) + song)
    jingle = small_wave(read(issue, "qv-02.006"))
    seed("sound", "start-up-sample", b"\x01" + jingle)
    seed("sound", "start-up-sample-gus", b"\x02" + jingle)
    seed("sound", "sound-config", b"\x01" + b"\x01\x00\x20\x02\x07\x01\x80\x3e")

    # The issue's font, and the same patterns read at other heights.
    font = read(issue, "QV-02.002")
    seed("font", "issue-font", font)
    for height in (8, 14, 16):
        seed("font", f"issue-font-height-{height}", bytes([height]) + font[1:])
    seed("font", "half-font", bytes([14]) + font[1:1792])

    # Pictures: the start of each stream, and a tiny complete one.
    for which in sorted(PICTURES):
        stream = picture_stream(issue, which)
        for cut in PICTURE_CUTS:
            seed("picture", f"{which}-first-{cut}", stream[:cut])
    seed("picture", "tiny-complete", tiny_picture(picture_stream(issue, "intro")))

    # Articles: a line count, then one section marked "a" (and one after another section).
    found = sections(read(issue, "qv-02.001"))
    for name, body in found[:6]:
        text = b"\xfea\xfe\r\n" + cut_at_line(body, ARTICLE_BYTES)
        seed("article", f"section-{name}", struct.pack("<h", 70) + text)
    if len(found) >= 2:
        first, second = found[0], found[1]
        text = (b"\xfe" + first[0].encode("latin-1") + b"\xfe\r\n" + cut_at_line(first[1], 300) +
                b"\r\n\xfea\xfe\r\n" + cut_at_line(second[1], 600))
        seed("article", "second-section", struct.pack("<h", 22) + text)

    # Issue descriptions: issue 2's as qv-build writes it (beside the sample issue), whole
    # and cut after a line.
    described = os.path.join(os.path.dirname(issue), "issue2-description.iss")
    if os.path.isfile(described):
        with open(described, "rb") as f:
            description = f.read()
        seed("issue_description", "issue-2", description)
        seed("issue_description", "issue-2-cut", description[:description.index(b"\n", 3000) + 1])
    # The tools' readers. MODs: the issue's songs as the exporter writes them, each sample
    # cut short (and one cut to its header).
    for name, mod in exported_mods(issue).items():
        seed("mod_import", name[:-4], small_mod(mod))
        seed("mod_import", name[:-4] + "-header-only", mod[:1084])
    # Song sources: the head of each of the issue's songs, up to its third pattern, and one
    # with a WAV instrument that is not there.
    music = os.path.join(ROOT, "issue", "music")
    for name in sorted(n for n in os.listdir(music) if n.endswith(".txt")):
        text = open(os.path.join(music, name), "rb").read()
        cut = text.find(b"\npattern 2")
        seed("song_text", name[:-4], text[:cut + 1] if cut > 0 else text[:4000])
    seed("song_text", "wav-instrument", b'title "w"\ninst 1 "w" wav file=missing.wav\norder 0\npattern 0\n00 C-4 01\n')
    # Article sources: the section's name on the first line, then its source.
    articles = os.path.join(ROOT, "issue", "articles")
    for name in sorted(n for n in os.listdir(articles) if n.endswith(".txt"))[:8]:
        section = name[3:-4]
        seed("article_source", section, section.encode() + b"\n" + open(os.path.join(articles, name), "rb").read())
    # The picture tool's PNG input.
    for name, data in picture_pngs(issue).items():
        seed("picture_png", name, data)
    # Backdrop sources: the first byte picks the backdrop.
    backdrops = os.path.join(ROOT, "issue", "backdrops")
    for which in ("main", "area"):
        seed("backdrop", which, which[0].encode() + open(os.path.join(backdrops, which + ".ans.txt"), "rb").read())

    # Key scripts of the kind the tests and the README use.
    for i, script in enumerate([
            "shot:intro Enter wait:1500 shot:menu Esc",
            "Enter wait:200 Down Down Enter text:page PgDn PgUp End Home Esc Esc",
            "Enter \"hello\" Tab Backspace Space F1 F10 F12 KpEnter Ctrl-Break",
            "wait:0 vram:screen Up Left Right Insert Delete Esc",
    ]):
        seed("key_script", f"script-{i}", script.encode())

    # Settings values.
    for i, value in enumerate(["sb16:220:7:1,gus:240:5:3", "none", "sbpro:240:5:1", "sb:220:7:1",
                               "1997-04-02T12:30:00", "1997-12-31 23:59:59"]):
        seed("settings", f"value-{i}", value.encode())
    seed("settings", "settings-file", b"""# settings of the magazine
host = terminal
audio = wav:out.wav
sound_cards = sb16:220:7:1,gus:240:5:3
card_memory = 1048576
heap_bytes = 573440
cpu = 486
renderer = software
scaling = integer
fullscreen = no
window = 1066x800
""")

    # Terminal bytes: the sequences of the common terminals (the first byte sets the
    # piece size the bytes arrive in).
    for i, keys in enumerate([
            b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\r\n\x7f\x08\t",
            b"\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[H\x1b[F",
            b"\x1bOP\x1bOQ\x1b[15~\x1b[17~\x1b[24~\x1b[[A\x1b[1;5A",
            b"\x1b\x1bx\x03\x01q\xc3\xa9\xe2\x96\x91\x1b",
    ]):
        seed("terminal_keys", f"keys-{i}", bytes([i * 3]) + keys)

    # Tracker modules of every kind, built in code by the tests' module builders.
    tracker_seeds = os.path.join(os.path.dirname(os.path.abspath(issue)), "tests", "fuzz", "tracker_seeds")
    folder = os.path.join(CORPUS, "tracker_import")
    if os.access(tracker_seeds, os.X_OK):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([tracker_seeds, folder], check=True)
    else:
        print(f"fuzz-seeds.py: no {tracker_seeds}: the tracker_import seeds are left as they are", file=sys.stderr)

    for target, seeds in sorted(corpus.items()):
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in sorted(seeds.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        largest = max(len(d) for d in seeds.values())
        print(f"{target}: {len(seeds)} seeds, largest {largest} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
