#!/bin/sh
# One player per profile, on a desktop of its own (run inside desktop_session.sh): a second
# start of a profile shows the running player's window (minimised before) and ends with 0 while
# the first plays on; a start of another profile runs beside it with a window of its own; with
# no session bus, a second start of the profile ends with 1 and names the lock file.
# Usage: desktop_session.sh single_instance_check.sh VELMOR
set -u
velmor=$1
scratch=$(mktemp -d)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  for pid in $pids; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL $*"
}

# Profiles with a token, so that the feed opens (its loads fail: nothing listens there) rather
# than the sign-in pages.
for profile in one two lone; do
  mkdir -p "$scratch/$profile/private"
  printf 'token-of-%s' "$profile" >"$scratch/$profile/private/token"
done
export VELMOR_AUDIO_OUTPUT=null VELMOR_TOKEN_STORE=file
start() { # profile log [environment...]: starts a player in the background
  profile=$1 log=$2
  shift 2
  env "$@" "$velmor" --profile "$scratch/$profile" --api-base https://127.0.0.1:9 >"$scratch/$log" 2>&1 &
  pids="$pids $!"
  last=$!
}
windows_of() { # pid: its mapped windows (--all: every condition, not any of them)
  xdotool search --all --onlyvisible --pid "$1" --name '^Velmor$' 2>/dev/null
}
wait_for_window() { # pid
  i=0
  while [ -z "$(windows_of "$1")" ]; do
    i=$((i + 1))
    [ $i -gt 300 ] && return 1
    sleep 0.1
  done
}

start one first.log
first=$last
wait_for_window "$first" || { fail "the first player shows no window"; cat "$scratch/first.log"; exit 1; }
window=$(windows_of "$first" | head -n 1)
# The player asks for its window to be activated once it is mapped; on a loaded machine that
# request can reach the window manager after a minimise and undo it. So minimise only once the
# window manager has made the window the active one, and then wait for it to mark it hidden.
wait_for_state() { # description command...: polls the command for up to 10 s
  what=$1
  shift
  i=0
  until "$@"; do
    i=$((i + 1))
    [ $i -gt 100 ] && { fail "$what"; return 1; }
    sleep 0.1
  done
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
is_hidden() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
wait_for_state "the first player's window never became active" is_active
xdotool windowminimize --sync "$window"
wait_for_state "the window did not minimise" is_hidden

# A start that hangs instead of ending fails here, not at the test's time limit.
timeout 60 "$velmor" --profile "$scratch/one" >"$scratch/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second start of the profile ended with $code: $(cat "$scratch/second.log")"
grep -q "runs already" "$scratch/second.log" || fail "the second start does not say why it ended"
i=0
while xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; do
  i=$((i + 1))
  [ $i -gt 50 ] && { fail "the first player's window stayed minimised"; break; }
  sleep 0.1
done
kill -0 "$first" 2>/dev/null || fail "the first player ended"

start two other.log
other=$last
wait_for_window "$other" || fail "a player of another profile shows no window: $(cat "$scratch/other.log")"
sleep 1
kill -0 "$other" 2>/dev/null || fail "the player of another profile ended"
kill -0 "$first" 2>/dev/null || fail "the first player ended when another profile started"

# Without a session bus the lock file keeps the profile to one player.
start lone lone.log DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
lone=$last
wait_for_window "$lone" || fail "a player without a bus shows no window: $(cat "$scratch/lone.log")"
timeout 60 env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$velmor" --profile "$scratch/lone" \
  >"$scratch/lone-second.log" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "without a bus the second start ended with $code, not 1"
grep -q "process $lone).*lock file $scratch/lone/velmor.lock" "$scratch/lone-second.log" ||
  fail "without a bus the second start does not name the player and the lock file: $(cat "$scratch/lone-second.log")"

# The players quit cleanly on SIGTERM.
for pid in $first $other $lone; do
  kill "$pid"
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || fail "player $pid ended with $code"
done
[ "$failures" -eq 0 ] || for log in "$scratch"/*.log; do
  echo "--- $(basename "$log")"
  cat "$log"
done
pids=
[ "$failures" -eq 0 ] && echo "one player per profile: handed over, side by side, locked without a bus"
[ "$failures" -eq 0 ]
