#!/usr/bin/env bash
# The real Vandrel.exe under Wine, driven through its window with xdotool:
# paths typed into the fields and Enter make a patch, then apply it, with
# blank-holding names. (xdotool types characters outside the keyboard map
# through keys it remaps on the fly, and Wine misses some of them at random;
# Chinese paths go through the real window in-process in CommandsTest.)
# Needs DISPLAY (Xvfb and a window manager) and a Wine prefix under a Chinese
# locale; the window opens at its fixed place at 96 DPI.
#   end_to_end.sh BUILD_DIR
set -euo pipefail
build=$1
exe=$build/Vandrel.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-e2e.XXXXXX")
folder="$work/data folder"
mkdir -p "$folder"
head -c 300000 /dev/urandom >"$folder/old version.bin"
{ head -c 100000 "$folder/old version.bin"; echo "inserted"; tail -c +100001 "$folder/old version.bin"; } >"$folder/new version.bin"
win() { winepath -w "$1" 2>/dev/null; }

wine "$exe" >/dev/null 2>&1 &
program=$!
cleanup() {
  kill "$program" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Vandrel$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "end_to_end: the window did not open" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5

# The window's client area opens at 257, 291 at 96 DPI: the fields and the
# second tab lie at fixed points of the screen. A click puts the caret into a
# field, the path is typed, Enter presses the page's command button.
fill_field() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.2
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 -- "$3"
  # Wine takes the typed keys in its own time: wait before going on.
  sleep 1
}
field_x=478; field_y=(355 404 452)
# Waits for the report box (a job with its trial can take a minute under
# Wine on a busy machine) and answers it with Enter.
answer_box() {
  local box=
  for _ in $(seq 600); do
    box=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$box" ] && break
    sleep 0.2
  done
  if [ -z "$box" ]; then
    echo "end_to_end: no box \"$1\"; windows on the screen:" >&2
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do xdotool getwindowname "$w" >&2; done
    exit 1
  fi
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  sleep 0.3
  xdotool key Return
  sleep 0.5
}

# The first click may only activate the window.
xdotool mousemove 600 560 click 1
sleep 0.3
fill_field $field_x ${field_y[0]} "$(win "$folder/old version.bin")"
fill_field $field_x ${field_y[1]} "$(win "$folder/new version.bin")"
fill_field $field_x ${field_y[2]} "$(win "$folder/the patch.delta")"
xdotool key Return
answer_box "信息"
[ -s "$folder/the patch.delta" ] || { echo "end_to_end: no patch was made" >&2; exit 1; }

# The apply-patch page's tab.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove 342 301 click 1
sleep 0.3
fill_field $field_x ${field_y[0]} "$(win "$folder/old version.bin")"
fill_field $field_x ${field_y[1]} "$(win "$folder/the patch.delta")"
fill_field $field_x ${field_y[2]} "$(win "$folder/rebuilt file.bin")"
xdotool key Return
answer_box "信息"
cmp "$folder/new version.bin" "$folder/rebuilt file.bin"

xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 50); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$program" 2>/dev/null; then
  echo "end_to_end: Alt+F4 did not close the window" >&2
  exit 1
fi
wait "$program" || { echo "end_to_end: the program ended with a failure status" >&2; exit 1; }
echo "end_to_end: patch made and applied through the window, typed blank-holding paths and Enter"
