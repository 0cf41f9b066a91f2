#!/usr/bin/env bash
# Builds the web page and runs its tests in headless Chromium: the canvas against the
# headless host's captures, typed keys, the music in the audio worklet, the run counter
# and the sound set-up kept between visits.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh
case "${1:-}" in
  -h | --help) sed -n '2,4s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
bash scripts/install-deps.sh run build web web-test
# The page builds without a network (where this system allows a network namespace): nothing
# is fetched while it builds.
offline=()
if unshare --map-root-user --net true 2>/dev/null; then
  offline=(unshare --map-root-user --net)
else
  echo "test-web.sh: no network namespace here, so the build is not proved offline" >&2
fi
"${offline[@]}" bash scripts/run-web.sh --build-only
# The native programs make the captures the page is compared with.
cmake --build --preset default -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target qv-02 setup
# Debian's python3, which has the test packages' modules.
QV_WEB_SITE=build/web/site QV_NATIVE_ISSUE=build/default/issue /usr/bin/python3 tests/host/web/browser_test.py
