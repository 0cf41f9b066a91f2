#!/usr/bin/env bash
# Installs the Debian 12 packages the programs, the build and the tests need, in five sets:
#   run    what the built programs load when they run
#   build  what building them (and the sample issue) reads: compilers, headers, console fonts
#   test   what the tests and benchmarks use on top of that
#   web    what building and serving the web page needs (run-web.sh)
#   web-test  what the web page's tests need on top of that: the browser (test-web.sh)
# Usage: install-deps.sh [run] [build] [test] [web] [web-test] [--all]   (no set named: all five)
#        install-deps.sh --list [SET...]                  (print the packages, install nothing)
# While another apt or dpkg holds its lock, waits for it (up to QV_APT_WAIT seconds, 600).
set -euo pipefail
. "$(dirname "$0")/lib/tmpdir.sh"

# One package per line, with what needs it, so additions stay easy to merge.
run_packages=(
  libsdl2-2.0-0 # window and sound device
  libx11-6      # desktop size for the window
  libpng16-16   # captures and screenshots
  zlib1g        # compressed data
  libgif7       # picture streams
  libtomlplusplus3 # qv-build: an issue's manifest (issue.toml)
  libjpeg62-turbo  # qv-build: JPEG pictures
)
build_packages=(
  build-essential
  cmake
  pkg-config
  libsdl2-dev
  libx11-dev
  libpng-dev
  zlib1g-dev
  libgif-dev
  libtomlplusplus-dev # qv-build reads an issue's manifest (issue.toml) with toml++
  libjpeg-dev         # qv-build takes JPEG pictures
  libxmp-dev          # the song importer (the tools only; the programs never link it); the tests' comparison player
  console-setup-linux # Terminus and VGA console fonts: the issue's font, the adapter's font
  console-data        # default8x16 console font: the pictures' lettering
)
test_packages=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libopenmpt-dev # comparison player in the export tests and the benchmarks
  ansilove       # the ANSI archives' renderer: the export tests show the .ans files with it
  xvfb           # window tests
  xauth
  xdotool
  tmux           # terminal tests
  sox            # sound checks
  nodejs         # the page's audio worklet, tested on simulated time
  pulseaudio     # the audio benchmark's null sink (bench/audio)
  pulseaudio-utils
  imagemagick    # picture checks; the decoder benchmark's photographs
  mate-backgrounds # photographs (nature backgrounds) for the decoder benchmark
  time
  python3
  clang              # the fuzz and clang presets (scripts/fuzz.sh, the clang build in CI)
  libclang-rt-14-dev # libFuzzer and clang's sanitizer runtimes
  llvm               # the clang build's archiver
  libomp-14-dev      # OpenMP for the clang build (the picture tool's quantiser)
  clang-format       # scripts/lint.sh: formatting
  clang-tidy         # scripts/lint.sh: lint
)
web_packages=(
  emscripten        # the page's WebAssembly compiler
  python3           # the local web server
  python3-brotli    # its brotli compression
)
web_test_packages=(
  chromium          # the page's tests (headless)
  python3-websocket # their DevTools connection
  python3-pil       # their picture comparisons
  python3-numpy
)

usage() {
  sed -n '2,9s/^# \{0,1\}//p' "$0"
}

list=0
sets=()
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    --list) list=1 ;;
    --all) sets+=(run build test web web-test) ;;
    run | build | test | web | web-test) sets+=("$arg") ;;
    *) echo "install-deps.sh: unknown set '$arg' (run, build, test, web, web-test, --all)" >&2; usage >&2; exit 2 ;;
  esac
done
[ ${#sets[@]} -gt 0 ] || sets=(run build test web web-test)

packages=()
for s in "${sets[@]}"; do
  declare -n set_ref="${s//-/_}_packages"
  for p in "${set_ref[@]}"; do
    case " ${packages[*]-} " in *" $p "*) ;; *) packages+=("$p") ;; esac
  done
  unset -n set_ref
done

if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps.sh: the ${sets[*]} packages are all installed"
  exit 0
fi
SUDO=()
[ "$(id -u)" = 0 ] || SUDO=(sudo)
wait_s=${QV_APT_WAIT:-600}

# Runs apt-get, and while another apt or dpkg holds a lock (an unattended upgrade, a package
# manager window), waits and tries again. dpkg's own lock is waited for by apt itself.
apt_get() {
  local err deadline=$(($(date +%s) + wait_s)) said=0 rc
  err=$(mktemp)
  while :; do
    rc=0
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait_s" "$@" 2>"$err" || rc=$?
    cat "$err" >&2
    if [ "$rc" = 0 ] || ! grep -qE 'Could not get lock|Unable to lock|is another process using it' "$err" ||
      [ "$(date +%s)" -ge "$deadline" ]; then
      rm -f "$err"
      return "$rc"
    fi
    [ "$said" = 1 ] || echo "install-deps.sh: another apt or dpkg is running; waiting for it (up to ${wait_s} s)" >&2
    said=1
    sleep 3
  done
}

echo "install-deps.sh: installing ${missing[*]}"
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps.sh: installed ${missing[*]}"
