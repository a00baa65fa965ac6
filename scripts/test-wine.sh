#!/usr/bin/env bash
# Builds wexo and both Windows stubs, then runs the end-to-end tests of the stubs under Wine.
# The last line is "N passed, N failed"; the exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset host -DWEXO_WERROR=ON >/dev/null
cmake --build --preset host -j "$jobs" --target wexo
for preset in win32 win64; do
  cmake --preset "$preset" -DWEXO_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

exec bash tests/wine/wine_tests.sh --wexo build/host/cli/wexo --messages examples/messages-en.txt \
  --work build/wine-tests --source "$PWD" --build i686=build/win32 --build x86_64=build/win64
