#!/usr/bin/env bash
# Builds the wexo tool and both Windows stubs (with the Wine test programs and the sample), and
# installs them into build/install: bin/wexo with share/wexo/stubs/wexo-stub-{x86,x64}.exe beside
# it, the layout in which `wexo pack` finds its stubs without --stub.
# Extra arguments go to every configure step, e.g. -DWEXO_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/jobs.sh
cmake --preset host "$@" >/dev/null
# Everything the host tree installs (the tool, the host SDK, the manual page and the completion),
# and the demo's icon writer; the tests are left to those who run them.
cmake --build --preset host -j "$jobs" --target wexo wexo_sdk wexo_shell_docs make_test_icon
for preset in win32 win64; do
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

for tree in host win32 win64; do
  cmake --install "build/$tree" --prefix build/install >/dev/null
done
