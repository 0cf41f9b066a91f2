#!/usr/bin/env python3
"""web-issue-files.py DIR --title TITLE: writes DIR/files.json, the list of an issue folder's
files that the web page puts in the program's file system: {"title": TITLE, "files":
[{"name": NAME, "size": BYTES}, ...]}, every regular file of DIR but files.json itself, by name.
The page fetches the files its first picture needs first and the others after it."""
import argparse
import json
import os
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0].split(': ', 1)[1])
    ap.add_argument('dir', help='the issue folder of the site (site/issue)')
    ap.add_argument('--title', required=True, help='the page title, e.g. "Quorvalen #2"')
    args = ap.parse_args()
    try:
        names = sorted(n for n in os.listdir(args.dir)
                       if n != 'files.json' and os.path.isfile(os.path.join(args.dir, n)))
    except OSError as e:
        sys.exit(f'web-issue-files.py: cannot read {args.dir}: {e.strerror}')
    if not names:
        sys.exit(f'web-issue-files.py: {args.dir} holds no files')
    listing = {'title': args.title,
               'files': [{'name': n, 'size': os.path.getsize(os.path.join(args.dir, n))} for n in names]}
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
    total = sum(f['size'] for f in listing['files'])
    print(f'web-issue-files.py: {args.dir}/files.json lists {len(names)} files, {total} bytes')


if __name__ == '__main__':
    main()
