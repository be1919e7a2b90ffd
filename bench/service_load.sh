#!/usr/bin/env bash
# Load figure of velmor-service on loopback with wrk: requests per second and latency for a few
# API paths against a catalogue of 100,000 tracks, next to the baseline of the cheapest path
# (/debug/health: TLS, routing and the envelope only), measured in the same run.
#   bench/service_load.sh [build-dir] [seconds] [connections]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
connections=${3:-32}
binary="$build/service/velmor-service"
command -v wrk >/dev/null || { echo "needs wrk (scripts/setup)" >&2; exit 1; }
[[ -x "$binary" ]] || { echo "$binary is not built" >&2; exit 1; }

data=$(mktemp -d)
out="$data/settings"
"$binary" --port 0 --data "$data/service" --tracks 100000 --quiet >"$out" 2>"$data/stderr" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 200); do grep -q '^# velmor-service ready' "$out" 2>/dev/null && break; sleep 0.1; done
eval "$(grep '^export ' "$out")"

curl_() { curl -s --cacert "$VELMOR_CA_FILE" "$@"; }
ticket=$(curl_ -d "response_type=token&client_id=$VELMOR_CLIENT_ID&login=$VELMOR_DEMO_LOGIN&password=$VELMOR_DEMO_PASSWORD" \
  "https://$VELMOR_OAUTH_HOST/authorize/login" | sed -n 's/.*name="ticket" value="\([0-9a-f]*\)".*/\1/p')
token=$(curl_ -d "ticket=$ticket&decision=allow" "https://$VELMOR_OAUTH_HOST/authorize/consent" |
  sed -n 's/.*access_token=\([^&]*\)&.*/\1/p')
[[ -n "$token" ]] || { echo "sign-in failed" >&2; exit 1; }

threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))
echo "velmor-service load: $seconds s per path, $connections connections, $threads wrk threads, $(nproc) cores"
printf '%-44s %12s %10s %10s\n' path requests/s avg p99
for path in /debug/health /account/status //feed /tracks/10001/download-info \
            "/search?text=%D1%81%D0%B5%D0%B2&page=0&type=all&nocorrect=false" "/users/1000/playlists/100001"; do
  report=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H "Authorization: OAuth $token" \
    "$VELMOR_API_BASE$path")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$report")
  avg=$(awk '/^ +Latency/ {print $2; exit}' <<<"$report")
  p99=$(awk '/^ +99%/ {print $2}' <<<"$report")
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$report")
  printf '%-44s %12s %10s %10s %s\n' "${path:0:44}" "$rps" "$avg" "$p99" "$errors"
done
# The client closes every connection ("Connection: close"): a TLS handshake per request.
report=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H "Authorization: OAuth $token" \
  -H "Connection: close" "$VELMOR_API_BASE/account/status")
printf '%-44s %12s %10s %10s\n' "/account/status, new connection each" "$(awk '/^Requests\/sec/ {print $2}' <<<"$report")" \
  "$(awk '/^ +Latency/ {print $2; exit}' <<<"$report")" "$(awk '/^ +99%/ {print $2}' <<<"$report")"
