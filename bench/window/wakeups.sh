#!/usr/bin/env bash
# Wake-ups a second and CPU of qv-02 waiting at the main menu with music playing, the key
# script used up: the window host on a virtual X display (Xvfb) and the terminal host in tmux,
# for each card (a Sound Blaster at 16 kHz, an Ultrasound at 44.1 kHz), with the sound device
# open as a user has it and without sound (QV_AUDIO=none). A wake-up is a context switch,
# voluntary or not, of any of the program's threads, the sound device's included.
# Usage: bench/window/wakeups.sh [BUILD_DIR] [SECONDS]   (default build/default, 10)
# The device is SDL's default; where there is none (no sound server or card), SDL's disk
# driver stands in for it and the line says so.
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0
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
Xvfb $disp -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1

# Whether SDL finds a device of its own here; else its disk driver plays the part.
device_env=""
probe=$(mktemp -d -p "$work")
cp -a "$build/issue/." "$probe/"
printf '\001\000\040\002\007\001\200\076' > "$probe/SOUND.CFG"
( cd "$probe" && QV_HOST=headless QV_AUDIO=device QV_KEYS='wait:500 Enter wait:500 Esc' timeout 60 "$exe" \
    >/dev/null 2>"$probe/err" ) || true
device_name="the default device"
if grep -q 'no sound: no audio device' "$probe/err"; then
  device_env="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null"
  device_name="SDL's disk driver (no device here)"
fi

# sample PID NAME: wake-ups a second and CPU share over $secs seconds, after the menu shows.
cs() { cat /proc/$1/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/{s+=$2} END{print s+0}'; }
cpu() { awk '{print $14 + $15}' /proc/$1/stat; }
sample() {
  local pid=$1 name=$2 a b ca cb hz
  sleep 7
  a=$(cs "$pid"); ca=$(cpu "$pid"); sleep "$secs"; b=$(cs "$pid"); cb=$(cpu "$pid")
  hz=$(getconf CLK_TCK)
  awk -v n="$name" -v a="$a" -v b="$b" -v ca="$ca" -v cb="$cb" -v s="$secs" -v hz="$hz" \
    'BEGIN{printf "%-62s %6.1f wake-ups/s  %5.2f%% of one core\n", n, (b-a)/s, 100*(cb-ca)/hz/s}'
}

# The cards as SOUND.CFG names them: kind, port 220h or 240h, IRQ 7, DMA 1, the rate.
for card in 'Sound Blaster at 220h, IRQ 7, DMA 1, 16 kHz|\001\000\040\002\007\001\200\076' \
            'Ultrasound at 240h, IRQ 7, DMA 1, 44.1 kHz|\005\000\100\002\007\001\104\254'; do
  IFS='|' read -r cname cfg <<<"$card"
  for audio in device none; do
    if [ $audio = device ]; then label="$cname, sound on $device_name"; envs="QV_AUDIO=device $device_env"
    else label="$cname, no sound (QV_AUDIO=none)"; envs="QV_AUDIO=none"; fi
    d=$(mktemp -d -p "$work"); cp -a "$build/issue/." "$d/"; printf "$cfg" > "$d/SOUND.CFG"
    ( cd "$d" && exec env DISPLAY=$disp QV_HOST=window $envs QV_KEYS='wait:800 Enter' "$exe" >/dev/null 2>&1 ) &
    qp=$!
    sample $qp "window (Xvfb 1366x768): $label"
    kill $qp 2>/dev/null; wait $qp 2>/dev/null || true

    tmux new-session -d -s "$sess" -x 80 -y 25 "cd '$d' && exec env QV_HOST=terminal $envs QV_KEYS='wait:800 Enter' '$exe'"
    sleep 0.5
    tp=$(tmux list-panes -t "$sess" -F '#{pane_pid}')
    sample "$tp" "terminal (tmux 80x25): $label"
    tmux kill-session -t "$sess" 2>/dev/null || true
  done
done
echo "wakeups.sh: measured the window and terminal hosts at the idle main menu with music, ${secs} s each"
