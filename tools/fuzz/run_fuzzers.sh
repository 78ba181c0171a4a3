#!/usr/bin/env bash
# Runs the libFuzzer harnesses of tests/fuzz, SECONDS each (default 600), several at once.
#
#   tools/fuzz/run_fuzzers.sh [SECONDS] [HARNESS...]
#
# FUZZ_JOBS    harnesses run at the same time (default 4), one core each
# FUZZ_UPDATE  1: rewrite tests/fuzz/corpus/HARNESS/ as a minimised corpus: its seeds (seed_*),
#              every input that ever failed (crash-*, timeout-*, oom-*, leak-*, kept for good so
#              that the replay in CTest holds them) and the inputs that reach further code
#
# Each harness starts from its committed corpus; what it finds is kept under build/fuzz/work/.
# The exit status is 1 when any harness found a failing input, whose file is named at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-600}
shift || true
jobs=${FUZZ_JOBS:-4}
all=(last_crystal material_file element_file spectrum_weights debye_table picture number key_script pcl
     film_image film_tables film_jpeg2000 film_gif film_edf film_hdf5 film_cbf film_marccd film_bas
     lauetools_det lauetools_peaks film_calibration spots_file)
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=("${all[@]}")

# The fuzz build needs clang and its runtime libraries beside the usual build packages.
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"

bin=build/fuzz/tests/fuzz
# The leaks that libraries are known to leave (as in the sanitizer test run).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
work=build/fuzz/work
mkdir -p "$work"

run_one() {
  local h=$1
  local dir="$work/$h"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n tests/fuzz/corpus/"$h"/* "$dir/corpus/" 2>/dev/null || true
  # -timeout: an input that takes seconds is a hang; -rss_limit_mb: one that eats memory a fault.
  local status=0
  "$bin/fuzz_$h" "$dir/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1 || status=$?
  echo "$h: status $status, $(grep -c . <(ls "$dir/artifacts")) failing inputs," \
       "$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo 0) runs"
  if [ "${FUZZ_UPDATE:-0}" = 1 ]; then
    # A fresh minimisation: the hand-made seeds and every failing input stay, and of the rest
    # only the inputs that reach code the kept ones do not (edges, not hit counts: a small
    # corpus for the replay; the fuzzing itself goes on from the whole one under build/).
    local kept="$dir/minimised"
    rm -rf "$kept"
    mkdir -p "$kept"
    local committed=tests/fuzz/corpus/"$h"
    find "$committed" "$dir/artifacts" -maxdepth 1 -type f \
      \( -name 'seed_*' -o -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) \
      -exec cp -n {} "$kept/" \;
    "$bin/fuzz_$h" -merge=1 -use_counters=0 "$kept" "$dir/corpus" >"$dir/merge.log" 2>&1
    rm -f "$committed"/*
    cp "$kept"/* "$committed/"
  fi
  return $status
}

failed=0
pids=()
names=()
for h in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$h" &
  pids+=($!)
  names+=("$h")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "${names[$i]} failed: see $work/${names[$i]}/log and $work/${names[$i]}/artifacts/"
  fi
done
exit $failed
