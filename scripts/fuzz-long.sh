#!/usr/bin/env bash
# Builds the libFuzzer targets, replays every target's regression corpus, then fuzzes the targets
# in parallel from the seeds our writers make, each for the given time. Ends non-zero on any finding.
#
#   scripts/fuzz-long.sh [--seconds N] [--corpus DIR] [target ...]
#
# N defaults to 600. The working corpus of each target is kept in DIR/<target> (default
# build/fuzz/long-corpus), so a later run goes on from where an earlier one stopped. A finding is
# written to build/fuzz/findings/<target>/; once it is fixed, copy the input into
# fuzz/corpus/<target>/ so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

seconds=600
corpus=build/fuzz/long-corpus
targets=()
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

build=build/fuzz
cmake --preset fuzz -DWEXO_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_seed_writer "${targets[@]}"

# Each run writes its files to a scratch directory; tmpfs keeps that from dominating the run time.
scratch_base=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]]; then scratch_base=/dev/shm; fi
scratch=$(mktemp -d "$scratch_base/wexo-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/fuzz/fuzz_seed_writer" "$scratch/seeds"

failed=0
for target in "${targets[@]}"; do
  regression=fuzz/corpus/$target
  if compgen -G "$regression/*" >/dev/null; then
    if ! TMPDIR=$scratch "$build/fuzz/$target" "$regression"/* >"$scratch/$target.replay.log" 2>&1; then
      echo "FINDING: $target fails on its regression corpus"
      tail -n 40 "$scratch/$target.replay.log"
      failed=1
    fi
  fi
done

declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target" "$build/findings/$target"
  inputs=("$corpus/$target" "$scratch/seeds/$target")
  if [[ -d fuzz/corpus/$target ]]; then inputs+=("fuzz/corpus/$target"); fi
  TMPDIR=$scratch "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target/" "${inputs[@]}" \
    >"$build/findings/$target.log" 2>&1 &
  pids[$target]=$!
done

printf '%-24s %12s %10s %8s  %s\n' target executions "per sec" corpus result
for target in "${targets[@]}"; do
  log=$build/findings/$target.log
  result=clean
  if ! wait "${pids[$target]}"; then result=FINDING; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  size=$(find "$corpus/$target" -type f | wc -l)
  printf '%-24s %12s %10s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$size" "$result"
  if [[ $result != clean ]]; then
    grep -E 'invariant failed|ERROR:|SUMMARY:|Test unit written' "$log" | head -n 8 | sed 's/^/    /'
  fi
done
exit "$failed"
