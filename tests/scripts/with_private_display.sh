#!/usr/bin/env bash
# Runs a test command on a display server of its own. Window tests read their windows' pixels
# back and send synthetic input; on a shared server another test's window can cover theirs or
# take the keyboard focus, so each gets a fresh Xvfb, numbered by the server itself
# (-displayfd), which makes parallel starts safe.
set -uo pipefail

dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkfifo "$dir/display"
# -noreset: by default the server resets when its last client leaves, and a client that connects
# in that moment is refused (about one connection in 40 right after a close); tests open and
# close their connections one after another.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
# The server writes its number once it accepts connections; if it dies first, the read
# sees the end of the pipe instead.
read -r number <"$dir/display" || true
if [ -z "${number:-}" ]; then
  echo "with_private_display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

DISPLAY=":$number" "$@"
