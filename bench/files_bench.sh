#!/usr/bin/env bash
# Size, speed and peak memory of `wexo pack --files` and speed of `wexo verify` on two folders made
# from what the machine has, side by side with makeself (tar | gzip -9) and NSIS (zlib; LZMA beside
# as the next mark) on the same folders. Not a test; installs makeself and nsis if they are missing.
#
#   bash bench/files_bench.sh            BENCH_DIR=/somewhere WEXO=/path/to/wexo FOLDERS=small bash bench/files_bench.sh
#
# Folders: "libraries", 256 MiB of shared libraries and executables from /usr/lib (and /usr/bin);
# "small files", the first 20,000 files under 16 KiB from /usr/share. Times are wall-clock, one run
# each, the peers and wexo one after the other; peak memory is the maximum resident size (GNU time).
# verify's speed is compared with sha256sum over the installer's installation data.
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

echo "machine: $(nproc) cores; $(uptime)"
echo

# Copies files of the roots into dir in sorted order until the count or byte budget is reached;
# names Windows cannot hold, or that collide without case, are not what this measures.
copy_files() {
  python3 - "$@" <<'PY'
import os, re, shutil, stat, sys
dest, kind, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
roots = sys.argv[4:]
bad = re.compile(r'[<>:"|?*\\\x00-\x1f]|[. ]$')
seen, count, total = set(), 0, 0
def wanted(path, st):
    if kind == "libraries":
        return st.st_size > 4096 and (".so" in os.path.basename(path) or st.st_mode & stat.S_IXUSR)
    return st.st_size < 16384
for root in roots:
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, "/")
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode) or not wanted(path, st):
                continue
            if any(bad.search(part) for part in rel.split("/")) or rel.lower() in seen:
                continue
            if kind == "libraries" and total + st.st_size > limit:
                continue
            os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
            try:
                shutil.copyfile(path, os.path.join(dest, rel))
            except OSError:
                continue
            seen.add(rel.lower())
            count, total = count + 1, total + st.st_size
            if (kind == "small" and count >= limit) or (kind == "libraries" and total >= limit - 65536):
                sys.exit(0)
PY
}
make_libraries() { copy_files "$1" libraries $((256 << 20)) /usr/lib /usr/bin; }
make_small_files() { copy_files "$1" small 20000 /usr/share; }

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
  read -r mks_s mks_kb < <(measure makeself --quiet --gzip --complevel 9 "$dir" "$work/makeself.run" Bench ./run)
  read -r nz_s nz_kb < <(measure makensis -V1 "$work/nsis-zlib.nsi")
  read -r nl_s nl_kb < <(measure makensis -V1 "$work/nsis-lzma.nsi")
  local wexo_size mks_size nz_size nl_size
  wexo_size=$(stat -c %s "$work/wexo.exe")
  mks_size=$(stat -c %s "$work/makeself.run")
  nz_size=$(stat -c %s "$work/nsis-zlib.exe")
  nl_size=$(stat -c %s "$work/nsis-lzma.exe")
  printf '  %-22s %14s %10s %12s\n' "" "size (bytes)" "time (s)" "peak RSS MB"
  printf '  %-22s %14s %10s %12s\n' "wexo pack --files" "$wexo_size" "$wexo_s" "$((wexo_kb / 1024))"
  printf '  %-22s %14s %10s %12s\n' "makeself (gzip -9)" "$mks_size" "$mks_s" "$((mks_kb / 1024))"
  printf '  %-22s %14s %10s %12s\n' "NSIS zlib" "$nz_size" "$nz_s" "$((nz_kb / 1024))"
  printf '  %-22s %14s %10s %12s\n' "NSIS LZMA (solid)" "$nl_size" "$nl_s" "$((nl_kb / 1024))"
  echo "  size: wexo / makeself $(ratio "$wexo_size" "$mks_size"), wexo / NSIS zlib $(ratio "$wexo_size" "$nz_size"), wexo / NSIS LZMA $(ratio "$wexo_size" "$nl_size")"
  echo "  pack time: wexo / makeself $(ratio "$wexo_s" "$mks_s") (goal <= 0.25); peak RSS $((wexo_kb / 1024)) MB (goal <= 64)"

  # verify against sha256sum of the same installation data.
  local offsets data_at data_end data_bytes
  offsets=$("$wexo" info --json "$work/wexo.exe" | python3 -c 'import json,sys; x=json.load(sys.stdin)["index"]; print(x["diskDataOffset"], x["exeOffset"])')
  read -r data_at data_end <<<"$offsets"
  data_bytes=$((data_end - data_at))
  dd if="$work/wexo.exe" of="$work/data.bin" bs=1M iflag=skip_bytes,count_bytes skip="$data_at" \
    count="$data_bytes" status=none
  cat "$work/wexo.exe" "$work/data.bin" >/dev/null
  read -r verify_s _ < <(measure "$wexo" verify --quiet "$work/wexo.exe")
  read -r sha_s _ < <(measure sha256sum "$work/data.bin")
  local rate
  rate=$(python3 -c "print(f'{$data_bytes / max($verify_s, 0.01) / 1e6:.0f}')")
  echo "  verify: $data_bytes bytes of installation data in $verify_s s ($rate MB/s); sha256sum $sha_s s; sha256sum time / verify time $(ratio "$sha_s" "$verify_s") (goal >= 0.5)"
  rm -f "$work/data.bin" "$work"/wexo.exe "$work"/makeself.run "$work"/nsis-*.exe
  echo
}

# FOLDERS="libraries small" by default; one of them alone runs that one.
for folder in ${FOLDERS:-libraries small}; do
  case $folder in
    libraries) make_libraries "$work/libraries"; bench_folder "libraries" "$work/libraries"; rm -rf "$work/libraries" ;;
    small) make_small_files "$work/small"; bench_folder "small files" "$work/small"; rm -rf "$work/small" ;;
  esac
done
echo "after: $(uptime)"
