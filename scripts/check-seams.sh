#!/usr/bin/env bash
# The programs' own parts reach the host only through the emulated PC: no SDL, terminal
# calls, wall-clock reads, environment or raw file access outside src/platform and
# src/host. Prints the offending lines and fails when there are any.
set -u
cd "$(dirname "$0")/.."
pattern='\bgetenv\b|\bsetenv\b|\bfopen\b|\bstd::time\b|\btime\(|\bclock_gettime\b|\bgettimeofday\b|std::chrono|\bSDL_|#include <SDL|\btermios\b|\bisatty\b|\bioctl\b|<fstream>|\bopen\(|\bread\(|\bwrite\('
hits=$(grep -n -E "$pattern" -r src/common src/text src/picture src/sound src/shell src/setup | grep -v -E '^\S+:[0-9]+:\s*//')
if [ -n "$hits" ]; then
  echo "host services used outside src/platform and src/host:"
  echo "$hits"
  exit 1
fi
echo "seams ok"
