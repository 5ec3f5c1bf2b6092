#!/usr/bin/env bash
# Runs the real program in a virtual X server (no window manager) inside a
# scratch working folder and drives it with real key presses and clicks:
# start-up header, Go by Alt+G, a new k left by Tab, the mode "Test for
# alpha' and look for k'", Go again, Alt+E and the exit status.
#   end_to_end_test.sh PROGRAM
# Exit status 77 when xvfb-run or xdotool is missing.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  program=$(realpath "$1")
  self=$(realpath "$0")
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  workdir=$(mktemp -d)
  trap 'rm -rf "$workdir"' EXIT
  cd "$workdir"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$self" --inside "$program"
  exit
fi
program=$2

fail() {
  echo "FAIL: $*" >&2
  [ -e Results.pvl ] && od -c Results.pvl >&2
  exit 1
}

# Waits up to 15 s for a command to succeed.
await() {
  for _ in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $*"
}

size_is() { [ "$(stat -c %s Results.pvl 2>/dev/null)" = "$1" ]; }

# The boxes carry the application title, from the executable's name.
close_box() {
  local box
  box=$(xdotool search --sync --onlyvisible --name '^parvolane$' | head -n 1)
  xdotool windowfocus --sync "$box"
  xdotool key Return
  await bash -c "! xdotool search --onlyvisible --name '^parvolane$'"
}

header=$'Alpha\tn\tk\talpha"\tPrecision\talphaOpt\tkOpt\r\n'
first_run=$'0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n'
# k = 4 with alpha' fixed at 0.05: the overall levels of k' = 1, 2, 3 are
# 0.1855, 0.0140, 0.0048; k' = 2 lies below 0.05 and closest to it.
second_run=$'0.050000\t4\t0\t0.050000\t0.000100\t0.050000\t2\r\n'

"$program" &
pid=$!

await size_is 42
[ "$(cat Results.pvl; echo x)" = "${header}x" ] || fail "start-up header"
window=$(xdotool search --sync --onlyvisible --name '^Parvolane V 1\.2$' | head -n 1)

xdotool key alt+g
await size_is $((42 + ${#first_run}))
[ "$(cat Results.pvl; echo x)" = "${header}${first_run}x" ] || fail "line of the first run"
close_box

# The focus is back in TxtAlpha: Tab to the number of tests, type, Tab away.
xdotool windowfocus --sync "$window"
xdotool key Tab
xdotool type --delay 20 4
xdotool key Tab

# RdBtnalpha lies at 351,163 (176 x 13) in the client area, below a menu bar
# of about 17 pixels. Should the click land on RdBtnk just above it instead,
# Down moves the check on to RdBtnalpha; on RdBtnalpha itself, Down does
# nothing.
xdotool mousemove --window "$window" 360 $((17 + 169)) click 1
xdotool key Down
xdotool key alt+g
await size_is $((42 + ${#first_run} + ${#second_run}))
[ "$(cat Results.pvl; echo x)" = "${header}${first_run}${second_run}x" ] || fail "line of the second run"
close_box

xdotool windowfocus --sync "$window"
xdotool key alt+e
close_box
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
echo "PASS"
