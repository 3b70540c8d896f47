#!/usr/bin/env bash
# ./run.sh on a fresh clone: it installs what is missing, configures and builds the release build
# and starts the program where the build put it. Asked for the version, the program prints it and
# ends with 0.
#
#   run_script_test.sh CHECKOUT                 the whole thing: the clone's release build is
#                                               compiled (a cold build without ccache; CI runs this
#                                               after ./test.sh)
#   run_script_test.sh CHECKOUT BUILT_VIEWER    as the test suite runs it: the clone's release build
#                                               is configured for real, and instead of compiling it,
#                                               the viewer the test build made is put where the
#                                               configured build puts its own (see
#                                               cmake_placing_built_viewer.sh), so a run.sh that
#                                               starts a program anywhere else still fails
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=${1:?usage: run_script_test.sh CHECKOUT [BUILT_VIEWER]}
built_viewer=${2:-}
if ! git -C "$checkout" rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: $checkout"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone --quiet "$checkout" "$work/lumora"
if [ -n "$built_viewer" ]; then
  mkdir "$work/bin"
  ln -s "$here/cmake_placing_built_viewer.sh" "$work/bin/cmake"
  export RK_REAL_CMAKE=$(command -v cmake) RK_BUILT_VIEWER=$built_viewer
  export PATH="$work/bin:$PATH"
fi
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
