#!/usr/bin/env bash
# The stub's footprint and speed: the size of both stubs, and the loader's own time to hand-off
# under Wine for an installer of about 1 MB with a setup program of about 320 KB. Not a test.
#
# Time to hand-off: from starting `wine installer.exe /SP-` to the first instruction of the setup
# program (it notes the time from the clock the host reads too). The loader's own cost is the
# stub's time to hand-off minus that of the minimal loader of bench/whole_run (the same job and
# nothing else) packed with the same parts: what the stub adds to the start of a process, the
# inflating and the start of a second one, which every loader pays. The same minus the start of the
# setup program alone is shown too. Rounds are interleaved on a warm Wine server; medians, with the
# quartiles of the per-round differences. Each architecture's own Wine loader starts its programs,
# so no 64-bit helper process comes in between on i686.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-15}

bash scripts/build-stubs.sh

bench=$PWD/build/bench-stub
source bench/bench_env.sh
bench_wine "$bench"

started() { grep -a '^started=' "$1" | cut -d= -f2; }

echo "stub sizes:"
for arch in i686:win32 x86_64:win64; do
  size=$(stat -c %s "build/${arch#*:}/stub/wexo-stub.exe")
  printf '  %-7s %7d bytes (%s KiB)\n' "${arch%%:*}" "$size" "$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }')"
done

echo "loader time to hand-off under Wine, $runs interleaved rounds:"
for arch in i686:win32 x86_64:win64; do
  name=${arch%%:*} build=build/${arch#*:}
  launcher=/usr/lib/wine/wine
  [[ $name == x86_64 ]] && launcher=/usr/lib/wine/wine64
  [[ -x $launcher ]] || launcher=$wine
  dir=$bench/run/$name
  mkdir -p "$dir"
  # A setup program of the example's size: the fake setup program with half noise, half text behind it.
  setup=$dir/setup.exe
  cp "$build/tests/wine/fake_setup.exe" "$setup"
  pad=$((322344 - $(stat -c %s "$setup")))
  noise $((pad / 2)) >>"$setup"
  text $((pad - pad / 2)) >>"$setup"
  noise 740000 >"$dir/disk.bin"
  for loader in stub:stub/wexo-stub.exe minimal:bench/whole_run/minimal_loader.exe; do
    build/host/cli/wexo pack -q --stub "$build/${loader#*:}" --setup "$setup" --messages examples/messages-en.txt \
      --title "Bench" --disk-data "$dir/disk.bin" -o "$dir/${loader%%:*}.exe"
  done
  rm -f "$dir"/*.times
  kinds=(stub minimal trivial)
  for ((i = -1; i < runs; i++)); do  # round -1 warms the caches and is not counted
    for k in $(round_order "$((i + 1))" 3); do
      kind=${kinds[k]}
      program=$dir/$kind.exe args=(/SP-)
      [[ $kind == trivial ]] && program=$setup args=()
      log=$dir/$kind-$i.log
      t0=$(date +%s%N)
      timeout 60 "$launcher" "$program" "${args[@]}" "/LOG=$(winpath "$log")" >"$wine_logs/$name-$kind-$i.log" 2>&1
      ((i < 0)) || elapsed_ms "$t0" "$(started "$log")" >>"$dir/$kind.times"
    done
  done
  paste -d' ' "$dir/stub.times" "$dir/minimal.times" | awk '{print $1 - $2}' >"$dir/own.times"
  paste -d' ' "$dir/stub.times" "$dir/trivial.times" | awk '{print $1 - $2}' >"$dir/above.times"
  read -r s _ < <(stats <"$dir/stub.times")
  read -r m _ < <(stats <"$dir/minimal.times")
  read -r t _ < <(stats <"$dir/trivial.times")
  read -r om _ _ oq1 oq3 < <(stats <"$dir/own.times")
  read -r am _ _ aq1 aq3 < <(stats <"$dir/above.times")
  awk -v n="$name" -v s="$s" -v m="$m" -v t="$t" -v om="$om" -v oq1="$oq1" -v oq3="$oq3" -v am="$am" -v aq1="$aq1" \
    -v aq3="$aq3" 'BEGIN {
    printf "  %-7s the loader'"'"'s own cost %.1f ms: stub %.1f ms - minimal loader %.1f ms (per round: median %.1f, quartiles %.1f to %.1f)\n", n, s - m, s, m, om, oq1, oq3
    printf "  %-7s above the start of the setup program alone (%.1f ms): %.1f ms (per round: median %.1f, quartiles %.1f to %.1f); the minimal loader %.1f ms\n", "", t, s - t, am, aq1, aq3, m - t }'
  printf '          installer %d bytes, setup program %d bytes\n' "$(stat -c %s "$dir/stub.exe")" "$(stat -c %s "$setup")"
done
