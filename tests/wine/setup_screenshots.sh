#!/usr/bin/env bash
# The setup window under Xvfb, page by page, with a PNG of each: the folder page, the progress page
# (held at a file in use, so that it stays up with its Retry/Cancel question), and the last page.
# Each page must show the texts it should; the pictures go to OUT_DIR for the README.
#
#   setup_screenshots.sh --wexo WEXO --source DIR --build BUILD_DIR --arch x86|x64 --work DIR --out OUT_DIR
#
# WEXO is the tool in its installed layout; BUILD_DIR the cross build of ARCH holding the robot.
set -uo pipefail

wexo="" source="" build="" work="" out="" arch=x64
while (($#)); do
  case $1 in
    --wexo) wexo=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ -n $wexo && -n $source && -n $build && -n $work && -n $out ]] || { sed -n '2,9p' "$0" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/prefix" "$work/logs" "$out"
work=$(cd "$work" && pwd)
build=$(cd "$build" && pwd)
source "$(dirname "$0")/wine_env.sh"
wine_env "$work/prefix" "$work/logs"

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 800x500x24 -dpi 96 -nolisten tcp >"$work/logs/xvfb.log" 2>&1 &
xvfb=$!
trap 'wine_stop; kill "$xvfb" 2>/dev/null' EXIT
# The display must be up, and named, before the prefix's desktop process starts: it picks its
# driver once.
for ((i = 0; i < 100; i++)); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
export DISPLAY=$display
wine_start
wine_logged boot.log 120 wineboot -i || { echo "the prefix did not boot"; exit 1; }
wine_logged crash.log 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
robot=$build/tests/wine/robot.exe

app=$work/app
mkdir -p "$app/bin"
cp "$robot" "$app/bin/My App.exe"
head -c 20000000 /dev/zero >"$app/bin/data.bin"
"$wexo" pack --files "$app" --arch "$arch" --title "My App" --skip-prompt --product-name "My App" --product-version 2.1 \
  --company-name "Me" --folder-name "My App" --start-menu 'bin\My App.exe' -o "$work/setup.exe" >"$work/logs/pack.log" 2>&1 ||
  { echo "cannot pack: $(cat "$work/logs/pack.log")"; exit 1; }

shot() { # NAME REPORT: the window's rectangle from the robot's report
  local rect
  rect=$(field "$2" rect)
  xwd -root -display "$display" -silent >"$work/screen.xwd" &&
    python3 "$source/tests/wine/xwd_to_png.py" "$work/screen.xwd" "$out/$1.png" $rect
}

status=0
check() { grep -q -- "$2" "$1" || { echo "FAIL: $1 lacks $2"; status=1; }; }

# The first run installs; the second meets a file of it held open and is cancelled in the question.
timeout 120 "$wine" "$robot" run "$(winpath "$work")" "\"$(winpath "$work/setup.exe")\" \"/LOG=$(winpath "$work/run1.log")\"" >"$work/run1.out" 2>&1 &
run=$!
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/page1.txt")" 1 60000 look
shot setup-folder "$work/page1.txt"
check "$work/page1.txt" "control_100=This will install My App 2.1 from Me"
check "$work/page1.txt" 'control_102=C:\\Program Files\\My App'
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/click1.txt")" 1 60000
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/page3.txt")" 108 60000 look
shot setup-done "$work/page3.txt"
check "$work/page3.txt" "control_104=My App is installed."
check "$work/page3.txt" "control_108=&Start My App"
# Unticked, so that Finish starts nothing.
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/tick.txt")" 108 60000
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/finish.txt")" 1 60000
wait "$run"
check "$work/run1.out" "exit=0"

timeout 120 "$wine" "$robot" run "$(winpath "$work")" "\"$(winpath "$work/setup.exe")\"" \
  'C:\Program Files\My App\bin\data.bin' 20000 >"$work/run2.out" 2>&1 &
run=$!
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/again.txt")" 1 60000
timeout 60 "$wine" "$robot" box "$(winpath "$work/box.txt")" none 60000
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$work/page2.txt")" 105 60000 look
# The whole screen: the progress page and the question over it.
shot setup-progress "$work/page2.txt"
check "$work/page2.txt" "control_104=Installing My App..."
check "$work/box.txt" "buttons=4 2"
timeout 60 "$wine" "$robot" box "$(winpath "$work/box2.txt")" 2 60000
wait "$run"
check "$work/run2.out" "exit=1602"
ls -la "$out"/setup-*.png
exit "$status"
