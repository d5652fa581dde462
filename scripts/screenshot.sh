#!/usr/bin/env bash
# Renders each page of the main window (and the program icon) to PNG files,
# without a desktop. Usage: scripts/screenshot.sh [OUTPUT_FOLDER] [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/screenshots}"
build="${2:-$root/build}"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target vandrel_snapshot >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/vandrel_snapshot" "$out"
ls -1 "$out"/*.png
