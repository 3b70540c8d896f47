#!/usr/bin/env bash
# Installs what building and running the viewer needs (the build and run sets of
# tools/debian-packages.txt) when missing, builds the release build when stale, and starts the
# viewer.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/install-deps.sh" build run >&2
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
build="$root/build/release"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRK_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" --target lumora >&2
exec "$build/lumora" "$@"
