#!/usr/bin/env bash
# Builds wexo and both Windows stubs, then runs the end-to-end tests of the stubs under Wine.
# The last line is "N passed, N failed"; the exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

bash scripts/build-stubs.sh -DWEXO_WERROR=ON

exec bash tests/wine/wine_tests.sh --wexo build/install/bin/wexo --make-icon build/host/tests/make_test_icon \
  --messages examples/messages-en.txt \
  --work build/wine-tests --source "$PWD" --build i686=build/win32 --build x86_64=build/win64
