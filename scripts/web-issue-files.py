#!/usr/bin/env python3
"""web-issue-files.py DIR --title TITLE [--first NAME[@FROM-TO]]...: writes DIR/files.json, the
list of an issue folder's files that the web page puts in the program's file system: {"title":
TITLE, "files": [{"name": NAME, "size": BYTES, "first": ...}, ...]}, every regular file of DIR
but files.json itself. The files given with --first are what the magazine opens before its
first picture, in the order it opens them: they come first in the list, marked "first": true,
or with @FROM-TO (TO left out: to the end) "first": [[FROM, TO]], only those bytes (the page
fetches them first and the rest of the file after the picture). The others follow by name;
the page fetches them after the first picture."""
import argparse
import json
import os
import re
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0].split(': ', 1)[1])
    ap.add_argument('dir', help='the issue folder of the site (site/issue)')
    ap.add_argument('--title', required=True, help='the page title, e.g. "Quorvalen #2"')
    ap.add_argument('--first', action='append', default=[], metavar='NAME[@FROM-TO]',
                    help='a file the first picture needs (matched without regard to case), or the bytes '
                         'FROM to TO of it; in the order the magazine opens them')
    args = ap.parse_args()
    try:
        names = sorted(n for n in os.listdir(args.dir)
                       if n != 'files.json' and os.path.isfile(os.path.join(args.dir, n)))
    except OSError as e:
        sys.exit(f'web-issue-files.py: cannot read {args.dir}: {e.strerror}')
    if not names:
        sys.exit(f'web-issue-files.py: {args.dir} holds no files')
    sizes = {n: os.path.getsize(os.path.join(args.dir, n)) for n in names}
    first = {}
    for given in args.first:
        m = re.fullmatch(r'([\w.-]+)(?:@(\d+)-(\d*))?', given)
        if not m:
            sys.exit(f'web-issue-files.py: --first {given}: want NAME or NAME@FROM-TO')
        name = next((n for n in names if n.lower() == m.group(1).lower()), None)
        if name is None:
            sys.exit(f'web-issue-files.py: --first {given}: {args.dir} has no file {m.group(1)}')
        if m.group(2) is None:
            first[name] = True
            continue
        start, end = int(m.group(2)), int(m.group(3)) if m.group(3) else sizes[name]
        if not start < end <= sizes[name]:
            sys.exit(f'web-issue-files.py: --first {given}: not a range of the {sizes[name]} bytes of {name}')
        if first.get(name) is not True:
            first.setdefault(name, []).append([start, end])
    order = list(first) + [n for n in names if n not in first]
    listing = {'title': args.title, 'files': []}
    for n in order:
        entry = {'name': n, 'size': sizes[n]}
        if n in first:
            entry['first'] = first[n]
        listing['files'].append(entry)
    # Written beside the target and renamed over it.
    fd, tmp = tempfile.mkstemp(dir=args.dir, prefix='.files.json.')
    try:
        with os.fdopen(fd, 'w') as f:
            json.dump(listing, f, indent=1)
            f.write('\n')
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(args.dir, 'files.json'))
    except BaseException:
        os.unlink(tmp)
        raise
    total = sum(sizes.values())
    parts = sum(1 for v in first.values() if v is not True)
    print(f'web-issue-files.py: {args.dir}/files.json lists {len(names)} files, {total} bytes '
          f'({len(first)} before the first picture, {parts} of them in part)')


if __name__ == '__main__':
    main()
