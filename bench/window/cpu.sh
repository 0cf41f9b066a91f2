#!/usr/bin/env bash
# How much of one core the window host uses, under Xvfb: the intro picture, the wipe and
# the main menu waiting for keys with music playing, then the reader gliding.
# Usage: bench/window/cpu.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
build=${1:-build/default}
exe=$(realpath "$build/issue/qv-02")
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
cp -a "$build/issue/." "$work/"
printf '\001\000\040\002\007\001\200\076' > "$work/SOUND.CFG"
Xvfb :93 -screen 0 1280x1024x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
measure() { # measure NAME KEYS
  ( cd "$work" && DISPLAY=:93 QV_HOST=window QV_AUDIO=none QV_KEYS="$2" \
      /usr/bin/time -f '%U %S %e' -o "$work/time" "$exe" >/dev/null 2>&1 ) || true
  read -r u s e < "$work/time"
  awk -v n="$1" -v u="$u" -v s="$s" -v e="$e" 'BEGIN{printf "%-34s %5.1f%% of one core over %5.1f s\n", n, 100*(u+s)/e, e}'
}
measure "intro, wipe, menu idle (10 s)" 'wait:1500 Enter wait:10000 Esc'
measure "menu idle only (20 s)" 'Enter wait:20000 Esc'
measure "reader gliding (PgDn, 10 s)" 'Enter Enter wait:500 PgDn wait:2000 PgUp wait:2000 PgDn wait:2000 PgUp wait:3000 Esc wait:500 Esc'
