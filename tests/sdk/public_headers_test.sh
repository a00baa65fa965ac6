#!/usr/bin/env bash
# The headers an install holds stand alone: each compiles by itself as C99 and as C++ with nothing
# but the installed set on the include path (with a mingw-w64 compiler too, when there is one), and
# none of them names a header the install does not hold.
# Usage: public_headers_test.sh WORK C_COMPILER CXX_COMPILER HEADER...
set -u
work=$1 cc=$2 cxx=$3
shift 3
rm -rf "$work" && mkdir -p "$work/include" || exit 1
cp "$@" "$work/include/" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

for header in "$work"/include/*.h; do
  name=$(basename "$header")
  # Every header in quotes must be one of the installed set.
  while read -r included; do
    [[ -f $work/include/$included ]] || fail "$name includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
  printf '#include "%s"\nint main(void) { return 0; }\n' "$name" >"$work/use.c"
  "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$work/include" "$work/use.c" ||
    fail "$name does not compile alone as C99"
  "$cxx" -x c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I "$work/include" "$work/use.c" ||
    fail "$name does not compile alone as C++"
  for cross in x86_64-w64-mingw32-gcc i686-w64-mingw32-gcc; do
    command -v "$cross" >/dev/null || continue
    "$cross" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$work/include" "$work/use.c" ||
      fail "$name does not compile alone with $cross"
  done
done
# The library's own parts are not among them.
for internal in wexo_internal.h wexo_block.h wexo_source.h wexo_verified.h wexo_names.h wexo_sha256_block.h; do
  [[ ! -e $work/include/$internal ]] || fail "$internal is installed"
done
[[ -f $work/include/wexo_setup.h ]] || fail "wexo_setup.h is not installed"
echo "$(ls "$work/include" | wc -l) headers checked, $failed failures"
((failed == 0))
