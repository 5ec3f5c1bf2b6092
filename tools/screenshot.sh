#!/usr/bin/env bash
# Starts the desktop program in a virtual X server (no window manager) inside
# a scratch working folder and saves a screenshot of the whole screen.
#   tools/screenshot.sh [PROGRAM] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/app/parvolane}")
output=$(realpath -m "${2:-screenshot.png}")
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

cd "$workdir"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" &
  pid=$!
  for _ in $(seq 50); do
    [ -e Results.pvl ] && break
    sleep 0.1
  done
  sleep 1
  import -window root "$2"
  kill "$pid"
' screenshot "$program" "$output"
echo "$output"
