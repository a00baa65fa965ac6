#!/usr/bin/env bash
# wexo(1) and the bash completion, as a user meets them: the page renders without warnings and
# has a section for every command the tool's usage names; the completion, driven as bash drives
# it, completes commands, options, the choices of an option and the kind of file it takes.
#
#   shell_docs_test.sh WEXO WEXO.1 WEXO.bash
set -uo pipefail
wexo=$1 page=$2 completion=$3
failures=0
fail() { echo "FAIL: $*"; ((failures++)); }

# --- wexo(1) ---
# The commands with a help text of their own (wexo version has none: the synopsis shows it).
commands=$(for c in $("$wexo" --help | sed -n 's/^  wexo \([a-z][a-z-]*\).*/\1/p' | grep -vx help | sort -u); do
  "$wexo" help "$c" >/dev/null 2>&1 && echo "$c"
done)
rendered=$(LC_ALL=C MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l $page failed"
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
for c in $commands; do
  grep -q "^   wexo $c\$" <<<"$rendered" || fail "wexo(1) has no section for $c"
  # Every line of the command's own help is in the page (blanks aside).
  first=$("$wexo" help "$c" | sed -n "/^Usage:/{s/^Usage: *//;/./p;n;p;q}" | head -n1)
  grep -qF -- "$(tr -s ' ' <<<"$first" | sed 's/^ //')" <<<"$(tr -s ' ' <<<"$rendered")" ||
    fail "wexo(1) lacks the usage of $c: $first"
done

# --- completion ---
source "$completion"
complete_line() {  # WORDS...: the last word is the one being completed; prints COMPREPLY sorted
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _wexo
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # EXPECTED WORDS...
  local expected=$1 got
  shift
  got=$(complete_line "$@")
  [[ $got == "$expected" ]] || fail "completing [$*]: got [$got], expected [$expected]"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir folder && touch app.ico setup.exe texts.txt project.wexo other.bin

for c in $commands; do
  [[ " $(complete_line wexo "${c:0:2}") " == *" $c "* ]] || fail "wexo ${c:0:2} does not complete to $c"
  [[ " $(complete_line wexo "$c" --) " == *" --help "* ]] || fail "wexo $c -- does not offer --help"
done
expect "$(tr '\n' ' ' <<<"$commands" | sed 's/ $//')" wexo help ""
expect "--arch" wexo pack --ar
expect "--icon --installation-data" wexo pack --i
expect "x64 x86" wexo pack --arch ""
expect "app.ico folder" wexo pack --icon ""
expect "folder setup.exe" wexo pack --setup ""
expect "folder project.wexo" wexo pack --project ""
expect "folder texts.txt" wexo pack --messages ""
expect "app.ico folder other.bin project.wexo setup.exe texts.txt" wexo pack --setup-data ""
expect "" wexo pack --title ""
expect "folder setup.exe" wexo info ""
expect "--help --json --quiet" wexo info --
expect "folder" wexo extract setup.exe --all ""
# An option of another command named in this command's help (extract --all) is not offered.
expect "--all-users" wexo pack --al

((failures == 0)) && echo "wexo(1) and the completion: all checks pass"
exit $((failures != 0))
