#!/usr/bin/env bash
# Runs the end-to-end viewer benchmark: installs the peers and the harness's headers
# (install-peers.sh), builds the release lumora and the harness in build/release, makes the
# folders once (in build/viewer-bench, or $RK_VIEWER_BENCH_WORK) and prints the tables.
#
#   bench/viewer/run.sh [--small] [--only feh,mpv] [--no-limits]
#
# --small: 24 JPEGs and 10 mixed pictures, fewer presses, a 3 s hold and no idle wait (a quick
# look); --only: lumora and the peers named. The table goes to stdout, progress to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/bench/viewer/install-peers.sh" >&2
"$root/tools/install-deps.sh" build run >&2
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRK_BUILD_TESTS=OFF \
  -DRK_BUILD_VIEWER_BENCH=ON >/dev/null
nice -n 10 cmake --build "$build" --target lumora viewer_bench -j6 >&2
exec "$build/bench/viewer/viewer_bench" --lumora "$build/lumora" \
  --work "${RK_VIEWER_BENCH_WORK:-$root/build/viewer-bench}" "$@"
