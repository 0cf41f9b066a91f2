#!/usr/bin/env bash
# How much of one core the window host uses, under Xvfb, with a Sound Blaster at 220h, IRQ 7,
# DMA 1, 16 kHz (as its SOUND.CFG names it): the main menu waiting for keys with music playing
# (the key script used up, so that no wait of its own wakes the window), then the reader
# gliding; each with the sound device open as a user has it and without sound (QV_AUDIO=none).
# Usage: bench/window/cpu.sh [BUILD_DIR]   (default build/default)
# The device is SDL's default; where there is none, SDL's disk driver stands in for it.
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0
fi
build=${1:-build/default}
exe=$(realpath "$build/issue/qv-02")
work=$(mktemp -d)
disp=:$((93 + $$ % 20))
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
cp -a "$build/issue/." "$work/"
printf '\001\000\040\002\007\001\200\076' > "$work/SOUND.CFG"
Xvfb $disp -screen 0 1280x1024x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
( cd "$work" && QV_HOST=headless QV_AUDIO=device QV_KEYS='wait:500 Enter wait:500 Esc' timeout 60 "$exe" \
    >/dev/null 2>"$work/probe" ) || true
device_env="" device_name="the default device"
if grep -q 'no sound: no audio device' "$work/probe"; then
  device_env="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null" device_name="SDL's disk driver (no device here)"
fi
cs() { cat /proc/$1/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/{s+=$2} END{print s+0}'; }
# measure NAME AUDIO KEYS FROM SECONDS: CPU and wake-ups from FROM seconds after the start, for SECONDS.
measure() {
  local name=$1 audio=$2 keys=$3 from=$4 secs=$5 envs="QV_AUDIO=$2" a b ca cb hz
  [ "$audio" = device ] && envs="QV_AUDIO=device $device_env"
  ( cd "$work" && exec env DISPLAY=$disp QV_HOST=window $envs QV_KEYS="$keys" "$exe" >/dev/null 2>&1 ) &
  local qp=$!
  sleep "$from"
  a=$(cs $qp); ca=$(awk '{print $14 + $15}' /proc/$qp/stat); sleep "$secs"
  b=$(cs $qp); cb=$(awk '{print $14 + $15}' /proc/$qp/stat)
  kill $qp 2>/dev/null; wait $qp 2>/dev/null || true
  hz=$(getconf CLK_TCK)
  local label="sound on $device_name"
  [ "$audio" = none ] && label="no sound (QV_AUDIO=none)"
  awk -v n="$name, $label" -v a="$a" -v b="$b" -v ca="$ca" -v cb="$cb" -v s="$secs" -v hz="$hz" \
    'BEGIN{printf "%-64s %5.2f%% of one core, %6.1f wake-ups/s\n", n, 100*(cb-ca)/hz/s, (b-a)/s}'
}
for audio in device none; do
  measure "menu idle (20 s)" $audio 'wait:1500 Enter' 6 20
  # Page down and up while the reader shows a long section: it glides between the keys.
  glide='Enter Enter wait:1500'
  for i in 1 2 3 4 5; do glide="$glide PgDn wait:1000 PgUp wait:1000"; done
  measure "reader gliding (PgDn and PgUp, 10 s)" $audio "$glide wait:2000 Esc wait:500 Esc" 4 10
done
echo "cpu.sh: measured the idle menu and the reader's glide in the window host"
