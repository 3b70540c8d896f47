#!/usr/bin/env bash
# Installs what is missing of the build, run and test sets of tools/debian-packages.txt, builds
# the test build (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test through CTest.
# Extra arguments go to ctest (for example -R Channel, -L gpu).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh build run test

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
build=build/test
# -Og: a cold build on two cores takes about 0.73x the time of -O1 under the sanitizers (28 against
# 38 minutes), while the code the tests run stays far quicker than at -O0.
configure=(-G Ninja
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-Og -g1"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1"
  -DRK_SANITIZE=ON)
# A build folder configured with other settings than these is configured again.
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/test-sh-configure" 2>/dev/null)" != "${configure[*]}" ]; then
  cmake -S . -B "$build" "${configure[@]}"
  echo "${configure[*]}" > "$build/test-sh-configure"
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
