#!/usr/bin/env bash
# Builds wexo and both Windows stubs, then runs the end-to-end tests of the stubs under Wine; before
# them, the tool's own test suite once more against wexo.exe, the Windows build of the tool.
# The last line is "N passed, N failed"; the exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

bash scripts/build-stubs.sh -DWEXO_WERROR=ON

# wexo.exe under Wine: the tests that run the tool take it from WEXO_TOOL. A prefix of its own, so
# that this run and the stub tests never share a server.
source scripts/jobs.sh
cmake --preset win64-tool -DWEXO_WERROR=ON >/dev/null
cmake --build --preset win64-tool -j "$jobs"
cmake --build --preset host -j "$jobs" --target cli_tests
(
  source tests/wine/wine_env.sh
  wine_env build/wine-tool/prefix build/wine-tool/logs
  if [[ -f $WINEPREFIX/.tool-ready ]]; then
    # The prefix's long-lived processes start now, writing to a log: started by a test's wexo.exe,
    # they would hold its output pipes open and the test would wait for them for ever.
    wine_start && wine_logged boot.log 120 wineboot
  else
    wine_prepare && touch "$WINEPREFIX/.tool-ready"
  fi
  status=0
  WEXO_TOOL="$wine $PWD/build/win64-tool/cli/wexo.exe" ctest --test-dir build/host -L cli -j "$jobs" \
    --output-on-failure || status=$?
  wine_stop
  exit "$status"
)

status=0
bash tests/wine/wine_tests.sh --wexo build/install/bin/wexo --make-icon build/host/tests/make_test_icon \
  --messages examples/messages-en.txt \
  --work build/wine-tests --source "$PWD" --build i686=build/win32 --build x86_64=build/win64 || status=1
# The stock setup program: unattended and windowed installs, upgrades, failures and uninstalls, then
# its window's pages under Xvfb.
bash tests/wine/setup_tests.sh --wexo build/install/bin/wexo --work build/wine-setup --source "$PWD" \
  --build i686=build/win32 --build x86_64=build/win64 || status=1
# The crafted folders' table: one verdict from the setup program, verify, list and extract --files.
cmake --build --preset host -j "$jobs" --target write_crafted_folders >/dev/null
bash tests/wine/manifest_rules.sh --wexo build/install/bin/wexo --crafter build/host/tests/write_crafted_folders \
  --work build/wine-rules --build i686=build/win32 --build x86_64=build/win64 || status=1
bash tests/wine/setup_screenshots.sh --wexo build/install/bin/wexo --source "$PWD" --build build/win64 --arch x64 \
  --work build/wine-screens --out build/wine-screens/pages || status=1
exit "$status"
