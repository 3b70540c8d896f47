#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through CTest. Extra arguments go to ctest (for example -R Channel, -L gpu).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
build=build/test
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DRK_SANITIZE=ON
fi
build_start=$SECONDS
cmake --build "$build"
build_seconds=$((SECONDS - build_start))

report_times() {
  local status=$?
  echo "test.sh: build ${build_seconds} s, tests $((SECONDS - test_start)) s"
  return $status
}
test_start=$SECONDS
trap report_times EXIT
ctest_cmd=(ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@")
if [ -n "${DISPLAY:-}" ]; then
  "${ctest_cmd[@]}"
else
  # Window tests need a display server: run the whole suite under a private Xvfb.
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "${ctest_cmd[@]}"
fi
