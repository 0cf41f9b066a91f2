#!/usr/bin/env bash
# Sets everything up, builds, and runs the magazine on the sample issue.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
cd build/default/issue
[ -f SOUND.CFG ] || printf '\001\000\040\002\007\001\200\076' > SOUND.CFG
exec ./qv-02
