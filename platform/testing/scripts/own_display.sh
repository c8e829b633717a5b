#!/usr/bin/env bash
# Runs a command on an X display of its own: a virtual X server (Xvfb, 1280x1024, 24 bits), started
# for the command and ended after it. Tests that capture or drive the whole screen use it instead of
# having the shared test display to themselves, so that they run beside the other tests. The server
# picks a free display number itself (-displayfd): several of these start at once without racing
# for a number. The server never resets: by default an X server resets when its last client
# leaves, and refuses connections meanwhile, so a test that closes its last connection and opens
# another at once (an application object made again) would now and then find no display.
# Exits as the command did.
set -uo pipefail
if (($# == 0)); then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
dir=$(mktemp -d)
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/server.log" 2>&1 &
xvfb=$!
# The server writes its display number once it accepts connections; a loaded machine may take a while.
for ((i = 0; i < 1200; i++)); do
  [[ -s $dir/display ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "own_display: the X server did not start; its output follows" >&2
    cat "$dir/server.log" >&2
    xvfb=""
    exit 1
  fi
  sleep 0.05
done
read -r number <"$dir/display" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "own_display: the X server gave no display number within a minute" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
