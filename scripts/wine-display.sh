# Sourced by the Windows scripts: a private X server (Xvfb) with a small
# window manager (openbox) for the Win32 window under Wine. Without a window
# manager Wine takes seconds to destroy a window.
#   start_display [WIDTHxHEIGHT]   sets DISPLAY;  stop_display
start_display() {
  local size=${1:-1280x1024}
  local number
  for number in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp ${VANDREL_XVFB_FBDIR:+-fbdir "$VANDREL_XVFB_FBDIR"} >/dev/null 2>&1 &
  VANDREL_XVFB_PID=$!
  export DISPLAY=":$number"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
  done
  openbox >/dev/null 2>&1 &
  VANDREL_OPENBOX_PID=$!
  sleep 0.5
}

stop_display() {
  [ -n "${VANDREL_OPENBOX_PID:-}" ] && kill "$VANDREL_OPENBOX_PID" 2>/dev/null
  [ -n "${VANDREL_XVFB_PID:-}" ] && kill "$VANDREL_XVFB_PID" 2>/dev/null
  wait "${VANDREL_OPENBOX_PID:-}" "${VANDREL_XVFB_PID:-}" 2>/dev/null
  VANDREL_OPENBOX_PID= VANDREL_XVFB_PID=
  return 0
}
