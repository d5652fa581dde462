#!/usr/bin/env bash
# Start to first paint under Wine: Vandrel.exe's own start-up (window built,
# creation handler, shown, every pending paint done, then the process ends)
# against an empty Win32 window of the same size, in turns in the same run,
# on Xvfb with openbox in a fresh, warmed prefix. Prints the medians and
# their ratio.   run_window_bench_windows.sh [RUNS]   (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-15}
[ -n "${VANDREL_SKIP_BUILD:-}" ] || bash "$root/scripts/build-windows.sh"
bin=$root/build-windows/bin
export WINEPREFIX=$root/build-windows/wine-window-bench-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$root/scripts/wine-display.sh"
cleanup() {
  stop_display
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
start_display
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1

# Milliseconds from starting the program to its end.
time_once() {
  local start end
  start=$(date +%s%N)
  wine "$1" </dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One warm-up run of each, not counted.
time_once "$bin/bench_empty_window.exe" >/dev/null
time_once "$bin/bench_vandrel_window.exe" >/dev/null
empty=() vandrel=()
for _ in $(seq "$runs"); do
  empty+=("$(time_once "$bin/bench_empty_window.exe")")
  vandrel+=("$(time_once "$bin/bench_vandrel_window.exe")")
done
empty_median=$(printf '%s\n' "${empty[@]}" | median)
vandrel_median=$(printf '%s\n' "${vandrel[@]}" | median)
echo "start to first paint under Wine, median of $runs runs each:"
echo "  empty Win32 window: ${empty_median} ms"
echo "  Vandrel.exe:        ${vandrel_median} ms"
awk -v v="$vandrel_median" -v e="$empty_median" 'BEGIN { printf "  ratio Vandrel / empty window: %.2f (target at most 1.5)\n", v / e }'
