#!/usr/bin/env bash
# Speed and peak memory of `wexo pack` at the sizes of real installers, side by side with `cp` of the
# same installation data and `gzip -9` of the same setup program, on the same disk. Not a test.
#
#   bash bench/pack_bench.sh [SIZE_MB ...]      # default: 16 256 1536
#   RUNS=5 BENCH_DIR=/somewhere WEXO=/path/to/wexo bash bench/pack_bench.sh 256
#
# The data are the machine's own shared libraries, concatenated (and repeated when they run out),
# since executables are what setup programs are made of. Runs of wexo and of the reference are
# interleaved so that both meet the same load; the median of RUNS runs is reported with the spread
# (lowest..highest). Ratios are speed ratios: reference time / wexo time (above 1: wexo is faster).
# wexo makes its output durable (fsync) before it renames it, which plain cp does not: the copy is
# compared with cp alone and with cp followed by sync of the copy.
# Peak memory is the maximum resident size of the process (GNU time). Every big file goes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
sizes=("$@")
((${#sizes[@]})) || sizes=(16 256 1536)

if [[ -z ${WEXO:-} ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target wexo >/dev/null
fi
wexo=${WEXO:-$PWD/build/host/cli/wexo}
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/tmp}/wexo-pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A bare stub (MZ, the marker bytes zero) and the shipped English messages: pack's small inputs.
printf 'MZ' >"$work/stub.exe"
head -c 126 /dev/zero >>"$work/stub.exe"
messages=$PWD/examples/messages-en.txt
# pack takes only a Windows program as the setup program: Wine's notepad (from the wine packages the
# test command installs) stands at the head of every setup program, the data behind it.
program_head=""
for p in /usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe; do
  [[ -f $p ]] && { program_head=$p; break; }
done
[[ -n $program_head ]] || { echo "no Windows program found to head the setup program (install wine)" >&2; exit 1; }
cp "$program_head" "$work/tiny-setup.exe"

# SIZE_MB of library bytes into FILE.
make_data() {
  local mb=$1 file=$2
  find /usr/lib/x86_64-linux-gnu /usr/lib -xdev -type f -size +64k -name '*.so*' 2>/dev/null | sort -u >"$work/list"
  : >"$file"
  while (($(stat -c %s "$file") < mb << 20)); do
    xargs -a "$work/list" cat 2>/dev/null | head -c $(((mb << 20) - $(stat -c %s "$file"))) >>"$file" || true
  done
}

# Runs a command under GNU time; prints "seconds peak_kb", the seconds from the shell's clock in
# microseconds, since GNU time counts only hundredths.
measure() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $(cat "$work/time")"
}

# Median, lowest and highest of numbers.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%s %s %s", v[int((NR+1)/2)], v[1], v[NR]}'; }

printf '%-8s %-22s %22s %22s %10s %16s\n' size phase "wexo s (spread)" "reference s (spread)" ratio "wexo peak MB"
for mb in "${sizes[@]}"; do
  data=$work/data-$mb.bin
  make_data "$mb" "$data"
  program=$work/setup-$mb.exe
  cat "$program_head" "$data" >"$program"
  cat "$data" "$program" >/dev/null  # in the page cache for every run alike
  for phase in copy copy-sync deflate; do
    wexo_s=() ref_s=() peak=()
    for ((run = 0; run < runs; run++)); do
      if [[ $phase == copy* ]]; then
        read -r s kb < <(measure "$wexo" pack --quiet --stub "$work/stub.exe" --setup "$work/tiny-setup.exe" \
          --messages "$messages" --title Bench --disk-data "$data" -o "$work/out.exe")
        [[ -f $work/out.exe ]] || { echo "wexo pack failed" >&2; exit 1; }
        wexo_s+=("$s") peak+=("$kb")
        rm -f "$work/out.exe"
        if [[ $phase == copy ]]; then
          read -r s kb < <(measure cp "$data" "$work/copy.bin")
        else
          read -r s kb < <(measure sh -c 'cp "$1" "$2" && sync "$2"' cp "$data" "$work/copy.bin")
        fi
        ref_s+=("$s")
        rm -f "$work/copy.bin"
      else
        read -r s kb < <(measure "$wexo" pack --quiet --stub "$work/stub.exe" --setup "$program" \
          --messages "$messages" --title Bench -o "$work/out.exe")
        [[ -f $work/out.exe ]] || { echo "wexo pack failed" >&2; exit 1; }
        wexo_s+=("$s") peak+=("$kb")
        rm -f "$work/out.exe"
        read -r s kb < <(measure sh -c 'gzip -9 -c "$1" >"$2"' gzip "$program" "$work/data.gz")
        ref_s+=("$s")
        rm -f "$work/data.gz"
      fi
    done
    read -r wm wl wh <<<"$(stats "${wexo_s[@]}")"
    read -r rm_ rl rh <<<"$(stats "${ref_s[@]}")"
    read -r pm pl ph <<<"$(stats "${peak[@]}")"
    ratio=$(awk -v r="$rm_" -v w="$wm" 'BEGIN {printf "%.2f", (w > 0 ? r / w : 0)}')
    case $phase in
      copy) label="copy vs cp" ;;
      copy-sync) label="copy vs cp + sync" ;;
      *) label="deflate vs gzip -9" ;;
    esac
    printf '%-8s %-22s %22s %22s %10s %16s\n' "${mb} MB" "$label" "$wm ($wl..$wh)" \
      "$rm_ ($rl..$rh)" "${ratio}x" "$(awk -v k="$pm" -v l="$pl" -v h="$ph" 'BEGIN {printf "%.1f (%.1f..%.1f)", k/1024, l/1024, h/1024}')"
  done
  rm -f "$data" "$program"
done
echo "threads: $(nproc) processors; wexo deflates with up to 8 threads; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
