#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: host, sanitizers, fuzz smoke runs,
# the Windows stubs under Wine, and the packages (.deb, Windows zip, CMake package) as users get them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The sources as clang-format writes them (WEXO_FORMAT_CHECK=0 skips it while a change is drafted).
if [[ ${WEXO_FORMAT_CHECK:-1} == 1 ]]; then
  bash scripts/check-format.sh
fi

source scripts/jobs.sh
# host-tsan runs the suites of what works on several threads (its test preset names them).
for preset in host host-asan host-tsan; do
  cmake --preset "$preset" -DWEXO_WERROR=ON
  cmake --build --preset "$preset" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" -j "$jobs" --no-tests=error
done

# Every part of the test command must run: a missing script fails the run instead of passing it.
for extra in scripts/test-fuzz.sh scripts/test-wine.sh scripts/test-packages.sh; do
  if [[ ! -f $extra ]]; then
    echo "test-all: $extra is missing, so the test command is incomplete" >&2
    exit 1
  fi
  bash "$extra"
done
