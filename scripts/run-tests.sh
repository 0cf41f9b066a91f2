#!/usr/bin/env bash
# Sets everything up, builds, and runs the tests. With --sanitize: under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh
preset=default
[ "${1:-}" = "--sanitize" ] && preset=sanitize
bash scripts/install-deps.sh run build test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset"
