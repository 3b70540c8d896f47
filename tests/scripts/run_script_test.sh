#!/usr/bin/env bash
# ./run.sh on a fresh clone: it installs what is missing, builds the release build and starts the
# program it built. Asked for the version, the program prints it and ends with 0.
set -euo pipefail
checkout=${1:?usage: run_script_test.sh CHECKOUT}
if ! git -C "$checkout" rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: $checkout"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone --quiet "$checkout" "$work/lumora"
# ccache keeps the release build quick when the same sources were built before.
if ! output=$("$work/lumora/run.sh" --version 2>"$work/stderr"); then
  echo "run.sh --version failed:"
  tail -n 30 "$work/stderr"
  exit 1
fi
echo "$output"
case "$output" in
  "Lumora Viewer "[0-9]*) ;;
  *) echo "run.sh --version printed no version line"; exit 1 ;;
esac
