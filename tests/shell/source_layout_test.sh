#!/usr/bin/env bash
# The README's "Source layout" against the tree: every top-level folder the repository tracks has a
# row, every row names a folder that exists, and the format/ row names each of its headers.
#
#   source_layout_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
fail() { echo "FAIL: $*"; ((failures++)); }

section=$(sed -n '/^## Source layout$/,/^## /p' "$source_dir/README.md")
[[ -n $section ]] || { echo "FAIL: README.md has no section \"Source layout\""; exit 1; }
# The first column of each row: `name/`, or several as `tests/`, `bench/`, `fuzz/`.
rows=$(grep '^| `' <<<"$section" | cut -d'|' -f2 | grep -o '`[a-z_.]*/`' | tr -d '`/' | sort -u)
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  folders=$(git -C "$source_dir" ls-files | grep / | cut -d/ -f1 | sort -u)
else
  folders=$(cd "$source_dir" && for d in */; do [[ $d == build/ ]] || echo "${d%/}"; done | sort -u)
fi
for f in $folders; do
  grep -qx "$f" <<<"$rows" || fail "the folder $f/ has no row in the README's source layout"
done
for r in $rows; do
  grep -qx "$r" <<<"$folders" || fail "the README's source layout has a row for $r/, which is not in the tree"
done
format_row=$(grep '^| `format/`' <<<"$section")
for header in "$source_dir"/format/*.h; do
  name=$(basename "$header")
  grep -qF "\`$name\`" <<<"$format_row" || fail "the format/ row does not name $name"
done

((failures == 0)) && echo "the README's source layout names every folder ($(wc -w <<<"$folders")) and every format/ header"
exit $((failures != 0))
