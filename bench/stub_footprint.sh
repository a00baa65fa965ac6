#!/usr/bin/env bash
# The stub's footprint and speed: the size of both stubs, and the loader's own time to hand-off
# under Wine for an installer of about 1 MB with a setup program of about 320 KB. Not a test.
#
# Time to hand-off: from starting `wine installer.exe /SP-` to the first instruction of the setup
# program (it notes the time from the clock the host reads too), minus the same for starting a
# trivial program with `wine` directly. Median of several runs each, on a warm Wine server. The
# difference holds the loader's work and Wine's start of a second process.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-9}

bash scripts/build-stubs.sh

bench=$PWD/build/bench-stub
source bench/bench_env.sh
bench_wine "$bench"

ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
started() { grep -a '^started=' "$1" | cut -d= -f2; }

echo "stub sizes:"
for arch in i686:win32 x86_64:win64; do
  size=$(stat -c %s "build/${arch#*:}/stub/wexo-stub.exe")
  printf '  %-7s %7d bytes (%s KiB)\n' "${arch%%:*}" "$size" "$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }')"
done

echo "loader time to hand-off under Wine, median of $runs runs:"
for arch in i686:win32 x86_64:win64; do
  name=${arch%%:*} build=build/${arch#*:}
  dir=$bench/run/$name
  mkdir -p "$dir"
  # A setup program of the example's size: the fake setup program with half noise, half text behind it.
  setup=$dir/setup.exe
  cp "$build/tests/wine/fake_setup.exe" "$setup"
  pad=$((322344 - $(stat -c %s "$setup")))
  noise $((pad / 2)) >>"$setup"
  text $((pad - pad / 2)) >>"$setup"
  noise 740000 >"$dir/disk.bin"
  build/host/cli/wexo pack -q --stub "$build/stub/wexo-stub.exe" --setup "$setup" --messages examples/messages-en.txt \
    --title "Bench" --disk-data "$dir/disk.bin" -o "$dir/installer.exe"
  handoff=() trivial=()
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    wine_logged "$name-handoff-$i.log" 60 "$dir/installer.exe" /SP- "/LOG=$(winpath "$dir/handoff-$i.log")"
    handoff+=($(($(started "$dir/handoff-$i.log") - t0)))
    t0=$(date +%s%N)
    wine_logged "$name-trivial-$i.log" 60 "$setup" "/LOG=$(winpath "$dir/trivial-$i.log")"
    trivial+=($(($(started "$dir/trivial-$i.log") - t0)))
  done
  h=$(printf '%s\n' "${handoff[@]}" | median)
  t=$(printf '%s\n' "${trivial[@]}" | median)
  printf '  %-7s %s ms: start to hand-off %s ms, start of a trivial program %s ms (installer %d bytes, setup program %d bytes)\n' \
    "$name" "$(ms $((h - t)))" "$(ms "$h")" "$(ms "$t")" "$(stat -c %s "$dir/installer.exe")" "$(stat -c %s "$setup")"
done
