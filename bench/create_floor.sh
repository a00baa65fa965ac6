#!/usr/bin/env bash
# The floor under installing the small-files folder under Wine: bench/create_floor/create_floor.c
# makes its folders and creates, writes, times and closes each of its 20,000 files, and nothing else,
# on 1 and 8 threads, RUNS times each (3 by default), in the prefix of bench/setup_bench.sh. Set the
# times beside that benchmark's install of the same folder. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
root=$PWD
source bench/bench_env.sh
source bench/bench_folders.sh
bench=$root/build/setup-bench
mkdir -p "$bench"
bench_wine "$bench"
if [[ ! -f $bench/app-small.done ]]; then
  rm -rf "$bench/app-small"
  make_folder small "$bench/app-small"
  touch "$bench/app-small.done"
fi
x86_64-w64-mingw32-gcc -O2 -o "$bench/create_floor.exe" bench/create_floor/create_floor.c
(cd "$bench/app-small" && find . -mindepth 1 -type d | sort | sed 's|^\./|D |' && find . -type f | sort | sed 's|^\./|F |') \
  >"$bench/create_floor.list"
for threads in 1 8; do
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$WINEPREFIX/drive_c/floor-target"
    sync
    "$wine" "$bench/create_floor.exe" 'C:\floor-target\' "$threads" "$(winpath "$bench/create_floor.list")"
  done
done
rm -rf "$WINEPREFIX/drive_c/floor-target"
