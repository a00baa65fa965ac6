#!/usr/bin/env bash
# Configures, builds and runs the consumer project against this tree's sdk folder, on an installer
# our writers make, and checks what it read. Arguments: the Wexo source folder, a scratch folder,
# the installer maker, the C compiler.
set -euo pipefail
source_dir=$1 work=$2 maker=$3 compiler=$4
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir/tests/sdk_consumer" -B "$work/build" -DWEXO_SDK_DIR="$source_dir/sdk" \
  -DCMAKE_C_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "${JOBS:-2}" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$maker" "$work/setup.exe"
output=$("$work/build/sdk_consumer" "$work/setup.exe")
expected=$'title: Consumer Test\nmessage 1: Message 1\ntail: tail'
if [[ "$output" != "$expected" ]]; then
  printf 'the consumer read:\n%s\nexpected:\n%s\n' "$output" "$expected"
  exit 1
fi
echo "the consumer project built against $source_dir/sdk and read the installer"
