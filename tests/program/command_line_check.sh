#!/bin/sh
# velmor's answers to --help, --version and wrong options, on a machine with no display, no
# session bus and no home folder to write to: each case's exit code, the stream that carries
# the answer, and a line the answer must hold. Nothing may be written into the home folder.
# Usage: command_line_check.sh VELMOR VERSION
set -u
velmor=$1
version=$2
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT INT TERM
mkdir "$scratch/home"
chmod a-w "$scratch/home"
failures=0

# args | exit code | stream (out or err) | fixed text the stream holds
check() {
  args=$1 want_code=$2 stream=$3 want_text=$4
  # shellcheck disable=SC2086 # the cases' arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_CACHE_HOME="$scratch/home/cache" \
    XDG_DATA_HOME="$scratch/home/data" XDG_RUNTIME_DIR="$scratch/home/run" \
    "$velmor" $args >"$scratch/out" 2>"$scratch/err" </dev/null
  code=$?
  problem=
  [ "$code" -eq "$want_code" ] || problem="exit code $code, not $want_code"
  grep -qF -- "$want_text" "$scratch/$stream" || problem="${problem:+$problem; }no '$want_text' on std$stream"
  other=out
  [ "$stream" = out ] && other=err
  [ -s "$scratch/$other" ] && problem="${problem:+$problem; }std$other not empty"
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL velmor $args: $problem"
    sed 's/^/  out: /' "$scratch/out"
    sed 's/^/  err: /' "$scratch/err"
  else
    echo "ok   velmor $args"
  fi
}

check "--help" 0 out "Usage: velmor [options]"
check "-h" 0 out "--profile <DIR>"
check "--profile $scratch/never --help" 0 out "--api-base <VALUE>"
check "--version" 0 out "velmor $version"
check "-v" 0 out "velmor $version"
check "--bogus" 2 err "Unknown option 'bogus'"
check "--profile" 2 err "Missing value after '--profile'"
check "--profile=" 2 err "--profile needs a folder"
check "stray" 2 err "unexpected argument 'stray'"
check "--bogus --help" 2 err "Try 'velmor --help'"

if [ -e "$scratch/never" ] || [ -n "$(ls -A "$scratch/home")" ]; then
  failures=$((failures + 1))
  echo "FAIL answering the command line created files: $(ls -A "$scratch" "$scratch/home")"
fi
[ "$failures" -eq 0 ]
