#!/usr/bin/env bash
# Checks that every C and C++ source the repository tracks is as clang-format (the repository's
# .clang-format) writes it; names the files that differ and ends non-zero if there is one.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files that differ, in place
#
# The test command runs the check unless WEXO_FORMAT_CHECK=0.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs clang-14)" >&2
  exit 1
}
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cpp')
if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$format" -i
  echo "check-format: ${#files[@]} files formatted with $format"
  exit 0
fi
# One line per file that differs; each is written whole, so parallel runs do not mix them.
differ=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -I{} sh -c '"$1" "$2" | cmp -s - "$2" || echo "$2"' check "$format" {} | sort)
if [[ -n $differ ]]; then
  echo "check-format: $(wc -l <<<"$differ") of ${#files[@]} files differ from $format's output:"
  sed 's/^/  /' <<<"$differ"
  echo "run: bash scripts/check-format.sh --fix"
  exit 1
fi
echo "check-format: all ${#files[@]} files are formatted"
