#!/bin/sh
# The demo's tour as a test: velmor-tour walks a new listener's path (sign-in, a feed track that
# plays, search, like, the queue saved) in a fresh profile against its own stand-in service, on
# the offscreen platform with silent audio, and must reach its end.
# Usage: demo_tour_check.sh VELMOR_SERVICE VELMOR_TOUR
set -eu
service=$1
tour=$2
work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
"$service" --port 0 --data "$work/service" --quiet >"$work/settings" 2>"$work/service.log" &
service_pid=$!
tries=0
until grep -q '^# velmor-service ready' "$work/settings" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$service_pid" 2>/dev/null; then
    echo "demo_tour_check: the service did not start" >&2
    cat "$work/service.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep '^export VELMOR_' "$work/settings" >"$work/env"
# shellcheck disable=SC1091 # the service's settings, written at its start
. "$work/env"
QT_QPA_PLATFORM=offscreen VELMOR_AUDIO_OUTPUT=null VELMOR_TOKEN_STORE=file \
  "$tour" --profile "$work/profile" "$work/screenshots" >"$work/tour.log" 2>&1 || {
  status=$?
  grep '^tour:' "$work/tour.log" >&2 || cat "$work/tour.log" >&2
  exit "$status"
}
grep '^tour:' "$work/tour.log"
