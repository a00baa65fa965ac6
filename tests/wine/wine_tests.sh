#!/usr/bin/env bash
# End-to-end tests of the real stubs under Wine: installers built with `wexo pack` are started in a
# fresh prefix, the robot answers their boxes, and the fake setup program reports what it was
# handed. After every case the temp directory must be empty again.
#
#   wine_tests.sh --wexo WEXO --make-icon MAKE_TEST_ICON --messages MESSAGES.txt --work DIR
#                 --source DIR --build i686=BUILD_DIR [--build x86_64=BUILD_DIR]
#
# WEXO is the tool in its installed layout (bin/wexo, with the stubs in share/wexo/stubs). Each
# BUILD_DIR is a cross build (preset win32 or win64) holding stub/wexo-stub.exe and
# tests/wine/{robot,fake_setup,identity_probe}.exe. Ends with the line "N passed, N failed"; exits
# non-zero on any failure.
set -uo pipefail

wexo="" make_icon="" messages="" work="" source=""
builds=()
while (($#)); do
  case $1 in
    --wexo) wexo=$2; shift 2 ;;
    --make-icon) make_icon=$2; shift 2 ;;
    --messages) messages=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --build) builds+=("$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z $wexo || -z $make_icon || -z $messages || -z $work || -z $source || ${#builds[@]} -eq 0 ]]; then
  sed -n '2,14p' "$0" >&2
  exit 2
fi

installed=$(dirname "$wexo")/../share/wexo/stubs
title="Fake App 1.0"
passed=0 failed=0
started_at=$SECONDS

rm -rf "$work"
mkdir -p "$work/prefix" "$work/logs"
work=$(cd "$work" && pwd)

source "$(dirname "$0")/wine_env.sh"
wine_env "$work/prefix" "$work/logs"
trap wine_stop EXIT

prepare_prefix() { wine_prepare && warm_up; }

# A box must really wait for its click before any case relies on that; see robot.c.
warm_up() { wine_logged warm-up.log 60 "$first_robot" selftest; }

# --- results ---------------------------------------------------------------------------------------

finish() {
  if ! report_case; then
    # A box left open by a failed case would be found by the next one: start the prefix afresh.
    wine_stop
    wine_start
    warm_up || echo "       (the prefix did not come back)"
  fi
}

# --- what the files say ----------------------------------------------------------------------------

# A text of the messages source as the robot reports it: both write line breaks as \n.
message() { field "$messages" "$1"; }
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
s32_at() { od -An -td4 -j "$2" -N4 "$1" | tr -d ' '; }
with_period() { # the error box appends "." after a last character above 0x2E
  local text=$1 last
  last=$(printf '%d' "'${text: -1}")
  ((last > 0x2E)) && text+="."
  printf '%s' "$text"
}

# --- running an installer --------------------------------------------------------------------------

# Starts COMMAND_LINE in the background with TMP and TEMP at TEMP_DIR; run_wait collects it. Under
# Wine every process runs elevated, and an elevated loader works in the system's temp directory
# whatever TMP says; run_mode=run-limited starts it with the unelevated linked token instead, as a
# user's own start runs on Windows, so that it works under TEMP_DIR.
run_mode=run
run_start() { # CASE_DIR TEMP_DIR COMMAND_LINE
  mkdir -p "$2"
  run_dir=$1
  timeout 60 "$wine" "$robot" "$run_mode" "$(winpath "$2")" "$3" >"$1/run.out" 2>&1 &
  run_pid=$!
}
# run_rc: the whole exit code as the robot reports it; the shell's status keeps only its low 8 bits
# (124 when the run was stopped for taking too long).
run_wait() { # [CASE_DIR]
  wait "$run_pid"
  run_rc=$?
  local code
  code=$(field "${1:-$run_dir}/run.out" exit) && ((run_rc != 124)) && run_rc=$code
  true
}
answer() { # CASE_DIR BUTTON [WAIT_MS]: report the box and click BUTTON
  timeout 50 "$wine" "$robot" box "$(winpath "$1/box.txt")" "$2" "${3:-40000}" >"$1/robot.out" 2>&1
}
run_quiet() { # CASE_DIR TEMP_DIR COMMAND_LINE: no box expected
  run_start "$@"
  run_wait
  # Most likely a box that nobody expected: say what it showed, and close it.
  if ((run_rc == 124)) && answer "$1" ok 5000; then
    problem "an unexpected box: $(field "$1/box.txt" caption) / $(field "$1/box.txt" text)"
  fi
}

expect_box() { # CASE_DIR CAPTION TEXT BUTTONS
  local box=$1/box.txt
  expect_eq "box" "$(field "$box" box)" found
  expect_eq "caption" "$(field "$box" caption)" "$2"
  expect_eq "text" "$(field "$box" text)" "$3"
  expect_eq "buttons" "$(field "$box" buttons)" "$4"
}

# An elevated run works in the prefix's system temp directory: no private directory may stay there.
expect_clean() { # TEMP_DIR EXIT_CODE
  local left
  left=$(ls -A "$1" 2>/dev/null)
  [[ -z $left ]] || problem "left in the temp directory: $left"
  left=$(ls -A "$systemp" 2>/dev/null | grep '^Wexo-')
  [[ -z $left ]] || problem "left in the system temp directory: $left"
  expect_eq "exit code" "$run_rc" "${2:-0}"
}

# The fake setup program's log: started from a QZV file in a private directory (of the system's temp
# directory when elevated, else of the user's), with the hand-off parameters of this installer,
# extracted whole, with the private directory as its working directory, and still awaited after a
# quit message to the loader. A loader that showed no box has no message queue, and the quit
# message cannot even be posted.
expect_handoff() { # LOG TEMP_DIR INSTALLER_FILE INSTALLER_NAME_AS_STARTED TAIL [boxed]
  local log=$1 temp=$2 installer=$3 name=$4 tail=$5 boxed=${6:-}
  if [[ ! -f $log ]]; then
    problem "the setup program wrote no log"
    return
  fi
  local index messagesAt setupAt diskAt
  index=$(u32_at "$installer" 52)
  # Signed, as the loader hands them on.
  messagesAt=$(s32_at "$installer" $((index + 32)))
  setupAt=$(s32_at "$installer" $((index + 36)))
  diskAt=$(s32_at "$installer" $((index + 40)))
  local line self
  line=$(field "$log" commandline)
  self=$(field "$log" self)
  local wtemp
  wtemp=$(winpath "$temp")
  [[ $run_mode == run ]] && wtemp='C:\windows\Temp'
  # The installer's own path is quoted when it holds a blank, so the setup program can split it off.
  [[ $name == *" "* ]] && name="\"$name\""
  [[ $line == "\"$wtemp\\Wexo-"????????"\\QZV"*".tmp\" /KT2 $name $messagesAt $setupAt $diskAt $tail" ]] ||
    problem "command line: [$line]"
  [[ ${line,,} == "\"${self,,}\" "* ]] || problem "the quoted program name is not the running file [$self]"
  local cwd
  cwd=$(field "$log" cwd)
  [[ ${self,,} == "${cwd,,}\\"* ]] || problem "the working directory [$cwd] is not the program's own [$self]"
  expect_eq "sha256 of the extracted program" "$(field "$log" sha256)" "$fake_sha"
  if [[ -n $boxed ]]; then
    [[ $(field "$log" quit) -ge 1 ]] || problem "no quit message reached the loader"
  else
    expect_eq "quit messages posted to a loader that showed no box" "$(field "$log" quit)" 0
  fi
  # What Wine reports here is made up from Unix permissions; case_descriptor tests the real one.
  local user dacl
  user=$(field "$log" user)
  dacl=$(field "$log" dacl)
  [[ $dacl == *"(A;OICI;FA;;;$user)"* && $dacl != *";;;WD)"* && $dacl != *";;;BU)"* ]] ||
    problem "private directory access list: [$dacl]"
}

# --- the installers of one architecture -------------------------------------------------------------

# Every installer of the suite carries an icon and version fields, so the whole suite runs on stubs
# whose resources pack rewrote; with --arch, wexo takes the stub from its installed layout.
pack() { # OUT ARGS...
  local out=$1
  shift
  "$wexo" pack --arch "$stub_arch" --messages "$messages" --title "$title" -o "$out" --icon "$work/app.ico" \
    "${identity[@]}" "$@" >>"$work/logs/pack.log" 2>&1
}
identity=(--product-name "Fabrikam Zoo ™" --product-version 2.5 --file-version 2.5.1.7
          --company-name "Fabrikam, Inc." --file-description "Fabrikam Zoo Setup" --legal-copyright "© 2026 Fabrikam")

# A program that parses as a Windows program but that no x86 Windows can start: the fake setup
# program relabelled as ARM64.
relabel_arm64() { # IN OUT
  cp "$1" "$2"
  local pe
  pe=$(u32_at "$2" 60)
  printf '\x64\xaa' | dd of="$2" bs=1 seek=$((pe + 4)) conv=notrunc status=none
}

flip_byte() { # FILE OFFSET
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((old ^ 0x55)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

damaged_copy() { # INSTALLER COPY: the copy with a byte in the middle of its setup program flipped
  cp "$1" "$2"
  local index exeAt exeSize
  index=$(u32_at "$2" 52)
  exeAt=$(u32_at "$2" $((index + 16)))
  exeSize=$(u32_at "$2" $((index + 20)))
  flip_byte "$2" $((exeAt + exeSize / 2))
}

prepare_installers() { # ARCH_DIR
  local dir=$1
  pack "$dir/prompt.exe" --setup "$fake" || return 1
  pack "$dir/quiet.exe" --setup "$fake" --skip-prompt || return 1
  relabel_arm64 "$fake" "$dir/arm64-program.exe"
  pack "$dir/no-start.exe" --setup "$dir/arm64-program.exe" || return 1
  damaged_copy "$dir/prompt.exe" "$dir/damaged.exe"
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Wexo test" \
    -in "$dir/prompt.exe" -out "$dir/signed.exe" >>"$work/logs/sign.log" 2>&1 || return 1
  mkdir -p "$dir/folder with blank"
  cp "$dir/prompt.exe" "$dir/folder with blank/setup file.exe"
  "$wexo" pack --stub "$stub" --messages "$russian" --codepage 1251 --title "Тестовая программа" \
    --setup "$fake" -o "$dir/russian.exe" >>"$work/logs/pack.log" 2>&1 || return 1
  damaged_copy "$dir/russian.exe" "$dir/russian-damaged.exe"
  # The rename-and-replace attack: a genuine installer, the attacker's (another setup program), and
  # the decoy made of the two.
  head -c 8192 /dev/urandom >"$dir/swap-data.bin"
  pack "$dir/swap-genuine.exe" --setup "$fake" --skip-prompt --installation-data "$dir/swap-data.bin" || return 1
  cp "$fake" "$dir/decoy-program.exe"
  printf 'decoy' >>"$dir/decoy-program.exe"
  pack "$dir/swap-attacker.exe" --setup "$dir/decoy-program.exe" --skip-prompt || return 1
  make_decoy "$dir/swap-genuine.exe" "$dir/swap-attacker.exe" "$dir/swap-decoy.exe" || return 1
  # The folder rename: two installers of the same layout, other installation data in the decoy.
  head -c 8192 /dev/urandom >"$dir/folder-data.bin"
  head -c 8192 /dev/urandom >"$dir/folder-decoy-data.bin"
  pack "$dir/folder-genuine.exe" --setup "$verified_probe" --skip-prompt --installation-data "$dir/folder-data.bin" ||
    return 1
  pack "$dir/folder-decoy.exe" --setup "$verified_probe" --skip-prompt --installation-data "$dir/folder-decoy-data.bin" ||
    return 1
  # Damage as the setup program's reader names it: a byte of raw installation data, and a byte of
  # a packed folder's file. The folder's two .bin files do not compress, so their run is one stored
  # piece at the start of the data and a.bin's bytes come first in it.
  cp "$dir/folder-genuine.exe" "$dir/data-damaged.exe"
  flip_byte "$dir/data-damaged.exe" $(($(u32_at "$dir/data-damaged.exe" $(($(u32_at "$dir/data-damaged.exe" 52) + 40))) + 100))
  local tree=$dir/probe-tree long
  rm -rf "$tree"
  long=$(printf 'long-folder-name-%.0s' 1 2 3 4 5 6 7)x
  mkdir -p "$tree/$long/$long/$long"
  head -c 5000 /dev/urandom >"$tree/a.bin"
  head -c 5000 /dev/urandom >"$tree/b.bin"
  chmod a-w "$tree/b.bin"
  echo "at the bottom" >"$tree/$long/$long/$long/deep.txt"
  : >"$tree/empty.txt"
  touch -d '2021-03-04 05:06:07.1234567 UTC' "$tree/a.bin" "$tree/$long/$long"
  pack "$dir/probe-folder.exe" --setup "$verified_probe" --skip-prompt --files "$tree" || return 1
  cp "$dir/probe-folder.exe" "$dir/probe-folder-damaged.exe"
  flip_byte "$dir/probe-folder-damaged.exe" $(($(u32_at "$dir/probe-folder.exe" $(($(u32_at "$dir/probe-folder.exe" 52) + 40))) + 4 + 10))
}

# The decoy of the rename-and-replace attack: the genuine installer's first SizeOfHeaders bytes
# (the marker among them), then the attacker's installer behind them, its index moved to where the
# genuine index stands. As a file of its own it is a sound installer; only the record in the image
# Windows runs tells it from the genuine one.
make_decoy() { # GENUINE ATTACKER OUT
  local pe headers genuineIndex attackerIndex
  pe=$(u32_at "$1" 60)
  headers=$(u32_at "$1" $((pe + 24 + 60)))
  genuineIndex=$(u32_at "$1" 52)
  attackerIndex=$(u32_at "$2" 52)
  ((attackerIndex <= genuineIndex)) || return 1
  {
    head -c "$headers" "$1"
    tail -c +$((headers + 1)) "$2" | head -c $((attackerIndex - headers))
    head -c $((genuineIndex - attackerIndex)) /dev/zero
    tail -c +$((attackerIndex + 1)) "$2" | head -c 44
  } >"$3"
}

# --- the cases ---------------------------------------------------------------------------------------

case_pe_headers() {
  begin "$arch: PE headers and resources"
  "$objdump" -p "$stub" >"$adir/objdump.txt" 2>&1 || problem "objdump failed"
  grep -q $'^Subsystem\t\t00000002\t(Windows GUI)' "$adir/objdump.txt" || problem "not a Windows GUI program"
  local dlls
  dlls=$(grep 'DLL Name:' "$adir/objdump.txt" | awk '{print $3}' | sort -f | tr '\n' ' ')
  # No USER32: the stub loads it only when a box is due; no ADVAPI32: KERNELBASE has its calls.
  expect_eq "imports" "$dlls" "KERNEL32.dll msvcrt.dll "
  grep -q $'^MajorSubsystemVersion\t6$' "$adir/objdump.txt" && grep -q $'^MinorSubsystemVersion\t1$' "$adir/objdump.txt" ||
    problem "not linked for subsystem 6.1"
  grep -q $'^Time/Date\t\tThu Jan  1 00:00:00 1970' "$adir/objdump.txt" || problem "the PE header has a timestamp"
  # Hardening: a load configuration whose security cookie is the stack guard, still at the value
  # the system replaces with a random one; the stack protector linked (its failure routine kept by
  # the link, which drops what nothing calls); no control flow guard, which gcc 12 cannot build.
  local hardening
  hardening=$(python3 - "$stub" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
opt = pe + 24
wide = struct.unpack_from("<H", d, opt)[0] == 0x20B
base = struct.unpack_from("<Q" if wide else "<I", d, opt + (24 if wide else 28))[0]
dll = struct.unpack_from("<H", d, opt + 70)[0]
rva, size = struct.unpack_from("<II", d, opt + (112 if wide else 96) + 80)
def at(r):
    sections = opt + struct.unpack_from("<H", d, pe + 20)[0]
    for i in range(struct.unpack_from("<H", d, pe + 6)[0]):
        vs, va, rs, rp = struct.unpack_from("<IIII", d, sections + 40 * i + 8)
        if va <= r < va + max(vs, rs):
            return rp + r - va
    return None
out = ["nx=%d" % bool(dll & 0x100), "cfg=%d" % bool(dll & 0x4000)]
if rva and at(rva) is not None:
    lc = at(rva)
    cookie_va = struct.unpack_from("<Q" if wide else "<I", d, lc + (88 if wide else 60))[0]
    cookie_at = at(cookie_va - base) if cookie_va else None
    value = struct.unpack_from("<Q" if wide else "<I", d, cookie_at)[0] if cookie_at is not None else 0
    default = 0x2B992DDFA232 if wide else 0xBB40E64E
    out += ["load_config=%d" % struct.unpack_from("<I", d, lc)[0], "cookie_default=%d" % (value == default),
            "guard_flags_present=%d" % (size > (144 if wide else 88))]
else:
    out += ["load_config=0"]
print(" ".join(out))
PY
)
  local want_size=72
  [[ $arch == x86_64 ]] && want_size=112
  expect_eq "hardening" "$hardening" "nx=1 cfg=0 load_config=$want_size cookie_default=1 guard_flags_present=0"
  # Counted, not grep -q: an early exit would break the pipe, which pipefail reports as a failure.
  local kept
  kept=$(sed -n '/^Linker script and memory map/,$p' "$build/stub/wexo-stub.map" | grep -c -E '^ +0x[0-9a-f]+ +_?__stack_chk_fail$')
  ((kept == 1)) || problem "the stack protector's failure routine is not linked"
  "$windres" -i "$stub" -O rc -o "$adir/resources.rc" >"$adir/windres.out" 2>&1 || problem "windres failed"
  local want
  for want in '"MAINICON" 14 /\* RT_GROUP_ICON \*/' '^1 VERSIONINFO' '"FileDescription", "Wexo setup loader"' \
    '^1 24 ' 'level=""asInvoker""' 'Microsoft.Windows.Common-Controls' 'PerMonitorV2' \
    '35138b9a-5d96-4fbd-8e2d-a2440225f93a' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'; do
    grep -q -- "$want" "$adir/resources.rc" || problem "resources lack $want"
  done
  # Every image of the icon must decode on its own, the PNG one included.
  wine_logged "icon-$arch.log" 30 "$robot" icon "$(winpath "$stub")" "$(winpath "$adir/icons.txt")" || problem "no icon loaded"
  expect_eq "icon images" "$(field "$adir/icons.txt" icons)" "16 32 48"
  finish
}

case_answer() { # BUTTON
  local d=$adir/answer-$1
  begin "$arch: prompt answered $1"
  mkdir -p "$d"
  run_start "$d" "$d/tmp" "$(winpath "$adir/prompt.exe") /LOG=$(winpath "$d/log.txt")"
  answer "$d" "$1" || problem "no box was answered"
  run_wait
  local prompt
  prompt=$(message PromptText)
  expect_box "$d" "$(message PromptCaption)" "${prompt//%1/$title}" "6 7"
  if [[ $1 == yes ]]; then
    expect_handoff "$d/log.txt" "$d/tmp" "$adir/prompt.exe" "$(winpath "$adir/prompt.exe")" "/LOG=$(winpath "$d/log.txt")" boxed
    expect_clean "$d/tmp" 0
  else
    [[ ! -e $d/log.txt ]] || problem "the setup program ran after No"
    expect_clean "$d/tmp" 1602
  fi
  finish
}

# No box expected: a prompt would hang the run until its time limit.
run_without_box() { # CASE_DIR INSTALLER TEMP_DIR_NAME PARAMETERS_BEFORE_LOG
  local d=$1 installer=$2 temp=$1/$3 params=$4
  local tail="${params:+$params }/LOG=$(winpath "$d/log.txt")"
  run_quiet "$d" "$temp" "\"$(winpath "$installer")\" $tail"
  expect_handoff "$d/log.txt" "$temp" "$installer" "$(winpath "$installer")" "$tail"
  expect_clean "$temp"
}

slug() { local s=${1//[^A-Za-z0-9]/-}; printf '%s' "$s"; }

case_quiet() { # NAME INSTALLER TEMP_DIR_NAME PARAMETERS_BEFORE_LOG
  local d=$adir/$(slug "$1")
  begin "$arch: $1"
  mkdir -p "$d"
  run_without_box "$d" "${@:2}"
  finish
}

# A run that shows no box loads nothing of the windowing system and no ADVAPI32 with what it pulls
# in; the setup program it starts loads both, which shows that the trace sees such loads at all.
case_no_window_system() {
  local d=$adir/no-window-system
  begin "$arch: a run without a box loads no USER32, GDI32, ADVAPI32 or their helpers"
  mkdir -p "$d"
  export WINEDEBUG=+pid,+loaddll
  run_without_box "$d" "$adir/quiet.exe" tmp ""
  export WINEDEBUG=-all
  local loader setup
  loader=$(grep -a -m1 -F 'quiet.exe" at' "$d/run.out" | cut -d: -f1)
  setup=$(grep -a -m1 -F '.tmp" at' "$d/run.out" | cut -d: -f1)
  if [[ -z $loader || -z $setup ]]; then
    problem "the trace shows no start of the loader or of the setup program"
  else
    local pattern='\\(user32|gdi32|win32u|imm32|uxtheme|comctl32|dwmapi|advapi32|sechost)\.dll"'
    local loaded
    loaded=$(grep -a "^$loader:" "$d/run.out" | grep -i -o -E "$pattern" | tr '\n' ' ')
    expect_eq "windowing and security DLLs the loader loaded" "$loaded" ""
    grep -a "^$setup:" "$d/run.out" | grep -q -i -E "$pattern" || problem "the trace shows no USER32 in the setup program either"
  fi
  finish
}

case_signed() {
  local d=$adir/signed
  begin "$arch: installer signed after packing"
  mkdir -p "$d"
  # The signature must really be there, or the case proves nothing.
  local size
  size=$("$objdump" -p "$adir/signed.exe" | awk '/Security Directory/ {print $3}')
  [[ -n $size && $size != 00000000 ]] || problem "the signed installer carries no signature"
  run_without_box "$d" "$adir/signed.exe" tmp /SP-
  finish
}

case_error_box() { # NAME INSTALLER CAPTION TEXT
  local d=$adir/$(slug "$1")
  begin "$arch: $1"
  mkdir -p "$d"
  run_start "$d" "$d/tmp" "$(winpath "$2") /SP- /LOG=$(winpath "$d/log.txt")"
  answer "$d" ok || problem "no box was answered"
  run_wait
  expect_box "$d" "$3" "$4" "1"
  [[ ! -e $d/log.txt ]] || problem "a setup program ran"
  expect_clean "$d/tmp" 1603
  finish
}

# TMP names a folder that does not exist: the temp file cannot be made, and nothing is created. An
# elevated loader ignores TMP, so the run is an unelevated one.
case_no_temp() {
  local d=$adir/no-temp-directory
  begin "$arch: temp directory missing"
  mkdir -p "$d"
  run_mode=run-limited
  timeout 60 "$wine" "$robot" run-limited "$(winpath "$d/missing")" \
    "$(winpath "$adir/quiet.exe") /LOG=$(winpath "$d/log.txt")" >"$d/run.out" 2>&1 &
  run_pid=$!
  run_dir=$d
  answer "$d" ok || problem "no box was answered ($(cat "$d/robot.out" "$d/box.txt" 2>/dev/null | tr '\n' ' '))"
  run_wait
  run_mode=run
  expect_box "$d" "$(message ErrorCaption)" "$(with_period "$(message TempFileFailed)")" "1"
  [[ ! -e $d/missing ]] || problem "the missing temp directory was made"
  [[ ! -e $d/log.txt ]] || problem "a setup program ran"
  expect_eq "exit code" "$run_rc" 1603
  finish
}

# A scanner holds the fresh download for a moment as it starts; the loader waits for it instead of
# failing.
case_held() {
  local d=$adir/held
  begin "$arch: installer held open for a moment as it starts"
  mkdir -p "$d/tmp"
  timeout 30 "$wine" "$robot" run "$(winpath "$d/tmp")" "$(winpath "$adir/quiet.exe") /LOG=$(winpath "$d/log.txt")" \
    "$(winpath "$adir/quiet.exe")" 1200 >"$d/run.out" 2>&1
  run_rc=$?
  run_rc=$(field "$d/run.out" exit || echo "$run_rc")
  expect_handoff "$d/log.txt" "$d/tmp" "$adir/quiet.exe" "$(winpath "$adir/quiet.exe")" "/LOG=$(winpath "$d/log.txt")"
  expect_clean "$d/tmp"
  finish
}

# What Windows shows of the installer: the version fields and every image of the icon, the one
# picked for each size byte for byte the .ico's, decoded on its own. Then the identity survives
# extract and pack again, and the installer verifies.
case_identity() {
  local d=$adir/identity
  begin "$arch: icon and version resource as Windows reads them"
  mkdir -p "$d"
  cmp -s "$stub" "$installed/wexo-stub-$stub_arch.exe" || problem "the installed $stub_arch stub is not the built one"
  wine_logged "probe-$arch.log" 30 "$probe" "$(winpath "$adir/quiet.exe")" "$(winpath "$work/app.ico")" \
    "$(winpath "$d/report.txt")" || problem "the probe failed"
  local want
  for want in fileversion=2.5.1.7 productversion=2.5.0.0 translation=040904b0 "string.ProductName=Fabrikam Zoo ™" \
    string.ProductVersion=2.5 string.FileVersion=2.5.1.7 "string.CompanyName=Fabrikam, Inc." \
    "string.FileDescription=Fabrikam Zoo Setup" "string.LegalCopyright=© 2026 Fabrikam" \
    string.OriginalFilename=quiet.exe images=5 "image.1=16 same 16" "image.2=24 same 24" "image.3=32 same 32" \
    "image.4=48 same 48" "image.5=256 same 256"; do
    grep -qxF -- "$want" "$d/report.txt" || problem "the probe did not see $want"
  done
  "$wexo" verify "$adir/quiet.exe" >"$d/verify.txt" 2>&1 || problem "verify: $(head -1 "$d/verify.txt")"
  "$wexo" extract "$adir/quiet.exe" --stub "$d/stub.exe" >"$d/extract.txt" 2>&1 || problem "extract failed"
  "$wexo" pack --stub "$d/stub.exe" --messages "$messages" --title "$title" --setup "$fake" --skip-prompt \
    -o "$d/again.exe" >"$d/pack.txt" 2>&1 || problem "packing the extracted stub failed"
  cmp -s "$adir/quiet.exe" "$d/again.exe" || problem "packing the extracted stub gave other bytes"
  finish
}

# The rename-and-replace attack, 20 runs: the decoy's setup program never starts; a run either
# starts the genuine one (exit 0, its log with the genuine program's SHA-256) or ends as a damaged
# payload (1603: /NB- shows no box). hold: the attacker's handle makes the loader's open retry while
# the installer is renamed and the decoy put in its place; race: renamed by name as it starts.
case_swap() { # hold|race
  local d=$adir/swap-$1 runs=20
  begin "$arch: rename and replace as the installer starts ($1): the decoy never supplies a byte"
  rm -rf "$d"
  mkdir -p "$d/logs"
  cp "$adir/swap-genuine.exe" "$d/Setup.exe"
  timeout 200 "$wine" "$swapper" "$1" "$(winpath "$d/Setup.exe")" "$(winpath "$adir/swap-decoy.exe")" \
    "$(winpath "$d/Setup-aside.exe")" "$runs" "$(winpath "$d/logs")" "$(winpath "$d/report.txt")" >"$d/swapper.out" 2>&1
  expect_eq "swapper done" "$(field "$d/report.txt" done)" 1
  local n result code swapped met=0 genuine=0 refused=0
  for ((n = 1; n <= runs; n++)); do
    result=$(field "$d/report.txt" "run-$n") || { problem "run $n: no result"; continue; }
    code=${result% *} swapped=${result#* }
    ((swapped == 1)) && ((met++))
    local log=$d/logs/run-$n.txt
    if [[ -f $log && $(field "$log" sha256) != "$fake_sha" ]]; then
      problem "run $n: a setup program other than the genuine one started (exit $code)"
    elif [[ $code == 0 && -f $log ]]; then
      ((genuine++))
    elif [[ $code == 1603 && ! -f $log ]]; then
      ((refused++))
    else
      problem "run $n: exit status [$code], log $([[ -f $log ]] && echo present || echo missing)"
    fi
  done
  cmp -s "$d/Setup.exe" "$adir/swap-genuine.exe" || problem "the genuine installer did not come back"
  local left
  left=$(ls -A "$systemp" 2>/dev/null | grep '^Wexo-')
  [[ -z $left ]] || problem "left in the system temp directory: $left"
  echo "       ($runs runs: the decoy stood at the path in $met; $genuine ran the genuine program, $refused ended in 1603)"
  finish
}

# The folder rename: the loader holds its file, so the file cannot be renamed, but under Wine its
# folder can. Once the setup program (a probe reading through sdk/) has started, the attacker moves
# the folder aside and puts a decoy of the same layout at the installer's path; the probe then
# opens the path. It reads the genuine installation data or refuses, never the decoy's.
case_folder_rename() {
  local d=$adir/folder-rename
  begin "$arch: the installer's folder renamed under the setup program: sdk/ reads the genuine data or refuses"
  rm -rf "$d"
  mkdir -p "$d/Downloads"
  cp "$adir/folder-genuine.exe" "$d/Downloads/Setup.exe"
  timeout 60 "$wine" "$swapper" folder "$(winpath "$d/Downloads")" "$(winpath "$d/Downloads-aside")" \
    "$(winpath "$adir/folder-decoy.exe")" Setup.exe "$(winpath "$d/log.txt")" "$(winpath "$d/go")" \
    "$(winpath "$d/report.txt")" >"$d/swapper.out" 2>&1 &
  local swapper_pid=$!
  timeout 60 "$wine" "$d/Downloads/Setup.exe" /NB- "/LOG=$(winpath "$d/log.txt")" "/GO=$(winpath "$d/go")" \
    >"$d/run.out" 2>&1
  run_rc=$?
  wait "$swapper_pid"
  expect_eq "folder moved while the loader held its file" "$(field "$d/report.txt" moved)" "1 0"
  expect_eq "decoy planted at the installer's path" "$(field "$d/report.txt" planted)" 1
  local open sha
  open=$(field "$d/log.txt" open)
  sha=$(field "$d/log.txt" data_sha256)
  if [[ $open == 0 ]]; then
    expect_eq "installation data read" "$sha" "$(sha256sum "$adir/folder-data.bin" | cut -d' ' -f1)"
  else
    # The decoy keeps the genuine index, messages and setup data, which the loader compared, and
    # carries other installation data: to the reader that is the loader's file, damaged.
    expect_eq "wexo_open" "$(field "$d/log.txt" refusal)" "The installer's installation data is damaged."
  fi
  [[ $sha != "$(sha256sum "$adir/folder-decoy-data.bin" | cut -d' ' -f1)" ]] || problem "the decoy's data was read"
  expect_eq "exit code" "$run_rc" 0
  local left
  left=$(ls -A "$systemp" 2>/dev/null | grep '^Wexo-')
  [[ -z $left ]] || problem "left in the system temp directory: $left"
  finish
}

# --- installers written from the format's tables alone ----------------------------------------------

# The tests' own writer (tests/support/format_writer.py) shares nothing with wexo pack: each layout
# the format allows must start, and each fault must show the box of the step that meets it, on the
# bare stub (its digest record all zero) and with the record the writer fills. A row: the layout,
# then the outcome with the record zero and with it filled (- for the same): start, or the box as
# builtin (no caption of the messages, the built-in damaged text), damaged (message 111),
# read-beyond, cut-short (the zlib text of a stream that ends early) or negative-seek.
writer_cases=(
  "packed start -"
  "reversed start -"
  "shuffled start -"
  "gaps start -"
  "longer-file start -"
  "stored-blocks start -"
  "negative-total-size start -"
  "total-size-2^31 start -"
  "total-size-below start -"
  "exe-sizes-above-the-stream start -"
  "negative-disk-data-offset start -"
  "index-changed-after-the-record start builtin"
  "fault-total-size-above-the-file builtin -"
  "fault-messages-crc builtin -"
  "fault-negative-messages-offset negative-seek -"
  "fault-setup-data-signature damaged -"
  "fault-setup-data-header damaged -"
  # With a record, the setup data's digest covers bytes the file does not hold.
  "fault-setup-data-past-the-end read-beyond damaged"
  "fault-exe-stream-cut-short cut-short -"
  "fault-exe-adler32 damaged -"
)
format_writer=$source/tests/support/format_writer.py
writer_text() { python3 "$format_writer" --text "$1"; }

case_format_writer() { # LAYOUT RECORD OUTCOME
  local d=$adir/writer-$(slug "$1")-$2 installer
  begin "$arch: the format's own writer, $1, record $2: $3"
  mkdir -p "$d"
  installer=$d/setup.exe
  if ! python3 "$format_writer" --stub "$stub" --setup "$fake" --layout "$1" --record "$2" -o "$installer" \
    >"$d/writer.log" 2>&1; then
    problem "the writer failed: $(cat "$d/writer.log")"
    finish
    return
  fi
  if [[ $3 == start ]]; then
    run_without_box "$d" "$installer" tmp ""
    finish
    return
  fi
  local caption text
  caption=$(writer_text 62)
  case $3 in
    builtin) caption=Error text="The setup files are corrupted. Please obtain a new copy of the program." ;;
    negative-seek) caption=Error text="I/O error 131." ;;
    damaged) text=$(with_period "$(writer_text 111)") ;;
    read-beyond) text="Read beyond end of file." ;;
    cut-short) text="zlib: Internal error. Code -5." ;;
  esac
  run_start "$d" "$d/tmp" "$(winpath "$installer") /LOG=$(winpath "$d/log.txt")"
  answer "$d" ok || problem "no box was answered"
  run_wait
  expect_box "$d" "$caption" "$text" "1"
  [[ ! -e $d/log.txt ]] || problem "a setup program ran"
  expect_clean "$d/tmp" 1603
  finish
}

case_format_writer_table() {
  local listed
  listed=$(python3 "$format_writer" --list | wc -l)
  if ((listed != ${#writer_cases[@]})); then
    ((failed++))
    echo "FAIL $arch: the table names ${#writer_cases[@]} of the writer's $listed layouts"
  fi
  local row layout zero filled
  for row in "${writer_cases[@]}"; do
    read -r layout zero filled <<<"$row"
    [[ $filled == - ]] && filled=$zero
    case_format_writer "$layout" zero "$zero"
    case_format_writer "$layout" filled "$filled"
  done
}


# Started by the stub, which hands on its digest record, the probe's wexo_open_ex says what is
# damaged: raw installation data by its offset, a packed folder's file by its name. The sound
# folder is checked without writing, then installed through wexo_target.h's long-form paths (the
# deepest file's path passes 260 characters) with each entry's time and attributes set on its
# handle, and read back by path. The hidden attribute is not among them: a folder packed on Linux
# holds no hidden file.
case_damage_named() {
  local d=$adir/damage-named
  begin "$arch: wexo_open_ex under the stub names damaged installation data and a folder's damaged file; the walk and target helpers install"
  rm -rf "$d"
  mkdir -p "$d/target"
  : >"$d/go"
  local name log
  for name in data-damaged probe-folder-damaged probe-folder; do
    log=$d/$name.txt
    timeout 60 "$wine" "$adir/$name.exe" /NB- "/LOG=$(winpath "$log")" "/GO=$(winpath "$d/go")" \
      "/TARGET=$(winpath "$d/target")" >"$d/$name.out" 2>&1
    expect_eq "$name: exit code" "$?" 0
  done
  local dataAt
  dataAt=$(u32_at "$adir/data-damaged.exe" $(($(u32_at "$adir/data-damaged.exe" 52) + 40)))
  log=$d/data-damaged.txt
  expect_eq "raw data: code" "$(field "$log" open)" 15
  expect_eq "raw data: text" "$(field "$log" refusal)" "The installer's installation data is damaged."
  expect_eq "raw data: detail" "$(field "$log" detail)" "the installation data at offset $dataAt is damaged: it does not have the SHA-256 of the loader's digest record, though the index, the messages block and the setup data have theirs"
  log=$d/probe-folder-damaged.txt
  expect_eq "folder: code" "$(field "$log" open)" 14
  expect_eq "folder: detail" "$(field "$log" detail)" "the installation data is damaged: a.bin: its content does not have the SHA-256 the manifest keeps"
  log=$d/probe-folder.txt
  expect_eq "sound folder: open" "$(field "$log" open)" 0
  expect_eq "sound folder: verify" "$(field "$log" verify)" 0
  expect_eq "sound folder: bytes checked" "$(field "$log" verified_bytes)" $((5000 + 5000 + 14))
  expect_eq "sound folder: entries installed" "$(field "$log" installed)" 7
  expect_eq "sound folder: entries read back with their time and attributes" "$(field "$log" mismatched)" 0
  [[ -z $(field "$log" first_mismatch) ]] || problem "$(field "$log" first_mismatch)"
  local deep
  deep=$(grep '^long_path=' "$log" | grep 'deep.txt' | tr -d '\r' | head -1)
  [[ $deep == 'long_path=\\?\Z:\'* ]] || problem "the deep file's path is not in the long form: $deep"
  ((${#deep} > 270)) || problem "the deep file's path is not past 260 characters: $deep"
  cmp -s "$d/target/a.bin" "$adir/probe-tree/a.bin" || problem "a.bin was not installed byte for byte"
  expect_eq "read-only entries" "$(grep '^read_only=' "$log" | tr -d '\r' | tr '\n' ' ')" "read_only=b.bin "
  # The time to 100 ns, as the host sees the file Wine wrote.
  expect_eq "a.bin's time" "$(stat -c %y "$d/target/a.bin")" "2021-03-04 05:06:07.123456700 +0000"
  local left
  left=$(ls -A "$systemp" 2>/dev/null | grep '^Wexo-')
  [[ -z $left ]] || problem "left in the system temp directory: $left"
  chmod -R u+w "$d/target"
  finish
}

# --- Unicode, long command lines, exit statuses, unattended and hostile runs ----------------------------

start_racer() { # CASE_DIR INSTALLER [plant | RELEASE [STARTED]]: returns once the racer watches
  timeout 60 "$wine" "$racer" "$(winpath "$systemp")" "$(winpath "$2")" "$(winpath "$1/racer.txt")" 30 ${3:+"$3"} ${4:+"$4"} \
    >"$1/racer.out" 2>&1 &
  racer_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    [[ $(field "$1/racer.txt" ready) == 1 ]] && return 0
    sleep 0.1
  done
  problem "the racer did not start"
}

# Names no ANSI code page holds, in the installer's folder and name and in the temp folder: the
# setup program sees the exact paths (an ANSI loader showed "I/O error 123" for these).
case_unicode_names() {
  local d=$adir/unicode
  local dir="$d/Установка 安装" temp="$d/tmp Временная 临时"
  begin "$arch: Cyrillic and CJK in the installer's folder and name and in the temp folder"
  mkdir -p "$dir"
  cp "$adir/quiet.exe" "$dir/Установка-安装.exe"
  run_mode=run-limited
  run_without_box "$d" "$dir/Установка-安装.exe" "tmp Временная 临时" "/DIR=\"C:\\Программы\\安装\""
  run_mode=run
  finish
}

# An installer whose name best-fits to a decoy's in code page 1252 (č to c): the decoy, another
# installer beside it, never supplies the payload.
case_decoy() {
  local d=$adir/decoy
  begin "$arch: a decoy whose name best-fits to the installer's"
  mkdir -p "$d/downloads"
  cp "$adir/quiet.exe" "$d/downloads/Setup-č.exe"
  cp "$adir/no-start.exe" "$d/downloads/Setup-c.exe"
  run_without_box "$d" "$d/downloads/Setup-č.exe" tmp ""
  finish
}

# A 1,000-character tail behind an installer path of 259 characters: both reach the setup program
# whole (255 characters were all it got before). Wine starts no program from a longer path, even
# with \\?\ in front; the host tests take the loader past that, to 300.
case_long_command_line() {
  local d=$adir/long-command-line
  begin "$arch: a 1,000-character tail and a 259-character installer path"
  local folder=$d/$(printf 'f%.0s' {1..120})
  mkdir -p "$folder"
  # Z:, the folder, a slash, the name and ".exe" make 259 characters.
  local name=$folder/$(printf 's%.0s' $(seq 1 $((259 - 2 - ${#folder} - 1 - 4)))).exe
  cp "$adir/quiet.exe" "$name"
  local wname
  wname=$(winpath "$name")
  expect_eq "installer path length" "${#wname}" 259
  local tail="/DIR=\"C:\\Program Files\\Meine App mit langem Namen\" /COMPONENTS=core,docs,extras"
  while ((${#tail} < 980)); do tail+=" /X=$(printf 'x%.0s' {1..40})"; done
  tail=${tail:0:980}
  run_without_box "$d" "$name" tmp "$tail"
  finish
}

# A setup program built for the ANSI code page sees the arguments a wide one sees, or nothing is
# started. The probe splits its own line with the real CommandLineToArgvW, wide and from
# GetCommandLineA, and with the ANSI runtime; the tails' wide splits are our documented rule.
case_ansi_arguments() {
  local d=$adir/ansi-arguments
  begin "$arch: ANSI and wide setup programs see the same arguments, or the run refuses"
  mkdir -p "$d"
  pack "$d/args.exe" --setup "$args_probe" --skip-prompt || { problem "pack failed"; finish; return; }
  # NAME|TAIL|EXPECTED: "refused", or the tail's arguments as the wide program must see them,
  # separated by "|".
  local -a cases=(
    $'Setup\u3000\uff0fLOG=x.exe\t/X\tagree:/X'
    $'Setup\uff02 \uff0fDIR=C\uff1a\uff3cEvil \uff02.exe\t/NB-\trefused'
    $'Setup\u02bax.exe\t/NB-\trefused'
    $'setup.exe\t/NB- /DIR=\uff02C:\\a b\uff02\trefused'
    $'setup.exe\t/NB- "a\uff3c" b\trefused'
    $'setup.exe\t"\\" /NB-\tagree:" /NB-'
    $'setup.exe\ta\\\\\\"b c\tagree:a\\"b|c'
    $'setup.exe\t"a b""c d"\tagree:a b"c|d'
    $'setup.exe\ta "" b\tagree:a||b'
    $'setup.exe\t/X=a\x01b c\tagree:/X=a\x01b|c'
  )
  local n=0 entry name tail want
  for entry in "${cases[@]}"; do
    IFS=$'\t' read -r name tail want <<<"$entry"
    n=$((n + 1))
    local c=$d/$n
    mkdir -p "$c/dir"
    cp "$d/args.exe" "$c/dir/$name"
    export WEXO_ARGS_LOG
    WEXO_ARGS_LOG=$(winpath "$c/args.txt")
    run_quiet "$c" "$c/tmp" "\"$(winpath "$c/dir/$name")\" $tail"
    unset WEXO_ARGS_LOG
    if [[ $want == refused ]]; then
      [[ ! -e $c/args.txt ]] || problem "case $n: a setup program ran: $(tr '\n' ' ' <"$c/args.txt")"
      expect_clean "$c/tmp" 1603
      continue
    fi
    expect_clean "$c/tmp" 0
    if [[ ! -f $c/args.txt ]]; then
      problem "case $n: the probe wrote no log"
      continue
    fi
    expect_eq "case $n: ANSI split agrees" "$(field "$c/args.txt" agree)" 1
    [[ $tail == *'""'* ]] || expect_eq "case $n: the ANSI runtime agrees" "$(field "$c/args.txt" crt_agree)" 1
    # The hand-off's six words come first; the tail's arguments follow.
    local got="" i count
    count=$(field "$c/args.txt" wide_count)
    for ((i = 6; i < count; i++)); do got+="${got:+|}$(field "$c/args.txt" "wide$i")"; done
    ((count > 6)) || got=""
    [[ $want == agree:* ]] && expect_eq "case $n: wide arguments of [$tail]" "$got" "${want#agree:}"
  done
  finish
}

# Exit statuses without a box: the setup program's own code comes back unchanged (3010: done,
# restart needed); /NB- on a damaged installer shows no box at all and gives 1603, leaving nothing.
case_exit_status() { # NAME INSTALLER PARAMETERS EXIT_CODE
  local d=$adir/$(slug "$1")
  begin "$arch: $1"
  mkdir -p "$d"
  local tail="$3 /LOG=$(winpath "$d/log.txt")"
  run_quiet "$d" "$d/tmp" "\"$(winpath "$2")\" $tail"
  if (($4 == 1603)); then
    [[ ! -e $d/log.txt ]] || problem "a setup program ran"
  else
    expect_handoff "$d/log.txt" "$d/tmp" "$2" "$(winpath "$2")" "$tail"
  fi
  expect_clean "$d/tmp" "$4"
  finish
}

# A 1251 installer on this 1252 prefix: the prompt and the error box show Russian, read as UTF-16.
case_code_page() {
  local d=$adir/code-page-1251
  begin "$arch: a code page 1251 installer shows Russian prompt and error texts"
  mkdir -p "$d"
  local title="Тестовая программа"
  run_start "$d" "$d/tmp" "$(winpath "$adir/russian.exe") /LOG=$(winpath "$d/log.txt")"
  answer "$d" yes || problem "no prompt was answered"
  run_wait
  local prompt
  prompt=$(field "$russian" PromptText)
  expect_box "$d" "$(field "$russian" PromptCaption)" "${prompt//%1/$title}" "6 7"
  mkdir -p "$d/damaged"
  run_start "$d/damaged" "$d/tmp" "$(winpath "$adir/russian-damaged.exe") /SP-"
  answer "$d/damaged" ok || problem "no error box was answered"
  run_wait
  expect_box "$d/damaged" "$(field "$russian" ErrorCaption)" "$(with_period "$(field "$russian" FilesDamaged)")" "1"
  expect_clean "$d/tmp" 1603
  finish
}

# A hostile process of the same user races the loader: it tries to move the private directory
# aside, to write, replace and delete the extracted program, and to write to or rename the installer
# while the setup program reads it. Wine enforces sharing modes, so every try must fail; the setup
# program still runs, whole.
case_racer() {
  local d=$adir/racer
  begin "$arch: a racer cannot move the directory, change the program or write or move the installer"
  mkdir -p "$d"
  rm -f "$d/log.txt" "$d/released"
  cp "$adir/quiet.exe" "$d/setup.exe"
  # The setup program runs until the racer is done, and the racer waits for its log, so every try
  # falls while the loader holds what it made; a directory another case left would be raced instead
  # of the run's own.
  [[ -z $(ls -A "$systemp" 2>/dev/null | grep '^Wexo-') ]] || problem "a private directory was there before the run"
  start_racer "$d" "$d/setup.exe" "$(winpath "$d/released")" "$(winpath "$d/log.txt")"
  run_without_box "$d" "$d/setup.exe" tmp "/WAIT=$(winpath "$d/released")"
  wait "$racer_pid"
  local key
  for key in write-installer rename-directory write-program replace-program delete-program move-installer; do
    [[ $(field "$d/racer.txt" "$key") == refused* ]] || problem "racer $key: $(field "$d/racer.txt" "$key")"
  done
  finish
}

# Wine does not enforce access lists, so a DLL planted in the private directory right at its
# creation gets in; the loader then refuses to start the setup program beside it. The setup program
# carries 16 MB of noise behind its image, so that its extraction surely outlasts the racer's plant.
case_planted_dll() {
  local d=$adir/planted-dll
  begin "$arch: a DLL planted in the private directory stops the start"
  mkdir -p "$d"
  { cat "$fake"; head -c 16M /dev/urandom; } >"$d/big-setup.exe"
  pack "$d/big.exe" --setup "$d/big-setup.exe" --skip-prompt || problem "the big installer could not be packed"
  start_racer "$d" "$d/big.exe" plant
  run_quiet "$d" "$d/tmp" "\"$(winpath "$d/big.exe")\" /NB- /LOG=$(winpath "$d/log.txt")"
  wait "$racer_pid"
  expect_eq "racer plant-dll" "$(field "$d/racer.txt" plant-dll)" ok
  [[ ! -e $d/log.txt ]] || problem "the setup program ran beside the planted DLL"
  # The planted file is not the run's to delete: it stays, and with it the directory.
  local left
  left=$(cd "$systemp" && ls -d Wexo-*/version.dll 2>/dev/null)
  [[ -n $left ]] || problem "the planted DLL is gone"
  (cd "$systemp" && rm -rf Wexo-*)
  expect_clean "$d/tmp" 1603
  finish
}

# The private directory's descriptor as the loader builds it (Wine reports a made-up one): elevated,
# Administrators and SYSTEM with a High no-write-up label; unelevated, the user as well.
case_descriptor() {
  local d=$adir/descriptor
  begin "$arch: the private directory's descriptor, elevated and not"
  mkdir -p "$d"
  wine_logged "sddl-$arch.log" 30 "$build/tests/wine/sddl_probe.exe" "$(winpath "$d/sddl.txt")" || problem "the probe failed"
  local user
  user=$(field "$d/sddl.txt" user)
  expect_eq "elevated" "$(field "$d/sddl.txt" sddl-elevated)" "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
  expect_eq "elevated label" "$(field "$d/sddl.txt" sddl-elevated-label)" "(ML;OICI;NW;;;S-1-16-12288)"
  expect_eq "unelevated" "$(field "$d/sddl.txt" sddl-limited)" "D:P(A;OICI;FA;;;$user)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
  expect_eq "unelevated label" "$(field "$d/sddl.txt" sddl-limited-label)" ""
  finish
}

case_reproducible() {
  begin "reproducible stubs: another source and build directory give the same bytes"
  local copy=$work/source-copy entry arch_ build
  mkdir -p "$copy"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
  for entry in "${builds[@]}"; do
    arch_=${entry%%=*}
    build=${entry#*=}
    if ! cmake -S "$copy" -B "$work/rebuild-$arch_" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/toolchain-$arch_-w64-mingw32.cmake" >"$work/logs/rebuild-$arch_.log" 2>&1 ||
      ! cmake --build "$work/rebuild-$arch_" --target wexo_stub >>"$work/logs/rebuild-$arch_.log" 2>&1; then
      problem "the $arch_ rebuild failed (logs/rebuild-$arch_.log)"
      continue
    fi
    cmp -s "$build/stub/wexo-stub.exe" "$work/rebuild-$arch_/stub/wexo-stub.exe" || problem "$arch_ stubs differ"
  done
  finish
}

# --- the sample setup program reads its installer through sdk/ ---------------------------------------

# The sample, started by the real stub, reads every part of its installer through the library and
# logs what it found: that must be what went in. A summary text outside ASCII shows that the texts
# come back through the installer's code page.
sample_text="Zusätzlicher Text für das Setup"
prepare_sample() { # ARCH_DIR
  local dir=$1
  printf 'Setup data tail of the sample\r\nsecond line\r\n' >"$dir/sample-tail.bin"
  { printf 'Installation data of the sample\r\n'; seq 1 6000; } >"$dir/sample-data.bin"
  { cat "$messages"; echo "SummaryText1=$sample_text"; } >"$dir/sample-messages.txt"
  "$wexo" pack --stub "$stub" --setup "$sample" --messages "$dir/sample-messages.txt" --title "$title" \
    --setup-data "$dir/sample-tail.bin" --installation-data "$dir/sample-data.bin" -o "$dir/sample.exe" \
    >>"$work/logs/pack.log" 2>&1 || return 1
  # A folder and a name with blanks and letters of the ANSI code page, and with letters beyond it.
  sample_ansi="$dir/Dossier été avec blancs/mon setup é.exe"
  sample_unicode="$dir/目录 ü/安装 setup.exe"
  mkdir -p "$(dirname "$sample_ansi")" "$(dirname "$sample_unicode")"
  cp "$dir/sample.exe" "$sample_ansi"
  cp "$dir/sample.exe" "$sample_unicode"
}

crc32_of() { printf '%08X' "0x$(gzip -c "$1" | tail -c8 | od -An -tx4 -N4 | tr -d ' ')"; }

logged() { field "$1" "$2" | tr -d '\r'; } # the sample writes Windows line ends

expect_sample_log() { # LOG INSTALLER_FILE TAIL
  local log=$1 installer=$2 tail=$3
  if [[ ! -f $log ]]; then
    problem "the sample setup program wrote no log"
    return
  fi
  local index
  index=$(u32_at "$installer" 52)
  expect_eq "result" "$(logged "$log" result)" "every part read and checked"
  expect_eq "installer" "$(logged "$log" installer)" "$(winpath "$installer")"
  expect_eq "offsets" "$(logged "$log" messages_offset) $(logged "$log" setup_data_offset) $(logged "$log" installation_data_offset)" \
    "$(u32_at "$installer" $((index + 32))) $(u32_at "$installer" $((index + 36))) $(u32_at "$installer" $((index + 40)))"
  expect_eq "parameters" "$(logged "$log" parameters)" "$tail"
  expect_eq "code page" "$(logged "$log" code_page)" 1252
  expect_eq "message 110" "$(logged "$log" message_110)" "$(message PromptCaption)"
  expect_eq "message 114" "$(logged "$log" message_114)" "$(message PromptText)"
  expect_eq "title" "$(logged "$log" title)" "$title"
  expect_eq "summary text 1" "$(logged "$log" summary_text_1)" "$sample_text"
  expect_eq "skip prompt" "$(logged "$log" skip_prompt)" 0
  local part file
  for part in setup_data_tail:sample-tail.bin installation_data:sample-data.bin; do
    file=$adir/${part#*:}
    expect_eq "${part%%:*} size" "$(logged "$log" "${part%%:*}_size")" "$(stat -c %s "$file")"
    expect_eq "${part%%:*} CRC-32" "$(logged "$log" "${part%%:*}_crc32")" "$(crc32_of "$file")"
  done
}

case_sample() { # NAME INSTALLER
  local d=$adir/sample-$(slug "$1")
  begin "$arch: sample setup program reads its installer, $1"
  mkdir -p "$d"
  local tail="/SP- /LOG=$(winpath "$d/log.txt")"
  run_quiet "$d" "$d/tmp" "\"$(winpath "$2")\" $tail"
  expect_sample_log "$d/log.txt" "$2" "$tail"
  expect_clean "$d/tmp"
  finish
}

# Letters beyond the ANSI code page reach the stub only through the wide command line, so this
# case starts the installer from Wine's own command line rather than the robot's ANSI one; the
# prefix's temp folder is used.
case_sample_unicode() {
  local d=$adir/sample-unicode
  begin "$arch: sample setup program reads its installer, path beyond the ANSI code page"
  mkdir -p "$d"
  local tail="/SP- /LOG=$(winpath "$d/log.txt")"
  timeout 20 "$wine" "$sample_unicode" /SP- "/LOG=$(winpath "$d/log.txt")" >"$d/run.out" 2>&1
  run_rc=$?
  expect_sample_log "$d/log.txt" "$sample_unicode" "$tail"
  expect_eq "exit code" "$run_rc" 0
  finish
}

# --- the run ------------------------------------------------------------------------------------------

first_build=${builds[0]#*=}
first_robot=$first_build/tests/wine/robot.exe
if ! prepare_prefix; then
  echo "FAIL the Wine prefix could not be prepared (see $work/logs)"
  echo "0 passed, 1 failed"
  exit 1
fi
"$make_icon" "$work/app.ico"
systemp=$WINEPREFIX/drive_c/windows/temp
# The loader's texts in Russian, for the code page case.
russian=$work/messages-ru.txt
sed -e 's/^ErrorCaption=.*/ErrorCaption=Установка/' -e 's/^PromptCaption=.*/PromptCaption=Установка программы/' \
  -e 's/^PromptText=.*/PromptText=Будет установлена программа «%1».\\n\\nПродолжить?/' \
  -e 's/^FilesDamaged=.*/FilesDamaged=Файлы установки повреждены. Получите новую копию программы./' \
  -e 's/^LaunchFailed=.*/LaunchFailed=Не удалось запустить программу установки./' \
  -e 's/^TempFileFailed=.*/TempFileFailed=Не удалось создать временный файл./' "$messages" >"$russian"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Wexo test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/logs/openssl.log" 2>&1

for entry in "${builds[@]}"; do
  arch=${entry%%=*}
  build=${entry#*=}
  stub=$build/stub/wexo-stub.exe
  robot=$build/tests/wine/robot.exe
  fake=$build/tests/wine/fake_setup.exe
  probe=$build/tests/wine/identity_probe.exe
  stub_arch=x86
  [[ $arch == x86_64 ]] && stub_arch=x64
  racer=$build/tests/wine/racer.exe
  swapper=$build/tests/wine/swapper.exe
  verified_probe=$build/tests/wine/verified_probe.exe
  args_probe=$build/tests/wine/args_probe.exe
  fake_sha=$(sha256sum "$fake" | cut -d' ' -f1)
  objdump=$arch-w64-mingw32-objdump
  windres=$arch-w64-mingw32-windres
  adir=$work/$arch
  mkdir -p "$adir"

  case_pe_headers
  if ! prepare_installers "$adir"; then
    ((failed++))
    echo "FAIL $arch: the installers could not be packed (see $work/logs)"
    continue
  fi
  case_answer yes
  case_answer no
  case_quiet "switch /SP-" "$adir/prompt.exe" tmp /SP-
  case_quiet "no prompt by the installer's flag" "$adir/quiet.exe" tmp ""
  case_no_window_system
  case_signed
  run_mode=run-limited
  case_quiet "temp directory with a blank" "$adir/prompt.exe" "temp with blank" /SP-
  run_mode=run
  case_quiet "installer path with a blank" "$adir/folder with blank/setup file.exe" tmp /SP-
  case_held
  case_format_writer_table
  case_error_box "no payload" "$stub" Error "The setup files are corrupted. Please obtain a new copy of the program."
  case_error_box "damaged setup program" "$adir/damaged.exe" "$(message ErrorCaption)" "$(with_period "$(message FilesDamaged)")"
  case_error_box "a start that fails" "$adir/no-start.exe" "$(message ErrorCaption)" "$(with_period "$(message LaunchFailed)")"
  case_no_temp
  case_identity
  sample=$build/examples/sample_setup/sample_setup.exe
  if prepare_sample "$adir"; then
    case_sample "plain path" "$adir/sample.exe"
    case_sample "path with blanks and accents" "$sample_ansi"
    case_sample_unicode
  else
    ((failed++))
    echo "FAIL $arch: the sample installers could not be packed (see $work/logs)"
  fi
  case_unicode_names
  case_decoy
  case_long_command_line
  case_exit_status "the setup program's exit code 3010 is the installer's" "$adir/quiet.exe" /EXIT=3010 3010
  case_exit_status "/NB- on a damaged installer: no box, exit status 1603" "$adir/damaged.exe" /NB- 1603
  # The switches deployment tools try first mean /NB-: an installer that would ask runs without a
  # prompt, a damaged one ends with no box.
  case_exit_status "/S on an installer that asks: no prompt, the setup program runs" "$adir/prompt.exe" /S 0
  case_exit_status "/quiet on a damaged installer: no box, exit status 1603" "$adir/damaged.exe" /quiet 1603
  case_exit_status "/QN on a damaged installer: no box, exit status 1603" "$adir/damaged.exe" /QN 1603
  case_code_page
  case_racer
  case_swap hold
  case_swap race
  case_folder_rename
  case_damage_named
  case_planted_dll
  case_descriptor
  case_ansi_arguments
done

case_reproducible

echo "Wine tests took $((SECONDS - started_at)) s; logs in $work"
echo "$passed passed, $failed failed"
((failed == 0))
