#!/usr/bin/env bash
# Only the window host links SDL or X11: the tools, the fuzz targets and the benchmarks of a
# build tree load neither. Prints each program that does, and fails when there is one.
# Usage: check-no-sdl.sh BUILD_DIR
set -u
build=${1:?usage: check-no-sdl.sh BUILD_DIR}
bad=0 seen=0
while IFS= read -r f; do
  head -c 4 "$f" 2>/dev/null | grep -q 'ELF' || continue
  seen=$((seen + 1))
  libs=$(ldd "$f" 2>/dev/null | grep -oiE 'lib(SDL2|X11)[^ ]*' | sort -u | tr '\n' ' ')
  if [ -n "$libs" ]; then
    echo "${f#$build/} loads $libs"
    bad=1
  fi
done < <(find "$build/tools" "$build/tests/fuzz" "$build/bench" -type f -perm -u+x ! -path '*CMakeFiles*' 2>/dev/null)
[ "$seen" -gt 0 ] || { echo "check-no-sdl.sh: no programs under $build/tools, tests/fuzz or bench"; exit 1; }
[ $bad = 0 ] && echo "no SDL or X11 in the $seen tools, fuzz targets and benchmarks"
exit $bad
