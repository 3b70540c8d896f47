#!/usr/bin/env bash
# Runs fuzz targets one after another (or several at once), each for a given time, with
# libFuzzer's -fork over given cores, and prints one table line a target.
#
#   tools/fuzz_campaign.sh [--cores=2-7] [--fork=N] [--jobs=N] [--runs=N] SECONDS TARGET... | all
#   tools/fuzz_campaign.sh --table TARGET...   # the table again from the last run's logs
#
# --cores: the CPUs every fuzzer runs on (taskset; default all); --fork: the child processes of
# each target (default 1: no -fork, one process); --jobs: targets fuzzed at the same time
# (default 1); --runs: a target stops after this many executions when that comes before SECONDS
# (single process only: libFuzzer's -fork ignores it). "all" is every fuzz/*_fuzz.cpp. Each target goes through tools/fuzz.sh with its
# caps, seeds and dictionary; the targets are built first, all at once, so no build runs while
# they fuzz (RK_FUZZ_BUILD_JOBS build jobs, default 4). The table (markdown) goes to stdout and
# build/fuzz/campaign.md: target, executions, executions a second (over the fuzzing wall time),
# CPU seconds (user + system of the fuzzer and its children), coverage (libFuzzer's cov, the
# edges reached) when the seeds were read and at the end, and the findings of this run in
# build/fuzz/findings/TARGET/ by kind.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=""
fork=1
jobs=1
runs=""
table_only=""
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --cores=*) cores=${1#--cores=} ;;
    --fork=*) fork=${1#--fork=} ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    --runs=*) runs=${1#--runs=} ;;
    --table) table_only=1 ;;
    *) echo "fuzz_campaign: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$table_only" ] && set -- 0 "$@"
if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz_campaign.sh [--cores=LIST] [--fork=N] [--jobs=N] [--runs=N] SECONDS TARGET... | all" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
if [ "${targets[*]}" = all ]; then
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

build=build/fuzz
stamp="$build/logs/campaign.start"
if [ -z "$table_only" ]; then
  tools/fuzz.sh --build "${targets[@]}"

  mkdir -p "$build/logs"
  touch "$stamp"
fi
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
fork_option=()
[ "$fork" -gt 1 ] && fork_option=("-fork=$fork")
[ -n "$runs" ] && fork_option+=("-runs=$runs")

run_one() {
  RK_FUZZ_NO_BUILD=1 "${pin[@]}" tools/fuzz.sh "$1" "$seconds" "${fork_option[@]}" \
    >"$build/logs/$1.campaign" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
  [ -n "$table_only" ] && break
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

# One table line from a target's log, time file and findings.
row() {
  local target=$1 log="$build/logs/$1.log" times="$build/logs/$1.time"
  local execs start end user=0 system=0 wall=0 rate findings
  # Single process: "#N INITED cov: E", "#N NEW cov: E ...", "stat::number_of_executed_units: N";
  # -fork: "#N: cov: E ft: ..." after each child job.
  start=$(grep -m1 -oE "(INITED|^#[0-9]+: ) ?cov: [0-9]+" "$log" | grep -oE "[0-9]+$" || echo "?")
  end=$(grep -oE "^#[0-9]+:?[[:space:]]+[A-Za-z ]*cov: [0-9]+" "$log" | tail -1 |
    grep -oE "[0-9]+$" || echo "?")
  execs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -oE "^#[0-9]+:" "$log" | tail -1 | tr -dc 0-9)
  # GNU time's last line; a line before it says when the fuzzer exited with a failure status.
  [ -f "$times" ] && read -r user system wall < <(tail -1 "$times")
  rate=$(awk -v n="${execs:-0}" -v t="$wall" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')
  findings=$(find "$build/findings/$target" -type f -newer "$stamp" -printf '%f\n' 2>/dev/null |
    sed -E 's/-.*//' | sort | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }')
  printf '| %s | %s | %s | %.0f | %s | %s | %s |\n' "$target" "${execs:-?}" "$rate" \
    "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$start" "$end" "${findings:-none}"
}

{
  echo "| target | executions | exec/s | CPU s | edges at start | edges at end | findings |"
  echo "|---|---|---|---|---|---|---|"
  for target in "${targets[@]}"; do row "$target"; done
} | tee "$build/campaign.md"
