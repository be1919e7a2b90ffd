#!/bin/sh
# Opens playlists of 1,000, 10,000 and 100,000 tracks with two builds of track_list_open_bench,
# alternated, so that a change is measured against the build before it in one sitting:
#
#   bench/track_list_open.sh BEFORE_BENCH AFTER_BENCH [ROUNDS] [SIZES...]
#
# Both run against the AFTER build's stand-in service (next to its bench, in ../service), which
# can make playlists of any size. Each line is one run: the build, then its figures; the runs'
# logs go to $TMPDIR/track_list_open_bench.log.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 BEFORE_BENCH AFTER_BENCH [ROUNDS] [SIZES...]" >&2
    exit 2
fi
before=$1
after=$2
rounds=${3:-1}
shift 2
[ $# -gt 0 ] && shift
sizes=${*:-1000 10000 100000}
service=$(dirname "$after")/../service/velmor-service
# Both builds run against the newer stand-in. Builds of this tree read VELMOR_SERVICE_BINARY;
# older ones read VELMOR_BENCH_SERVICE.
VELMOR_SERVICE_BINARY=$(cd "$(dirname "$service")" && pwd)/velmor-service
VELMOR_BENCH_SERVICE=$VELMOR_SERVICE_BINARY
export VELMOR_SERVICE_BINARY VELMOR_BENCH_SERVICE
for size in $sizes; do
    round=1
    while [ "$round" -le "$rounds" ]; do
        for build in before after; do
            if [ "$build" = before ]; then binary=$before; else binary=$after; fi
            printf '%-6s ' "$build"
            "$binary" "$size" 2>>"${TMPDIR:-/tmp}/track_list_open_bench.log" || echo "(run failed)"
        done
        round=$((round + 1))
    done
done
