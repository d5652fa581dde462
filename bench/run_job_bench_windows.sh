#!/usr/bin/env bash
# Builds bench_job_windows (build-windows) and runs it under Wine in a fresh
# prefix with code page 936; arguments go to it (sizes such as "1K 64M").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build-windows.sh"
export WINEPREFIX=$root/build-windows/wine-bench-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
wine "$root/build-windows/bin/bench_job_windows.exe" "$@"
