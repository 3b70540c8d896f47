#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer: tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a file name of fuzz/ without "_fuzz.cpp" (decode, zip, rar5_decoder, ...).
#
# Builds build/fuzz with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) when
# stale, gathers the seeds (fuzz/corpus/TARGET, fuzz/regressions/TARGET and the matching files
# of the outside test data, see fuzz/gather_seeds.py) and fuzzes for SECONDS within the limits:
# 2 GiB of memory, 10 s an input. The grown corpus stays in build/fuzz/corpus/TARGET, findings
# go to build/fuzz/findings/TARGET/, the log to build/fuzz/logs/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
./tools/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DRK_SANITIZE=ON -DRK_FUZZ=ON -DRK_BUILD_TESTS=OFF -DRK_BUILD_BENCH=OFF
fi
# RK_FUZZ_NO_BUILD=1 runs the binary as it stands (while another build of build/fuzz is running).
if [ -z "${RK_FUZZ_NO_BUILD:-}" ]; then
  cmake --build "$build" --target "fuzz_$target" -- -j "${RK_FUZZ_BUILD_JOBS:-4}"
fi

corpus="$build/corpus/$target"
seeds="$build/seeds/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings" "$build/logs"
rm -rf "$seeds"
python3 fuzz/gather_seeds.py "$target" "$seeds"
dirs=("$corpus")
for d in "fuzz/corpus/$target" "fuzz/regressions/$target" "$seeds"; do
  [ -d "$d" ] && dirs+=("$d")
done

log="$build/logs/$target.log"
echo "fuzz: $target for $seconds s; log $log"
set +e
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}" \
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
  -timeout=10 -max_len=1048576 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
  "${dirs[@]}" 2>&1 | tee "$log" | grep -E "^(#[0-9]+.*(INITED|DONE)|==[0-9]+==ERROR|SUMMARY|stat::|Done)"
status=${PIPESTATUS[0]}
set -e
ls "$findings" 2>/dev/null | sed 's/^/finding: /'
exit "$status"
