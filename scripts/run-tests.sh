#!/usr/bin/env bash
# Sets everything up, builds, and runs the tests. With --sanitize: under ASan and UBSan;
# with --clang: built with Clang instead of GCC.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh
preset=default
case "${1:-}" in
  --sanitize) preset=sanitize ;;
  --clang) preset=clang ;;
  "") ;;
  *) echo "run-tests.sh: unknown option '$1' (--sanitize, --clang)" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh run build test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset"
