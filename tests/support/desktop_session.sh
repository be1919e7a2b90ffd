#!/bin/sh
# Runs a command on a desktop of its own, as a listener's session has it: an X server (Xvfb) on a
# free display, the openbox window manager, a private D-Bus session bus and the accessibility bus,
# so that window stacking, focus, transient parents and the accessibility tree are the real ones.
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; it
# must not use the offscreen platform (QT_QPA_PLATFORM is set to xcb). Read the tree with
# /usr/bin/python3 (pyatspi is the system Python's).
# Usage: desktop_session.sh [--size WxH] COMMAND [ARGS...]
set -eu
size=1920x1080
if [ "${1:-}" = "--size" ]; then
  size=$2
  shift 2
fi
scratch=$(mktemp -d)
mkdir -m 700 "$scratch/run" "$scratch/config" "$scratch/data"

# Xvfb picks a free display itself and writes its number to the descriptor.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM
# Polls every 50 ms, up to TRIES times while Xvfb runs, until COMMAND succeeds; otherwise says
# PROBLEM with Xvfb's log and ends the session.
# Usage: wait_while_xvfb_runs TRIES PROBLEM COMMAND...
wait_while_xvfb_runs() {
  limit=$1 problem=$2
  shift 2
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt "$limit" ] || ! kill -0 "$xvfb" 2>/dev/null; then
      echo "desktop_session: $problem" >&2
      cat "$scratch/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
wait_while_xvfb_runs 100 "Xvfb did not start" test -s "$scratch/display"
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY
# The display Xvfb names is not always answering yet: with sessions starting and ending side by
# side, openbox, which gives up at once, failed to open it twice in a row in about one session in
# a hundred, while a client a moment later was answered. Wait until one is.
answers() { xprop -root >/dev/null 2>&1; }
wait_while_xvfb_runs 600 "the X server on $DISPLAY does not answer" answers
export XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0

export VELMOR_SESSION_SCRATCH="$scratch"
# The window manager and the accessibility bus live as long as the session bus: dbus-run-session
# ends them with it.
# shellcheck disable=SC2016 # the inner shell expands these, inside the session
dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  atspi=$!
  # Wait until openbox manages the screen, so the first window is placed and focused by it; a
  # window mapped before that has no manager to make it active. A loaded machine can take
  # seconds to start it; one that ends before it manages the screen is started once more.
  wm=
  for _ in 1 2; do
    openbox --sm-disable >"$VELMOR_SESSION_SCRATCH/openbox.log" 2>&1 &
    wm=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      i=$((i + 1))
      if [ $i -gt 600 ] || ! kill -0 $wm 2>/dev/null; then
        kill $wm 2>/dev/null
        wait $wm 2>/dev/null
        wm=
        break
      fi
      sleep 0.05
    done
    [ -n "$wm" ] && break
  done
  if [ -z "$wm" ]; then
    echo "desktop_session: the window manager did not start:" >&2
    cat "$VELMOR_SESSION_SCRATCH/openbox.log" >&2
    kill $atspi 2>/dev/null
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill $wm $atspi 2>/dev/null || true
  wait $wm $atspi 2>/dev/null || true
  exit $status
' desktop-session "$@"
