#!/usr/bin/env bash
# The rooms of the source tree, checked on every test run. Prints the offending lines and
# fails when there are any:
#  - SDL and X11 only in the window host (src/host/window);
#  - the environment read only by the settings reader (src/host/settings.cpp);
#  - no folder of the core (everything in src/ but the hosts and the programs' main) includes
#    a host's header;
#  - the programs' own parts and the sound kit reach the host only through the emulated PC:
#    no terminal calls, wall-clock reads or raw file access there;
#  - terminal calls only in the hosts and the programs' main.
set -u
cd "$(dirname "$0")/.."
status=0
report() { # report TITLE LINES
  [ -z "$2" ] && return
  echo "$1:"
  echo "$2"
  status=1
}
code() { grep -rn -E "$1" "${@:2}" --include='*.cpp' --include='*.h' 2>/dev/null | grep -v -E '^\S+:[0-9]+:\s*//'; }

report "SDL or X11 outside the window host" \
  "$(code '#include *<(SDL|X11)|\bSDL_[A-Za-z]+\(' src tools | grep -v '^src/host/window/')"
report "the environment read outside the settings reader" \
  "$(code '\b(secure_)?getenv\b|\b(un)?setenv\b|\benviron\b' src tools | grep -v '^src/host/settings\.cpp:')"
core=$(ls -d src/*/ | grep -v -E '^src/(host|apps)/$')
report "a core folder includes a host's header" "$(code '#include *"(host|apps)/' $core)"
parts="src/common src/kit src/text src/picture src/sound src/shell src/setup"
report "host services used in the programs' own parts or the kit (they go through the emulated PC)" \
  "$(code '\bfopen\b|\bstd::time\b|\btime\(|\bclock_gettime\b|\bgettimeofday\b|std::chrono|\btermios\b|\bisatty\b|\bioctl\b|<fstream>|\bopen\(|\bread\(|\bwrite\(' $parts)"
report "terminal calls outside the hosts and the programs' main" \
  "$(code '\btermios\b|\btcsetattr\b|\bisatty\b' src tools | grep -v -E '^src/(host|apps)/')"
[ $status = 0 ] && echo "seams ok"
exit $status
