#!/usr/bin/env bash
# The demo: installs what is missing, builds wexo and both stubs, packs the sample installer, runs
# it under Wine with /SP- and /LOG, and prints what the sample setup program received and read.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== building wexo and the stubs"
bash scripts/build-stubs.sh

demo=$PWD/build/demo
mkdir -p "$demo"
printf 'Sample installation data: the files the sample setup program would install.\r\n' >"$demo/installation-data.bin"
printf 'Sample setup data: what the setup program needs checked, such as a digest of its files.\r\n' >"$demo/setup-data.bin"
# The application's icon, drawn by our own test writer (five sizes, bitmaps and PNG).
build/host/tests/make_test_icon "$demo/sample.ico"

source tests/wine/wine_env.sh
wine_env "$demo/prefix" "$demo/logs"
trap wine_stop EXIT
if [[ ! -f $WINEPREFIX/.demo-ready ]]; then
  echo "== preparing a Wine prefix in $WINEPREFIX (once, about 20 s)"
  wine_prepare
  touch "$WINEPREFIX/.demo-ready"
else
  wine_start
fi

for arch in i686:win32:x86 x86_64:win64:x64; do
  name=${arch%%:*} rest=${arch#*:}
  build=build/${rest%%:*} stub_arch=${rest#*:}
  installer=$demo/sample-setup-$name.exe
  received=$demo/received-$name.txt
  # Everything but the architecture, the setup program of that build and the output is in the project.
  build/install/bin/wexo pack --project examples/installer.wexo --arch "$stub_arch" \
    --setup "$build/examples/sample_setup/sample_setup.exe" -o "$installer"
  rm -f "$received"
  echo "== running $installer /SP- /LOG=... under Wine"
  if ! wine_logged "run-$name.log" 60 "$installer" /SP- "/LOG=$(winpath "$received")" ||
    [[ ! -f $received ]]; then
    echo "the installer did not hand off (an error box waits unseen under the null driver); see $demo/logs" >&2
    exit 1
  fi
  echo "-- what the sample setup program received and read through sdk/ ($name stub):"
  tr -d '\r' <"$received"
  echo
done
