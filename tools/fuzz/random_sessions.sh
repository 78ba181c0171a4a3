#!/usr/bin/env bash
# Runs N seeded random sessions (default 10000) of tests/unit/fuzz_sessions_test.cpp under the
# asan preset, in several processes at once, and says how many ran clean.
#
#   tools/fuzz/random_sessions.sh [N] [FIRST_SEED]
#
# SESSION_JOBS  processes at once (default 4); each runs a block of consecutive seeds
# The seeds of the sessions that failed are listed with their reports under build/asan/sessions/.
# A failing seed replays alone with
#   BACKLAUE_FUZZ_CASES=1 BACKLAUE_FUZZ_SEED=SEED build/asan/tests/unit_tests --gtest_filter='FuzzSessions.*'
set -euo pipefail
cd "$(dirname "$0")/../.."

count=${1:-10000}
first=${2:-1000}
jobs=${SESSION_JOBS:-4}

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs" --target unit_tests

out=build/asan/sessions
rm -rf "$out"
mkdir -p "$out"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

block=$(( (count + jobs - 1) / jobs ))
pids=()
for ((j = 0; j < jobs; ++j)); do
  start=$((first + j * block))
  n=$(( count - j * block < block ? count - j * block : block ))
  [ "$n" -le 0 ] && break
  BACKLAUE_FUZZ_CASES=$n BACKLAUE_FUZZ_SEED=$start BACKLAUE_FUZZ_LOG="$out/seeds-$j.log" \
    build/asan/tests/unit_tests --gtest_filter='FuzzSessions.*' >"$out/run-$j.log" 2>&1 &
  pids+=($!)
done

broken=0
for j in "${!pids[@]}"; do
  wait "${pids[$j]}" || broken=1
done

# Each seed is logged before its session runs; a failed session reports "seed N, files: ...".
ran=0
for log in "$out"/seeds-*.log; do
  ran=$((ran + $(grep -cE '^[0-9]+$' "$log" || true)))
done
grep -hoE '^seed [0-9]+, files:' "$out"/run-*.log | grep -oE '[0-9]+' | sort -un >"$out/failed-seeds" || true
# A process that died (a sanitizer report, a crash) stopped at the last seed it logged.
for j in "${!pids[@]}"; do
  if ! grep -q '^\[  PASSED  \]\|^\[  FAILED  \]' "$out/run-$j.log"; then
    grep -E '^[0-9]+$' "$out/seeds-$j.log" | tail -1 >>"$out/failed-seeds"
  fi
done
failed=$(sort -un "$out/failed-seeds" | grep -c . || true)
echo "random sessions from seed $first: $((ran - failed)) of $ran ran clean"
if [ "$failed" -gt 0 ] || [ "$broken" = 1 ]; then
  echo "failed seeds: $(sort -un "$out/failed-seeds" | tr '\n' ' ')"
  echo "reports: $out/run-*.log"
  exit 1
fi
