#!/usr/bin/env bash
# Wake-ups a second and CPU of qv-02 waiting at the main menu with music playing: the window
# host on a virtual X display (Xvfb) and the terminal host in tmux, side by side. A wake-up
# is a voluntary context switch of any of the program's threads (a sleep that ended).
# Usage: bench/window/wakeups.sh [BUILD_DIR] [SECONDS]   (default build/default, 10)
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0
fi
build=${1:-build/default}
secs=${2:-10}
exe=$(realpath "$build/issue/qv-02")
for t in Xvfb tmux; do command -v $t >/dev/null || { echo "wakeups.sh: needs $t" >&2; exit 1; }; done
work=$(mktemp -d)
disp=:$((150 + $$ % 40))
sess=qvwake$$
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  tmux kill-session -t "$sess" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$build/issue/." "$work/"
# A Sound Blaster 16 at 220h, IRQ 7, DMA 1: the menu plays its song.
printf '\001\000\040\002\007\001\200\076' > "$work/SOUND.CFG"
Xvfb $disp -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1

# sample PID NAME: wake-ups a second and CPU share over $secs seconds, after the menu shows.
sample() {
  local pid=$1 name=$2
  sleep 5
  local a b ca cb
  cs() { cat /proc/$pid/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/{s+=$2} END{print s+0}'; }
  cpu() { awk '{print $14 + $15}' /proc/$pid/stat; }
  a=$(cs); ca=$(cpu); sleep "$secs"; b=$(cs); cb=$(cpu)
  local hz; hz=$(getconf CLK_TCK)
  awk -v n="$name" -v a="$a" -v b="$b" -v ca="$ca" -v cb="$cb" -v s="$secs" -v hz="$hz" \
    'BEGIN{printf "%-26s %6.1f wake-ups/s  %5.1f%% of one core\n", n, (b-a)/s, 100*(cb-ca)/hz/s}'
}

( cd "$work" && DISPLAY=$disp QV_HOST=window QV_AUDIO=none QV_KEYS='wait:800 Enter' exec "$exe" >/dev/null 2>&1 ) &
qp=$!
sample $qp "window (Xvfb 1366x768)"
kill $qp 2>/dev/null; wait $qp 2>/dev/null || true

tmux new-session -d -s "$sess" -x 80 -y 25 "cd '$work' && QV_HOST=terminal QV_AUDIO=none QV_KEYS='wait:800 Enter' exec '$exe'"
sleep 0.5
tp=$(tmux list-panes -t "$sess" -F '#{pane_pid}')
sample "$tp" "terminal (tmux 80x25)"
tmux kill-session -t "$sess" 2>/dev/null || true
echo "wakeups.sh: measured the window and terminal hosts at the idle main menu with music, ${secs} s each"
