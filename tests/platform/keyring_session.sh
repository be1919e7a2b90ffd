#!/bin/sh
# Runs a test executable inside a D-Bus session of its own with a fresh keyring, so that keyring
# tests never see the user's keyring or the machine's session bus.
# Usage: keyring_session.sh [--no-login-collection] TEST-EXECUTABLE [ARGS...]
#   By default the keyring's login collection is made and unlocked. With --no-login-collection
#   the Secret Service runs without it, as on desktops that never made one.
set -eu
mode=1
if [ "${1:-}" = "--no-login-collection" ]; then
  mode=no-login-collection
  shift
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/run" "$scratch/data" "$scratch/config"

# The keyring daemon leaves when its session bus closes, which dbus-run-session does on exit.
# The password only unlocks the throwaway keyring created here.
# shellcheck disable=SC2016 # the inner shell expands these, inside the session
HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" \
XDG_CONFIG_HOME="$scratch/config" VELMOR_TEST_KEYRING="$mode" \
dbus-run-session -- sh -c '
  if [ "$VELMOR_TEST_KEYRING" = 1 ]; then
    printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  else
    gnome-keyring-daemon --start --components=secrets >/dev/null || exit 1
  fi
  "$@"
' keyring-session "$@"
