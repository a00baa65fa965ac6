#!/usr/bin/env bash
# Size, speed and peak memory of `wexo pack --files` (default, --compression max and zstd) and speed
# of `wexo verify` on three folders made from what the machine has, side by side with makeself
# (tar | gzip -9) and NSIS (zlib, and /SOLID lzma, the mark for size) on the same folders. Not a
# test; installs makeself and nsis if they are missing.
#
#   bash bench/files_bench.sh            BENCH_DIR=/somewhere WEXO=/path/to/wexo FOLDERS=small bash bench/files_bench.sh
#   KEEP=DIR bash bench/files_bench.sh   also leaves DIR/KIND/{wexo-x64,nsis-zlib,nsis-lzma}.exe and
#                                        DIR/KIND/app for bench/setup_bench.sh (bench/run_all.sh does)
#
# Folders (bench/bench_folders.sh): "windows", Wine's x64 DLLs by name up to 256 MiB; "libraries",
# 256 MiB of shared libraries and executables from /usr/lib (and /usr/bin); "small", the first 20,000
# files under 16 KiB from /usr/share. All packs of a folder run at once, each started at the same
# moment, so each peer and wexo share the machine alike (the peers run one thread, wexo one per
# core); times are wall-clock, one run each; peak memory is the maximum resident size (GNU time).
# Sizes are wexo's installers without their programs (the data, manifest and messages: max and zstd
# behind a 64-byte stand-in stub, the default with the stock stub and setup program taken out), as
# the peers' archives behind their own small loaders; the whole default installer is given too. verify's speed is in installed bytes per second.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${WEXO:-} ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host --target wexo >/dev/null
fi
wexo=${WEXO:-$PWD/build/host/cli/wexo}
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 1; }
missing=()
command -v makeself >/dev/null || missing+=(makeself)
command -v makensis >/dev/null || missing+=(nsis)
if ((${#missing[@]})); then
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
fi

work=$(mktemp -d "${BENCH_DIR:-/tmp}/wexo-files-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
keep=${KEEP:-}

# The stand-ins of docs/format.md's example for the stub and the setup program: wexo's installer
# is then its data and manifest, as the peers' are their archive behind a small loader.
bash docs/format_example.sh "$work/example" >/dev/null
stub=$work/example/stub.bin
setup=$work/example/setup.exe

source bench/bench_folders.sh
echo "machine: $(nproc) cores; $(uptime)"
echo

# Runs a command under GNU time in the background; NAME.time gets "seconds peak-kB".
start() { # NAME COMMAND...
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out/$name.time" "$@" >/dev/null 2>"$out/$name.err" &
}
result() { cat "$out/$1.time"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

bench_folder() {
  local kind=$1 dir=$2
  out=$work/out-$kind
  mkdir -p "$out"
  local files bytes
  files=$(find "$dir" -type f | wc -l)
  bytes=$(du -sb --apparent-size "$dir" | cut -f1)
  echo "== $(folder_title "$kind"): $files files, $bytes bytes"
  for compressor in zlib lzma; do
    cat >"$out/nsis-$compressor.nsi" <<NSI
Unicode true
SetCompressor $([[ $compressor == lzma ]] && echo "/SOLID lzma" || echo zlib)
OutFile "$out/nsis-$compressor.exe"
RequestExecutionLevel user
InstallDir "\$PROGRAMFILES\\Bench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/*"
SectionEnd
NSI
  done
  local pids=()
  start nsis-lzma makensis -V1 "$out/nsis-lzma.nsi"
  pids+=($!)
  start nsis-zlib makensis -V1 "$out/nsis-zlib.nsi"
  pids+=($!)
  start makeself makeself --quiet --gzip --complevel 9 "$dir" "$out/makeself.run" Bench ./run
  pids+=($!)
  # The default is packed as a user gets it, with the stock stub and x64 setup program (setup_bench.sh
  # installs it); its size below leaves them out.
  start default "$wexo" pack --quiet --files "$dir" --arch x64 --title Bench --skip-prompt --product-name Bench \
    --product-version 1.0 --company-name Bench -o "$out/wexo-x64.exe"
  pids+=($!)
  start max "$wexo" pack --quiet --stub "$stub" --setup "$setup" --title Bench --files "$dir" --compression max \
    -o "$out/max.exe"
  pids+=($!)
  start zstd "$wexo" pack --quiet --stub "$stub" --setup "$setup" --title Bench --files "$dir" --compression zstd \
    -o "$out/zstd.exe"
  pids+=($!)
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || { cat "$out"/*.err >&2; return 1; }

  local nl_size
  nl_size=$(stat -c %s "$out/nsis-lzma.exe")
  # The installation data, manifest and messages: the installer without its stub and setup program.
  python3 - "$wexo" "$out/wexo-x64.exe" "$out/default.exe" <<'PY'
import json, subprocess, sys
x = json.loads(subprocess.run([sys.argv[1], "info", "--json", sys.argv[2]], capture_output=True, check=True).stdout)["index"]
with open(sys.argv[2], "rb") as f:
    whole = f.read()
with open(sys.argv[3], "wb") as f:
    f.write(whole[x["diskDataOffset"]:x["exeOffset"]] + whole[x["exeOffset"] + x["exeCompressedSize"]:])
PY
  printf '  %-30s %14s %8s %10s %12s\n' "" "size (bytes)" "/ LZMA" "time (s)" "peak RSS MB"
  row() { # LABEL FILE NAME
    local size seconds kb
    size=$(stat -c %s "$2")
    read -r seconds kb < <(result "$3")
    printf '  %-30s %14s %8s %10s %12s\n' "$1" "$size" "$(ratio "$size" "$nl_size")" "$seconds" "$((kb / 1024))"
  }
  row "wexo pack --files" "$out/default.exe" default
  row "wexo pack --compression max" "$out/max.exe" max
  row "wexo pack --compression zstd" "$out/zstd.exe" zstd
  row "makeself (gzip -9)" "$out/makeself.run" makeself
  row "NSIS zlib" "$out/nsis-zlib.exe" nsis-zlib
  row "NSIS /SOLID lzma" "$out/nsis-lzma.exe" nsis-lzma
  local d_s m_s l_s d_kb m_kb
  read -r d_s d_kb < <(result default)
  read -r m_s m_kb < <(result max)
  read -r l_s _ < <(result nsis-lzma)
  echo "  size / NSIS LZMA: default $(ratio "$(stat -c %s "$out/default.exe")" "$nl_size") (goal <= 1.10)," \
    "max $(ratio "$(stat -c %s "$out/max.exe")" "$nl_size") (goal <= 1.00)"
  echo "  pack time / NSIS LZMA's: default $(ratio "$d_s" "$l_s") (goal <= 0.5), max $(ratio "$m_s" "$l_s");" \
    "peak RSS $((d_kb / 1024)) MB, max $((m_kb / 1024)) MB (goal <= 1024)"

  # verify against the installed bytes, the installer read once before so that the disk is no part of it.
  cat "$out/wexo-x64.exe" >/dev/null
  /usr/bin/time -f '%e %M' -o "$out/verify.time" "$wexo" verify --quiet "$out/wexo-x64.exe" >/dev/null
  local verify_s rate
  read -r verify_s _ < <(result verify)
  rate=$(python3 -c "print(f'{$bytes / max($verify_s, 0.01) / 1e6:.0f}')")
  echo "  verify: $bytes bytes installed in $verify_s s ($rate MB/s of installed bytes; goal >= 200)"

  echo "  whole installer with the stock x64 setup program: $(stat -c %s "$out/wexo-x64.exe") bytes," \
    "$(ratio "$(stat -c %s "$out/wexo-x64.exe")" "$nl_size") of NSIS LZMA's"
  if [[ -n $keep ]]; then
    mkdir -p "$keep/$kind"
    mv "$out/wexo-x64.exe" "$out/nsis-zlib.exe" "$out/nsis-lzma.exe" "$keep/$kind/"
  fi
  rm -rf "$out"
  echo
}

# FOLDERS="windows libraries small" by default; one of them alone runs that one. The folders are
# made first, all at once.
kinds=(${FOLDERS:-windows libraries small})
for kind in "${kinds[@]}"; do
  dest=$work/$kind
  [[ -n $keep ]] && dest=$keep/$kind/app && rm -rf "$dest"
  make_folder "$kind" "$dest" &
done
wait
for kind in "${kinds[@]}"; do
  dest=$work/$kind
  [[ -n $keep ]] && dest=$keep/$kind/app
  bench_folder "$kind" "$dest"
  [[ -n $keep ]] || rm -rf "${work:?}/$kind"
done
echo "after: $(uptime)"
