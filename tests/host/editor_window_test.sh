#!/usr/bin/env bash
# ombrithal-host editor in a window on a private Xvfb display: the window shows on the settings given, takes a
# click, and the host closes it and exits cleanly when interrupted; a bad setting opens no window. Exits 77
# (skipped) when Xvfb is missing.
set -u
host=$1
# Each wait allows a minute: under ThreadSanitizer on a busy machine a window takes many seconds to show, and
# one that never shows is the fault.
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is needed"; exit 1; }

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1600x1300x24 -nolisten tcp 2>/dev/null)
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
read -t 60 -u 3 display || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
export NO_AT_BRIDGE=1

"$host" editor Model=Hall Mix=35 & pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ombrithal$' | head -n 1)
[ -n "$window" ] || { echo "no editor window"; kill $pid; exit 1; }
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
echo "$geometry" | grep -q "Geometry: 542x606" || { echo "the window is not 542 x 606"; kill $pid; exit 1; }
xdotool mousemove --window "$window" 271 303 click 1
kill -0 $pid || { echo "the host died"; exit 1; }
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || { echo "host exit status $status"; exit 1; }

# A setting the plug-in does not have: a message, no window.
message=$(timeout 60 "$host" editor Colour=3 2>&1)
status=$?
[ $status -eq 1 ] || { echo "a bad setting gave exit status $status"; exit 1; }
echo "$message" | grep -q 'no parameter is called "Colour"' || { echo "unclear message: $message"; exit 1; }

# With a platform window scale of 2 the window has twice the pixels.
GDK_SCALE=2 "$host" editor & pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ombrithal$' | head -n 1)
[ -n "$window" ] || { echo "no editor window at GDK_SCALE=2"; kill $pid; exit 1; }
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
kill -TERM $pid
wait $pid
status=$?
echo "$geometry" | grep -q "Geometry: 1084x1212" || { echo "the window is not 1084 x 1212 at GDK_SCALE=2"; exit 1; }
[ $status -eq 0 ] || { echo "host exit status $status at GDK_SCALE=2"; exit 1; }
echo "editor window opened and closed"
