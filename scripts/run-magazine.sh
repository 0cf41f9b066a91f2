#!/usr/bin/env bash
# Sets everything up, builds, and runs the magazine on the sample issue.
# The issue is played from build/default/play, a copy that keeps your run counter and
# SOUND.CFG between runs (the built issue in build/default/issue stays as built).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh
bash scripts/install-deps.sh run build
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
play=build/default/play
mkdir -p "$play"
for f in build/default/issue/*; do
  name=$(basename "$f")
  case "$name" in
    qv-02.cfg | SOUND.CFG) [ -e "$play/$name" ] || cp -a "$f" "$play/" ;;
    *) cp -a "$f" "$play/" ;;
  esac
done
# Never through a link at its name: the script writes it beside and moves it into place.
if [ ! -e "$play/SOUND.CFG" ] && [ ! -L "$play/SOUND.CFG" ]; then
  sh scripts/lib/default-sound-cfg.sh "$play/SOUND.CFG"
fi
cd "$play"
exec ./qv-02
