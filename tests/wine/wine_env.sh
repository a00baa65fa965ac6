# Shared by the Wine tests, the demo and the footprint script (source it): the environment of a
# private Wine prefix, and its one-time preparation.
#
#   wine_env PREFIX LOG_DIR     exports the environment; sets $wine and $wineserver
#   wine_prepare                boots the prefix with the null graphics driver and no crash dialog,
#                               and leaves its server running
#   wine_start / wine_stop      this prefix's server only; other prefixes' servers are left alone
#   winpath PATH                the host path as Wine's Z: drive shows it
#   begin / problem / expect_eq / report_case
#                               one test case's results: report_case prints PASS or FAIL with
#                               the problems, counts it in passed or failed, and fails with it
#   field FILE KEY              the value of the first KEY= line of a report

wine_env() {
  mkdir -p "$1" "$2"
  export WINEPREFIX=$(cd "$1" && pwd) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
  wine_logs=$(cd "$2" && pwd)
  unset DISPLAY WAYLAND_DISPLAY
  # The wine64 loader starts both kinds of program and skips the wrapper's extra start-up cost.
  wine=/usr/lib/wine/wine64
  [[ -x $wine ]] || wine=$(command -v wine)
  # That loader is linked at 0x7d000000 and Debian ships it without Wine's preloader, which would
  # reserve the low address space first; the kernel places the program break of a 64-bit program
  # anywhere in the gigabyte above its data. About one start in 8000, the break's first 132 KB
  # cover 0x7ffe0000, where Wine maps the shared user data: that start ends at once with status 1,
  # and under WINEDEBUG=-all without a word ("failed to map the shared user data: c0000018" is an
  # err message). Unrandomised, the break follows the loader's data and never gets there. The
  # 32-bit loader is safe either way: its break moves within 32 MB.
  if [[ $wine == /usr/lib/wine/wine64 ]]; then
    if setarch -R true 2>/dev/null; then
      wine=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64_no_aslr.sh
    else
      echo "note: setarch -R is not permitted here; about one Wine start in 8000 will end with status 1" >&2
    fi
  fi
  wineserver=/usr/lib/wine/wineserver
  [[ -x $wineserver ]] || wineserver=$(command -v wineserver)
}

wine_start() { "$wineserver" -p; }
wine_stop() { "$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null; true; }

# Wine's output always goes to files: its long-lived helper processes inherit a pipe and keep it
# open, and whoever reads it would wait for ever.
wine_logged() { # LOG_NAME SECONDS PROGRAM ARGS...
  local log=$1 limit=$2
  shift 2
  timeout "$limit" "$wine" "$@" >"$wine_logs/$log" 2>&1
}

wine_prepare() {
  wine_start
  wine_logged boot.log 120 wineboot -i || return 1
  wine_logged reg-graphics.log 60 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f || return 1
  wine_logged reg-crash.log 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f ||
    return 1
  # The driver is chosen when the desktop process starts: before that a box fails at once and
  # reads as "No". So the server starts anew once the driver is set.
  wine_stop
  wine_start
  wine_logged reboot.log 120 wineboot
}

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

current="" problems=() passed=0 failed=0
begin() { current=$1; problems=(); }
problem() { problems+=("$*"); }
expect_eq() { [[ $2 == "$3" ]] || problem "$1: got [$2], expected [$3]"; }
report_case() {
  if ((${#problems[@]} == 0)); then
    ((passed++))
    echo "PASS $current"
    return 0
  fi
  ((failed++))
  echo "FAIL $current"
  printf '       %s\n' "${problems[@]}"
  return 1
}

field() { # FILE KEY: the value of the first KEY= line (a console's CR at its end dropped)
  local line
  line=$(grep -m1 -a "^$2=" "$1" 2>/dev/null) || return 1
  line=${line%$'\r'}
  printf '%s' "${line#*=}"
}
