#!/usr/bin/env bash
# The fuzz smoke run of the test suite: every target over its regression corpus, then about 30
# seconds of fuzzing each, all targets in parallel, from a fresh corpus. Ends non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
bash scripts/fuzz-long.sh --seconds "${WEXO_FUZZ_SECONDS:-30}" --corpus "$corpus"
