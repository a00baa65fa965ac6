#!/usr/bin/env bash
# Builds the wexo tool and both Windows stubs (with the Wine test programs and the sample).
# Extra arguments go to every configure step, e.g. -DWEXO_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake --preset host "$@" >/dev/null
cmake --build --preset host -j "$jobs" --target wexo
for preset in win32 win64; do
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
