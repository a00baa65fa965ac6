#!/usr/bin/env bash
# The crafted folders' table (tests/support/crafted_folders.h: one folder per rule of the manifest
# and the pieces, and a few sound edges) through the stock setup program under Wine and through the
# tool beside it, on each architecture: each row packed with the real stub and wexo-setup, then one
# verdict from all of them. A faulty row, whether the fault lies in the manifest or in the pieces:
# verify, list and extract --files exit 4 naming the check; the setup program exits 1603 with the
# same detail in its log and leaves no target folder. A sound row: all exit 0, the setup program
# installs it (then uninstalls).
#
#   manifest_rules.sh --wexo WEXO --crafter WRITE_CRAFTED_FOLDERS --work DIR --build i686=BUILD_DIR
#                     [--build x86_64=BUILD_DIR]
#
# WEXO is the tool in its installed layout (stubs and wexo-setup beside it); each BUILD_DIR is a
# cross build holding tests/wine/robot.exe. Ends with "N passed, N failed"; exits non-zero on any
# failure. A row whose names a POSIX file system cannot hold (a name of 255 UTF-16 units is 765
# bytes) is judged by the readers only: Wine keeps names as Unix file names.
set -uo pipefail

wexo="" crafter="" work=""
builds=()
while (($#)); do
  case $1 in
    --wexo) wexo=$2; shift 2 ;;
    --crafter) crafter=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --build) builds+=("$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z $wexo || -z $crafter || -z $work || ${#builds[@]} -eq 0 ]]; then
  sed -n '9,12p' "$0" >&2
  exit 2
fi

rm -rf "$work"
mkdir -p "$work/prefix" "$work/logs" "$work/rows"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/wine_env.sh"
wine_env "$work/prefix" "$work/logs"
trap wine_stop EXIT
"$crafter" "$work/rows" || { echo "the crafted folders cannot be written"; exit 1; }
wine_prepare || { echo "the Wine prefix did not boot"; exit 1; }
drive=$WINEPREFIX/drive_c

# Runs COMMAND_LINE through the robot with TMP at CASE_DIR/temp; run_rc is its exit status.
run() { # CASE_DIR COMMAND_LINE
  mkdir -p "$1/temp"
  timeout 90 "$wine" "$robot" run "$(winpath "$1/temp")" "$2" >"$1/run.out" 2>&1
  run_rc=$?
  local code
  code=$(field "$1/run.out" exit) && ((run_rc != 124)) && run_rc=$code
  true
}
# The tool's exit status and whether its output names the detail.
tool() { # CASE_DIR NAME DETAIL EXPECTED_STATUS ARGS...
  local d=$1 name=$2 detail=$3 expected=$4
  shift 4
  "$wexo" "$@" >"$d/$name.out" 2>&1
  expect_eq "$name" "$?" "$expected"
  if [[ -n $detail ]] && ! grep -qF -- "$detail" "$d/$name.out"; then
    problem "$name does not name the check: $(head -c 400 "$d/$name.out")"
  fi
}

for entry in "${builds[@]}"; do
  arch=${entry%%=*}
  build=$(cd "${entry#*=}" && pwd)
  robot=$build/tests/wine/robot.exe
  pack_arch=$([[ $arch == i686 ]] && echo x86 || echo x64)
  setup_program=$(dirname "$wexo")/../share/wexo/setup/wexo-setup-$pack_arch.exe
  while IFS=$'\t' read -r name at posix detail; do
    begin "$arch: $name ($at)"
    d=$work/$arch/$name
    mkdir -p "$d"
    installer=$d/crafted.exe
    if ! "$wexo" pack --arch "$pack_arch" --setup "$setup_program" --title "Rules" --skip-prompt \
      --setup-data "$work/rows/$name.manifest" --installation-data "$work/rows/$name.data" -o "$installer" \
      >"$d/pack.log" 2>&1; then
      problem "cannot pack: $(cat "$d/pack.log")"
      report_case
      continue
    fi
    fault=$([[ $at == none ]] && echo 0 || echo 4)
    tool "$d" verify "$detail" "$fault" verify "$installer"
    tool "$d" list "$detail" "$fault" list "$installer"
    if [[ $posix == 1 ]]; then
      tool "$d" extract "$detail" "$fault" extract "$installer" --files "$d/extracted"
      target_name="rules-$arch-$name"
      run "$d" "\"$(winpath "$installer")\" /NB- \"/DIR=C:\\$target_name\" \"/LOG=$(winpath "$d/install.log")\""
      if [[ $at == none ]]; then
        expect_eq "setup exit" "$run_rc" 0
        [[ -f $drive/$target_name/wexo-uninstall.exe ]] || problem "nothing installed: $(cat "$d/install.log" 2>/dev/null)"
        diff -r "$d/extracted" "$drive/$target_name" -x 'wexo-uninstall.*' >"$d/diff.txt" 2>&1 ||
          problem "installed otherwise than extracted: $(head -c 400 "$d/diff.txt")"
        run "$d/uninstall" "\"C:\\$target_name\\wexo-uninstall.exe\" /UNINSTALL /NB- \"/LOG=$(winpath "$d/uninstall.log")\""
        expect_eq "uninstall exit" "$run_rc" 0
      else
        expect_eq "setup exit" "$run_rc" 1603
        grep -qF -- "$detail" "$d/install.log" 2>/dev/null ||
          problem "the log does not name the check: $(tail -c 400 "$d/install.log" 2>/dev/null)"
        [[ -e $drive/$target_name ]] && problem "the target was left: $(find "$drive/$target_name" | head -5 | tr '\n' ' ')"
      fi
    fi
    report_case
  done <"$work/rows/rows.tsv"
done

echo "$passed passed, $failed failed"
((failed == 0))
