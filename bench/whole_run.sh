#!/usr/bin/env bash
# The whole run of an installer under Wine when no box is shown (`/SP-`): the stub's installer
# against a minimal loader of our own that does the same job and nothing else
# (bench/whole_run/minimal_loader.c: inflate the setup program, start it, wait, delete), and against
# the same minimal loader importing USER32 without calling it. Both stubs, installers of about
# 0.3, 16 and 256 MB; the setup program ends at once, so the run is the loader's.
#
# Rounds are interleaved (each round runs the three, every order in turn) on a warm Wine server. It
# prints the median wall time of each, the ratios of the medians with the spread of the per-round
# ratios, and the peak resident memory of the loader's process (the setup program is a process of
# its own). Not a test.
#
#   RUNS=N        rounds per installer (default 41; RUNS_LARGE=N for those of 100 MiB or more, 11)
#   SIZES="..."   installer sizes in MiB (default "0.3 16 256")
#   ARCHS="..."   i686 and/or x86_64 (default both)
#   BENCH_DIR=D   the prefix and the installers under D instead of build/bench-whole-run, e.g. on
#                 /dev/shm to take the disk's write-back out of the spread
#   SETTLE=S      seconds to pause after each run (default 0), so that one run's aftermath in the
#                 Wine server does not fall into the next
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-41}
runs_large=${RUNS_LARGE:-11}
sizes=${SIZES:-0.3 16 256}
archs=${ARCHS:-i686 x86_64}
settle=${SETTLE:-0}

bash scripts/build-stubs.sh >/dev/null

bench=${BENCH_DIR:-$PWD/build/bench-whole-run}
source bench/bench_env.sh
bench_wine "$bench"


variants=(stub minimal minimal+USER32)
run_once() { # INSTALLER LAUNCHER OUT_PREFIX: appends "ms kb" to OUT_PREFIX.times
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$3.rss" timeout 300 "$2" "$1" /SP- >>"$wine_logs/runs.log" 2>&1
  t1=$(date +%s%N)
  printf '%s %s\n' "$(elapsed_ms "$t0" "$t1")" "$(tail -n1 "$3.rss")" >>"$3.times"
  sleep "$settle"
}

printf 'Whole run without a box under Wine, rounds interleaved; wall time and peak RSS of the loader process\n'
for arch in $archs; do
  case $arch in
    i686) build=build/win32 launcher=/usr/lib/wine/wine ;;
    x86_64) build=build/win64 launcher=/usr/lib/wine/wine64 ;;
    *) echo "unknown architecture $arch" >&2; exit 2 ;;
  esac
  # Each architecture's own loader runs its programs in its own process: the other one would put a
  # process of its own in between.
  [[ -x $launcher ]] || launcher=$wine
  stubs=("$build/stub/wexo-stub.exe" "$build/bench/whole_run/minimal_loader.exe"
         "$build/bench/whole_run/minimal_loader_user32.exe")
  for size in $sizes; do
    dir=$bench/run/$arch-$size
    mkdir -p "$dir"
    # The compressed setup program is the rest of the stub's installer: three quarters noise, a
    # quarter text.
    bytes=$(awk -v s="$size" 'BEGIN { printf "%d", s * 1048576 }')
    setup=$dir/setup.exe
    cp "$build/bench/whole_run/idle_setup.exe" "$setup"
    pad=$(((bytes - $(stat -c %s "${stubs[0]}")) * 4 / 3 - $(stat -c %s "$setup")))
    ((pad > 0)) || pad=0
    noise $((pad * 3 / 4)) >>"$setup"
    text $((pad - pad * 3 / 4)) >>"$setup"
    for v in 0 1 2; do
      build/host/cli/wexo pack -q --stub "${stubs[v]}" --setup "$setup" --messages examples/messages-en.txt \
        --title Bench -o "$dir/installer-$v.exe"
    done
    # One unmeasured round warms the caches.
    for v in 0 1 2; do run_once "$dir/installer-$v.exe" "$launcher" "$dir/warm-$v"; done
    rounds=$(awk -v s="$size" -v a="$runs" -v b="$runs_large" 'BEGIN { print (s >= 100 ? b : a) }')
    for ((r = 0; r < rounds; r++)); do
      for v in $(round_order "$r" 3); do
        run_once "$dir/installer-$v.exe" "$launcher" "$dir/v$v"
      done
    done
    printf '\n%s, installer of %s MiB (%s bytes with the stub), setup program %s bytes, %s rounds\n' "$arch" \
      "$size" "$(stat -c %s "$dir/installer-0.exe")" "$(stat -c %s "$setup")" "$rounds"
    for v in 0 1 2; do
      read -r med lo hi _ < <(cut -d' ' -f1 "$dir/v$v.times" | stats)
      read -r rss _ < <(cut -d' ' -f2 "$dir/v$v.times" | stats)
      printf '  %-15s %8.1f ms median (%.1f to %.1f)   peak RSS %6.1f MB median\n' "${variants[v]}" "$med" "$lo" "$hi" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
    done
    goal=$(awk -v s="$size" 'BEGIN { print (s < 1 ? 1.10 : 1.05) }')
    for pair in "0 1" "0 2" "2 1"; do
      read -r a b <<<"$pair"
      ratio=$(paste -d' ' "$dir/v$a.times" "$dir/v$b.times" | awk '{print $1 / $3}' | stats)
      read -r _ lo hi q1 q3 <<<"$ratio"
      of=$(awk -v a="$(cut -d' ' -f1 "$dir/v$a.times" | stats | cut -d' ' -f1)" \
               -v b="$(cut -d' ' -f1 "$dir/v$b.times" | stats | cut -d' ' -f1)" 'BEGIN { printf "%.3f", a / b }')
      verdict=""
      if [[ $pair == "0 1" ]]; then
        verdict=$(awk -v r="$of" -v g="$goal" 'BEGIN { print (r <= g ? "meets" : "misses") " the goal of " g }')
      fi
      printf '  %-32s %s  (per round: quartiles %.3f to %.3f, all %.3f to %.3f) %s\n' \
        "${variants[a]} / ${variants[b]}, time:" "$of" "$q1" "$q3" "$lo" "$hi" "$verdict"
    done
    stub_rss=$(cut -d' ' -f2 "$dir/v0.times" | stats | cut -d' ' -f1)
    min_rss=$(cut -d' ' -f2 "$dir/v1.times" | stats | cut -d' ' -f1)
    awk -v a="$stub_rss" -v b="$min_rss" 'BEGIN { d = (a - b) / 1024; printf "  %-32s %+.2f MB  %s the goal of 1 MB\n", "stub - minimal, peak RSS:", d, (d <= 1 ? "meets" : "misses") }'
    # The big installers are not kept.
    rm -f "$dir"/installer-*.exe "$setup"
  done
done
