#!/usr/bin/env bash
# Runs with the prompt shown and answered Yes, under Wine: the stub against the stub of an earlier
# revision (by default the last one that imported USER32), both stubs, an installer of about
# 0.3 MiB. Rounds are interleaved; it prints the median wall time of each and the ratio of the
# medians with the spread of the per-round ratios. The robot that clicks Yes is the one of the Wine
# tests: it lets a box settle for 100 ms and looks for it every 20 ms, the same for both. Not a test.
#
#   bench/prompt_run.sh [REVISION]     RUNS=N rounds (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
rev=$(git rev-parse "${1:-e2b4f3d^}")
runs=${RUNS:-15}

bash scripts/build-stubs.sh >/dev/null

bench=$PWD/build/bench-prompt
source bench/bench_env.sh
bench_wine "$bench"

# The reference stubs, built once per revision from its own sources.
ref=$bench/reference
if [[ ! -f $ref/revision || $(cat "$ref/revision") != "$rev" ]]; then
  rm -rf "$ref"
  mkdir -p "$ref/source"
  git archive "$rev" | tar -x -C "$ref/source"
  for arch in i686 x86_64; do
    cmake -S "$ref/source" -B "$ref/$arch" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$ref/source/cmake/toolchain-$arch-w64-mingw32.cmake" >"$ref/$arch.log"
    cmake --build "$ref/$arch" --target wexo_stub >>"$ref/$arch.log"
  done
  echo "$rev" >"$ref/revision"
fi

printf 'Prompt shown and answered Yes under Wine, %s rounds interleaved; reference %s\n' "$runs" "${rev:0:12}"
for arch in i686 x86_64; do
  case $arch in
    i686) build=build/win32 launcher=/usr/lib/wine/wine ;;
    x86_64) build=build/win64 launcher=/usr/lib/wine/wine64 ;;
  esac
  [[ -x $launcher ]] || launcher=$wine
  robot=$build/tests/wine/robot.exe
  dir=$bench/run/$arch
  mkdir -p "$dir/tmp"
  setup=$dir/setup.exe
  cp "$build/bench/whole_run/idle_setup.exe" "$setup"
  noise 180000 >>"$setup"
  text 60000 >>"$setup"
  stubs=("$build/stub/wexo-stub.exe" "$ref/$arch/stub/wexo-stub.exe")
  for v in 0 1; do
    build/host/cli/wexo pack -q --stub "${stubs[v]}" --setup "$setup" --messages examples/messages-en.txt \
      --title Bench -o "$dir/installer-$v.exe"
  done
  for ((r = -1; r < runs; r++)); do  # round -1 warms the caches and is not counted
    for k in 0 1; do
      v=$(((r + 2 + k) % 2))
      t0=$(date +%s%N)
      timeout 60 "$launcher" "$robot" run "$(winpath "$dir/tmp")" "$(winpath "$dir/installer-$v.exe")" \
        >>"$wine_logs/runs.log" 2>&1 &
      pid=$!
      timeout 60 "$launcher" "$robot" box "$(winpath "$dir/box.txt")" yes >>"$wine_logs/robot.log" 2>&1 ||
        echo "no box in round $r" >&2
      wait "$pid" || echo "round $r: exit status $?" >&2
      t1=$(date +%s%N)
      ((r < 0)) || elapsed_ms "$t0" "$t1" >>"$dir/v$v.times"
    done
  done
  printf '\n%s, installer of %s bytes\n' "$arch" "$(stat -c %s "$dir/installer-0.exe")"
  names=(stub reference)
  for v in 0 1; do
    read -r med lo hi _ < <(stats <"$dir/v$v.times")
    printf '  %-10s %8.1f ms median (%.1f to %.1f)\n' "${names[v]}" "$med" "$lo" "$hi"
  done
  read -r _ lo hi q1 q3 < <(paste -d' ' "$dir/v0.times" "$dir/v1.times" | awk '{print $1 / $2}' | stats)
  awk -v a="$(stats <"$dir/v0.times" | cut -d' ' -f1)" -v b="$(stats <"$dir/v1.times" | cut -d' ' -f1)" \
    -v lo="$lo" -v hi="$hi" -v q1="$q1" -v q3="$q3" 'BEGIN {
      printf "  stub / reference, time: %.3f  (per round: quartiles %.3f to %.3f, all %.3f to %.3f)\n", a / b, q1, q3, lo, hi }'
done
