#!/usr/bin/env bash
# Runs the real program in a virtual X server (no window manager) inside a
# scratch working folder and drives it with real key presses and clicks:
# start-up header, Go by Alt+G, a new k left by Tab, the mode "Test for
# alpha' and look for k'", Go again, Alt+E and the exit status; then, after
# a fresh start, Alt+G typed in the focused k' (and alpha') field holding an
# out-of-range value. With the window in the screen's corner, every box must
# come up centred on the screen.
#   end_to_end_test.sh PROGRAM
# Exit status 77 when xvfb-run, xdotool or imagemagick's import is missing.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  program=$(realpath "$1")
  self=$(realpath "$0")
  for tool in xvfb-run xdotool import convert; do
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

screen_width=1280
screen_height=1024

# Counts the pixels of box.png for which an -fx condition holds.
count_pixels() {
  convert box.png -fx "($1) ? 1 : 0" -format '%[fx:round(mean * w * h)]' info:
}

# Captures the box once its text is painted (dark pixels), so that a missing
# icon is not merely one not drawn yet.
capture_box() {
  import -window "$1" box.png && [ "$(count_pixels 'r < 0.3 && g < 0.3 && b < 0.3')" -gt 20 ]
}

# The error display's stop icon is the only strong red in a box.
has_stop_icon() {
  [ "$(count_pixels 'r > 0.7 && g < 0.35 && b < 0.35')" -gt 20 ]
}

# Closes the box that is up, after checking that it is centred on the screen
# and of the kind given (message: no icon; error: the stop icon). The boxes
# carry the application title, from the executable's name.
close_box() {
  local kind=$1 box x y width height
  await xdotool search --onlyvisible --name '^parvolane$'
  box=$(xdotool search --onlyvisible --name '^parvolane$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  x=$X y=$Y width=$WIDTH height=$HEIGHT
  # Halving may leave one pixel more on either side.
  local dx=$((2 * x + width - screen_width)) dy=$((2 * y + height - screen_height))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "$kind box at $x,$y ($width x $height) is not centred on the screen"
  await capture_box "$box"
  if has_stop_icon; then
    [ "$kind" = error ] || fail "an error box where a $kind box was expected"
  else
    [ "$kind" = message ] || fail "a message box where an $kind box was expected"
  fi
  xdotool windowfocus --sync "$box"
  xdotool key Return
  await bash -c "[ \"\$(xdotool search --onlyvisible --name '^parvolane$' | grep -c -x $box)\" = 0 ]"
}

# Fails unless no box is up half a second later.
no_box() {
  sleep 0.5
  ! xdotool search --onlyvisible --name '^parvolane$' >/dev/null 2>&1 || fail "an unexpected box: $*"
}

# The line numbered $1 (1 is the header) of the results file, without CR LF.
results_line() { sed -n "${1}p" Results.pvl | tr -d '\r'; }

# Client-area y of the design, in window coordinates below a menu bar of
# about 17 pixels.
menu_bar=17

header=$'Alpha\tn\tk\talpha"\tPrecision\talphaOpt\tkOpt\r\n'
first_run=$'0.050000\t2\t1\t0.000000\t0.000100\t0.025300\t1\r\n'
# k = 4 with alpha' fixed at 0.05: the overall levels of k' = 1, 2, 3 are
# 0.1855, 0.0140, 0.0048; k' = 2 lies below 0.05 and closest to it.
second_run=$'0.050000\t4\t0\t0.050000\t0.000100\t0.050000\t2\r\n'

# Starts the program and waits for its start-up header; moves the window to
# the screen's top-left corner, where a box centred on it would be far from
# the screen's middle.
start() {
  "$program" &
  pid=$!
  await size_is 42
  [ "$(cat Results.pvl; echo x)" = "${header}x" ] || fail "start-up header"
  window=$(xdotool search --sync --onlyvisible --name '^Parvolane V 1\.2$' | head -n 1)
  xdotool windowmove --sync "$window" 0 0
}

# Alt+E, the farewell box and exit status 0.
finish() {
  xdotool windowfocus --sync "$window"
  xdotool key alt+e
  close_box message
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
}

start

xdotool key alt+g
await size_is $((42 + ${#first_run}))
[ "$(cat Results.pvl; echo x)" = "${header}${first_run}x" ] || fail "line of the first run"
close_box message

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
close_box message
finish

# Alt+G typed in the enabled, focused fixed-value field: Go reads the raw text
# and shows its result; disabling the field at its end runs the field's
# validator, which rejects the text, shows its message, rewrites the text
# and fails to put the focus back into the disabled field (the error box).
# The next Go reads the rewritten text.
#   go_from_field RADIO_Y FIELD_Y TEXT LINE_START NEXT_LINE
go_from_field() {
  local radio_y=$1 field_y=$2 text=$3 line_start=$4 next_line=$5
  local lines
  lines=$(wc -l <Results.pvl)
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" 360 $((menu_bar + radio_y)) click 1
  xdotool mousemove --window "$window" 385 $((menu_bar + field_y)) click 1
  xdotool key ctrl+a
  xdotool type --delay 20 -- "$text"
  no_box "before Go"
  xdotool key alt+g
  await bash -c "[ \$(wc -l <Results.pvl) = $((lines + 1)) ]"
  case "$(results_line $((lines + 1)))" in
    "$line_start"*) ;;
    *) fail "Go did not read the raw text $text" ;;
  esac
  close_box message  # the result
  close_box message  # the validator's
  close_box error    # the focus error
  no_box "after the focus error"
  xdotool windowfocus --sync "$window"
  xdotool key alt+g
  await bash -c "[ \$(wc -l <Results.pvl) = $((lines + 2)) ]"
  [ "$(results_line $((lines + 2)))" = "$next_line" ] || fail "the next Go did not read the rewritten text"
  close_box message
}

mkdir fresh
cd fresh
start
# RdBtnk at 351,143 (209 x 14), Txtkfix at 338,200 (98 x 28): k' "-1" is
# replaced by half k, 1.
go_from_field 150 214 -1 $'0.050000\t2\t-1\t0.000000\t0.000100\t' "${first_run%$'\r\n'}"
# RdBtnalpha at 351,163 (176 x 13), Txta1fix at 338,266: alpha' "2" is
# replaced by 0.05; k = 2 with alpha' fixed at 0.05: the overall levels of
# k' = 1, 2 are 0.0975 and 0.0025, only k' = 2 lies below 0.05.
go_from_field 169 280 2 $'0.050000\t2\t0\t2.000000\t0.000100\t' $'0.050000\t2\t0\t0.050000\t0.000100\t0.050000\t2'
finish
echo "PASS"
