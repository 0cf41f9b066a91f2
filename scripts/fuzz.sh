#!/usr/bin/env bash
# Fuzzes every fuzz target (or the ones named) for SECONDS each, several at once, and
# prints per target the inputs run, the speed and the coverage libFuzzer reached.
#
# Usage: scripts/fuzz.sh SECONDS [TARGET...]     (targets: article font picture play sound
#                                                  key_script settings terminal_keys
#                                                  mod_import song_text article_source
#                                                  picture_png backdrop tracker_import
#                                                  issue_description)
#   QV_FUZZ_JOBS   how many targets run at once (default: half the processors)
#
# Builds the fuzz preset (clang, every library instrumented). Each target starts from its
# seed corpus (tests/fuzz/corpus/NAME) and its kept findings (tests/fuzz/regressions/NAME)
# and grows a working corpus in build/fuzz/work/NAME; the repository's folders are not
# written. An input that fails is saved in build/fuzz/findings/NAME/: fix the fault, then
# keep the input in tests/fuzz/regressions/NAME/ so that every test run replays it.
# Exit status: 0 when no target failed, 1 when one did, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,18s/^# \{0,1\}//p' "$0"; }
all_targets=(article font picture play sound key_script settings terminal_keys
  mod_import song_text article_source picture_png backdrop tracker_import issue_description)
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  '' | *[!0-9]*) usage >&2; exit 2 ;;
esac
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  case " ${all_targets[*]} " in *" $t "*) ;; *) echo "fuzz.sh: no target '$t'" >&2; usage >&2; exit 2 ;; esac
done
half=$(( $(nproc) / 2 ))
jobs=${QV_FUZZ_JOBS:-$(( half > 0 ? half : 1 ))}

echo "fuzz.sh: building the fuzz targets (cmake --preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" >/dev/null

build=build/fuzz
fuzz_one() {
  local t=$1 work=$build/work/$1 found=$build/findings/$1
  rm -rf "$found"
  mkdir -p "$work" "$found"
  local inputs=("$work" tests/fuzz/corpus/"$t")
  [ -d tests/fuzz/regressions/"$t" ] && inputs+=(tests/fuzz/regressions/"$t")
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$found/" "${inputs[@]}" >"$build/work/$t.log" 2>&1
}

echo "fuzz.sh: ${#targets[@]} targets, $seconds s each, $jobs at once"
start=$(date +%s)
pids=()
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '%-14s %12s %10s %8s %8s %8s  %s\n' target execs exec/s cov ft corpus result
for t in "${targets[@]}"; do
  log=$build/work/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' | tail -n1)
  cov=$(echo "$last" | awk '{print $2}')
  ft=$(echo "$last" | awk '{print $4}')
  corp=$(echo "$last" | awk '{print $6}')
  result=clean
  if [ -n "$(ls -A "$build/findings/$t" 2>/dev/null)" ]; then
    result="FAILED: $(ls -t "$build/findings/$t" | head -n1 | sed "s|^|$build/findings/$t/|") (log $log)"
    status=1
  fi
  printf '%-14s %12s %10s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
echo "fuzz.sh: done in $(($(date +%s) - start)) s"
exit $status
