#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer: tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a file name of fuzz/ without "_fuzz.cpp" (decode, zip, rar5_decoder, ...).
#
# Builds build/fuzz with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) when
# stale, gathers the seeds (fuzz/corpus/TARGET, fuzz/regressions/TARGET and the matching files
# of the outside test data, see fuzz/gather_seeds.py) and fuzzes for SECONDS within the limits:
# 2 GiB of memory, 10 s an input, with the target's dictionary (fuzz/dict/targets.txt). The
# grown corpus stays in build/fuzz/corpus/TARGET, findings go to build/fuzz/findings/TARGET/,
# the log to build/fuzz/logs/TARGET.log, the fuzzer's CPU time (user, system, wall seconds) to
# build/fuzz/logs/TARGET.time.
#
# Extra options go to libFuzzer as they are: -fork=N fuzzes in N child processes (the caps hold
# for each; new inputs still land in the grown corpus, findings in the findings folder, and a
# crash does not end the run: -ignore_crashes=1 is added unless given).
#
# tools/fuzz.sh --build TARGET... only builds the targets (tools/fuzz_campaign.sh does, before
# it fuzzes any).
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=""
if [ "${1:-}" = --build ]; then
  build_only=1
  shift
elif [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options...] | --build TARGET..." >&2
  exit 2
fi
# The seeds are made with the test fixtures' tools; clang comes with the fuzz set.
./tools/install-deps.sh build run test fuzz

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
if [ -n "$build_only" ]; then
  cmake --build "$build" --target $(printf 'fuzz_%s ' "$@") -- -j "${RK_FUZZ_BUILD_JOBS:-4}"
  exit 0
fi
target=$1
seconds=$2
shift 2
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

# The target's dictionary: its families' files joined into one.
options=("$@")
families=$(sed -n "s/^$target:[[:space:]]*//p" fuzz/dict/targets.txt)
if [ -n "$families" ]; then
  dict="$build/dicts/$target.dict"
  mkdir -p "$build/dicts"
  for family in $families; do cat "fuzz/dict/$family.dict"; done >"$dict"
  options=("-dict=$dict" "${options[@]}")
fi
if [[ " ${options[*]} " == *" -fork="* && " ${options[*]} " != *" -ignore_crashes="* ]]; then
  options+=("-ignore_crashes=1")
fi

log="$build/logs/$target.log"
echo "fuzz: $target for $seconds s; log $log"
: >"$log"
set +e
if [[ " ${options[*]} " == *" -fork="* ]]; then
  # -fork reports no coverage before its first job: one pass over the seeds reports it.
  "$build/fuzz/fuzz_$target" -runs=0 -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
    -max_len=1048576 "${dirs[@]}" 2>&1 | grep -E "INITED" | tee -a "$log"
fi
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}" \
  /usr/bin/time -o "$build/logs/$target.time" -f "%U %S %e" \
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
  -timeout=10 -max_len=1048576 -print_final_stats=1 -artifact_prefix="$findings/" \
  "${options[@]}" "${dirs[@]}" 2>&1 | tee -a "$log" |
  grep -E "^(#[0-9]+.*(INITED|DONE)|==[0-9]+==ERROR|SUMMARY|stat::|Done|INFO: -fork)"
status=${PIPESTATUS[0]}
set -e
ls "$findings" 2>/dev/null | sed 's/^/finding: /'
exit "$status"
