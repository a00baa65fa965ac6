#!/usr/bin/env bash
# Size, speed and peak memory of `wexo pack --files` (default and --compression max) and speed of
# `wexo verify` on three folders made from what the machine has, side by side with makeself
# (tar | gzip -9) and NSIS (zlib, and /SOLID lzma, the mark for size) on the same folders. Not a
# test; installs makeself and nsis if they are missing.
#
#   bash bench/files_bench.sh            BENCH_DIR=/somewhere WEXO=/path/to/wexo FOLDERS=small bash bench/files_bench.sh
#
# Folders (bench/bench_folders.sh): "windows", Wine's x64 DLLs largest first up to 256 MiB;
# "libraries", 256 MiB of shared libraries and executables from /usr/lib (and /usr/bin); "small",
# the first 20,000 files under 16 KiB from /usr/share. Times are wall-clock, one run each, the peers
# and wexo one after the other; peak memory is the maximum resident size (GNU time). verify's speed
# is in installed bytes per second.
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

# The stand-ins of docs/format.md's example for the stub and the setup program: wexo's installer
# is then its data and manifest, as the peers' are their archive behind a small loader.
bash docs/format_example.sh "$work/example" >/dev/null
stub=$work/example/stub.bin
setup=$work/example/setup.exe

source bench/bench_folders.sh
echo "machine: $(nproc) cores; $(uptime)"
echo

# "seconds peak-kB" of a command run under GNU time.
measure() {
  local log=$work/time.log
  /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>"$work/err.log" || { cat "$work/err.log" >&2; return 1; }
  cat "$log"
}

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

bench_folder() {
  local name=$1 dir=$2
  local files bytes
  files=$(find "$dir" -type f | wc -l)
  bytes=$(du -sb --apparent-size "$dir" | cut -f1)
  echo "== $name: $files files, $bytes bytes"
  cat >"$work/nsis-zlib.nsi" <<NSI
SetCompressor zlib
OutFile "$work/nsis-zlib.exe"
InstallDir "\$PROGRAMFILES\\Bench"
RequestExecutionLevel user
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/*.*"
SectionEnd
NSI
  sed -e 's/SetCompressor zlib/SetCompressor \/SOLID lzma/' -e "s|nsis-zlib.exe|nsis-lzma.exe|" \
    "$work/nsis-zlib.nsi" >"$work/nsis-lzma.nsi"

  read -r wexo_s wexo_kb < <(measure "$wexo" pack --quiet --stub "$stub" --setup "$setup" --title Bench \
    --files "$dir" -o "$work/wexo.exe")
  read -r max_s max_kb < <(measure "$wexo" pack --quiet --stub "$stub" --setup "$setup" --title Bench \
    --files "$dir" --compression max -o "$work/wexo-max.exe")
  read -r mks_s mks_kb < <(measure makeself --quiet --gzip --complevel 9 "$dir" "$work/makeself.run" Bench ./run)
  read -r nz_s nz_kb < <(measure makensis -V1 "$work/nsis-zlib.nsi")
  read -r nl_s nl_kb < <(measure makensis -V1 "$work/nsis-lzma.nsi")
  local wexo_size max_size mks_size nz_size nl_size
  wexo_size=$(stat -c %s "$work/wexo.exe")
  max_size=$(stat -c %s "$work/wexo-max.exe")
  mks_size=$(stat -c %s "$work/makeself.run")
  nz_size=$(stat -c %s "$work/nsis-zlib.exe")
  nl_size=$(stat -c %s "$work/nsis-lzma.exe")
  printf '  %-30s %14s %8s %10s %12s\n' "" "size (bytes)" "/ LZMA" "time (s)" "peak RSS MB"
  row() { printf '  %-30s %14s %8s %10s %12s\n' "$1" "$2" "$(ratio "$2" "$nl_size")" "$3" "$(($4 / 1024))"; }
  row "wexo pack --files" "$wexo_size" "$wexo_s" "$wexo_kb"
  row "wexo pack --compression max" "$max_size" "$max_s" "$max_kb"
  row "makeself (gzip -9)" "$mks_size" "$mks_s" "$mks_kb"
  row "NSIS zlib" "$nz_size" "$nz_s" "$nz_kb"
  row "NSIS /SOLID lzma" "$nl_size" "$nl_s" "$nl_kb"
  echo "  size / NSIS LZMA: default $(ratio "$wexo_size" "$nl_size") (goal <= 1.10), max $(ratio "$max_size" "$nl_size") (goal <= 1.00)"
  echo "  pack time / NSIS LZMA's: $(ratio "$wexo_s" "$nl_s") (goal <= 0.5); peak RSS $((wexo_kb / 1024)) MB, max $((max_kb / 1024)) MB (goal <= 1024)"

  # verify against sha256sum of the same installation data.
  local offsets data_at data_end data_bytes
  offsets=$("$wexo" info --json "$work/wexo.exe" | python3 -c 'import json,sys; x=json.load(sys.stdin)["index"]; print(x["diskDataOffset"], x["exeOffset"])')
  read -r data_at data_end <<<"$offsets"
  data_bytes=$((data_end - data_at))
  cat "$work/wexo.exe" >/dev/null
  read -r verify_s _ < <(measure "$wexo" verify --quiet "$work/wexo.exe")
  local rate
  rate=$(python3 -c "print(f'{$bytes / max($verify_s, 0.01) / 1e6:.0f}')")
  echo "  verify: $bytes bytes installed from $data_bytes of data in $verify_s s ($rate MB/s of installed bytes; goal >= 200)"
  rm -f "$work"/wexo.exe "$work"/wexo-max.exe "$work"/makeself.run "$work"/nsis-*.exe
  echo
}

# FOLDERS="windows libraries small" by default; one of them alone runs that one.
for folder in ${FOLDERS:-windows libraries small}; do
  make_folder "$folder" "$work/$folder"
  bench_folder "$(folder_title "$folder")" "$work/$folder"
  rm -rf "${work:?}/$folder"
done
echo "after: $(uptime)"
