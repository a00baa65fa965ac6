# Shared by the Wine benchmarks (source it): a warm private prefix of their own, and the fixed
# filler bytes that give their installers a size.
#
#   bench_wine DIR    exports the Wine environment for DIR/prefix, logs in DIR/run/logs (made
#                     afresh), prepares the prefix once and starts its server; stops it on exit
#   noise N / text N  N fixed pseudo-random bytes / N bytes of text, on stdout
#   stats             "median minimum maximum first-quartile third-quartile" of the numbers on stdin
#   elapsed_ms T0 T1  the milliseconds between two `date +%s%N` readings
#   round_order R N   the order of round R's runs of N variants (2 to 4), e.g. "1 2 0"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/wine/wine_env.sh"

bench_wine() {
  rm -rf "$1/run"
  mkdir -p "$1/run"
  wine_env "$1/prefix" "$1/run/logs"
  trap wine_stop EXIT
  if [[ ! -f $WINEPREFIX/.bench-ready ]]; then
    wine_prepare
    touch "$WINEPREFIX/.bench-ready"
  else
    wine_start
  fi
}

# Fixed bytes, so every run measures the same installer.
# (head ends the pipe early on purpose; the producers' broken pipe is no failure.)
noise() { openssl enc -aes-128-ctr -K 0123456789abcdef0123456789abcdef -iv 0 -in /dev/zero 2>/dev/null | head -c "$1" || true; }
text() { yes 'Setup program resources and texts, as they compress in a real one.' | head -c "$1" || true; }

stats() {
  sort -g | awk '{v[NR] = $1} END {
    printf "%s %s %s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR], v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}
elapsed_ms() { awk -v ns=$(($2 - $1)) 'BEGIN { printf "%.1f\n", ns / 1e6 }'; }

# Every order in turn, so that no variant always runs right after the same other one: a run can
# leave the Wine server busy for a moment (the end of a USER32 process does), and a plain rotation
# of three would charge that to one variant alone.
round_order() {
  case $2 in
    2) if (($1 % 2)); then echo "1 0"; else echo "0 1"; fi ;;
    3) local orders=("0 1 2" "0 2 1" "1 0 2" "1 2 0" "2 0 1" "2 1 0")
       echo "${orders[$1 % 6]}" ;;
    4) local orders=("0 1 3 2" "1 2 0 3" "2 3 1 0" "3 0 2 1")  # each variant follows each other once
       echo "${orders[$1 % 4]}" ;;
    *) echo "round_order: $2 variants" >&2; return 2 ;;
  esac
}
