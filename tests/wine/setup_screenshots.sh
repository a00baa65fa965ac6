#!/usr/bin/env bash
# The setup window under Xvfb, page by page and language by language, with a PNG of each: the folder
# page, the license page and the folder page with the scope choice and the desktop box, the
# progress page (held at a file in use, so that it stays up with its Retry/Cancel
# question), the last page and the uninstaller's question, in each bundled language as Wine's LANG
# chooses it. Each page must show the texts of its language, every label and button must hold its
# text whole (the robot measures it) and no two controls may overlap; Browse must open at the
# folder in the field. The pictures go to OUT_DIR as setup-PAGE.png (English) and
# setup-PAGE-LANGUAGE.png, for the README.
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
[[ -n $wexo && -n $source && -n $build && -n $work && -n $out ]] || { sed -n '2,12p' "$0" >&2; exit 2; }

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
fail() { echo "FAIL: $*"; status=1; }
check() { grep -q -- "$2" "$1" || fail "$1 lacks $2"; }

# Every text that the robot measured fits its control, and the visible controls lie apart inside
# the client area.
check_layout() { # REPORT
  local report=$1
  awk -v report="$report" '
    /^rect=/ { split(substr($0, 6), r, " "); width = r[3] - r[1]; height = r[4] - r[2] }
    /^fits_/ { split($0, f, "[_= ]"); if (f[3] != 1) print "control " f[2] " is too small for its text: " $0 }
    /^place_/ {
      split($0, p, "[_= ]"); n++; id[n] = p[2]; l[n] = p[3]; t[n] = p[4]; rr[n] = p[5]; b[n] = p[6]
    }
    END {
      for (i = 1; i <= n; i++) {
        if (l[i] < 0 || t[i] < 0 || rr[i] > width || b[i] > height) print "control " id[i] " lies outside the window"
        for (j = i + 1; j <= n; j++)
          if (l[i] < rr[j] && l[j] < rr[i] && t[i] < b[j] && t[j] < b[i]) print "controls " id[i] " and " id[j] " overlap"
      }
    }' "$report" >"$report.layout"
  [[ -s $report.layout ]] && fail "$report: $(tr '\n' ';' <"$report.layout")"
  grep -q '^fits_' "$report" || fail "$report: the robot measured no text"
}

# LANG, the pictures' suffix, then what the pages say in that language: the welcome, the done and
# the installing texts, the Install button, and the end of the uninstaller's question.
languages=(
  "en_US.UTF-8||This will install My App 2.1 from Me on your computer.|My App is installed.|Installing My App...|&Install|Files you added to its folder are kept."
  "de_DE.UTF-8|-de|Hiermit wird My App 2.1 von Me auf Ihrem Computer installiert.|My App wurde installiert.|My App wird installiert...|&Installieren|bleiben erhalten."
  "fr_FR.UTF-8|-fr|Ce programme va installer My App 2.1 de Me sur votre ordinateur.|My App est installé.|Installation de My App en cours...|&Installer|dossier sont conservés."
  "es_ES.UTF-8|-es|Se instalará My App 2.1 de Me en su equipo.|My App se ha instalado.|Instalando My App...|&Instalar|carpeta se conservarán."
  "ja_JP.UTF-8|-ja|Me の My App 2.1 をこのコンピューターにインストールします。|My App のインストールが完了しました。|My App をインストールしています...|インストール(&I)|削除されずに残ります。"
  "zh_CN.UTF-8|-zh|将在您的计算机上安装 Me 的 My App 2.1。|My App 已安装完成。|正在安装 My App...|安装(&I)|文件将会保留。"
)

for entry in "${languages[@]}"; do
  IFS='|' read -r lang suffix welcome done installing install kept <<<"$entry"
  l=$work/lang$suffix
  mkdir -p "$l"
  # Wine takes the display language from LANG and LC_ALL; only its own calls get them.
  in_lang=(env LANG="$lang" LC_ALL="$lang")
  # The first run installs; the second meets a file of it held open and is cancelled in the question.
  timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$l")" "\"$(winpath "$work/setup.exe")\" \"/LOG=$(winpath "$l/run1.log")\"" >"$l/run1.out" 2>&1 &
  run=$!
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/page1.txt")" 1 60000 look
  shot "setup-folder$suffix" "$l/page1.txt"
  check "$l/page1.txt" "control_100=$welcome"
  check "$l/page1.txt" "control_1=$install"
  check "$l/page1.txt" 'control_102=C:\\Program Files\\My App'
  check_layout "$l/page1.txt"
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/click1.txt")" 1 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/page3.txt")" 108 60000 look
  shot "setup-done$suffix" "$l/page3.txt"
  check "$l/page3.txt" "control_104=$done"
  check_layout "$l/page3.txt"
  # Unticked, so that Finish starts nothing.
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/tick.txt")" 108 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/finish.txt")" 1 60000
  wait "$run"
  check "$l/run1.out" "exit=0"
  # The uninstaller asks in the installation's language that the user's files stay; No keeps it.
  timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$l")" '"C:\Program Files\My App\wexo-uninstall.exe" /UNINSTALL' \
    >"$l/ask.out" 2>&1 &
  run=$!
  timeout 60 "${in_lang[@]}" "$wine" "$robot" box "$(winpath "$l/ask.txt")" none 60000
  shot "setup-uninstall$suffix" "$l/ask.txt"
  timeout 60 "${in_lang[@]}" "$wine" "$robot" box "$(winpath "$l/no.txt")" no 60000
  wait "$run"
  check "$l/ask.txt" "text=.*$kept$"
  check "$l/ask.out" "exit=1602"

  timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$l")" "\"$(winpath "$work/setup.exe")\"" \
    'C:\Program Files\My App\bin\data.bin' 12000 >"$l/run2.out" 2>&1 &
  run=$!
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/again.txt")" 1 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" box "$(winpath "$l/box.txt")" none 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$l/page2.txt")" 105 60000 look
  # The whole screen: the progress page and the question over it.
  shot "setup-progress$suffix" "$l/page2.txt"
  check "$l/page2.txt" "control_104=$installing"
  check_layout "$l/page2.txt"
  check "$l/box.txt" "buttons=4 2"
  timeout 60 "${in_lang[@]}" "$wine" "$robot" box "$(winpath "$l/box2.txt")" 2 60000
  wait "$run"
  check "$l/run2.out" "exit=1602"
done

# The pages the setup options add, in English, German and Japanese: the license page (Next only
# once it is accepted) and the folder page with the scope choice, the space line and the desktop
# check box. Each is shot and measured as the pages above; Cancel ends each run.
cat >"$work/license.txt" <<'LICENSE'
MY APP LICENSE AGREEMENT

1. You may install and use My App on any number of computers you own.
2. You may not sell copies of My App, nor take its files apart to make another product.
3. My App comes as it is, without a warranty of any kind; the authors are not liable for any damage
   its use may cause.

By choosing "I accept" you agree to these terms.
LICENSE
"$wexo" pack --files "$app" --arch "$arch" --skip-prompt --product-name "My App" --product-version 2.1 \
  --company-name "Me" --folder-name "My App" --start-menu 'bin\My App.exe' --license "$work/license.txt" \
  --desktop-shortcut --scope either -o "$work/options.exe" >"$work/logs/pack-options.log" 2>&1 ||
  fail "cannot pack: $(cat "$work/logs/pack-options.log")"
option_languages=(
  "en_US.UTF-8||I &accept the license agreement|Install for &me only|Create a &desktop shortcut"
  "de_DE.UTF-8|-de|Ich &akzeptiere den Lizenzvertrag|Nur für &mich installieren|&Desktopverknüpfung erstellen"
  "ja_JP.UTF-8|-ja|使用許諾契約に同意する(&A)|自分だけにインストールする(&M)|デスクトップにショートカットを作成する(&D)"
)
for entry in "${option_languages[@]}"; do
  IFS='|' read -r lang suffix accept user desktop <<<"$entry"
  o=$work/options$suffix
  mkdir -p "$o"
  in_lang=(env LANG="$lang" LC_ALL="$lang")
  timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$o")" "\"$(winpath "$work/options.exe")\"" >"$o/run.out" 2>&1 &
  run=$!
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$o/license.txt")" 111 60000 look
  shot "setup-license$suffix" "$o/license.txt"
  check "$o/license.txt" "control_111=$accept"
  check "$o/license.txt" 'control_110=MY APP LICENSE AGREEMENT'
  check_layout "$o/license.txt"
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$o/accept.txt")" 111 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$o/next.txt")" 1 60000
  timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$o/folder.txt")" 114 60000 look
  shot "setup-folder-options$suffix" "$o/folder.txt"
  check "$o/folder.txt" "control_114=$user"
  check "$o/folder.txt" "control_112=$desktop"
  check "$o/folder.txt" 'control_113=.*MiB'
  check_layout "$o/folder.txt"
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$o/cancel.txt")" 2 60000
  wait "$run"
  check "$o/run.out" "exit=1602"
done

# A long product name in German: the welcome wraps, and the label and the folder's row move down
# under it instead of being overwritten.
long="My Application with a Rather Long Name, Professional Edition for Teams"
"$wexo" pack --files "$app" --arch "$arch" --skip-prompt --product-name "$long" --product-version 2.1 \
  --company-name "Me" --folder-name "My App" --start-menu 'bin\My App.exe' -o "$work/long.exe" >"$work/logs/pack-long.log" 2>&1 ||
  fail "cannot pack: $(cat "$work/logs/pack-long.log")"
g=$work/long
mkdir -p "$g"
in_lang=(env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)
timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$g")" "\"$(winpath "$work/long.exe")\"" >"$g/run.out" 2>&1 &
run=$!
timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$g/page1.txt")" 2 60000 look
shot setup-folder-long-de "$g/page1.txt"
check "$g/page1.txt" "control_100=Hiermit wird $long"
check_layout "$g/page1.txt"
timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$g/cancel.txt")" 2 60000
wait "$run"
check "$g/run.out" "exit=1602"

# A messages file that gives a setup text sets the language, whatever the user's: what it leaves out
# comes in English, not in Japanese.
{ cat "$source/examples/messages-en.txt"; printf '1=Welcome from the messages file: %%1\n'; } >"$work/own.txt"
"$wexo" pack --files "$app" --arch "$arch" --skip-prompt --product-name "My App" --company-name "Me" \
  --folder-name "My App" --messages "$work/own.txt" -o "$work/own.exe" >"$work/logs/pack-own.log" 2>&1 ||
  fail "cannot pack: $(cat "$work/logs/pack-own.log")"
m=$work/own
mkdir -p "$m"
in_lang=(env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
timeout 120 "${in_lang[@]}" "$wine" "$robot" run "$(winpath "$m")" "\"$(winpath "$work/own.exe")\"" >"$m/run.out" 2>&1 &
run=$!
timeout 60 "${in_lang[@]}" "$wine" "$robot" window WexoSetup "$(winpath "$m/page1.txt")" 2 60000
wait "$run"
check "$m/page1.txt" "control_100=Welcome from the messages file: My App$"
check "$m/page1.txt" "control_1=&Install$"
check "$m/run.out" "exit=1602"

# Browse opens at the folder the field names (OK at once keeps it), and a drive's root gives no
# doubled separator: the field starts at C:\My App through /DIR=, then at its default.
browse_case() { # NAME EXPECTED_FIELD [SWITCH]: Browse, OK in its dialog, then Cancel
  local b=$work/browse-$1
  mkdir -p "$b"
  timeout 120 "$wine" "$robot" run "$(winpath "$b")" "\"$(winpath "$work/setup.exe")\"${3:+ \"$3\"}" >"$b/run.out" 2>&1 &
  run=$!
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$b/before.txt")" 103 60000
  timeout 60 "$wine" "$robot" box "$(winpath "$b/dialog.txt")" ok 60000
  timeout 60 "$wine" "$robot" window WexoSetup "$(winpath "$b/after.txt")" 2 60000
  wait "$run"
  [[ $(field "$b/after.txt" control_102) == "$2" ]] || fail "Browse, then OK: the field says $(field "$b/after.txt" control_102), not $2"
  check "$b/run.out" "exit=1602"
}
browse_case root 'C:\My App' '/DIR=C:\My App'
browse_case default 'C:\Program Files\My App'

ls -la "$out"/setup-*.png
exit "$status"
