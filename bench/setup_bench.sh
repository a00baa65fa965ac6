#!/usr/bin/env bash
# The stock setup program against NSIS: the same 256 MiB folder of real binaries (from /usr/lib),
# installed unattended under the same Wine, start to exit with the files in place. Not a test.
#
#   bash bench/setup_bench.sh            # RUNS=5 by default; MB=256
#
# Wexo's installers (x86 and x64, `wexo pack --files`, /NB- /DIR=) and NSIS's (makensis, zlib, /S
# /D=) run in turn, each into a fresh folder; the median of RUNS runs is reported, and the ratio
# Wexo / NSIS (the goal: at most 0.5). The setup program logs its peak working set (the goal: at
# most 32 MB), and the installers' sizes are shown beside each other.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
mb=${MB:-256}
root=$PWD

command -v makensis >/dev/null || { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q nsis; }
[[ -x build/install/bin/wexo && -f build/install/share/wexo/setup/wexo-setup-x64.exe ]] || bash scripts/build-stubs.sh
wexo=$root/build/install/bin/wexo

source bench/bench_env.sh
bench=$root/build/setup-bench
mkdir -p "$bench"
bench_wine "$bench"
drive=$WINEPREFIX/drive_c

# The folder: real libraries and programs, each kept whole, in folders of 200, until MB MiB.
app=$bench/app
if [[ ! -f $bench/app.done-$mb ]]; then
  rm -rf "$app"
  mkdir -p "$app"
  total=0 n=0
  while read -r f; do
    size=$(stat -c %s "$f")
    ((total + size > mb << 20)) && continue
    dir=$app/part$((n / 200))
    mkdir -p "$dir"
    cp "$f" "$dir/$(printf 'f%05d' "$n")-$(basename "$f" | tr -c 'A-Za-z0-9._-' '_')"
    total=$((total + size)) n=$((n + 1))
    ((total >= (mb << 20) - (1 << 20))) && break
  done < <(find /usr/lib -xdev -type f -size +8k \( -name '*.so*' -o -perm -u+x \) 2>/dev/null | sort)
  touch "$bench/app.done-$mb"
fi
echo "folder: $(find "$app" -type f | wc -l) files, $(du -sb "$app" | cut -f1) bytes"

for arch in x86 x64; do
  "$wexo" pack --quiet --files "$app" --arch "$arch" --title Bench --skip-prompt --product-name Bench \
    --product-version 1.0 --company-name Bench -o "$bench/wexo-$arch.exe"
done
cat >"$bench/bench.nsi" <<EOF
Unicode true
SetCompressor zlib
OutFile "$bench/nsis.exe"
RequestExecutionLevel user
InstallDir "\$PROGRAMFILES\\Bench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$app/*"
SectionEnd
EOF
makensis -V1 "$bench/bench.nsi"

# One run: the command, timed from start to exit, into a folder made empty first.
run_once() { # NAME COMMAND_LINE...
  rm -rf "$drive/bench-target"
  sync
  local t0 t1
  t0=$(date +%s%N)
  "$wine" "${@:2}" >"$wine_logs/$1.out" 2>&1
  t1=$(date +%s%N)
  elapsed_ms "$t0" "$t1"
}

declare -A times
for ((r = 0; r < runs; r++)); do
  for variant in $(round_order "$r" 3); do
    case $variant in
      0) times[nsis]+="$(run_once nsis "$(winpath "$bench/nsis.exe")" /S '/D=C:\bench-target') " ;;
      1) times[x86]+="$(run_once x86 "$(winpath "$bench/wexo-x86.exe")" /NB- '/DIR=C:\bench-target' \
           "/LOG=$(winpath "$bench/run/x86.log")") " ;;
      2) times[x64]+="$(run_once x64 "$(winpath "$bench/wexo-x64.exe")" /NB- '/DIR=C:\bench-target' \
           "/LOG=$(winpath "$bench/run/x64.log")") " ;;
    esac
  done
done
rm -rf "$drive/bench-target"

median() { tr ' ' '\n' <<<"$1" | grep . | stats | cut -d' ' -f1; }
nsis_ms=$(median "${times[nsis]}")
printf '%-22s %12s %12s %14s %16s\n' installer "median ms" "/ NSIS" "size bytes" "peak WS MB"
printf '%-22s %12s %12s %14s %16s\n' "NSIS zlib (x86)" "$nsis_ms" 1.00 "$(stat -c %s "$bench/nsis.exe")" -
for arch in x86 x64; do
  ms=$(median "${times[$arch]}")
  peak=$(sed -n 's/.*peak working set \([0-9]*\) KB.*/\1/p' "$bench/run/$arch.log" | tail -1)
  printf '%-22s %12s %12s %14s %16s\n' "Wexo ($arch)" "$ms" "$(awk -v a="$ms" -v b="$nsis_ms" 'BEGIN { printf "%.2f", a / b }')" \
    "$(stat -c %s "$bench/wexo-$arch.exe")" "$(awk -v k="${peak:-0}" 'BEGIN { printf "%.1f", k / 1024 }')"
done
