#!/usr/bin/env bash
# Formatting and lint, as CI runs them: clang-format over every C++ file of the tree (it must
# change nothing: `clang-format -i FILE` mends one), then clang-tidy with the checks of
# .clang-tidy over src/ and tools/, from the default build's compile commands.
# Usage: lint.sh [--format-only]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h | --help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
bash scripts/install-deps.sh run build test
files=$(git ls-files '*.cpp' '*.h')
if ! echo "$files" | xargs clang-format --dry-run --Werror; then
  echo "lint.sh: clang-format would change the files above (clang-format -i FILE mends one)" >&2
  exit 1
fi
echo "lint.sh: $(echo "$files" | wc -l) files formatted"
[ "${1:-}" = --format-only ] && exit 0
cmake --preset default >/dev/null
# The generated sources (fonts, backdrops) must exist for the compile commands to hold.
cmake --build --preset default -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target qv_platform qv_shell >/dev/null
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$tidy" -p build/default -j "$(nproc)" -quiet "$(pwd)/(src|tools)/.*\.cpp$" >"$log" 2>&1; then
  grep -E 'error:|warning:' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u >&2
  echo "lint.sh: clang-tidy found the problems above (.clang-tidy lists the checks)" >&2
  exit 1
fi
echo "lint.sh: clang-tidy clean over src/ and tools/"
