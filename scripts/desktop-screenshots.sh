#!/usr/bin/env bash
# Pictures of the real window on a virtual X display with a window manager
# (Xvfb and openbox, from the test packages of setup-deps.sh): a message box
# and a file dialog over the main window, as a user sees them; then a patch
# set: the make page with two folders, the progress over the set, and the
# message that lists missing originals.
# Usage: scripts/desktop-screenshots.sh [OUTPUT_FOLDER] [BUILD_DIR] [WIDTHxHEIGHT] [SCALE]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/screenshots}" && cd "${1:-$root/screenshots}" && pwd)"
build="${2:-$root/build}"
size="${3:-800x600}"
scale="${4:-1}"

cmake --build "$build" -j2 --target vandrel vandrel-cmd vandrel_window_driver >/dev/null
plugins="$build/tests/install/plugins"

work=$(mktemp -d)
trap 'kill $wm $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1

files="$work/镜像"
mkdir -p "$files" "$work/tmp"
chmod 700 "$work/tmp"
head -c 65536 /dev/urandom >"$files/old.iso"
cp "$files/old.iso" "$files/new.iso"
printf 'changed' | dd of="$files/new.iso" bs=1 seek=1000 conv=notrunc status=none
T=$'\t'
printf '%s\n' \
  "drop${T}makeOriginalField${T}$files/old.iso" \
  "drop${T}makeTargetField${T}$files/new.iso" \
  "shoot${T}$out/desktop_message_box.png" \
  "click${T}makePatchButton" \
  "page${T}1" \
  "set${T}applyOriginalField${T}$files/old.iso" \
  "shoot${T}$out/desktop_file_dialog.png" \
  "browse${T}applyOriginalBrowse${T}" \
  "close" >"$work/steps"
# A home of its own: nothing of the user's is read or written.
mkdir -p "$work/home"
DISPLAY=$display HOME="$work/home" TMPDIR="$work/tmp" QT_SCALE_FACTOR="$scale" \
  QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS="vandreldriver:$work/steps" \
  "$build/bin/vandrel" >"$work/vandrel.log" 2>&1 || { cat "$work/vandrel.log" >&2; exit 1; }
cat "$work/steps.report"
ls -1 "$out"/desktop_*.png

# A season: three episodes large enough that the progress can be watched, a
# renamed one among them, and a folder that lacks two of the originals.
mkdir -p "$work/第一季" "$work/第一季 修正版" "$work/别处"
for i in 1 2 3; do
  head -c $((48 << 20)) /dev/urandom >"$work/第一季/ep0$i.mkv"
  cp "$work/第一季/ep0$i.mkv" "$work/第一季 修正版/ep0$i.mkv"
  printf 'fixed subtitles' | dd of="$work/第一季 修正版/ep0$i.mkv" bs=1 seek=$((i * 100000)) conv=notrunc status=none
done
mv "$work/第一季 修正版/ep03.mkv" "$work/第一季 修正版/第三集.mkv"
cp "$work/第一季/ep01.mkv" "$work/别处/"
set_file="$work/第一季 修正版-第一季.vandrel.zip"
printf '%s\n' \
  "drop${T}makeOriginalField${T}$work/第一季" \
  "drop${T}makeTargetField${T}$work/第一季 修正版" \
  "grab${T}$out/set_make_page.png" \
  "grabbusy${T}$out/set_progress.png${T}第 2/3 个" \
  "click${T}makePatchButton" \
  "page${T}1" \
  "drop${T}applyOriginalField${T}$work/别处" \
  "drop${T}applyPatchField${T}$set_file" \
  "set${T}applyOutputField${T}$work/重建" \
  "shoot${T}$out/set_missing_originals.png" \
  "click${T}applyPatchButton" \
  "close" >"$work/set-steps"
DISPLAY=$display HOME="$work/home" TMPDIR="$work/tmp" QT_SCALE_FACTOR="$scale" \
  QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS="vandreldriver:$work/set-steps" \
  "$build/bin/vandrel" >"$work/vandrel.log" 2>&1 || { cat "$work/vandrel.log" >&2; exit 1; }
cat "$work/set-steps.report"
ls -1 "$out"/set_*.png
