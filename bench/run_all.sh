#!/usr/bin/env bash
# The whole folder benchmark in one command: bench/files_bench.sh (sizes, pack times and memory,
# verify) and then bench/setup_bench.sh (unattended installs under Wine, the setup program's peak
# working set) on the installers the first made, so that NSIS packs each folder once. Not a test.
#
#   bash bench/run_all.sh          # RUNS=3 installs of each; FOLDERS and ARCHES (default x64) as the two take them
#
# About 12 minutes on 15 shared cores; the log is also left in build/bench-run-all.log.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/install/bin/wexo && -f build/install/share/wexo/setup/wexo-setup-x64.exe ]] ||
  JOBS=${JOBS:-6} bash scripts/build-stubs.sh >/dev/null
keep=$(mktemp -d "${BENCH_DIR:-$PWD/build}/bench-installers.XXXXXX")
trap 'rm -rf "$keep"' EXIT
log=build/bench-run-all.log
started=$(date +%s)
{
  KEEP=$keep WEXO=$PWD/build/install/bin/wexo bash bench/files_bench.sh
  RUNS=${RUNS:-3} ARCHES=${ARCHES:-x64} INSTALLERS=$keep bash bench/setup_bench.sh
  echo "whole benchmark: $(($(date +%s) - started)) s"
} 2>&1 | tee "$log"
