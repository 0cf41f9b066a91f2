#!/usr/bin/env bash
# Sets everything up, builds the page and serves it on this machine, compressed (brotli or
# gzip, scripts/serve-web.py): the magazine and its set-up program in a web browser. The
# native build comes first (its tools write the issue, which the page's issue/ folder holds);
# the finished page is the static folder build/web/site, which can be copied to any web
# server as it is (docs/web.md). Usage: run-web.sh [--build-only] [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
port=${QV_WEB_PORT:-8020}
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --build-only) build_only=1 ;;
    --port) port=$2; shift ;;
    *) echo "run-web.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
bash scripts/install-deps.sh run build web
# The node on PATH may not be Debian's own; emscripten's JavaScript modules are Debian's.
export NODE_PATH=/usr/share/nodejs
cmake --preset default >/dev/null
cmake --build --preset default -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target sample_issue mkfont mkbackdrop qv-build mkicon
cmake --preset web >/dev/null
cmake --build --preset web -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
site=build/web/site
echo "run-web.sh: the page is in $site ($(du -sh "$site" | cut -f1))"
[ "$build_only" = 1 ] && exit 0

# The first free port from the one asked for.
port=$(python3 - "$port" <<'PY'
import socket, sys
p = int(sys.argv[1])
for q in range(p, p + 100):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", q)); print(q); break
    except OSError:
        pass
    finally:
        s.close()
PY
)
# Compressed (brotli or gzip) for a browser that asks.
python3 scripts/serve-web.py "$site" --port "$port" --bind 127.0.0.1 >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
for _ in $(seq 1 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
echo "The magazine in your browser: http://127.0.0.1:$port/  (Ctrl+C stops the server)"
wait $server
