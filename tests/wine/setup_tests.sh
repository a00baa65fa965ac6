#!/usr/bin/env bash
# End-to-end tests of wexo-setup, the stock setup program, under Wine: installers of a small folder
# (a blank, Cyrillic and CJK in its names) are installed unattended and through the window, per
# user and for all users, upgraded, made to fail, cancelled and uninstalled; the files are compared
# byte for byte, the uninstall entry read back with `reg query`, the shortcut with the robot.
#
#   setup_tests.sh --wexo WEXO --work DIR --source DIR --build i686=BUILD_DIR [--build x86_64=BUILD_DIR]
#
# WEXO is the tool in its installed layout (the stubs and wexo-setup beside it, which `wexo pack
# --files` takes); each BUILD_DIR is a cross build holding tests/wine/robot.exe. Ends with "N passed, N failed"; exits non-zero on any failure.
#
# What Wine cannot show: every process runs elevated (all-users installs go to Program Files and
# HKLM; the per-user cases start the installer with the unelevated linked token), and access lists
# are not enforced, so a folder's protection against other users is not tested here.
set -uo pipefail

wexo="" work="" source=""
builds=()
while (($#)); do
  case $1 in
    --wexo) wexo=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --build) builds+=("$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z $wexo || -z $work || -z $source || ${#builds[@]} -eq 0 ]]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi

rm -rf "$work"
mkdir -p "$work/prefix" "$work/logs"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/wine_env.sh"
wine_env "$work/prefix" "$work/logs"
trap wine_stop EXIT
wine_prepare || { echo "the Wine prefix did not boot"; exit 1; }
drive=$WINEPREFIX/drive_c
user_home=$drive/users/$(id -un)

finish() { report_case; }
cpath() { local p=${1#"$drive"}; p=${p//\//\\}; printf 'C:%s' "$p"; } # a path under drive_c as Windows shows it

# Every file and folder below DIR with its size and digest, so that "exactly as before" is one
# comparison.
snapshot() { (cd "$1" 2>/dev/null && find . -printf '%y %s %p\n' | sort && find . -type f -exec sha256sum {} + | sort) || echo absent; }

# A folder of the application in version V: v1 has old.txt, v2 has new.txt instead; a.txt differs.
make_app() { # DIR V
  rm -rf "$1"
  mkdir -p "$1/sub/deeper" "$1/с пробелом"
  printf 'version %s\n' "$2" >"$1/a.txt"
  python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(3000000))' >"$1/sub/big.bin"
  cp "$robot_host" "$1/prog.exe"
  printf '中文 %s\n' "$2" >"$1/с пробелом/文件.txt"
  head -c 200000 /dev/zero >"$1/sub/deeper/zeros.bin"
  if [[ $2 == 1.0.0.0 ]]; then echo old >"$1/old.txt"; else echo new >"$1/new.txt"; fi
}

# Packs DIR as version V into OUT the way a user does: `wexo pack --files`, the stub and the stock
# setup program found beside the tool.
pack_app() { # DIR V OUT [OPTION...]
  "$wexo" pack --files "$1" --arch "$pack_arch" --title "Fixture" --skip-prompt --product-name "Fixture App $arch" \
    --product-version "$2" --company-name "Wexo tests" --app-id "$app_id" --folder-name "$folder" \
    --start-menu prog.exe "${@:4}" -o "$3" >"$3.pack.log" 2>&1
}
# The same with faults no sound `wexo pack --files` writes, from the crafted writer's options.
pack_crafted() { # DIR V OUT crafted_folder.py options...
  local dir=$1 version=$2 out=$3
  shift 3
  python3 "$source/tests/wine/crafted_folder.py" "$dir" "$out.manifest" "$out.data" --app-id "$app_id" \
    --product "Fixture App $arch" --version "$version" --publisher "Wexo tests" --folder "$folder" \
    --start-menu prog.exe "$@" &&
    "$wexo" pack --arch "$pack_arch" --setup "$setup_program" --title "Fixture" --skip-prompt \
      --setup-data "$out.manifest" --installation-data "$out.data" -o "$out" >"$out.pack.log" 2>&1
}

# Runs COMMAND_LINE through the robot (MODE run or run-limited) with TMP at CASE_DIR/temp; run_rc is
# the whole exit status. A run that shows a window where none was expected ends by the timeout.
run() { # CASE_DIR MODE COMMAND_LINE [HOLD_FILE HOLD_MS]
  mkdir -p "$1/temp"
  timeout 90 "$wine" "$robot" "$2" "$(winpath "$1/temp")" "${@:3}" >"$1/run.out" 2>&1
  run_rc=$?
  local code
  code=$(field "$1/run.out" exit) && ((run_rc != 124)) && run_rc=$code
  true
}
installer_line() { printf '"%s" /NB- "/LOG=%s"' "$(winpath "$1")" "$(winpath "$2")"; }

# The uninstaller's temporary copy finishes after the uninstaller itself has ended: wait for it to
# remove the installed uninstaller and itself (a generous bound; the test does not time it).
wait_uninstalled() { # TARGET TEMP_DIR
  local i
  for ((i = 0; i < 300; i++)); do
    [[ ! -e $1/wexo-uninstall.exe && -z $(ls -A "$2" 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  problem "the uninstaller or its copy stayed: $(ls -A "$1" "$2" 2>/dev/null | tr '\n' ' ')"
}

# `reg query` shows what the console's code page cannot hold as "?": the values are read from an
# export (UTF-16) instead. Every caller reads after the writing program has ended (run waits for
# the robot, the robot for the installer, the installer for its setup program), and the registry
# lives in the server, so an ended writer's values are there to read.
reg_export() { # KEY: the key's values into $work/key.reg, as UTF-8
  rm -f "$work/key.reg" "$work/key.utf16"
  wine_logged reg-export.log 60 reg export "$1" "$(winpath "$work/key.utf16")" /y && [[ -s $work/key.utf16 ]] ||
    return 1
  iconv -f UTF-16LE -t UTF-8 "$work/key.utf16" | tr -d '\r' >"$work/key.reg"
}
reg_value() { # NAME (@ for the default): from the last export; strings unescaped, numbers as 0x...
  python3 - "$work/key.reg" "$1" <<'PY'
import re, sys
for line in open(sys.argv[1], encoding="utf-8-sig"):
    m = re.match(r'(?:"((?:[^"\\]|\\.)*)"|(@))=(.*)', line.strip())
    if not m or (m.group(1) or m.group(2)) != sys.argv[2]:
        continue
    v = m.group(3)
    if v.startswith("dword:"):
        print(hex(int(v[6:], 16)), end="")
    else:
        print(re.sub(r'\\(.)', r'\1', v[1:-1]), end="")
PY
}
reg_exists() { # KEY [/reg:32|/reg:64]: 0 when it is there
  wine_logged reg.log 60 reg query "$@"
}

# The names of the DLLs a PE imports by name, lower case, one a line; and its load configuration's
# DependentLoadFlags (none when it has no load configuration reaching that field).
pe_facts() { # EXE
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
opt = pe + 24
wide = struct.unpack_from("<H", d, opt)[0] == 0x20B
dirs = opt + (112 if wide else 96)
def at(rva):
    table = opt + struct.unpack_from("<H", d, pe + 20)[0]
    for i in range(struct.unpack_from("<H", d, pe + 6)[0]):
        vs, va, rs, rp = struct.unpack_from("<IIII", d, table + 40 * i + 8)
        if va <= rva < va + max(vs, rs):
            return rp + rva - va
    raise SystemExit("rva %x in no section" % rva)
def text(rva):
    o = at(rva)
    return d[o:d.index(b"\0", o)].decode()
names = []
for kind in (1, 13):  # the import table and the delay-load table: both name DLLs the search finds
    rva, size = struct.unpack_from("<II", d, dirs + 8 * kind)
    if not rva:
        continue
    o, step, field = at(rva), (20 if kind == 1 else 32), (12 if kind == 1 else 4)
    while struct.unpack_from("<I", d, o + field)[0]:
        names.append(text(struct.unpack_from("<I", d, o + field)[0]).lower())
        o += step
for n in sorted(names):
    print("import=" + n)
rva, size = struct.unpack_from("<II", d, dirs + 8 * 10)
offset = 78 if wide else 54
if rva and struct.unpack_from("<I", d, at(rva))[0] >= offset + 2:
    print("dependent_load_flags=0x%x" % struct.unpack_from("<H", d, at(rva) + offset)[0])
else:
    print("dependent_load_flags=none")
PY
}

# DLLs Windows maps from System32 whatever the search order (the KnownDLLs of Windows 7 to 11), so
# importing them by name is safe; every other name must be loaded from System32 by the program.
known_dlls=" advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll gdi32.dll gdiplus.dll imagehlp.dll imm32.dll
  kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll
  setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
# The DLLs the setup program needs that are no KnownDLL: planted beside it, in the temp folder and
# in the target, with Windows' search order for them (Wine would take its own first).
planted_names=(bcrypt comctl32)
planted_overrides="$WINEDLLOVERRIDES;bcrypt=n,b;comctl32=n,b"

expect_installed() { # CASE APP_DIR TARGET KEY LINK VERSION
  local target=$3 key=$4 link=$5 diffs
  diffs=$(diff -r "$2" "$target" 2>&1 | grep -v 'Only in .*: wexo-uninstall\.\(exe\|dat\)$')
  [[ -z $diffs ]] || problem "installed files differ: $diffs"
  [[ -f $target/wexo-uninstall.exe && -f $target/wexo-uninstall.dat ]] || problem "no uninstaller in the target"
  local wtarget
  wtarget=$(cpath "$target")
  reg_export "$key" || problem "no uninstall entry $key"
  expect_eq DisplayName "$(reg_value DisplayName)" "Fixture App $arch"
  expect_eq DisplayVersion "$(reg_value DisplayVersion)" "$6"
  expect_eq Publisher "$(reg_value Publisher)" "Wexo tests"
  expect_eq InstallLocation "$(reg_value InstallLocation)" "$wtarget"
  expect_eq DisplayIcon "$(reg_value DisplayIcon)" "$wtarget\\prog.exe"
  expect_eq UninstallString "$(reg_value UninstallString)" "\"$wtarget\\wexo-uninstall.exe\" /UNINSTALL"
  expect_eq QuietUninstallString "$(reg_value QuietUninstallString)" "\"$wtarget\\wexo-uninstall.exe\" /UNINSTALL /NB-"
  local bytes
  bytes=$(find "$2" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  expect_eq EstimatedSize "$(reg_value EstimatedSize)" "$(printf '0x%x' $(((bytes + 1023) / 1024)))"
  expect_eq NoModify "$(reg_value NoModify)" 0x0
  expect_eq NoRepair "$(reg_value NoRepair)" 0x0
  expect_eq ModifyPath "$(reg_value ModifyPath)" "\"$wtarget\\wexo-uninstall.exe\" /REPAIR"
  timeout 60 "$wine" "$robot" link "$(winpath "$link")" "$(winpath "$1/link.txt")" >"$1/link.out" 2>&1
  expect_eq "shortcut target" "$(field "$1/link.txt" target)" "$wtarget\\prog.exe"
}

uninstall() { # CASE TARGET MODE [UNATTENDED_SWITCH]
  local wtarget
  wtarget=$(cpath "$2")
  run "$1" "$3" "\"$wtarget\\wexo-uninstall.exe\" /UNINSTALL ${4:-/NB-} \"/LOG=$(winpath "$1/uninstall.log")\""
  expect_eq "uninstall exit" "$run_rc" 0
  wait_uninstalled "$2" "$1/temp"
}

# Where the uninstall entry of ID is, as "ROOT/BITS" words, every registry view asked (a key two
# views share shows in both).
entry_places() { # ID
  local root bits places=""
  for root in HKLM HKCU; do
    for bits in 32 64; do
      reg_exists "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" "/reg:$bits" && places+="$root/$bits "
    done
  done
  printf '%s' "${places% }"
}

# The paths that end with one installed copy and one Apps entry: each installs v1, then v2 the
# way the row says, and checks that only v2's folder is left (v1's gone entirely unless it is the
# same folder), that the entry is in one place and names it, and that the shortcut leads there;
# the uninstall after it leaves nothing. x86 -> x64 needs both builds' setup programs and a 64-bit
# prefix, so it runs in the x86_64 pass.
upgrade_paths() {
  local mv_id mv_name="Fixture Move $arch" what v1_arch v2_arch v1_company v2_company v2_version v2_dir
  local v1_mode v2_mode v2_switches old new places d wnew bits key links
  bits=$([[ $arch == i686 ]] && echo 32 || echo 64)
  while IFS='|' read -r what v1_arch v1_mode v2_arch v2_mode v2_company v2_version v2_switches old new places; do
    [[ $what == x86-to-x64* && $arch != x86_64 ]] && continue
    begin "$arch: upgrade path, $what: one installed copy and one Apps entry"
    d=$c/path-$what
    mkdir -p "$d"
    mv_id="{7A3C1E90-2B4D-4F6A-8C0E-$(printf '%012X' $((RANDOM * 32768 + RANDOM)))}"
    for v in 1 2; do
      local a=$v1_arch company="Wexo tests" version=1.0.0.0
      ((v == 2)) && a=$v2_arch company=$v2_company version=$v2_version
      "$wexo" pack --files "$c/v$([[ $version == 1.0.0.0 ]] && echo 1 || echo 2)" --arch "$a" --title "Fixture" --skip-prompt \
        --product-name "$mv_name" --product-version "$version" --company-name "$company" --app-id "$mv_id" \
        --folder-name "$mv_name" --start-menu prog.exe -o "$d/v$v.exe" >"$d/v$v.pack.log" 2>&1 ||
        problem "cannot pack v$v: $(cat "$d/v$v.pack.log")"
    done
    run "$d/one" "$v1_mode" "$(installer_line "$d/v1.exe" "$d/v1.log")"
    expect_eq "v1 exit" "$run_rc" 0
    old=$(places_of "$old") new=$(places_of "$new")
    [[ -f $old/a.txt ]] || problem "v1 is not in $old"
    echo mine >"$old/mine.txt"
    run "$d/two" "$v2_mode" "\"$(winpath "$d/v2.exe")\" /NB- $v2_switches \"/LOG=$(winpath "$d/v2.log")\""
    expect_eq "v2 exit" "$run_rc" 0
    v2_dir=$c/v$([[ $v2_version == 1.0.0.0 ]] && echo 1 || echo 2)
    if [[ $old == "$new" ]]; then
      [[ -f $new/mine.txt ]] && mv "$new/mine.txt" "$d/"
    else
      # The user's own file keeps the old folder, with nothing of the installation beside it.
      expect_eq "left of v1" "$(cd "$old" 2>/dev/null && find . | sort | tr '\n' ' ')" ". ./mine.txt "
      rm -rf "$old"
    fi
    local diffs
    diffs=$(diff -r "$v2_dir" "$new" 2>&1 | grep -v 'Only in .*: wexo-uninstall\.\(exe\|dat\)$')
    [[ -z $diffs ]] || problem "installed files differ: $diffs"
    expect_eq "entries" "$(entry_places "$mv_id")" "$places"
    wnew=$(cpath "$new")
    key="${places%%/*}\\Software\\$([[ $places == HKLM/32* ]] && echo 'Wow6432Node\')Microsoft\\Windows\\CurrentVersion\\Uninstall\\$mv_id"
    reg_export "$key" || problem "no entry to read at $key"
    expect_eq InstallLocation "$(reg_value InstallLocation)" "$wnew"
    expect_eq DisplayVersion "$(reg_value DisplayVersion)" "$v2_version"
    expect_eq Publisher "$(reg_value Publisher)" "$v2_company"
    expect_eq UninstallString "$(reg_value UninstallString)" "\"$wnew\\wexo-uninstall.exe\" /UNINSTALL"
    links=$([[ $v2_mode == run ]] && echo "$all_links" || echo "$user_links")
    [[ $v1_mode != "$v2_mode" && -e "$([[ $v1_mode == run ]] && echo "$all_links" || echo "$user_links")/$mv_name.lnk" ]] &&
      problem "the other scope's shortcut stayed"
    timeout 60 "$wine" "$robot" link "$(winpath "$links/$mv_name.lnk")" "$(winpath "$d/link.txt")" >"$d/link.out" 2>&1
    expect_eq "shortcut target" "$(field "$d/link.txt" target)" "$wnew\\prog.exe"
    uninstall "$d/three" "$new" "$v2_mode"
    [[ -e $new ]] && problem "after the uninstall the folder stayed: $(find "$new" | tr '\n' ' ')"
    expect_eq "entries after the uninstall" "$(entry_places "$mv_id")" ""
    [[ -e "$links/$mv_name.lnk" ]] && problem "the shortcut stayed"
    finish
  done <<EOF2
company-renamed|$pack_arch|run|$pack_arch|run|Wexo tests, Inc.|2.0.0.0||@$bits/$mv_name|@$bits/$mv_name|HKLM/$bits
other-dir|$pack_arch|run|$pack_arch|run|Wexo tests|2.0.0.0|"/DIR=C:\\moved-$arch\\App"|@$bits/$mv_name|@c/moved-$arch/App|HKLM/$bits
re-run|$pack_arch|run|$pack_arch|run|Wexo tests|1.0.0.0||@$bits/$mv_name|@$bits/$mv_name|HKLM/$bits
per-user-to-all-users|$pack_arch|run-limited|$pack_arch|run|Wexo tests|2.0.0.0||@u/$mv_name|@$bits/$mv_name|HKLM/$bits
x86-to-x64|x86|run|x64|run|Wexo tests|2.0.0.0||@32/$mv_name|@64/$mv_name|HKLM/64
x86-to-x64-per-user|x86|run-limited|x64|run-limited|Wexo tests|2.0.0.0||@u/$mv_name|@u/$mv_name|HKCU/32 HKCU/64
EOF2

  # The old copy is removed through the walk the uninstaller uses: a folder of it swapped for a link
  # (a Unix link standing in for a junction) keeps what it leads to, and the old list and uninstaller
  # stay for its uninstaller to finish; the new copy is installed all the same.
  begin "$arch: upgrade path, other /DIR= with a link in the old copy: nothing behind the link removed"
  d=$c/path-link
  mkdir -p "$d/outside"
  old="$program_files/$folder"
  run "$d/one" run "$(installer_line "$c/v1.exe" "$d/v1.log")"
  expect_eq "v1 exit" "$run_rc" 0
  mv "$old/sub/deeper/zeros.bin" "$d/outside/" && rm -r "$old/sub/deeper" && ln -s "$d/outside" "$old/sub/deeper"
  run "$d/two" run "\"$(winpath "$c/v2.exe")\" /NB- \"/DIR=C:\\linkmove-$arch\\App\" \"/LOG=$(winpath "$d/v2.log")\""
  expect_eq "v2 exit" "$run_rc" 0
  expect_eq "behind the link" "$(ls -A "$d/outside")" zeros.bin
  [[ -f $drive/linkmove-$arch/App/new.txt ]] || problem "v2 is not installed"
  grep -aq 'not removed, a link or a name of another kind on the way (left as it is): sub.deeper.zeros.bin' "$d/v2.log" ||
    problem "the log does not say why: $(tr -d '\r' <"$d/v2.log" | grep -a deeper)"
  [[ -f $old/wexo-uninstall.dat && -f $old/wexo-uninstall.exe ]] || problem "the old list or uninstaller went though files stayed"
  # The old copy's own uninstaller finishes it, and leaves the new copy's shortcut and entry.
  rm "$old/sub/deeper"
  uninstall "$d/old" "$old" run
  [[ -e $old ]] && problem "the old copy stayed: $(find "$old" | tr '\n' ' ')"
  timeout 60 "$wine" "$robot" link "$(winpath "$all_links/Fixture App $arch.lnk")" "$(winpath "$d/link.txt")" >"$d/link.out" 2>&1
  expect_eq "shortcut target" "$(field "$d/link.txt" target)" "C:\\linkmove-$arch\\App\\prog.exe"
  expect_eq "entries" "$(entry_places "$app_id")" "HKLM/$([[ $arch == i686 ]] && echo 32 || echo 64)"
  uninstall "$d/three" "$drive/linkmove-$arch/App" run
  rm -rf "$old" "$drive/linkmove-$arch"
  finish
}
# The setup options: a license (accepted by the switch, or on its page in the window), named
# Start-menu shortcuts, the desktop shortcut, a file type, the entry's links and date, and the
# scope choice. The uninstaller takes back each shortcut and file type that still leads into the
# installation, and leaves one another program took over.
setup_options() {
  local d=$c/options op_id op_name="Fixture Options $arch" target wtarget classes desktop today yesterday diffs i
  op_id="{6D1B7A52-3C0E-4B8A-9E1F-$([[ $arch == i686 ]] && echo 0000000000C2 || echo 0000000000C4)}"
  mkdir -p "$d"
  printf 'The license terms.\nSecond line.\n' >"$d/license.txt"
  op_pack() { # OUT [OPTION...]
    "$wexo" pack --files "$c/v1" --arch "$pack_arch" --skip-prompt --product-name "$op_name" --product-version 1.0.0.0 \
      --company-name "Wexo tests" --app-id "$op_id" --folder-name "$op_name" --start-menu prog.exe \
      --start-menu 'a.txt=Fixture Readme' --license "$d/license.txt" --desktop-shortcut \
      --url https://example.com/fixture --help-url https://example.com/help --associate ".fx$arch=Fixture.Doc$arch,Fixture document" \
      "${@:2}" -o "$1" >"$1.pack.log" 2>&1 || problem "cannot pack: $(cat "$1.pack.log")"
  }
  op_pack "$d/options.exe"
  target="$program_files/$op_name"
  wtarget=$(cpath "$target")
  classes="HKLM\\Software\\Classes"
  desktop="$drive/users/Public/Desktop"

  begin "$arch: setup options unattended (/S accepts the license): shortcuts, desktop, file type, links and date; all taken back"
  run "$d/one" run "\"$(winpath "$d/options.exe")\" /S \"/LOG=$(winpath "$d/one.log")\""
  expect_eq "exit" "$run_rc" 0
  grep -aq 'the license is accepted by the switch' "$d/one.log" || problem "the log does not say the switch accepted the license"
  for link in "$all_links/$op_name.lnk|$wtarget\\prog.exe" "$all_links/Fixture Readme.lnk|$wtarget\\a.txt" \
    "$desktop/$op_name.lnk|$wtarget\\prog.exe"; do
    timeout 60 "$wine" "$robot" link "$(winpath "${link%%|*}")" "$(winpath "$d/link.txt")" >"$d/link.out" 2>&1
    expect_eq "${link%%|*}" "$(field "$d/link.txt" target)" "${link#*|}"
  done
  reg_export "$hklm\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$op_id" || problem "no entry"
  expect_eq URLInfoAbout "$(reg_value URLInfoAbout)" https://example.com/fixture
  expect_eq HelpLink "$(reg_value HelpLink)" https://example.com/help
  today=$(date +%Y%m%d) yesterday=$(date -d yesterday +%Y%m%d)
  [[ $(reg_value InstallDate) == "$today" || $(reg_value InstallDate) == "$yesterday" ]] ||
    problem "InstallDate is [$(reg_value InstallDate)], not the day of the install"
  reg_export "$classes\\.fx$arch" || problem "no extension key"
  expect_eq "extension" "$(reg_value '@')" "Fixture.Doc$arch"
  reg_export "$classes\\Fixture.Doc$arch\\shell\\open\\command" || problem "no open command"
  expect_eq "open command" "$(reg_value '@')" "\"$wtarget\\prog.exe\" \"%1\""
  uninstall "$d/one" "$target" run /S
  for link in "$all_links/$op_name.lnk" "$all_links/Fixture Readme.lnk" "$desktop/$op_name.lnk"; do
    [[ -e $link ]] && problem "the shortcut stayed: $link"
  done
  reg_exists "$classes\\Fixture.Doc$arch" && problem "the ProgId stayed"
  reg_exists "$classes\\.fx$arch" && problem "the extension stayed"
  finish

  begin "$arch: setup options: a file type another program took over, and a file of a shortcut's name that is none, stay"
  run "$d/two" run "\"$(winpath "$d/options.exe")\" /S \"/LOG=$(winpath "$d/two.log")\""
  expect_eq "exit" "$run_rc" 0
  wine_logged reg-add.log 60 reg add "$classes\\Fixture.Doc$arch\\shell\\open\\command" /ve /d '"C:\other\viewer.exe" "%1"' /f ||
    problem "cannot take the file type over"
  echo "not a shortcut" >"$all_links/Fixture Readme.lnk"
  uninstall "$d/two" "$target" run /S
  reg_exists "$classes\\Fixture.Doc$arch" || problem "the ProgId another program took over went"
  expect_eq "the file of the shortcut's name" "$(cat "$all_links/Fixture Readme.lnk" 2>/dev/null)" "not a shortcut"
  [[ -e "$all_links/$op_name.lnk" ]] && problem "the shortcut that was the installation's stayed"
  rm -f "$all_links/Fixture Readme.lnk"
  wine_logged reg-del.log 60 reg delete "$classes\\Fixture.Doc$arch" /f
  wine_logged reg-del.log 60 reg delete "$classes\\.fx$arch" /f
  finish

  # Repair from Apps runs the uninstaller with /REPAIR: the installer the installation came from
  # starts again and writes back what changed; an installer that changed at its path since (a file
  # planted there) is never started.
  begin "$arch: Repair (the entry's ModifyPath) writes back changed and missing files; a changed installer is not started"
  cp "$d/options.exe" "$d/repair.exe"
  run "$d/repair" run "\"$(winpath "$d/repair.exe")\" /S \"/LOG=$(winpath "$d/repair-install.log")\""
  expect_eq "exit" "$run_rc" 0
  reg_export "$hklm\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$op_id" || problem "no entry"
  expect_eq ModifyPath "$(reg_value ModifyPath)" "\"$wtarget\\wexo-uninstall.exe\" /REPAIR"
  expect_eq WexoInstaller "$(reg_value WexoInstaller)" "$(winpath "$d/repair.exe")"
  expect_eq WexoInstallerSha256 "$(reg_value WexoInstallerSha256)" "$(sha256sum "$d/repair.exe" | cut -d' ' -f1)"
  echo changed >"$target/a.txt"
  rm "$target/sub/big.bin"
  run "$d/repair" run "\"$wtarget\\wexo-uninstall.exe\" /REPAIR /NB- \"/LOG=$(winpath "$d/repair.log")\""
  expect_eq "repair exit" "$run_rc" 0
  # The uninstaller ends once the installer runs; the installer's log says when it has.
  for ((i = 0; i < 300; i++)); do grep -aq '^exit status' "$d/repair.log" 2>/dev/null && break; sleep 0.1; done
  grep -aq '^exit status 0' "$d/repair.log" || problem "the repair's installer did not end with 0: $(tail -3 "$d/repair.log")"
  diffs=$(diff -r "$c/v1" "$target" 2>&1 | grep -v 'Only in .*: wexo-uninstall\.\(exe\|dat\)$')
  [[ -z $diffs ]] || problem "not repaired: $diffs"
  echo >>"$d/repair.exe"
  echo changed >"$target/a.txt"
  run "$d/repair" run "\"$wtarget\\wexo-uninstall.exe\" /REPAIR /NB- \"/LOG=$(winpath "$d/repair2.log")\""
  expect_eq "repair with a changed installer" "$run_rc" 1603
  grep -aq 'is not the file the installation came from' "$d/repair2.log" || problem "the log does not say why"
  expect_eq "the file the changed installer would have written" "$(cat "$target/a.txt")" changed
  uninstall "$d/repair" "$target" run /S
  finish

  # In the window: the license page comes first, Next only once it is accepted; the desktop check
  # box, ticked, untick it and no desktop shortcut is made.
  begin "$arch: setup options in the window: the license page before the folder page, the desktop box unticked"
  mkdir -p "$d/three"
  timeout 90 "$wine" "$robot" run "$(winpath "$d/three")" "\"$(winpath "$d/options.exe")\" \"/LOG=$(winpath "$d/three.log")\"" \
    >"$d/three/run.out" 2>&1 &
  local pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/license.txt")" 111 30000 >"$d/three/r1.out" 2>&1 ||
    problem "no license page"
  grep -q '^control_110=The license terms.\\r\\nSecond line.' "$d/three/license.txt" ||
    problem "the license box does not show the license: $(grep control_110 "$d/three/license.txt")"
  grep -q '^control_102=' "$d/three/license.txt" && problem "the folder page shows beside the license"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/next.txt")" 1 30000 >"$d/three/r2.out" 2>&1 ||
    problem "Next is not there once the license is accepted"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/folder.txt")" 112 30000 >"$d/three/r3.out" 2>&1 ||
    problem "no desktop box on the folder page"
  grep -q "^control_113=Space required: 3.1 MiB. Space available: " "$d/three/folder.txt" ||
    problem "the space line: $(grep control_113 "$d/three/folder.txt")"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/install.txt")" 1 30000 >"$d/three/r4.out" 2>&1
  # Unticked, so that Finish starts nothing that would hold a file at the uninstall.
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/done.txt")" 108 60000 >"$d/three/r5.out" 2>&1 ||
    problem "no last page"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/three/finish.txt")" 1 30000 >"$d/three/r6.out" 2>&1
  wait "$pid"
  expect_eq "exit" "$(field "$d/three/run.out" exit)" 0
  grep -aq 'the license was accepted' "$d/three.log" || problem "the log does not say the license was accepted"
  [[ -e "$desktop/$op_name.lnk" ]] && problem "a desktop shortcut though the box was unticked"
  [[ -e "$all_links/$op_name.lnk" ]] || problem "no Start menu shortcut"
  uninstall "$d/three" "$target" run /S
  wine_logged reg-del.log 60 reg delete "$classes\\Fixture.Doc$arch" /f
  finish

  # An RTF license is shown as its text in a rich edit box (riched20 from System32), not as its markup.
  begin "$arch: an RTF license shows its text, not its markup; Cancel on the license page writes nothing"
  printf '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 The {\\b bold} terms.\\par Second line.\\par}' >"$d/license.rtf"
  "$wexo" pack --files "$c/v1" --arch "$pack_arch" --skip-prompt --product-name "$op_name" --company-name "Wexo tests" \
    --app-id "$op_id" --folder-name "$op_name" --license "$d/license.rtf" -o "$d/rtf.exe" >"$d/rtf.exe.pack.log" 2>&1 ||
    problem "cannot pack: $(cat "$d/rtf.exe.pack.log")"
  mkdir -p "$d/rtf"
  timeout 90 "$wine" "$robot" run "$(winpath "$d/rtf")" "\"$(winpath "$d/rtf.exe")\"" >"$d/rtf/run.out" 2>&1 &
  pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/rtf/license.txt")" 2 30000 >"$d/rtf/r1.out" 2>&1 ||
    problem "no license page"
  wait "$pid"
  grep -q '^control_110=The bold terms.\\r\?\\nSecond line.' "$d/rtf/license.txt" ||
    problem "the license box: $(grep control_110 "$d/rtf/license.txt")"
  expect_eq "exit" "$(field "$d/rtf/run.out" exit)" 1602
  [[ -e $target ]] && problem "the cancelled run wrote the target"
  finish

  # With the scope left to the user, an unattended run installs for the user unless /ALLUSERS says
  # otherwise; /ALLUSERS unelevated is refused; and an unelevated run meets the all-users copy and
  # refuses to put a second one beside it for the user. (Wine gives every process administrator
  # rights and shows no elevation prompt: the window's way to all users, which starts the installer
  # again through the prompt, is not run here.)
  begin "$arch: --scope either: for the user unattended, /ALLUSERS for all users, no per-user copy beside an all-users one"
  op_pack "$d/either.exe" --scope either
  run "$d/four" run "\"$(winpath "$d/either.exe")\" /S \"/LOG=$(winpath "$d/four.log")\""
  expect_eq "per-user exit" "$run_rc" 0
  [[ -f "$user_home/AppData/Local/Programs/$op_name/a.txt" ]] || problem "not installed for the user"
  expect_eq "entries, per user" "$(entry_places "$op_id")" "HKCU/32 HKCU/64"
  uninstall "$d/four" "$user_home/AppData/Local/Programs/$op_name" run /S
  run "$d/five" run-limited "\"$(winpath "$d/either.exe")\" /S /ALLUSERS \"/LOG=$(winpath "$d/five.log")\""
  expect_eq "/ALLUSERS unelevated exit" "$run_rc" 1603
  grep -aq 'needs administrator rights' "$d/five.log" || problem "the refusal does not say why"
  run "$d/six" run "\"$(winpath "$d/either.exe")\" /S /ALLUSERS \"/LOG=$(winpath "$d/six.log")\""
  expect_eq "/ALLUSERS exit" "$run_rc" 0
  expect_eq "entries, all users" "$(entry_places "$op_id")" "HKLM/$([[ $arch == i686 ]] && echo 32 || echo 64)"
  run "$d/seven" run-limited "\"$(winpath "$d/either.exe")\" /S \"/LOG=$(winpath "$d/seven.log")\""
  expect_eq "per-user beside all-users exit" "$run_rc" 1603
  grep -aqF "is installed for all users (in $wtarget)" "$d/seven.log" || problem "the refusal does not say why: $(grep -a error "$d/seven.log")"
  [[ -e "$user_home/AppData/Local/Programs/$op_name" ]] && problem "a per-user copy beside the all-users one"
  # The window offers both, starting at all users where this id is installed so.
  mkdir -p "$d/eight/t"
  timeout 90 "$wine" "$robot" run "$(winpath "$d/eight/t")" "\"$(winpath "$d/either.exe")\" \"/LOG=$(winpath "$d/eight.log")\"" \
    >"$d/eight/run.out" 2>&1 &
  pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/eight/license.txt")" 111 30000 >"$d/eight/r1.out" 2>&1
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/eight/next.txt")" 1 30000 >"$d/eight/r2.out" 2>&1
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/eight/folder.txt")" 114 30000 >"$d/eight/r3.out" 2>&1 ||
    problem "no scope choice"
  expect_eq "field for all users" "$(field "$d/eight/folder.txt" control_102)" "$wtarget"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/eight/user.txt")" 2 30000 >"$d/eight/r4.out" 2>&1
  expect_eq "field for the user" "$(field "$d/eight/user.txt" control_102)" "$(cpath "$user_home/AppData/Local/Programs/$op_name")"
  wait "$pid"
  expect_eq "cancelled" "$(field "$d/eight/run.out" exit)" 1602
  uninstall "$d/six" "$target" run /S
  # Unelevated, Install for everyone starts the installer again through runas with the choices
  # made; Wine starts it with the same unelevated token, so the run it starts refuses, and says
  # it was told all users. On Windows the elevation prompt stands between the two.
  mkdir -p "$d/nine/t"
  timeout 90 "$wine" "$robot" run-limited "$(winpath "$d/nine/t")" "\"$(winpath "$d/either.exe")\" \"/LOG=$(winpath "$d/nine.log")\"" \
    >"$d/nine/run.out" 2>&1 &
  pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/nine/license.txt")" 111 30000 >"$d/nine/r1.out" 2>&1
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/nine/next.txt")" 1 30000 >"$d/nine/r2.out" 2>&1
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/nine/everyone.txt")" 115 30000 >"$d/nine/r3.out" 2>&1
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/nine/install.txt")" 1 30000 >"$d/nine/r4.out" 2>&1
  expect_eq "field for everyone" "$(field "$d/nine/install.txt" control_102)" "$wtarget"
  timeout 60 "$wine" "$robot" box "$(winpath "$d/nine/box.txt")" ok 30000 >"$d/nine/r5.out" 2>&1 || problem "the started run showed no box"
  wait "$pid"
  expect_eq "exit" "$(field "$d/nine/run.out" exit)" 1603
  grep -aq 'asking for administrator rights to install for all users' "$d/nine.log" || problem "the window did not ask for elevation"
  grep -aqF 'is to be installed (/ALLUSERS) for all users' "$d/nine.log" || problem "the started run was not told all users: $(tail -2 "$d/nine.log")"
  [[ -e $target || -e "$user_home/AppData/Local/Programs/$op_name" ]] && problem "a refused run wrote a folder"
  finish
}
# @32, @64, @u and @c in a row's folder: the 32-bit and 64-bit Program Files, the user's programs
# and drive C. The user's uninstall key is one key in both views (as on Windows): it shows twice.
places_of() {
  local p=${1//@32/$drive/Program Files (x86)}
  p=${p//@64/$drive/Program Files} p=${p//@u/$user_home/AppData/Local/Programs}
  printf '%s' "${p//@c/$drive}"
}

for entry in "${builds[@]}"; do
  arch=${entry%%=*}
  build=$(cd "${entry#*=}" && pwd)
  robot=$build/tests/wine/robot.exe
  robot_host=$robot
  pack_arch=$([[ $arch == i686 ]] && echo x86 || echo x64)
  setup_program=$(dirname "$wexo")/../share/wexo/setup/wexo-setup-$pack_arch.exe
  app_id="{6D1B7A52-3C0E-4B8A-9E1F-$([[ $arch == i686 ]] && echo 000000000032 || echo 000000000064)}"
  folder="Fixture App $arch"
  if [[ $arch == i686 ]]; then
    program_files="$drive/Program Files (x86)" hklm="HKLM\\Software\\Wow6432Node"
  else
    program_files="$drive/Program Files" hklm="HKLM\\Software"
  fi
  key_tail="Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
  all_links="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
  user_links="$user_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  c=$work/$arch
  mkdir -p "$c"
  make_app "$c/v1" 1.0.0.0
  make_app "$c/v2" 2.0.0.0
  pack_app "$c/v1" 1.0.0.0 "$c/v1.exe" || echo "cannot pack v1 for $arch: $(cat "$c/v1.exe.pack.log")"
  pack_app "$c/v2" 2.0.0.0 "$c/v2.exe" || echo "cannot pack v2 for $arch: $(cat "$c/v2.exe.pack.log")"
  make_app "$c/v3" 3.0.0.0
  pack_app "$c/v3" 3.0.0.0 "$c/v3.exe" || echo "cannot pack v3 for $arch: $(cat "$c/v3.exe.pack.log")"

  begin "$arch: the setup program imports only KERNEL32 and KnownDLLs by name, and its imports load from System32"
  facts=$(pe_facts "$setup_program") || problem "cannot read $setup_program"
  for name in $(sed -n 's/^import=//p' <<<"$facts"); do
    [[ $known_dlls == *" $name "* ]] || problem "imports $name by name, which is no KnownDLL"
  done
  expect_eq "DependentLoadFlags" "$(sed -n 's/^dependent_load_flags=//p' <<<"$facts")" 0x800
  # A crypto provider loaded before main (libssp seeds its stack guard so) would bring its own
  # imports from beside the program; the guard is the image's security cookie instead.
  crypto=$(x86_64-w64-mingw32-objdump -p "$setup_program" | grep -E -o 'CryptAcquireContext[AW]?|CryptGenRandom' | sort -u | tr '\n' ' ')
  [[ -z $crypto ]] || problem "imports $crypto, which load a crypto provider by its name's search"
  finish

  begin "$arch: the access lists the setup program builds (private working folder; protected install folder)"
  d=$c/security
  mkdir -p "$d"
  wine_logged "security-$arch.log" 30 "$build/tests/wine/setup_security_probe.exe" "$(winpath "$d/sddl.txt")" ||
    problem "the probe failed"
  user=$(field "$d/sddl.txt" user)
  expect_eq "private, elevated" "$(field "$d/sddl.txt" private-elevated)" "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
  expect_eq "private, elevated, label" "$(field "$d/sddl.txt" private-elevated-label)" "(ML;OICI;NW;;;S-1-16-12288)"
  expect_eq "private, unelevated" "$(field "$d/sddl.txt" private-limited)" "D:P(A;OICI;FA;;;$user)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
  expect_eq "private, unelevated, label" "$(field "$d/sddl.txt" private-limited-label)" ""
  expect_eq "protected" "$(field "$d/sddl.txt" protected)" "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
  finish

  begin "$arch: per user to the default folder, then uninstalled (a file the user added stays)"
  d=$c/per-user
  target="$user_home/AppData/Local/Programs/$folder"
  run "$d" run-limited "$(installer_line "$c/v1.exe" "$d/install.log")"
  expect_eq "exit" "$run_rc" 0
  expect_installed "$d" "$c/v1" "$target" "HKCU\\Software\\$key_tail" "$user_links/Fixture App $arch.lnk" 1.0.0.0
  reg_exists "$hklm\\$key_tail" && problem "a per-user install wrote HKLM"
  echo mine >"$target/sub/mine.txt"
  uninstall "$d" "$target" run-limited
  expect_eq "left in the target" "$(cd "$target" 2>/dev/null && find . | sort | tr '\n' ' ')" ". ./sub ./sub/mine.txt "
  reg_exists "HKCU\\Software\\$key_tail" && problem "the uninstall entry stayed"
  [[ -e "$user_links/Fixture App $arch.lnk" ]] && problem "the shortcut stayed"
  finish

  # Planted where another program of the user can write: beside the installed uninstaller (the
  # target) and in the temp folder the uninstaller's copy works in. The control loads them by name
  # from both places first, so that a load would be seen.
  begin "$arch: DLLs planted in the target and the temp folder are never loaded (install, uninstall and its copy)"
  d=$c/planted
  target="$drive/planted-$arch/App"
  mkdir -p "$target" "$d/temp"
  for place in "$target" "$d/temp"; do
    for name in "${planted_names[@]}"; do cp "$build/tests/wine/planted.dll" "$place/$name.dll"; done
    cp "$build/tests/wine/plant_control.exe" "$place/"
    WINEDLLOVERRIDES=$planted_overrides wine_logged "control-$arch.log" 30 "$place/plant_control.exe" "${planted_names[@]/%/.dll}"
    for name in "${planted_names[@]}"; do
      [[ -e $place/$name.dll.loaded ]] || problem "control: $name.dll beside the control in $place did not load"
    done
    rm -f "$place"/*.loaded "$place/plant_control.exe"
  done
  WINEDLLOVERRIDES=$planted_overrides run "$d" run-limited \
    "\"$(winpath "$c/v1.exe")\" /NB- /ALLOWNONEMPTY \"/DIR=C:\\planted-$arch\\App\" \"/LOG=$(winpath "$d/install.log")\""
  expect_eq "install exit" "$run_rc" 0
  WINEDLLOVERRIDES=$planted_overrides run "$d" run-limited \
    "\"$(cpath "$target")\\wexo-uninstall.exe\" /UNINSTALL /NB- \"/LOG=$(winpath "$d/uninstall.log")\""
  expect_eq "uninstall exit" "$run_rc" 0
  for ((i = 0; i < 300; i++)); do
    [[ ! -e $target/wexo-uninstall.exe && $(ls -A "$d/temp" | tr '\n' ' ') == "bcrypt.dll comctl32.dll " ]] && break
    sleep 0.1
  done
  expect_eq "left in the temp folder" "$(ls -A "$d/temp" | tr '\n' ' ')" "bcrypt.dll comctl32.dll "
  loaded=$(find "$target" "$d/temp" -name '*.loaded' 2>/dev/null | tr '\n' ' ')
  [[ -z $loaded ]] || problem "planted DLLs loaded: $loaded"
  copy=$(sed -n 's/^working copy: //p' "$d/uninstall.log" | tr -d '\r')
  [[ $copy == *'\wexo-uninstall-'*'\wexo-uninstall.exe' ]] || problem "the working copy ran from [$copy], not a folder of its own"
  expect_eq "left in the target" "$(cd "$target" && ls -A | tr '\n' ' ')" "bcrypt.dll comctl32.dll "
  rm -rf "$drive/planted-$arch"
  finish

  # The layouts before LZMA2 runs, as the tool still writes them: deflated pieces and zstd runs.
  for level in deflate zstd; do
    begin "$arch: an installer of --compression $level (an older layout) installs the same files"
    d=$c/$level
    target="$user_home/AppData/Local/Programs/Older $level $arch"
    pack_app "$c/v1" 1.0.0.0 "$c/v1-$level.exe" --compression "$level" || problem "cannot pack: $(cat "$c/v1-$level.exe.pack.log")"
    run "$d" run-limited "$(installer_line "$c/v1-$level.exe" "$d/install.log") \"/DIR=$(cpath "$target")\""
    expect_eq "exit" "$run_rc" 0
    expect_installed "$d" "$c/v1" "$target" "HKCU\\Software\\$key_tail" "$user_links/Fixture App $arch.lnk" 1.0.0.0
    uninstall "$d" "$target" run-limited
    finish
  done

  # A file of more than 32 MiB is split into segments, which several threads read and write into
  # the one file at once (which thread takes which is the system's choice: the log's count is not
  # held to a number). Its last segment holds random bytes, stored as they are: a byte flipped
  # there is damage that only the segment's digest sees, and the install is rolled back naming it.
  begin "$arch: a file of three segments installs byte for byte, and a byte flipped in one is refused naming it, 1603"
  d=$c/segments
  mkdir -p "$d/app"
  cp -r "$c/v1/." "$d/app/"
  python3 -c 'import random, sys; random.seed(3); sys.stdout.buffer.write(b"segment " * (8 << 20) + random.randbytes(4000000))' >"$d/app/sub/large.bin"
  target="$user_home/AppData/Local/Programs/Segments $arch"
  pack_app "$d/app" 1.0.0.0 "$d/large.exe" || problem "cannot pack: $(cat "$d/large.exe.pack.log")"
  run "$d" run-limited "$(installer_line "$d/large.exe" "$d/install.log") \"/DIR=$(cpath "$target")\""
  expect_eq "exit" "$run_rc" 0
  cmp -s "$d/app/sub/large.bin" "$target/sub/large.bin" || problem "the large file is not the one packed"
  grep -q 'installed sub\\large.bin, 3 segments on [1-9] threads' "$d/install.log" ||
    problem "the large file was not written by segments: $(grep -i large "$d/install.log")"
  uninstall "$d" "$target" run-limited
  data_end=$("$wexo" info --json "$d/large.exe" | sed -n 's/.*"exeOffset": \([0-9]*\).*/\1/p')
  python3 -c 'import sys; p, at = sys.argv[1], int(sys.argv[2]); b = bytearray(open(p, "rb").read()); b[at] ^= 1; open(p, "wb").write(b)' \
    "$d/large.exe" "$((data_end - 1000))"
  rm -rf "$d/temp"
  run "$d" run-limited "$(installer_line "$d/large.exe" "$d/damaged.log") \"/DIR=$(cpath "$target")\""
  expect_eq "exit" "$run_rc" 1603
  [[ -e $target ]] && problem "the target stayed: $(find "$target" | head -5 | tr '\n' ' ')"
  grep -q 'sub\\large.bin: segment 2 of its content does not have the SHA-256' "$d/damaged.log" ||
    problem "the log does not name the damaged segment: $(grep -i error "$d/damaged.log")"
  finish

  # The uninstaller removes the Apps entry only while it names the folder it uninstalls: one that
  # names another folder is that installation's now (an install elsewhere took the id), and stays,
  # with its shortcut. The same folder written otherwise (case, a trailing separator, the long
  # form) is this one, and its entry goes.
  target="$user_home/AppData/Local/Programs/Entry $arch"
  wtarget=$(cpath "$target")
  user_key="HKCU\\Software\\$key_tail"
  while IFS='|' read -r what location stays; do
    begin "$arch: uninstalled while its entry names $what: the entry $( ((stays)) && echo stays || echo goes)"
    d=$c/entry-${what// /-}
    location=${location//@T/${wtarget^^}} location=${location//@t/$wtarget}
    run "$d" run-limited "$(installer_line "$c/v1.exe" "$d/install.log") \"/DIR=$wtarget\""
    expect_eq "install exit" "$run_rc" 0
    wine_logged reg-entry.log 60 reg add "$user_key" /v InstallLocation /d "$location" /f || problem "cannot edit the entry"
    uninstall "$d" "$target" run-limited
    [[ -e $target ]] && problem "the target stayed: $(find "$target" | tr '\n' ' ')"
    if ((stays)); then
      reg_export "$user_key" || problem "the entry that names another folder was removed"
      expect_eq InstallLocation "$(reg_value InstallLocation)" "$location"
      [[ -e "$user_links/Fixture App $arch.lnk" ]] || problem "the shortcut of the other folder's installation was removed"
      wine_logged reg-entry.log 60 reg delete "$user_key" /f
      rm -f "$user_links/Fixture App $arch.lnk"
    else
      reg_exists "$user_key" && problem "the entry of the folder uninstalled stayed"
    fi
    finish
  done <<EOF
another folder|C:\\elsewhere-$arch\\App|1
its folder in capitals|@T|0
its folder with a separator behind it|@t\\|0
its folder in the long form|\\\\?\\@t|0
EOF

  for dir_name in "Wexo Тест 中文 $arch" ; do
    begin "$arch: for all users with /DIR= (blank, Cyrillic, CJK), then uninstalled entirely"
    d=$c/dir
    target="$drive/$dir_name/App"
    run "$d" run "\"$(winpath "$c/v1.exe")\" /NB- \"/DIR=C:\\$dir_name\\App\" \"/LOG=$(winpath "$d/install.log")\""
    expect_eq "exit" "$run_rc" 0
    expect_installed "$d" "$c/v1" "$target" "$hklm\\$key_tail" "$all_links/Fixture App $arch.lnk" 1.0.0.0
    uninstall "$d" "$target" run
    [[ -e $target ]] && problem "the target stayed: $(find "$target" | tr '\n' ' ')"
    reg_exists "$hklm\\$key_tail" && problem "the uninstall entry stayed"
    [[ -e "$all_links/Fixture App $arch.lnk" ]] && problem "the shortcut stayed"
    finish
  done

  begin "$arch: upgrade to the registered folder: files replaced, a dropped file removed, one entry"
  d=$c/upgrade
  target="$program_files/$folder"
  run "$d" run "$(installer_line "$c/v1.exe" "$d/v1.log")"
  expect_eq "v1 exit" "$run_rc" 0
  echo mine >"$target/mine.txt"
  run "$d" run "$(installer_line "$c/v2.exe" "$d/v2.log")"
  expect_eq "v2 exit" "$run_rc" 0
  [[ -f $target/mine.txt ]] || problem "the user's file went"
  mv "$target/mine.txt" "$d/mine.txt"
  expect_installed "$d" "$c/v2" "$target" "$hklm\\$key_tail" "$all_links/Fixture App $arch.lnk" 2.0.0.0
  reg_export "$hklm\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
  expect_eq "entries" "$(grep -c "^\"DisplayName\"=\"Fixture App $arch\"" "$work/key.reg")" 1
  finish

  # The upgrade's result stays installed for the failures below: each must leave it exactly so.
  before=$(snapshot "$target")
  expect_unchanged() { # CASE EXIT
    expect_eq "exit" "$run_rc" "$2"
    expect_eq "target" "$(snapshot "$target")" "$before"
    reg_export "$hklm\\$key_tail"
    expect_eq "DisplayVersion" "$(reg_value DisplayVersion)" 2.0.0.0
    local left
    left=$(find "$target" -name '~wexo-*')
    [[ -z $left ]] || problem "temporary files stayed: $left"
  }

  begin "$arch: damaged data mid-way (a file's digest does not match): rolled back, 1603"
  d=$c/damaged
  make_app "$d/app" 3.0.0.0
  pack_crafted "$d/app" 3.0.0.0 "$d/v3.exe" --bad-digest "sub\\deeper\\zeros.bin"
  run "$d" run "$(installer_line "$d/v3.exe" "$d/install.log")"
  expect_unchanged "$d" 1603
  grep -q 'zeros.bin' "$d/install.log" || problem "the log does not name the damaged file"
  finish

  # What the target or the registry hold is weighed before anything is written: none of these may
  # change the installation (or anything else), each says why.
  begin "$arch: refused before writing, 1603: a lower version, another publisher, another product's folder, a copy of the folder, /LOG= through a link"
  d=$c/refused
  mkdir -p "$d"
  # Another vendor's product registered under the id this installer carries, in a folder of no
  # installation of ours: the id is claimed by somebody else. (The same id in its own installation's
  # folder under another company name is this product renamed, which upgrades: see upgrade_paths.)
  foreign_id="{5E0C2D7B-9A14-4C3F-B6E8-0000000000$([[ $arch == i686 ]] && echo 32 || echo 64)}"
  foreign_key="$hklm\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$foreign_id"
  mkdir -p "$drive/foreign-$arch" && echo theirs >"$drive/foreign-$arch/theirs.exe"
  for value in "Publisher|Another vendor" "DisplayVersion|1.0" "InstallLocation|C:\\foreign-$arch"; do
    wine_logged reg-foreign.log 60 reg add "$foreign_key" /v "${value%%|*}" /d "${value#*|}" /f ||
      problem "cannot register the other vendor's product"
  done
  "$wexo" pack --files "$c/v3" --arch "$pack_arch" --title "Fixture" \
    --skip-prompt --product-name "Fixture App $arch" --product-version 3.0.0.0 --company-name "Wexo tests" \
    --app-id "$foreign_id" --folder-name "$folder" -o "$d/publisher.exe" >"$d/publisher.pack.log" 2>&1 ||
    problem "cannot pack for another publisher"
  "$wexo" pack --files "$c/v3" --arch "$pack_arch" --title "Other" --skip-prompt --product-name "Other App $arch" \
    --product-version 1.0.0.0 --company-name "Wexo tests" --app-id "{0B9E8F3A-7C11-4E4A-8D2B-0000000000$([[ $arch == i686 ]] && echo 32 || echo 64)}" \
    --folder-name "Other App" -o "$d/other.exe" >"$d/other.pack.log" 2>&1 || problem "cannot pack another product"
  copy_dir="$drive/copy-$arch/App"
  mkdir -p "$copy_dir"
  cp -a "$target/." "$copy_dir/"
  copy_before=$(snapshot "$copy_dir")
  echo keep >"$d/victim.txt"
  ln -sf "$d/victim.txt" "$d/link.log"
  wtarget=$(cpath "$target")
  while IFS='|' read -r what installer switches reason; do
    run "$d/$what" run "\"$(winpath "$d/../$installer")\" /NB- $switches \"/LOG=$(winpath "$d/$what.log")\""
    expect_unchanged "$d" 1603
    grep -qF -- "$reason" "$d/$what.log" 2>/dev/null || problem "$what: the log does not say [$reason]: $(cat "$d/$what.log" 2>/dev/null)"
  done <<EOF
lower|v1.exe||a higher version of Fixture App $arch is installed (2.0.0.0; this is 1.0.0.0) (/ALLOWDOWNGRADE allows it)
publisher|refused/publisher.exe|"/DIR=C:\\fresh-$arch\\App"|application id is registered by another publisher (Another vendor, not Wexo tests) (/ALLOWPUBLISHER allows it)
other|refused/other.exe|"/DIR=$wtarget"|holds another installation (Fixture App $arch, application id $app_id)
copy|v3.exe|"/DIR=C:\\copy-$arch\\App"|holds an installation of Fixture App $arch that is not the registered one ($wtarget)
EOF
  expect_eq "the copy" "$(snapshot "$copy_dir")" "$copy_before"
  rm -rf "$drive/copy-$arch"
  [[ -e $drive/fresh-$arch ]] && problem "publisher: the folder was made"
  expect_eq "the other vendor's folder" "$(ls -A "$drive/foreign-$arch")" theirs.exe
  reg_export "$foreign_key"
  expect_eq "the other vendor's entry" "$(reg_value Publisher)" "Another vendor"
  wine_logged reg-foreign.log 60 reg delete "$foreign_key" /f
  rm -rf "$drive/foreign-$arch"
  run "$d/log" run "\"$(winpath "$c/v3.exe")\" /NB- /DIR=relative \"/LOG=$(winpath "$d/link.log")\""
  expect_unchanged "$d" 1603
  expect_eq "the log link's target" "$(cat "$d/victim.txt")" keep
  finish

  # A fresh install never takes a folder that holds files unasked, and never replaces one of them.
  begin "$arch: a fresh install into a folder that holds files: 1603 unattended, and with /ALLOWNONEMPTY a file of that name is left, 1603"
  d=$c/filled
  filled="$drive/filled-$arch/App"
  mkdir -p "$filled" "$d"
  echo mine >"$filled/mine.txt"
  echo theirs >"$filled/a.txt"
  filled_before=$(snapshot "$filled")
  run "$d/plain" run "\"$(winpath "$c/v3.exe")\" /NB- \"/DIR=C:\\filled-$arch\\App\" \"/LOG=$(winpath "$d/plain.log")\""
  expect_eq "exit" "$run_rc" 1603
  grep -q 'already holds files of no installation of Fixture App .* (/ALLOWNONEMPTY allows it)' "$d/plain.log" 2>/dev/null ||
    problem "the log does not say why: $(cat "$d/plain.log" 2>/dev/null)"
  expect_eq "the folder" "$(snapshot "$filled")" "$filled_before"
  run "$d/allowed" run "\"$(winpath "$c/v3.exe")\" /NB- /ALLOWNONEMPTY \"/DIR=C:\\filled-$arch\\App\" \"/LOG=$(winpath "$d/allowed.log")\""
  expect_eq "exit with the switch" "$run_rc" 1603
  grep -q 'a file this installer did not install stands where a file goes (it is left as it is):.*a.txt' "$d/allowed.log" 2>/dev/null ||
    problem "the log does not say why: $(cat "$d/allowed.log" 2>/dev/null)"
  expect_eq "the folder with the switch" "$(snapshot "$filled")" "$filled_before"
  expect_unchanged "$d" 1603
  rm -rf "$drive/filled-$arch"
  finish

  begin "$arch: a file held open by another process, unattended: rolled back, 1603"
  d=$c/held
  run "$d" run "$(installer_line "$c/v3.exe" "$d/install.log")" "$(cpath "$target")\\a.txt" 15000
  expect_unchanged "$d" 1603
  grep -q 'in use' "$d/install.log" || problem "the log does not say the file is in use"
  finish

  begin "$arch: the window: Install, a file in use, Cancel in the Retry/Cancel question: rolled back, 1602"
  d=$c/cancel
  mkdir -p "$d"
  timeout 90 "$wine" "$robot" run "$(winpath "$d")" "\"$(winpath "$c/v3.exe")\" \"/LOG=$(winpath "$d/install.log")\"" \
    "$(cpath "$target")\\a.txt" 20000 >"$d/run.out" 2>&1 &
  pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/page1.txt")" 1 30000 >"$d/robot1.out" 2>&1 ||
    problem "no setup window"
  expect_eq "folder box" "$(field "$d/page1.txt" control_102)" "$(cpath "$target")"
  timeout 60 "$wine" "$robot" box "$(winpath "$d/box.txt")" 2 30000 >"$d/robot2.out" 2>&1 || problem "no in-use question"
  expect_eq "question buttons" "$(field "$d/box.txt" buttons)" "4 2"
  wait "$pid"
  run_rc=$(field "$d/run.out" exit)
  expect_unchanged "$d" 1602
  finish

  # In the window the same weighing is a question on the folder page: No keeps the page up.
  begin "$arch: the window: a lower version asks before anything is written; No, then Cancel: 1602"
  d=$c/downgrade-window
  mkdir -p "$d"
  timeout 90 "$wine" "$robot" run "$(winpath "$d")" "\"$(winpath "$c/v1.exe")\" \"/LOG=$(winpath "$d/install.log")\"" \
    >"$d/run.out" 2>&1 &
  pid=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/page1.txt")" 1 30000 >"$d/robot1.out" 2>&1 ||
    problem "no setup window"
  timeout 60 "$wine" "$robot" box "$(winpath "$d/box.txt")" 7 30000 >"$d/robot2.out" 2>&1 || problem "no question"
  expect_eq "question buttons" "$(field "$d/box.txt" buttons)" "6 7"
  grep -qF 'a higher version of Fixture App' "$d/box.txt" || problem "the question does not say why: $(cat "$d/box.txt")"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$d/page2.txt")" 2 30000 >"$d/robot3.out" 2>&1 ||
    problem "the folder page did not stay"
  wait "$pid"
  run_rc=$(field "$d/run.out" exit)
  expect_unchanged "$d" 1602
  finish

  begin "$arch: crafted names (..\\evil, C:\\x, a:stream): nothing written, 1603, no window"
  d=$c/crafted
  mkdir -p "$d"
  for bad in '..\evil' 'C:\x' 'a:stream'; do
    pack_crafted "$c/v2" 2.0.0.0 "$d/bad.exe" --name "a.txt=$bad" || problem "cannot pack $bad"
    run "$d" run "\"$(winpath "$d/bad.exe")\" /NB- \"/DIR=C:\\crafted-$arch\\App\" \"/LOG=$(winpath "$d/install.log")\""
    expect_eq "exit for $bad" "$run_rc" 1603
    [[ -e $drive/crafted-$arch ]] && problem "$bad: something was written: $(find "$drive/crafted-$arch" | tr '\n' ' ')"
    [[ -e $drive/evil || -e $drive/x ]] && problem "$bad: a file outside the target"
  done
  finish

  begin "$arch: a link inside the target (planted before the install): nothing written through it, 1603"
  d=$c/link
  mkdir -p "$d/outside" "$drive/linked-$arch/App"
  ln -s "$d/outside" "$drive/linked-$arch/App/sub"
  run "$d" run "\"$(winpath "$c/v3.exe")\" /NB- /ALLOWNONEMPTY \"/DIR=C:\\linked-$arch\\App\" \"/LOG=$(winpath "$d/install.log")\""
  expect_eq "exit" "$run_rc" 1603
  expect_eq "outside" "$(ls -A "$d/outside")" ""
  expect_eq "left in the target" "$(cd "$drive/linked-$arch/App" && find . | sort | tr '\n' ' ')" ". ./sub "
  finish

  begin "$arch: a relative /DIR= and a drive's root are refused with their reasons, 1603, no window"
  d=$c/relative
  while IFS='|' read -r what dir reason; do
    run "$d/$what" run "\"$(winpath "$c/v3.exe")\" /NB- /DIR=$dir \"/LOG=$(winpath "$d/$what.log")\""
    expect_eq "$what: exit" "$run_rc" 1603
    grep -qF "$reason" "$d/$what.log" 2>/dev/null || problem "$what: the log does not say why: $(cat "$d/$what.log" 2>/dev/null)"
  done <<'EOF'
relative|relative\App|must be a full path
root|C:\|the folder cannot be a drive's root
EOF
  finish

  # The all-users installation goes last, and with it everything these cases installed.
  begin "$arch: the upgraded installation uninstalled"
  d=$c/last
  uninstall "$d" "$target" run
  [[ -e $target ]] && problem "the target stayed: $(find "$target" | tr '\n' ' ')"
  reg_exists "$hklm\\$key_tail" && problem "the uninstall entry stayed"
  finish

  # Split by the loader's rule, \" inside quotation marks is a mark of the parameter: everything
  # up to the closing mark is the log's name, and no /DIR= follows it.
  begin "$arch: switches split as the loader splits them: a /DIR= inside another quoted parameter is no switch; /qn is unattended"
  d=$c/parameters
  mkdir -p "$d"
  run "$d" run "\"$(winpath "$c/v1.exe")\" /qn \"/DIR=C:\\param-$arch\\App\" \"/LOG=$(winpath "$d/x.log")\\\" /DIR=C:\\evil-$arch\""
  expect_eq "exit" "$run_rc" 0
  [[ -e $drive/evil-$arch ]] && problem "installed to C:\\evil-$arch: $(find "$drive/evil-$arch" | head -3 | tr '\n' ' ')"
  [[ -f $drive/param-$arch/App/a.txt ]] || problem "not installed to the /DIR= given"
  [[ -d $drive/param-$arch/App ]] && uninstall "$d" "$drive/param-$arch/App" run
  rm -rf "$drive/evil-$arch" "$drive/param-$arch"
  finish

  # A junction needs no privilege on Windows; here a Unix link stands in for one (Wine follows it
  # as Windows follows a junction, whatever FILE_FLAG_OPEN_REPARSE_POINT says). NTFS junctions were
  # not available, so the reparse-point attribute path is shown by Windows alone.
  begin "$arch: folders swapped for links: the upgrade and the uninstall leave what they lead to, the entry stays; an edited shortcut= line is not followed"
  d=$c/links
  links_id="{3F2A9C4E-5B6D-4E7F-8A9B-0000000000$([[ $arch == i686 ]] && echo 32 || echo 64)}"
  target="$drive/links-$arch/App"
  links_key="$hklm\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$links_id"
  rm -rf "$d"
  mkdir -p "$d/l1/gone" "$d/l1/sub" "$d/l2/sub" "$d/outside1" "$d/outside2"
  for v in l1 l2; do echo "$v" >"$d/$v/a.txt"; echo sub >"$d/$v/sub/s.txt"; done
  echo gone >"$d/l1/gone/f.txt"
  for v in l1 l2; do
    "$wexo" pack --files "$d/$v" --arch "$pack_arch" --title "Links" --skip-prompt --product-name "Fixture Links $arch" \
      --product-version "$([[ $v == l1 ]] && echo 1.0 || echo 2.0)" --company-name "Wexo tests" --app-id "$links_id" \
      --folder-name "Links" --start-menu a.txt -o "$d/$v.exe" >"$d/$v.pack.log" 2>&1 || problem "cannot pack $v"
  done
  run "$d/one" run "\"$(winpath "$d/l1.exe")\" /NB- \"/DIR=C:\\links-$arch\\App\" \"/LOG=$(winpath "$d/one.log")\""
  expect_eq "v1 exit" "$run_rc" 0
  mv "$target/gone/f.txt" "$d/outside1/" && rmdir "$target/gone" && ln -s "$d/outside1" "$target/gone"
  run "$d/two" run "\"$(winpath "$d/l2.exe")\" /NB- \"/LOG=$(winpath "$d/two.log")\""
  expect_eq "upgrade exit" "$run_rc" 0
  expect_eq "behind the link, after the upgrade" "$(ls -A "$d/outside1")" f.txt
  grep -q 'not removed, a link or a name of another kind on the way (left as it is): gone.f.txt' "$d/two.log" ||
    problem "the upgrade's log does not say why: $(grep -a gone "$d/two.log")"
  [[ -f $target/a.txt && $(cat "$target/a.txt") == l2 ]] || problem "the upgrade did not install"
  rm "$target/gone"
  mv "$target/sub/s.txt" "$d/outside2/" && rmdir "$target/sub" && ln -s "$d/outside2" "$target/sub"
  echo keep >"$d/victim.txt"
  python3 - "$target/wexo-uninstall.dat" "$(winpath "$d/victim.txt")" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
open(sys.argv[1], "wb").write(re.sub(r"(?m)^shortcut=[^\r\n]*", lambda m: "shortcut=" + sys.argv[2], text).encode("utf-8"))
PY
  grep -qF "shortcut=$(winpath "$d/victim.txt")"$'\r' "$target/wexo-uninstall.dat" || problem "the list was not edited"
  run "$d/three" run "\"$(cpath "$target")\\wexo-uninstall.exe\" /UNINSTALL /NB- \"/LOG=$(winpath "$d/three.log")\""
  expect_eq "uninstall exit" "$run_rc" 1603
  expect_eq "behind the link, after the uninstall" "$(ls -A "$d/outside2")" s.txt
  expect_eq "the file the edited list named" "$(cat "$d/victim.txt" 2>/dev/null)" keep
  grep -q 'not removed, a link or a name of another kind on the way (left as it is): sub.s.txt' "$d/three.log" ||
    problem "the uninstall's log does not say why: $(cat "$d/three.log")"
  reg_exists "$links_key" || problem "the uninstall entry went though files stayed"
  [[ -f $target/wexo-uninstall.dat ]] || problem "the list went though files stayed"
  [[ -e "$all_links/Fixture Links $arch.lnk" ]] && problem "the shortcut (found again from the product's name) stayed"
  # With the link gone, the uninstall finishes (unattended by /S, as deployment tools say it).
  rm "$target/sub"
  mkdir "$target/sub" && mv "$d/outside2/s.txt" "$target/sub/"
  uninstall "$d/four" "$target" run /S
  [[ -e $target ]] && problem "the target stayed: $(find "$target" | tr '\n' ' ')"
  reg_exists "$links_key" && problem "the uninstall entry stayed"
  rm -rf "$drive/links-$arch"
  finish

  # Wine does not honour requireAdministrator (every process runs elevated unless started with the
  # linked token, and no prompt is ever shown), so the manifest's level is checked as pack built it,
  # and the unelevated run shows the setup program's own refusal, which stands where the manifest is
  # bypassed on Windows.
  begin "$arch: packed for all users: the manifest asks for elevation; unelevated 1603 writing nothing, elevated to Program Files"
  d=$c/all-users
  au_id="{6D1B7A52-3C0E-4B8A-9E1F-$([[ $arch == i686 ]] && echo 0000000000A2 || echo 0000000000A4)}"
  au_folder="Fixture All Users $arch"
  "$wexo" pack --files "$c/v1" --arch "$pack_arch" --title "Fixture" --skip-prompt --product-name "Fixture App $arch" \
    --product-version 1.0.0.0 --company-name "Wexo tests" --app-id "$au_id" --folder-name "$au_folder" \
    --start-menu prog.exe --all-users -o "$c/all-users.exe" >"$c/all-users.exe.pack.log" 2>&1 ||
    problem "cannot pack for all users: $(cat "$c/all-users.exe.pack.log")"
  "$wexo" info --json "$c/all-users.exe" | grep -q '"requestedLevel": "requireAdministrator"' ||
    problem "the installer's manifest does not ask for elevation"
  au_key="Microsoft\\Windows\\CurrentVersion\\Uninstall\\$au_id"
  before=$(snapshot "$program_files"; snapshot "$user_home/AppData/Local/Programs"; snapshot "$all_links"; snapshot "$user_links")
  run "$d/limited" run-limited "$(installer_line "$c/all-users.exe" "$d/limited.log")"
  expect_eq "unelevated exit" "$run_rc" 1603
  grep -q 'packed to install for all users, which needs administrator rights' "$d/limited.log" ||
    problem "the log does not say why: $(cat "$d/limited.log" 2>/dev/null)"
  expect_eq "written by the unelevated run" \
    "$(snapshot "$program_files"; snapshot "$user_home/AppData/Local/Programs"; snapshot "$all_links"; snapshot "$user_links")" "$before"
  reg_exists "$hklm\\$au_key" && problem "the unelevated run wrote HKLM"
  reg_exists "HKCU\\Software\\$au_key" && problem "the unelevated run fell back to HKCU"
  run "$d/elevated" run "$(installer_line "$c/all-users.exe" "$d/elevated.log")"
  expect_eq "elevated exit" "$run_rc" 0
  expect_installed "$d/elevated" "$c/v1" "$program_files/$au_folder" "$hklm\\$au_key" "$all_links/Fixture App $arch.lnk" 1.0.0.0
  au_before=$(snapshot "$program_files/$au_folder")
  run "$d/limited-uninstall" run-limited \
    "\"$(cpath "$program_files/$au_folder")\\wexo-uninstall.exe\" /UNINSTALL /NB- \"/LOG=$(winpath "$d/limited-uninstall.log")\""
  expect_eq "unelevated uninstall exit" "$run_rc" 1603
  grep -q 'removing it needs administrator rights' "$d/limited-uninstall.log" 2>/dev/null ||
    problem "the unelevated uninstall does not say why: $(cat "$d/limited-uninstall.log" 2>/dev/null)"
  expect_eq "after the unelevated uninstall" "$(snapshot "$program_files/$au_folder")" "$au_before"
  reg_exists "$hklm\\$au_key" || problem "the unelevated uninstall removed the entry"
  uninstall "$d/elevated" "$program_files/$au_folder" run
  [[ -e "$program_files/$au_folder" ]] && problem "the target stayed"
  finish

  # A program of the installation still running when it is uninstalled: its file, and the folders
  # it keeps, go at the restart, which `wineboot -r` stands in for.
  begin "$arch: uninstalled while a program of it runs: 3010, the log names what the restart removes, nothing stays after it"
  d=$c/restart
  rs_id="{6D1B7A52-3C0E-4B8A-9E1F-$([[ $arch == i686 ]] && echo 0000000000B2 || echo 0000000000B4)}"
  rs_target="$program_files/Fixture Restart $arch"
  "$wexo" pack --files "$c/v1" --arch "$pack_arch" --skip-prompt --product-name "Fixture Restart $arch" \
    --company-name "Wexo tests" --app-id "$rs_id" --folder-name "Fixture Restart $arch" -o "$c/restart.exe" \
    >"$c/restart.exe.pack.log" 2>&1 || problem "cannot pack: $(cat "$c/restart.exe.pack.log")"
  run "$d/install" run "$(installer_line "$c/restart.exe" "$d/install.log")"
  expect_eq "install exit" "$run_rc" 0
  wtarget=$(cpath "$rs_target")
  run "$d" run "\"$wtarget\\wexo-uninstall.exe\" /UNINSTALL /NB- \"/LOG=$(winpath "$d/uninstall.log")\"" \
    "$wtarget\\sub\\big.bin" 5000
  expect_eq "uninstall exit" "$run_rc" 3010
  wait_uninstalled "$rs_target" "$d/temp"
  expect_eq "left until the restart" "$(cd "$rs_target" 2>/dev/null && find . | sort | tr '\n' ' ')" ". ./sub ./sub/big.bin "
  grep -qF "left for the restart: $wtarget\sub\big.bin" "$d/uninstall.log" || problem "the log does not name the file left"
  grep -qF "folder left for the restart: $wtarget"$'\r' "$d/uninstall.log" || problem "the log does not name the folder left"
  wine_logged restart.log 120 wineboot -r || problem "wineboot -r failed"
  [[ -e $rs_target ]] && problem "after the restart the folder stayed: $(find "$rs_target" | tr '\n' ' ')"
  finish

  upgrade_paths
  setup_options
done

echo "$passed passed, $failed failed"
((failed == 0))
