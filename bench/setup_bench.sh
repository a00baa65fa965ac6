#!/usr/bin/env bash
# The stock setup program against NSIS (zlib, and /SOLID lzma): the three folders of
# bench/files_bench.sh, each installed unattended under the same Wine, start to exit with the files
# in place. Not a test.
#
#   bash bench/setup_bench.sh            # RUNS=5 by default; FOLDERS="windows libraries small";
#                                        # ARCHES="x86 x64"; INSTALLERS=DIR takes DIR/KIND/app and the
#                                        # installers bench/files_bench.sh left there (KEEP=DIR)
#
# Wexo's installers (x86 and x64, `wexo pack --files` at the default level, /NB- /DIR=) and NSIS's
# (makensis, /S /D=) run in turn, each into a fresh folder; the median of RUNS runs is reported, with
# the ratios Wexo / NSIS zlib (goal: at most 0.30) and Wexo / NSIS LZMA (goal: at most 0.20). The
# setup program logs its peak working set (goal: at most 256 MB); the sizes are shown beside.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
root=$PWD

command -v makensis >/dev/null || { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q nsis; }
[[ -x build/install/bin/wexo && -f build/install/share/wexo/setup/wexo-setup-x64.exe ]] || bash scripts/build-stubs.sh
wexo=$root/build/install/bin/wexo

source bench/bench_env.sh
source bench/bench_folders.sh
bench=$root/build/setup-bench
mkdir -p "$bench"
bench_wine "$bench"
drive=$WINEPREFIX/drive_c
echo "machine: $(nproc) cores; $(uptime)"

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
median() { tr ' ' '\n' <<<"$1" | grep . | stats | cut -d' ' -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

arches=(${ARCHES:-x86 x64})
bench_folder() { # KIND
  local kind=$1 app=$bench/app-$1 given=${INSTALLERS:+$INSTALLERS/$1}
  if [[ -n $given ]]; then
    app=$given/app
    cp "$given"/*.exe "$bench/"
  elif [[ ! -f $bench/app-$kind.done ]]; then
    rm -rf "$app"
    make_folder "$kind" "$app"
    touch "$bench/app-$kind.done"
  fi
  echo "== $(folder_title "$kind"): $(find "$app" -type f | wc -l) files, $(du -sb --apparent-size "$app" | cut -f1) bytes"
  for arch in "${arches[@]}"; do
    [[ -f $bench/wexo-$arch.exe ]] && continue
    "$wexo" pack --quiet --files "$app" --arch "$arch" --title Bench --skip-prompt --product-name Bench \
      --product-version 1.0 --company-name Bench -o "$bench/wexo-$arch.exe"
  done
  for compressor in zlib lzma; do
    [[ -f $bench/nsis-$compressor.exe ]] && continue
    cat >"$bench/bench-$compressor.nsi" <<NSI
Unicode true
SetCompressor $([[ $compressor == lzma ]] && echo "/SOLID lzma" || echo zlib)
OutFile "$bench/nsis-$compressor.exe"
RequestExecutionLevel user
InstallDir "\$PROGRAMFILES\\Bench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$app/*"
SectionEnd
NSI
    makensis -V1 "$bench/bench-$compressor.nsi"
  done
  local -A times=()
  local a
  for ((r = 0; r < runs; r++)); do
    for variant in $(round_order "$r" $((2 + ${#arches[@]}))); do
      case $variant in
        0) times[zlib]+="$(run_once zlib "$(winpath "$bench/nsis-zlib.exe")" /S '/D=C:\bench-target') " ;;
        1) times[lzma]+="$(run_once lzma "$(winpath "$bench/nsis-lzma.exe")" /S '/D=C:\bench-target') " ;;
        *) a=${arches[variant - 2]}
           times[$a]+="$(run_once "$a" "$(winpath "$bench/wexo-$a.exe")" /NB- '/DIR=C:\bench-target' \
             "/LOG=$(winpath "$bench/run/$a.log")") " ;;
      esac
    done
  done
  rm -rf "$drive/bench-target"
  local zlib_ms lzma_ms
  zlib_ms=$(median "${times[zlib]}")
  lzma_ms=$(median "${times[lzma]}")
  printf '  %-18s %10s %9s %9s %14s %11s\n' installer "median ms" "/ zlib" "/ LZMA" "size bytes" "peak WS MB"
  printf '  %-18s %10s %9s %9s %14s %11s\n' "NSIS zlib" "$zlib_ms" 1.00 "$(ratio "$zlib_ms" "$lzma_ms")" \
    "$(stat -c %s "$bench/nsis-zlib.exe")" -
  printf '  %-18s %10s %9s %9s %14s %11s\n' "NSIS /SOLID lzma" "$lzma_ms" "$(ratio "$lzma_ms" "$zlib_ms")" 1.00 \
    "$(stat -c %s "$bench/nsis-lzma.exe")" -
  for arch in "${arches[@]}"; do
    local ms peak
    ms=$(median "${times[$arch]}")
    peak=$(sed -n 's/.*peak working set \([0-9]*\) KB.*/\1/p' "$bench/run/$arch.log" | tail -1)
    printf '  %-18s %10s %9s %9s %14s %11s\n' "Wexo ($arch)" "$ms" "$(ratio "$ms" "$zlib_ms")" "$(ratio "$ms" "$lzma_ms")" \
      "$(stat -c %s "$bench/wexo-$arch.exe")" "$(awk -v k="${peak:-0}" 'BEGIN { printf "%.1f", k / 1024 }')"
  done
  rm -f "$bench"/wexo-*.exe "$bench"/nsis-*.exe
}

for kind in ${FOLDERS:-windows libraries small}; do
  bench_folder "$kind"
done
echo "after: $(uptime)"
